/*
 * Checks the script packages from two sides: the registry that the kernel fills at Init, and the
 * Lua state of a running game. Both tests use one list of package names, the first by position and
 * the second to look each name up as a Lua table. The second also fixes the order, names and
 * aliases of the ai package's functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI.h"

#include "EngineCore/HighLevel/API/AIScriptAPI_AI.h"
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veltane::EngineCore;

namespace {

// The order counts, since the first test compares by index. A new package needs its name here at
// its registered position, and the count of 33 in that test raised.
const char* const kPackageOrder[] = {
    "ai",        "animation", "application", "camera",     "cache",   "debug",   "dynamics",   "group",  "hashtable",
    "hud",       "input",     "light",       "log",        "math",    "microphone", "music",   "navigation", "network",
    "object",    "pixelmap",  "projector",   "scene",      "sensor",  "server",  "session",    "sfx",    "shape",
    "sound",     "string",    "system",      "table",      "user",    "xml",
};

// Kernel::Init starts the file manager's worker.
TEST(AIScriptAPIRegistryThreads, KernelInitRegistersTheThirtyThreePackagesInOrderOnce) {
    // GetInstance hands out one shared kernel, so the test shuts it down again at the end.
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModeRuntime);
    ASSERT_NE(kernel->pAIScriptAPI, nullptr);
    const ScriptAPI& api = *kernel->pAIScriptAPI;
    ASSERT_EQ(api.GetPackageCount(), 33u);
    for (u32 i = 0; i < 33; ++i) {
        EXPECT_STREQ(api.GetPackageAt(i)->GetName(), kPackageOrder[i]) << "position " << i;
        EXPECT_STREQ(api.GetPackageAt(i)->GetDescription(), "");
    }
    EXPECT_EQ(api.GetPackageAt(0), &oAIScriptAPI_AI);
    // A refused registration, whether a repeat or null, returns false and leaves the count at 33.
    EXPECT_FALSE(kernel->pAIScriptAPI->RegisterPackage(&oAIScriptAPI_AI)) << "a package is registered once";
    EXPECT_FALSE(kernel->pAIScriptAPI->RegisterPackage(nullptr));
    EXPECT_EQ(api.GetPackageCount(), 33u);
    // Shutdown leaves pAIScriptAPI null, so the api reference taken above must not be used after
    // it.
    kernel->Shutdown();
    EXPECT_EQ(kernel->pAIScriptAPI, nullptr);
}

TEST(AIScriptAPIRegistry, AGameStateOpensEveryPackageAndTheAIRecords) {
    ScriptAPITest::Harness harness;
    AIStack& stack = *harness.pGame->pAIStack;
    for (const char* name : kPackageOrder) {
        EXPECT_EQ(AIStackTest::Eval(stack, std::string("return type(") + name + ")"), "table") << name;
    }
    // Counts names, not distinct functions: an alias adds its own key, so the nine records give
    // nine.
    EXPECT_EQ(AIStackTest::Eval(stack, "local n = 0 for k, v in pairs(ai) do n = n + 1 end return n"), "9");
    // Listed in record order. The loop runs to kFunctionsCount, so a function added to the package
    // needs its name here too.
    const char* const kAINames[] = {"set",         "setBaseVariable", "getLinkedObject", "getLinkedUser", "changeState",
                                    "sendStateChange", "postStateChange", "sendEvent",   "postEvent"};
    for (u32 i = 0; i < AIScriptAPI_AI::kFunctionsCount; ++i) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_AI.GetFunctionAt(i);
        EXPECT_STREQ(record->pName, kAINames[i]);
        EXPECT_EQ(AIStackTest::Eval(stack, std::string("return type(ai.") + kAINames[i] + ")"), "function");
        EXPECT_EQ(record->iFlag, 1u);
    }
    EXPECT_EQ(oAIScriptAPI_AI.GetConstantsCount(), 0u);
    // Aliases are one function under two names.
    EXPECT_EQ(AIStackTest::Eval(stack, "return rawequal(ai.set, ai.setBaseVariable)"), "true");
    EXPECT_EQ(AIStackTest::Eval(stack, "return rawequal(ai.changeState, ai.sendStateChange)"), "true");
    // Sending and posting an event are not aliases, unlike the pairs above, and must stay two
    // functions.
    EXPECT_EQ(AIStackTest::Eval(stack, "return rawequal(ai.sendEvent, ai.postEvent)"), "false");
    // Lua's own string functions stay in the string table the package opens into.
    EXPECT_EQ(AIStackTest::Eval(stack, "return string.upper('a')"), "A");
}

}  // namespace
