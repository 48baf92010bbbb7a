/*
 * Checks the kernel singleton before it is initialised: its defaults, work path, main renderer,
 * stack of pack names and table of linked script byte code. The tests work on the one object that
 * GetInstance returns, so state left by one test would reach the next. Tests that change a field
 * or register something therefore undo it before they end, and the defaults test relies on that
 * whenever it does not run first. Log output is caught through a callback that fills a shared list
 * of strings.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Global because the callback receives only a category and a text, with nothing that leads back to
// a recorder.
std::vector<std::string> gMessages;

void RecordMessage(int category, const char* text) { gMessages.push_back(std::to_string(category) + " " + text); }

// Records the log's messages while it lives.
struct MessageRecorder {
    MessageRecorder() {
        // Emptied first, so messages from an earlier recorder cannot mix with the new ones.
        gMessages.clear();
        Log::SetMessageCallback(RecordMessage);
    }
    ~MessageRecorder() { Log::SetMessageCallback(nullptr); }
};

TEST(KernelTest, BeforeInitTheKernelHoldsItsDefaults) {
    Kernel* kernel = Kernel::GetInstance();
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(Kernel::GetInstance(), kernel) << "one kernel";
    EXPECT_EQ(kernel->bInitialized, 0u);
    EXPECT_EQ(kernel->GetMode(), Kernel::kModeRuntime);
    EXPECT_EQ(kernel->iDefaultHeaderKind, 3u);
    EXPECT_EQ(kernel->bEmbedded, 0u);
    EXPECT_TRUE(kernel->GetWorkPath().IsEmpty());
    EXPECT_EQ(kernel->GetFileManager(), nullptr);
    EXPECT_EQ(kernel->pGFXDevice, nullptr);
    EXPECT_EQ(kernel->pTimer, nullptr);
    EXPECT_EQ(kernel->pCurrentGame, nullptr);
    EXPECT_EQ(kernel->pMainRenderer, nullptr);
    EXPECT_EQ(kernel->pNetworkInfos, nullptr);
}

TEST(KernelTest, WorkPathIsPlainAccess) {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String("/data/game/"));
    EXPECT_EQ(kernel->GetWorkPath(), "/data/game/");
    kernel->SetWorkPath(String());
    EXPECT_TRUE(kernel->GetWorkPath().IsEmpty());
}

TEST(KernelTest, MainRendererWaitsForAnInitialisedDevice) {
    Kernel* kernel = Kernel::GetInstance();
    EXPECT_EQ(kernel->GetMainRenderer(), nullptr) << "no device";
    GFXDevice device;
    kernel->pGFXDevice = &device;
    EXPECT_EQ(kernel->GetMainRenderer(), nullptr) << "device not initialised";
    EXPECT_EQ(kernel->pMainRenderer, nullptr) << "nothing created";
    // The device is a local of this test, so the shared kernel must drop its pointer before the
    // test returns.
    kernel->pGFXDevice = nullptr;
}

TEST(KernelTest, PackNamesNestAndLogOnlyRealNames) {
    Kernel* kernel = Kernel::GetInstance();
    MessageRecorder recorder;
    EXPECT_TRUE(kernel->GetPackName().IsEmpty()) << "empty stack";
    kernel->PopPackName();  // nothing to pop: nothing happens

    kernel->PushPackName(String("Models/A/"));
    kernel->PushPackName(String("Models/B/"));
    EXPECT_EQ(kernel->GetPackName(), "Models/B/");
    kernel->PopPackName();
    EXPECT_EQ(kernel->GetPackName(), "Models/A/");

    // An empty name is pushed and popped without a word.
    kernel->PushPackName(String());
    // The empty name still takes a stack level and hides Models/A/ until it is popped.
    EXPECT_TRUE(kernel->GetPackName().IsEmpty());
    kernel->PopPackName();
    EXPECT_EQ(kernel->GetPackName(), "Models/A/");
    kernel->PopPackName();
    EXPECT_TRUE(kernel->GetPackName().IsEmpty());
    EXPECT_EQ(kernel->aPackNames.GetCount(), 0u);

    // A pop logs the name it removes, not the one that shows again. The pop on the empty stack and
    // the empty name add no line.
    const std::vector<std::string> expected = {"1 Push pack : Models/A/", "1 Push pack : Models/B/",
                                               "1 Pop pack : Models/B/", "1 Pop pack : Models/A/"};
    EXPECT_EQ(gMessages, expected);
}

TEST(KernelTest, LinkedByteCodeIsFoundByName) {
    Kernel* kernel = Kernel::GetInstance();
    // Static, since the kernel keeps the pointer it is given and the bytes must outlive the
    // registration.
    static const u8 kFirst[3] = {1, 2, 3};
    static const u8 kSecond[1] = {9};
    EXPECT_TRUE(kernel->RegisterLinkedScriptByteCode("Zeta", sizeof(kFirst), kFirst));
    EXPECT_TRUE(kernel->RegisterLinkedScriptByteCode("Alpha", sizeof(kSecond), kSecond));
    EXPECT_FALSE(kernel->RegisterLinkedScriptByteCode("Zeta", sizeof(kSecond), kSecond)) << "name taken";

    const Kernel::ScriptByteCodeRef* code = kernel->GetLinkedScriptByteCode(String("Zeta"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->iSize, 3u);
    EXPECT_EQ(code->pBytes, kFirst) << "the first registration stays, and the bytes are not copied";
    EXPECT_EQ(kernel->GetLinkedScriptByteCode(String("Missing")), nullptr);

    // Removing an unknown name leaves both entries in place.
    kernel->UnregisterLinkedScriptByteCode("Missing");
    EXPECT_EQ(kernel->oLinkedScriptByteCodes.GetCount(), 2u);
    kernel->UnregisterLinkedScriptByteCode("Zeta");
    EXPECT_EQ(kernel->GetLinkedScriptByteCode(String("Zeta")), nullptr);
    ASSERT_NE(kernel->GetLinkedScriptByteCode(String("Alpha")), nullptr);
    kernel->UnregisterLinkedScriptByteCode("Alpha");
    EXPECT_EQ(kernel->oLinkedScriptByteCodes.GetCount(), 0u);
}

}  // namespace
