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
        // What the handler kept stays the script's until the script lets it go; its garbage is collected once the
        // refused call has ended (doubling keeps a quarter: the next double needs room for both).
        EXPECT_GT(LUAMemoryWrapper_GetHeldBytes(), before + kRoom / 4);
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

TEST_F(MemoryLimitTest, GarbageThatFilledTheLimitIsGivenBackBeforeTheNextCall) {
    // Lua collects when it holds twice what its last collection kept, and a refused request does not bring that
    // nearer: with over half the limit kept, or with the collector stopped, garbage alone filled the limit and
    // every later call was refused for good.
    ASSERT_TRUE(oHarness.RunCommand(
        "keep = {} for i = 1, 5000 do keep[i] = string.rep('x', 1000) .. i end collectgarbage('collect') "
        "function churn() for i = 1, 20000 do local s = string.rep('y', 1000) .. i end end "
        "function stopped() collectgarbage('stop') local i = 0 "
        "  while true do i = i + 1 local s = string.rep('y', 1000) .. i end end "
        // More than the reserve a call beginning at the limit may take.
        "reports = 0 function report() reports = reports + 1 local room = string.rep('z', 2^18) .. reports "
        "  probe(#keep) end action = 'report'"));
    ASSERT_TRUE(oHarness.RunOnObject("return _G[action]()"));
    oHarness.TakeProbes();
    for (const char* garbage : {"churn", "stopped", "churn"}) {
        SCOPED_TRACE(garbage);
        AIStackTest::LogLines log;
        CallAction(garbage);
        for (int call = 0; call < 2; ++call) {
            EXPECT_TRUE(CallAction("report")) << log.All();
            EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("5000"));
        }
    }
}

TEST_F(MemoryLimitTest, AllMemoryTakenNeverEndsThePlayer) {
    // Lua grows a coroutine's stack for the arguments of a resume, and makes the text of a resume it refuses, on
    // the coroutine itself, where no protected call catches a refusal: taken there, the refusal reached the panic
    // function, which ends the player. The resumer's stack is grown before all is taken, so that the arguments
    // reach the coroutine.
    ASSERT_TRUE(oHarness.RunCommand(
        "function fill(grow) collectgarbage('collect') collectgarbage('stop') "
        "  if grow then local n = select('#', unpack({}, 1, 7000)) end "
        "  local l = nil pcall(function() while true do l = {l} end end) return l end "
        "function manyArguments(wrap) local args = {} for i = 1, 5000 do args[i] = i end "
        "  local body = function(...) return select('#', ...) end "
        "  local co, w = coroutine.create(body), coroutine.wrap(body) local hoard = fill(true) "
        "  if wrap then probe(pcall(w, unpack(args))) else probe(pcall(coroutine.resume, co, unpack(args))) end end "
        "function resumeMany() manyArguments(false) end "
        "function wrapMany() manyArguments(true) end "
        // Coroutines each resuming the next, down to the depth Lua refuses, where all is taken.
        "function nest(d, at) depth = d local co, hoard = coroutine.create(nest) "
        "  if d == at then hoard = fill(false) end return coroutine.resume(co, d + 1, at) end "
        "function findDepth() nest(1) end "
        "function nestFull() nest(1, depth) end "
        "function report() collectgarbage('restart') collectgarbage('collect') probe('runs') end "
        "action = 'report'"));
    ASSERT_TRUE(oHarness.RunOnObject("return _G[action]()"));
    oHarness.TakeProbes();
    for (const char* action : {"resumeMany", "wrapMany", "findDepth", "report", "nestFull"}) {
        SCOPED_TRACE(action);
        AIStackTest::LogLines log;
        CallAction(action);
        oHarness.TakeProbes();
        EXPECT_FALSE(log.Has("Panic")) << log.All();
        EXPECT_TRUE(CallAction("report")) << log.All();
        EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("'runs'")) << log.All();
    }
}

}  // namespace
