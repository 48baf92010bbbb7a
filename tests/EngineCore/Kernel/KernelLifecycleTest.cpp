/*
 * Checks that the singleton kernel starts, stops and starts again cleanly from the caller's view.
 * A table of the kernel's members drives the checks that they are created in order, kept by a
 * second Init and cleared by Shutdown. A replacement heap, active only around Init, records block
 * sizes to reveal that order or refuses one size to make a creation fail. The fixture shuts the
 * kernel down after each test, and the last tests give Shutdown a pending resource that finishes
 * late or not at all.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/Kernel/WEBBrowser.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The kernel's members in the order Init creates them, with their sizes: a recording heap shows the order.
struct Member {
    const char* pName;
    // Members of different pointer types are stored under this one type so that a single loop can
    // visit them.
    void* Kernel::*pMember;
    // Used to recognise the member's block in the heap's record, and to choose the block to
    // refuse.
    size_t iSize;
};

// Takes name, address and size from one field, so they cannot drift apart. The cast relies on the
// object pointers in the kernel sharing one size and form.
#define KERNEL_MEMBER(field, type) \
    { #field, reinterpret_cast<void* Kernel::*>(&Kernel::field), sizeof(type) }

// The order of the rows is itself under test. A member added to Init needs its row at the matching
// place, or the creation test does not cover it.
const Member kMembers[] = {
    KERNEL_MEMBER(pTimer, Timer),
    KERNEL_MEMBER(pObjectFactory, ObjectFactory),
    KERNEL_MEMBER(pObjectModelFactory, ObjectModelFactory),
    KERNEL_MEMBER(pResourceFactory, ResourceFactory),
    KERNEL_MEMBER(pSceneFactory, SceneFactory),
    KERNEL_MEMBER(pGameFactory, GameFactory),
    KERNEL_MEMBER(pGFXDevice, GFXDevice),
    KERNEL_MEMBER(pINPDevice, INPDevice),
    KERNEL_MEMBER(pSNDDevice, SNDDevice),
    KERNEL_MEMBER(pMOVPlayer, MOVPlayer),
    KERNEL_MEMBER(pVIDDevice, VIDDevice),
    KERNEL_MEMBER(pDVProcessor, DVProcessor),
    KERNEL_MEMBER(pWEBBrowser, WEBBrowser),
    KERNEL_MEMBER(pParticleSystemUpdater, GFXParticleSystemUpdater),
    KERNEL_MEMBER(pAIScriptAPI, AIScriptAPI),
    KERNEL_MEMBER(pFileManager, FileManager),
    KERNEL_MEMBER(pLocationManager, LocationManager),
    KERNEL_MEMBER(pLocalization, Localization),
    KERNEL_MEMBER(pNetworkInfos, Kernel::NetworkInfosRecord),
};

// The result serves for comparing with null or with an earlier value. Its real type is lost, so it
// must not be used as an object.
void* MemberOf(Kernel* kernel, const Member& member) { return kernel->*member.pMember; }

// A heap that records the size of every block it hands out, and refuses blocks of one size when asked.
struct RecordingHeap {
    static void* Alloc(size_t size) {
        // The file manager's worker starts during Init and may allocate at the same time as the
        // main thread.
        std::lock_guard<std::mutex> lock(Mutex());
        // A refused block is not recorded, so the list holds only sizes that were asked for and
        // not refused.
        if (size == iRefusedSize) return nullptr;
        Sizes().push_back(size);
        // The kernel's members live on after the recording ends, so their memory must not depend
        // on the recorder.
        return std::malloc(size);
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<size_t>& Sizes() {
        static std::vector<size_t> sizes;
        return sizes;
    }
    // Zero means that no normal request is refused, since just a request for zero bytes would
    // match it.
    static size_t iRefusedSize;
};
size_t RecordingHeap::iRefusedSize = 0;

// Installs the recording heap while it lives.
struct ScopedRecordingHeap {
    // The list and the refused size are set before the heap is switched over, so the first
    // recorded block already belongs to the code under test.
    explicit ScopedRecordingHeap(size_t refusedSize = 0) {
        RecordingHeap::Sizes().clear();
        RecordingHeap::iRefusedSize = refusedSize;
        pPrevious = Memory::SetHeapFunctions(&RecordingHeap::Alloc, nullptr);
    }
    // Puts the former allocation function back but keeps the recorded sizes, which the test reads
    // after this scope has ended.
    ~ScopedRecordingHeap() {
        Memory::SetHeapFunctions(pPrevious, nullptr);
        RecordingHeap::iRefusedSize = 0;
    }
    Memory::HeapAllocFunction pPrevious;
};

// Empty because it is not called: the test compares its address before and after Shutdown.
void OpenURLCallback(const String&, const String&, void*) {}

// The file manager's worker runs from Init to Shutdown.
class KernelLifecycleThreads : public ::testing::Test {
protected:
    // Needed because the kernel outlives the test. For a test that has already shut it down this
    // is a harmless second call.
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }
};

TEST_F(KernelLifecycleThreads, InitCreatesEveryMemberInOrderAndRegistersTheCategories) {
    Kernel* kernel = Kernel::GetInstance();
    {
        // The inner scope ends right after Init, so allocations made by the checks below do not
        // enter the list.
        ScopedRecordingHeap heap;
        kernel->Init(Kernel::kModeRuntime);
    }
    // Constructors allocate too: the members' own blocks must come in the fixed order among them.
    size_t next = 0;
    // Each search goes on behind the previous match. With recorded sizes 48, 16, 96 and members of
    // 48 and 96, the first matches at index 0, the 16 is skipped as a constructor's block, and the
    // second matches at index 2. Had 96 come before 48, the search for it would run off the end.
    for (const Member& member : kMembers) {
        EXPECT_NE(MemberOf(kernel, member), nullptr) << member.pName;
        const std::vector<size_t>& sizes = RecordingHeap::Sizes();
        while (next < sizes.size() && sizes[next] != member.iSize) ++next;
        EXPECT_LT(next, sizes.size()) << member.pName << " is not created after the members before it";
        ++next;
    }
    EXPECT_EQ(kernel->bInitialized, 1u);
    EXPECT_TRUE(LUAMemoryWrapper_IsInitialized());
    EXPECT_TRUE(kernel->GetWorkPath().IsEmpty());
    EXPECT_EQ(kernel->pCurrentGame, nullptr);
    EXPECT_EQ(kernel->pMainRenderer, nullptr);
    EXPECT_EQ(kernel->pMainRenderTarget, nullptr);
    EXPECT_FALSE(kernel->pGFXDevice->IsInitialized()) << "the client initialises the devices";

    // The numbers are the category ids used when logging. They run from 0 to 9, and Network stands
    // apart at 116.
    const std::pair<int, const char*> kLogNames[] = {
        {0, "None"},       {1, "Debug"},     {2, "Rendering"}, {3, "Load/Save"}, {4, "Import/Export"},
        {5, "Scripting"},  {6, "Game"},      {7, "Sound"},     {8, "HUD"},       {9, "Animation"},
        {116, "Network"},
    };
    for (const auto& entry : kLogNames) {
        ASSERT_NE(Log::GetCategoryName(entry.first), nullptr) << entry.first;
        EXPECT_STREQ(Log::GetCategoryName(entry.first), entry.second);
    }
    // The first number after the unbroken run has no name, so the lookup answers null for it.
    EXPECT_EQ(Log::GetCategoryName(10), nullptr);
}

TEST_F(KernelLifecycleThreads, SecondInitChangesNothingAndShutdownIsIdempotent) {
    Kernel* kernel = Kernel::GetInstance();
    kernel->Shutdown();  // not started: nothing happens
    EXPECT_EQ(kernel->pTimer, nullptr);

    // Starts in one mode and asks for the other below, so a second Init that took effect would
    // show in GetMode.
    kernel->Init(Kernel::kModeEditor);
    // Keeps the addresses, since a member that was destroyed and made again would still be
    // non-null.
    std::vector<void*> members;
    for (const Member& member : kMembers) members.push_back(MemberOf(kernel, member));
    kernel->SetWorkPath(String("/work/"));
    kernel->Init(Kernel::kModeRuntime);
    EXPECT_EQ(kernel->GetMode(), Kernel::kModeEditor) << "the mode is not changed";
    EXPECT_EQ(kernel->GetWorkPath(), "/work/");
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(MemberOf(kernel, kMembers[i]), members[i]);

    kernel->Shutdown();
    kernel->Shutdown();
    EXPECT_EQ(kernel->bInitialized, 0u);
    // After a real Shutdown, Init works in full again and takes the new mode, unlike the ignored
    // call above.
    kernel->Init(Kernel::kModeRuntime);
    EXPECT_EQ(kernel->GetMode(), Kernel::kModeRuntime);
}

// Gives the kernel a path, a pack name, linked byte code, a callback and a scene, then checks
// which of them outlive Shutdown.
TEST_F(KernelLifecycleThreads, ShutdownClearsEveryMemberButKeepsTheCallbacks) {
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModeRuntime);
    kernel->SetWorkPath(String("/work/"));
    kernel->PushPackName(String("Models/A/"));
    static const u8 kCode[1] = {7};
    kernel->RegisterLinkedScriptByteCode("Linked", 1, kCode);
    kernel->SetOpenURLCallback(OpenURLCallback, kernel);
    Scene* scene = reinterpret_cast<Scene*>(kernel);  // never dereferenced: no reference is taken
    kernel->SetSceneToRenderOnMainRenderTarget(scene);

    kernel->Shutdown();
    for (const Member& member : kMembers) EXPECT_EQ(MemberOf(kernel, member), nullptr) << member.pName;
    EXPECT_EQ(kernel->pMainRenderer, nullptr);
    EXPECT_FALSE(LUAMemoryWrapper_IsInitialized());
    EXPECT_TRUE(kernel->GetWorkPath().IsEmpty());
    EXPECT_TRUE(kernel->GetPackName().IsEmpty());
    EXPECT_EQ(kernel->aPackNames.GetCount(), 0u);
    EXPECT_EQ(kernel->GetLinkedScriptByteCode(String("Linked")), nullptr);
    EXPECT_EQ(Log::GetCategoryName(1), nullptr) << "the category names are forgotten";
    // The callback and its user pointer survive, so a host does not have to register again after a
    // restart.
    EXPECT_EQ(kernel->oOpenURL.pFunction, &OpenURLCallback);
    EXPECT_EQ(kernel->oOpenURL.pUser, kernel);
    EXPECT_EQ(kernel->pSceneToRenderOnMainRenderTarget, scene);

    // Before Init the scene cannot be set; a new Init forgets the old one.
    kernel->SetSceneToRenderOnMainRenderTarget(nullptr);
    // The null was ignored because the kernel is down, so the old pointer is still there until the
    // next Init clears it.
    EXPECT_EQ(kernel->pSceneToRenderOnMainRenderTarget, scene);
    kernel->Init(Kernel::kModeRuntime);
    EXPECT_EQ(kernel->pSceneToRenderOnMainRenderTarget, nullptr);
    // The Shutdown in TearDown keeps callbacks, so this one has to be removed by hand or it would
    // stay for later tests.
    kernel->SetOpenURLCallback(nullptr, nullptr);
}

TEST_F(KernelLifecycleThreads, AMemberTheHeapRefusesStaysNull) {
    Kernel* kernel = Kernel::GetInstance();
    {
        // Refusal goes by size, so any other block of exactly this size requested during Init is
        // refused too.
        ScopedRecordingHeap heap(sizeof(LocationManager));
        kernel->Init(Kernel::kModeRuntime);
    }
    // A missing member does not make Init fail: the kernel counts as started, and users of the
    // member must expect null.
    EXPECT_EQ(kernel->bInitialized, 1u);
    EXPECT_EQ(kernel->pLocationManager, nullptr);
    EXPECT_NE(kernel->pLocalization, nullptr) << "the members after it are still made";
    EXPECT_TRUE(kernel->RunOneFrame()) << "the frame copes without the service";
}

TEST_F(KernelLifecycleThreads, RunOneFrameBeforeInitTouchesNothing) {
    Kernel* kernel = Kernel::GetInstance();
    // False tells the caller that the kernel is not started. With no game loaded but the kernel
    // running, the answer is true.
    EXPECT_FALSE(kernel->RunOneFrame());
    kernel->Render(true);  // not started: no warning, nothing drawn

    kernel->Init(Kernel::kModeRuntime);
    // Taken after Init, because the timer does not exist before it.
    const float before = kernel->pTimer->GetElapsed();
    EXPECT_TRUE(kernel->RunOneFrame()) << "no game to run";
    EXPECT_GT(kernel->pTimer->GetElapsed(), before) << "the clock still runs";
}

TEST_F(KernelLifecycleThreads, InitLetsGoOfTheErrorScriptAndModelReportedWhileDown) {
    // An AI stack run on its own reports its failures to a kernel that is not started.
    Kernel* kernel = Kernel::GetInstance();
    Script* script = nullptr;
    AIModel* model = nullptr;
    ASSERT_TRUE(Script::Create(script));
    ASSERT_TRUE(AIModel::Create(model));
    // Unlike the scene setter, this one works while the kernel is down and takes a reference.
    kernel->SetLastAIErrorScript(script);
    kernel->SetLastAIErrorModel(model);
    ASSERT_EQ(script->GetRefCount(), 2u);
    ASSERT_EQ(model->GetRefCount(), 2u);

    kernel->Init(Kernel::kModeRuntime);
    EXPECT_EQ(kernel->GetLastAIErrorScript(), nullptr);
    EXPECT_EQ(kernel->GetLastAIErrorModel(), nullptr);
    // Clearing the pointer without a release would leave the count at 2 and the script could not
    // be freed.
    EXPECT_EQ(script->GetRefCount(), 1u) << "the kernel's reference is released, not dropped";
    EXPECT_EQ(model->GetRefCount(), 1u);
    script->Release();
    model->Release();
}

// Shut-down finishes what the worker threads left pending, but not forever.
class KernelShutdownThreads : public KernelLifecycleThreads {
protected:
    using TestMesh = ResourceTestSupport::TestMesh;

    // Starts the kernel with a mesh on the pending list whose loading finishes at the `finishAfter`-th look.
    static TestMesh* StartWithPendingMesh(const char* name, u32 finishAfter) {
        // The mesh comes back with two references, one from Create for the caller and one held by
        // the pending list, and the caller has to release its own. A finishAfter of 3 completes at
        // the third look, while 0xFFFFFFFF lies beyond what Shutdown will poll.
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeRuntime);
        Resource* resource = nullptr;
        TestMesh::Create(resource);
        TestMesh* mesh = static_cast<TestMesh*>(resource);
        mesh->SetName(String(name));
        mesh->iFinishAfter = finishAfter;
        kernel->pResourceFactory->AddPendingResource(mesh);
        return mesh;
    }
};

TEST_F(KernelShutdownThreads, WaitsForAPendingResourceThatFinishesAfterAFewPolls) {
    Kernel* kernel = Kernel::GetInstance();
    TestMesh* mesh = StartWithPendingMesh("Slow", 3);

    // Created before Shutdown so that a warning given during the wait is caught.
    ResourceTestSupport::LogRecorder log;
    kernel->Shutdown();
    // Exactly three looks: polling goes on past the two unfinished ones and stops once the mesh is
    // done.
    EXPECT_EQ(mesh->iFinishCalls, 3u);
    EXPECT_EQ(mesh->GetRefCount(), 1u) << "the pending list let its reference go";
    EXPECT_FALSE(log.Has("still pending"));
    mesh->Release();
}

TEST_F(KernelShutdownThreads, GivesUpOnAPendingResourceThatNeverFinishes) {
    Kernel* kernel = Kernel::GetInstance();
    TestMesh* mesh = StartWithPendingMesh("Stuck", 0xFFFFFFFFu);

    ResourceTestSupport::LogRecorder log;
    kernel->Shutdown();
    // Giving up on the resource does not stop the rest: the kernel still ends up shut down.
    EXPECT_EQ(kernel->bInitialized, 0u);
    // The mesh is looked at once more than the poll limit, so changing the limit moves this count
    // along with it.
    EXPECT_EQ(mesh->iFinishCalls, Kernel::kPendingResourcesMaxPolls + 1);
    EXPECT_TRUE(log.Has("0 Kernel::Shutdown ( ) : 1 resource(s) still pending, not waiting any longer"));
    EXPECT_TRUE(log.Has("'Stuck'"));
    // Its worker may still write into it: the list's reference is left, not released under it.
    EXPECT_EQ(mesh->GetRefCount(), 2u);
    // Two releases, the first for the test's own reference and the second for the one the list
    // left behind. Without the second the mesh would leak.
    mesh->Release();
    mesh->Release();
}

}  // namespace
