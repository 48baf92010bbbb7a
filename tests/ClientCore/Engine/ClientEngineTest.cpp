/*
 * Takes a ClientEngine through construction, Init, frames, a stop and destruction, and checks what
 * each step leaves in the kernel singleton, the configuration file and the heap. Init needs a
 * player folder that already exists, so the fixture makes one in a temporary home before each
 * test. A recording heap can be swapped in around a single call to read the order of allocations
 * and frees, or to make one allocation fail. The kernel and the recorder are process-wide state,
 * so scopes and TearDown put them back before the next test.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::FileUtils;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Memory;

namespace {

// stat follows links, so a link to a folder counts as one. The mode is read only after stat
// succeeds, because a failed call leaves the structure unset.
bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Records the sizes the heap is asked for and the blocks it frees. Once it has seen the arming size, it refuses
// the first block of the refused size that directly follows one of the preceding size.
struct RecordingHeap {
    static std::vector<size_t>& Sizes() {
        static std::vector<size_t> sizes;
        return sizes;
    }
    static std::vector<void*>& Freed() {
        static std::vector<void*> freed;
        return freed;
    }
    static size_t iArmingSize;
    static size_t iPrecedingSize;
    static size_t iRefusedSize;
    static bool bArmed;
    // Refusal needs three things in turn. With arming size 40, preceding size 24 and refused size
    // 96, the requests 40, 96, 24, 96 get three blocks and then null: the first 96 follows 40, the
    // second follows 24.
    static void* Alloc(size_t size) {
        // Read before the new size is appended, otherwise each request would be compared with
        // itself. The first request sees 0.
        const size_t previous = Sizes().empty() ? 0 : Sizes().back();
        Sizes().push_back(size);
        if (size == iArmingSize) bArmed = true;
        if (bArmed && size == iRefusedSize && previous == iPrecedingSize) {
            bArmed = false;
            // Disarming alone would not be enough: another block of the arming size would arm the
            // heap again and a second block could be refused.
            iRefusedSize = 0;
            return nullptr;
        }
        return malloc(size);
    }
    // The addresses are kept for comparison only and are never dereferenced after the free. Blocks
    // handed out before the recording began also arrive here, so the regular allocator has to be
    // compatible with free.
    static void Free(void* pointer) {
        Freed().push_back(pointer);
        free(pointer);
    }
};
size_t RecordingHeap::iArmingSize = 0;
size_t RecordingHeap::iPrecedingSize = 0;
size_t RecordingHeap::iRefusedSize = 0;
bool RecordingHeap::bArmed = false;

// The recorder's state is static, so scopes must not be nested: an inner one would wipe the outer
// one's records and sizes. With the default sizes of 0, no request of a nonzero size is refused.
struct ScopedRecordingHeap {
    ScopedRecordingHeap(size_t armingSize = 0, size_t precedingSize = 0, size_t refusedSize = 0) {
        RecordingHeap::Sizes().clear();
        RecordingHeap::Freed().clear();
        RecordingHeap::iArmingSize = armingSize;
        RecordingHeap::iPrecedingSize = precedingSize;
        RecordingHeap::iRefusedSize = refusedSize;
        RecordingHeap::bArmed = false;
        // Installed last, so that the first recorded request already meets cleared lists and the
        // new sizes.
        pPrevious = Memory::SetHeapFunctions(&RecordingHeap::Alloc, &RecordingHeap::Free);
    }
    ~ScopedRecordingHeap() { Memory::SetHeapFunctions(pPrevious, nullptr); }
    // The allocation function in force before this scope, handed back by the destructor.
    Memory::HeapAllocFunction pPrevious;
};

// Starts and ends engines inside temporary player folders; the kernel's worker thread runs while one lives.
class ClientEngineThreads : public ::testing::Test {
protected:
    // The host makes the player folder before the engine starts, as an installer would.
    void SetUp() override { ASSERT_TRUE(FileUtils::CreateDirectory(oFolders.PlayerFolder().c_str())); }
    // Engines are locals of the test body and are gone by now. A kernel that is still initialized
    // would make the next test start from a used singleton, so it is shut down here, while the
    // temporary folders still exist.
    void TearDown() override {
        if (Kernel::GetInstance()->bInitialized) Kernel::GetInstance()->Shutdown();
    }
    // SDL's dummy driver needs no display, so Init can run on a machine without a screen. As a
    // member it is set before SetUp and restored after TearDown.
    ScopedEnvironment oVideoDriver{"SDL_VIDEODRIVER", "dummy"};
    PlayerFolders oFolders;
};

// Init is not called, so these are the constructor's own defaults. The pending restart matters to
// the frame tests below: it is why their first RunOneFrame returns 0 after merely starting to
// load.
TEST_F(ClientEngineThreads, ConstructionAsksTheFirstFrameToStartLoading) {
    ClientEngine engine;
    EXPECT_TRUE(engine.WantRestart());
    EXPECT_FALSE(engine.WantStop());
    EXPECT_EQ(engine.GetState(), 0);
    EXPECT_EQ(engine.GetClientType(), 1);
    EXPECT_EQ(engine.GetWorkPath(), nullptr);
    EXPECT_FALSE(engine.CastClientPlayOverlayMovie("intro.ogv")) << "without a host player the game plays it";
}

// Each case gets its own engine, destroyed at the end of the iteration, because a second engine
// cannot initialize while the first holds the kernel.
TEST_F(ClientEngineThreads, InitCompletesTheWorkPathAndBuildsTheManagersInOrder) {
    struct Case {
        const char* pGiven;     // relative to the temporary folder; null: none given
        std::string sExpected;  // the kernel's work path
    };
    const std::string base = oFolders.oFolder.Path();
    // A missing final slash is added and an existing one is not doubled: with base /tmp/x,
    // "/given" becomes /tmp/x/given/. Without a given path the per-user work folder is used.
    const Case cases[] = {
        {"/given", base + "/given/"},
        {"/slashed/", base + "/slashed/"},
        {nullptr, oFolders.WorkDirectory()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sExpected);
        // Declared before the engine so that it catches the lines Init logs. Its constructor
        // clears the lines of the previous case.
        LogRecorder messages(LogRecorder::kMessages);
        ClientEngine engine;
        if (c.pGiven) engine.SetWorkPath((base + c.pGiven).c_str());
        engine.SetClientType(2);
        std::vector<size_t> sizes;
        {
            // The scope covers Init alone, and the sizes are copied out before it closes, so
            // allocations made by the checks below are not mixed in.
            ScopedRecordingHeap heap;
            ASSERT_TRUE(engine.Init());
            sizes = RecordingHeap::Sizes();
        }
        Kernel* kernel = engine.GetCoreKernel();
        ASSERT_EQ(kernel, Kernel::GetInstance());
        EXPECT_EQ(kernel->GetMode(), Kernel::kModeRuntime);
        EXPECT_EQ(kernel->GetWorkPath().CStr(), c.sExpected);
        EXPECT_TRUE(IsFolder(c.sExpected));

        // The five managers are made in a fixed order, each in its own block.
        const size_t order[] = {sizeof(OptionsManager), sizeof(MenuContext), sizeof(NetworkManager),
                                sizeof(GameManager), sizeof(CacheManager)};
        // The search only moves forward, so other allocations may lie between the managers but
        // their order must hold. For the order {40, 24}, the sizes {8, 40, 16, 24} match at 1 and
        // 3. If one manager is missing, the index runs off the end and the later ones fail too.
        size_t next = 0;
        for (size_t size : order) {
            while (next < sizes.size() && sizes[next] != size) ++next;
            EXPECT_LT(next, sizes.size()) << "a manager of " << size << " bytes is out of order";
            // Steps past the match, so that two managers of equal size need two blocks.
            ++next;
        }
        ASSERT_NE(engine.GetNetworkManager(), nullptr);
        EXPECT_EQ(engine.GetNetworkManager()->GetClientType(), 2);
        EXPECT_EQ(engine.GetNetworkManager()->GetGameManager(), engine.GetGameManager());
        EXPECT_EQ(engine.GetOptionsManager()->GetLogPath().CStr(), oFolders.PlayerFolder() + "VyrLog.txt");
        EXPECT_TRUE(engine.GetOptionsManager()->GetShowLog());
        // The log and the cache stay in the per-user folders in all three cases, even when the
        // host gives another work path.
        EXPECT_EQ(engine.GetCacheManager()->GetCachePath().CStr(), oFolders.WorkDirectory() + ".cache/");

        // The machine's description closes Init, in the system category.
        std::vector<std::string> system;
        for (const auto& line : LogRecorder::Lines())
            if (line.first == 110) system.push_back(line.second);
        const std::vector<std::string> expected = {"Display Settings : N/A",
                                                   "OSVersion : " + std::string(SystemInfo::GetOSVersion().CStr()),
                                                   "Plugin Version release : 2.1.5.8"};
        // Comparing whole lists also fixes the number of system lines: a fourth one, or another
        // order, fails.
        EXPECT_EQ(system, expected);
    }
}

// The inner scope makes the failed engine's destructor run while the first engine lives. It must
// leave the kernel alone, since it never took it over.
TEST_F(ClientEngineThreads, ASecondEngineFailsWithoutTouchingTheFirst) {
    ClientEngine first;
    ASSERT_TRUE(first.Init());
    {
        ClientEngine second;
        EXPECT_FALSE(second.Init());
        EXPECT_EQ(second.GetCoreKernel(), nullptr);
        EXPECT_EQ(second.GetOptionsManager(), nullptr);
    }
    EXPECT_EQ(Kernel::GetInstance()->bInitialized, 1u) << "the second engine shut the first one's kernel down";
}

// The expected order is network, game, cache, options, menu, which is not the reverse of creation:
// there the options and the menu come first.
TEST_F(ClientEngineThreads, DestructionFreesTheManagersInOrderAndShutsTheKernelDown) {
    std::vector<void*> managers;
    std::vector<void*> freed;
    {
        // Held by pointer so that the destruction can be placed inside the recording scope, apart
        // from construction and Init.
        std::unique_ptr<ClientEngine> engine(new ClientEngine);
        ASSERT_TRUE(engine->Init());
        managers = {engine->GetNetworkManager(), engine->GetGameManager(), engine->GetCacheManager(),
                    engine->GetOptionsManager(), engine->GetMenuContext()};
        ScopedRecordingHeap heap;
        engine.reset();
        freed = RecordingHeap::Freed();
    }
    size_t next = 0;
    for (void* manager : managers) {
        while (next < freed.size() && freed[next] != manager) ++next;
        EXPECT_LT(next, freed.size()) << "a manager is freed out of order";
        ++next;
    }
    Kernel* kernel = Kernel::GetInstance();
    EXPECT_EQ(kernel->bInitialized, 0u);
    // The kernel singleton outlives the engine, so both callbacks have to be cleared along with
    // it.
    EXPECT_EQ(kernel->oOpenURL.pFunction, nullptr);
    EXPECT_EQ(kernel->oPackLaunch.pFunction, nullptr) << "the kernel would call a destroyed engine";
}

// Refusing the network manager's block stops Init in the middle: the two managers made before it
// stay until the engine is destroyed, and the cache manager, made later, is never reached. The
// destructor therefore has to cope with null managers. The file is read before and after
// destruction to show that the destructor wrote the version.
TEST_F(ClientEngineThreads, APartialInitIsUndoneAndStillSavesTheRegistryState) {
    {
        ClientEngine engine;
        engine.SetClientType(0);  // a browser plug-in host writes the player's version
        {
            // The network manager's block, right after the context menu's, is refused.
            ScopedRecordingHeap heap(sizeof(OptionsManager), sizeof(MenuContext), sizeof(NetworkManager));
            EXPECT_FALSE(engine.Init());
        }
        EXPECT_NE(engine.GetOptionsManager(), nullptr);
        EXPECT_NE(engine.GetMenuContext(), nullptr);
        EXPECT_EQ(engine.GetNetworkManager(), nullptr);
        EXPECT_EQ(engine.GetCacheManager(), nullptr);
        EXPECT_EQ(ReadFile(oFolders.ConfigFile()).find("CurrentVersion"), std::string::npos)
            << "Init stopped before it loads the registry state";
    }
    EXPECT_NE(ReadFile(oFolders.ConfigFile()).find("CurrentVersion=2.1.5.8"), std::string::npos);
    EXPECT_EQ(Kernel::GetInstance()->bInitialized, 0u);
}

TEST_F(ClientEngineThreads, OnlyAnEmbeddingHostWritesTheVersion) {
    // Type 0 has to come last. All four engines share one configuration file, so the version it
    // writes would still be found by any type tested after it.
    for (int clientType : {1, 2, 3, 0}) {
        SCOPED_TRACE(clientType);
        ClientEngine engine;
        engine.SetClientType(clientType);
        ASSERT_TRUE(engine.Init());
        const bool written = ReadFile(oFolders.ConfigFile()).find("CurrentVersion") != std::string::npos;
        EXPECT_EQ(written, clientType == 0);
    }
}

TEST_F(ClientEngineThreads, PackLaunchNamesTheMainPackAndItsConfiguration) {
    ClientEngine engine;
    ASSERT_TRUE(engine.Init());
    // Uses up the restart left pending by the constructor, so that the frames after the launch
    // deal with the pack.
    EXPECT_EQ(engine.RunOneFrame(), 0) << "the first frame only starts loading";
    Kernel* kernel = Kernel::GetInstance();
    // The launch reaches the engine through the callback it installed in the kernel's oPackLaunch.
    ASSERT_TRUE(kernel->Launch("http://host/main.zvk", "none"));
    EXPECT_EQ(engine.GetState(), 3);
    EXPECT_STREQ(engine.GetMainPackURL().CStr(), "http://host/main.zvk");
    EXPECT_TRUE(engine.GetConfigurationURI().IsEmpty()) << "\"none\" means no configuration";
    // Named while no game runs, the main pack is waited for from the next frame on: that frame is not idle.
    EXPECT_EQ(engine.RunOneFrame(), 0);
    EXPECT_NE(engine.GetCacheManager()->FindCacheFile("http://host/main.zvk"), nullptr) << "the cache was asked";
    // A second launch replaces the configuration that "none" had left empty.
    ASSERT_TRUE(kernel->Launch("other.zvk", "net.xml"));
    EXPECT_STREQ(engine.GetConfigurationURI().CStr(), "net.xml");

    // A stop closes everything at the next frame and forgets the packs.
    engine.Stop();
    EXPECT_EQ(engine.RunOneFrame(), 0);
    EXPECT_EQ(engine.GetState(), 0);
    EXPECT_TRUE(engine.GetMainPackURL().IsEmpty());
    EXPECT_TRUE(engine.GetConfigurationURI().IsEmpty());
    EXPECT_TRUE(engine.GetNetworkManager()->IsStopped());
}

// The vector stays empty while the transfer is connecting, which is what the polling loop tests.
// Any other call stores the size and the flag: a finished empty body would give {0, 1}, a failure
// gives {kFailedBodySize, 0}.
u32 RecordFailure(const char*, u32 size, u32, bool done, const char*, void* user1, void*) {
    if (size == 0 && !done) return 1;  // still connecting
    *static_cast<std::vector<u32>*>(user1) = {size, done ? 1u : 0u};
    return 0;
}

TEST_F(ClientEngineThreads, AFrameRunsTheNetwork) {
    ClientEngine engine;
    ASSERT_TRUE(engine.Init());
    EXPECT_EQ(engine.RunOneFrame(), 0) << "the first frame only starts loading";
    std::vector<u32> answer;
    // Nothing listens on port 1 of this machine: the transfer fails on a later frame.
    engine.GetNetworkManager()->GetHTTPConnectionManager()->SendGetMessage("http://127.0.0.1:1/a.zvk", "",
                                                                           RecordFailure, &answer, nullptr);
    // The sleeps alone allow at least five seconds. If no answer comes by then, the vector is
    // still empty and the comparison below fails instead of the test hanging.
    for (int i = 0; i < 5000 && answer.empty(); ++i) {
        EXPECT_EQ(engine.RunOneFrame(), 0) << "no game runs yet";
        usleep(1000);
    }
    EXPECT_EQ(answer, (std::vector<u32>{HTTPConnectionManager::kFailedBodySize, 0u}));
}

}  // namespace

namespace {

// PreloadFile queues the name, the kernel's worker reads it, and RunOneFrame passes the finished
// read to the file manager. The file does not exist, which shows that a failed read takes the same
// path.
TEST_F(ClientEngineThreads, AFrameHandsTheFileManagerItsFinishedReads) {
    ClientEngine engine;
    ASSERT_TRUE(engine.Init());
    Veltane::EngineCore::FileManager* files = Kernel::GetInstance()->GetFileManager();
    ASSERT_NE(files, nullptr);
    const Veltane::EngineCore::String name((oFolders.WorkPath() + "absent.bin").c_str());
    ASSERT_TRUE(files->PreloadFile(name));
    // The worker reads, but only a frame hands the read over: the name stays queued until frames run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hang stops there
    // The loop also ends at the time limit, so the check after it decides whether the read was
    // really handed over.
    while (files->IsFilePreloading(name) && std::chrono::steady_clock::now() < limit) {
        engine.RunOneFrame();
        usleep(200);
    }
    EXPECT_FALSE(files->IsFilePreloading(name));
    EXPECT_NE(files->GetPreloadedFile(name), nullptr) << "a file found nowhere still gets its entry";
}

}  // namespace
