#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include "EngineCore/HighLevel/AI/AIStack.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

// What the scripts may hold beyond what the harness's game holds already.
const u64 kRoom = u64(8) << 20;

class MemoryLimitTest : public ::testing::Test {
protected:
    void SetUp() override { LUAMemoryWrapper_SetLimit(LUAMemoryWrapper_GetHeldBytes() + kRoom); }
    void TearDown() override { LUAMemoryWrapper_SetLimit(0); }

    // Calls the object's onRun handler, which runs the global function named by the global `action`. Nothing is
    // compiled on the way: once a script holds all it may, compiling a new handler fails too.
    bool CallAction(const char* action) {
        lua_State* state = oHarness.State();
        lua_pushstring(state, action);
        lua_setglobal(state, "action");
        return oHarness.ObjectInstance()->CallHandler("onRun", 0, nullptr);
    }
    // Reads the global `got` in a call of its own, which must run.
    double ReadGot() {
        EXPECT_TRUE(CallAction("report"));
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return probes.size() == 1 ? std::stod(probes[0]) : -1;
    }

    Harness oHarness;
};

TEST_F(MemoryLimitTest, AHandlerTakingMoreEndsWithNotEnoughMemoryAndTheSameCanBeHadAgain) {
    ASSERT_TRUE(oHarness.RunCommand(
        "action = 'report' function report() probe(got) end "
        "function drop() hoard = nil collectgarbage('collect') end "
        "function strings() hoard, got = {}, 0 local piece = string.rep('x', 4096) "
        "  while true do got = got + 1 hoard[got] = piece .. got end end "
        "function table() hoard, got = {}, 0 while true do got = got + 1 hoard[got] = got end end "
        "function closures() hoard, got = {}, 0 "
        "  while true do got = got + 1 local v = got hoard[got] = function() return v end end end "
        // Lua's own doubling of a text.
        "function doubling() hoard, got = 'x', 0 while true do got = got + 1 hoard = hoard .. hoard end end"));
    ASSERT_TRUE(oHarness.RunOnObject("return _G[action]()"));
    oHarness.TakeProbes();
    for (const char* hoard : {"strings", "table", "closures", "doubling"}) {
        SCOPED_TRACE(hoard);
        const u64 before = LUAMemoryWrapper_GetHeldBytes();
        {
            AIStackTest::LogLines log;
            EXPECT_FALSE(CallAction(hoard));
            EXPECT_EQ(log.Count("Error calling 'ObjectAI.onRun': not enough memory"), 1) << log.All();
        }
        const double first = ReadGot();
        EXPECT_GT(first, 0);
        // What the handler took stays the script's until the script lets it go.
        EXPECT_GT(LUAMemoryWrapper_GetHeldBytes(), before + kRoom / 2);
        // The call that read it began with nearly all taken, and may have taken some of the reserve.
        EXPECT_LE(LUAMemoryWrapper_GetHeldBytes(), LUAMemoryWrapper_GetLimit() + kLUAMemoryCallReserve);
        EXPECT_TRUE(CallAction("drop"));
        EXPECT_LT(LUAMemoryWrapper_GetHeldBytes(), before + kRoom / 4);
        {
            AIStackTest::LogLines log;
            EXPECT_FALSE(CallAction(hoard));
            EXPECT_TRUE(log.Has("not enough memory")) << log.All();
        }
        // The garbage left when the limit is met may differ a little from one run to the next.
        const double second = ReadGot();
        EXPECT_GE(second, first * 0.9);
        EXPECT_LE(second, first * 1.1);
        EXPECT_TRUE(CallAction("drop"));
    }
}

TEST_F(MemoryLimitTest, ScriptsCanCatchTheErrorAndGoOn) {
    // A pcall catches Lua's own error; what the failed request would have made is not there.
    EXPECT_TRUE(oHarness.RunOnObject("local ok, e = pcall(string.rep, 'x', 2^30) probe(ok, e) "
                                     "ok, e = pcall(function() local t = {} for i = 1, 1e9 do t[i] = i end end) "
                                     "probe(ok, e)"));
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("false, 'not enough memory'", "false, 'not enough memory'"));
}

}  // namespace
