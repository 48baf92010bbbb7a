#include "EngineCore/External/LUA/LUATimeLimit.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

// A clock that moves one millisecond each time it is read: the call's clock is read once per look, so a call of
// n looks has run n milliseconds, whatever the machine's speed.
u64 gSteppedTicks = 0;
u64 ReadSteppedClock() { return gSteppedTicks += 1000000u; }

// The harness's game, with the call time limit and the clock the test sets, put back afterwards.
class TimeLimitTest : public ::testing::Test {
protected:
    void TearDown() override {
        LUATimeLimit::SetLimit(0);
        Timer::SetClockSource(nullptr);
    }
    // Runs the body as a handler of the object's AI; true when it returned without error. What it probed is kept
    // in aProbes. The Lua stack must be left as found, and the next call must run.
    bool RunAndGoOn(const std::string& body) {
        const int top = lua_gettop(oHarness.State());
        const bool ran = oHarness.RunOnObject(body);
        aProbes = oHarness.TakeProbes();
        EXPECT_EQ(lua_gettop(oHarness.State()), top) << body;
        EXPECT_TRUE(oHarness.RunOnObject("probe(string.find('abc', 'c'))")) << body;
        EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("3, 3")) << body;
        return ran;
    }

    Harness oHarness;
    std::vector<std::string> aProbes;
};

const char kStopped[] = "ran longer than its limit of ";

// The harness a script's nested() calls back into: a call into the user's AI, running gNestedBody, in the middle of
// the object's.
Harness* gNestingHarness = nullptr;
const char kShortBody[] = "local n = 0 for i = 1, 100 do n = n + i end";
const char* gNestedBody = kShortBody;
int CallUserAI(lua_State*) {
    gNestingHarness->RunOnUser(gNestedBody);
    return 0;
}

TEST_F(TimeLimitTest, CallsThatNeverReturnAreStoppedWithAScriptError) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    const char* const bodies[] = {
        "while true do end",
        "local function f() pcall(f) f() end f()",
        // Neither a pcall nor an error handler of the script keeps it running.
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "local n = 0 while true do n = n + 1 pcall(error, n) end",
        "while true do local co = coroutine.wrap(function() while true do end end) pcall(co) end",
        "local s = '' while true do s = string.gsub('ab', '.', function(c) while true do end end) end",
        // A coroutine made in an earlier call, looping when resumed in a later one.
        "looper = coroutine.wrap(function() while true do pcall(function() while true do end end) end end)",
        "looper()",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        AIStackTest::LogLines log;
        const bool ran = RunAndGoOn(body);
        if (std::string(body).find("looper =") == 0) {
            EXPECT_TRUE(ran);
            continue;
        }
        EXPECT_FALSE(ran);
        EXPECT_TRUE(log.Has(std::string(kStopped) + "50 ms")) << log.All();
        EXPECT_TRUE(log.Has("Error calling 'ObjectAI.")) << "the log names the model and the handler\n" << log.All();
    }
}

TEST_F(TimeLimitTest, ScriptsCannotMakeAFinaliserNoHookReaches) {
    // Lua runs finalisers with hooks off: "getmetatable(newproxy(true)).__gc = function() while true do end end"
    // would hold the next collection, or the player's quit, for good. The one way to make one is withheld.
    AIStackTest::LogLines log;
    EXPECT_FALSE(RunAndGoOn("local p = newproxy(true)"));
    EXPECT_TRUE(log.Has("attempt to call global 'newproxy'")) << log.All();
}

TEST_F(TimeLimitTest, XpcallAnswersAsLuasOwnForOrdinaryErrors) {
    const struct {
        const char* pBody;
        const char* pExpected;
    } cases[] = {
        {"probe(xpcall(function() error('x', 0) end, function(e) return 'h:' .. e end))", "false, 'h:x'"},
        {"probe(xpcall(function() return 1, 2 end, error))", "true, 1, 2"},
        {"probe(xpcall(error, 5))", "false, 'error in error handling'"},
        {"probe(xpcall(error, function(e) error(e) end))", "false, 'error in error handling'"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(RunAndGoOn(c.pBody)) << c.pBody;
        EXPECT_THAT(aProbes, ElementsAre(c.pExpected)) << c.pBody;
    }
}

TEST_F(TimeLimitTest, CallsMadeDuringACallShareItsTime) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    gNestingHarness = &oHarness;
    lua_register(oHarness.State(), "nested", CallUserAI);
    AIStackTest::LogLines log;
    EXPECT_FALSE(RunAndGoOn("while true do nested() end"));
    EXPECT_TRUE(log.Has("Error calling 'ObjectAI.")) << log.All();
    gNestingHarness = nullptr;
}

TEST_F(TimeLimitTest, ACoroutineWhoseNestedCallIsStoppedStopsAtItsNextInstruction) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    gNestingHarness = &oHarness;
    lua_register(oHarness.State(), "nested", CallUserAI);
    // The nested call runs on the engine's thread, where the stop is raised. The coroutine that made it went on
    // until its own counted look, a thousand calls later, each stopped at once and logged.
    for (const char* body : {"coroutine.wrap(function() while true do nested() end end)()",
                             "local co = coroutine.create(function() while true do pcall(nested) end end) "
                             "coroutine.resume(co)"}) {
        SCOPED_TRACE(body);
        AIStackTest::LogLines log;
        EXPECT_FALSE(RunAndGoOn(body));
        EXPECT_EQ(log.Count("Error calling 'ObjectAI.onRun'"), 1) << log.All();
        // The stopped nested call's own line, and the handler's.
        EXPECT_LE(log.Count("Error"), 2) << log.All();
    }
    gNestingHarness = nullptr;
}

TEST_F(TimeLimitTest, EachCallHasTheWholeLimit) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    // About 20 looks each: four calls take more than the limit together, none alone.
    for (int i = 0; i < 4; ++i) {
        AIStackTest::LogLines log;
        EXPECT_TRUE(RunAndGoOn("local n = 0 for i = 1, 1e5 do n = n + 1 end probe(n)")) << log.All();
        EXPECT_THAT(aProbes, ElementsAre("100000"));
    }
}

TEST_F(TimeLimitTest, TheMachinesClockStopsALoopAndTheBacktrackingPatternIsRefused) {
    // Short enough for a test, on the real clock.
    LUATimeLimit::SetLimit(100);
    AIStackTest::LogLines log;
    EXPECT_FALSE(RunAndGoOn("while true do end"));
    EXPECT_TRUE(log.Has(std::string(kStopped) + "100 ms")) << log.All();
    // Its 5000 items would backtrack for ever inside Lua's matcher, where no hook can stop it: it is too deep to
    // be given to the matcher at all.
    EXPECT_FALSE(RunAndGoOn("string.find(string.rep('a', 5000), string.rep('a?', 5000) .. 'b')"));
    EXPECT_TRUE(log.Has("pattern too complex")) << log.All();
}

TEST_F(TimeLimitTest, AfterAStopTheNextCallLooksAtTheOrdinaryPace) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    AIStackTest::LogLines log;
    EXPECT_FALSE(RunAndGoOn("while true do end"));
    // About ten looks: a thread left looking at every instruction would be stopped after fifty.
    EXPECT_TRUE(RunAndGoOn("local n = 0 for i = 1, 1e5 do n = n + 1 end probe(n)")) << log.All();
    EXPECT_THAT(aProbes, ElementsAre("100000"));
}

TEST_F(TimeLimitTest, CodeRunOutsideTheEnginesCallsIsNeverStopped) {
    Timer::SetClockSource(ReadSteppedClock);
    LUATimeLimit::SetLimit(50);
    EXPECT_FALSE(RunAndGoOn("while true do end"));
    // Lua run by the host outside any call of the engine's (a finaliser run by lua_close, a host's own chunk) has
    // no handler of the engine's to catch a stop, however long ago the last call started.
    lua_State* state = oHarness.State();
    const int top = lua_gettop(state);
    // Hundreds of looks, each a millisecond on this clock.
    ASSERT_EQ(luaL_loadstring(state, "local n = 0 for i = 1, 1e6 do n = n + 1 end return n"), 0);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0) << lua_tostring(state, -1);
    EXPECT_EQ(lua_tointeger(state, -1), 1000000);
    lua_settop(state, top);
}

TEST_F(TimeLimitTest, AnEmptyRepeatReturnsAtOnce) {
    // Counting through 2^31-1 empty pieces took seconds a call: ten of them are stopped by a limit of a second.
    LUATimeLimit::SetLimit(1000);
    EXPECT_TRUE(RunAndGoOn("for i = 1, 10 do local s = string.rep('', 2^31 - 1) end "
                           "probe(#string.rep('', 2^31 - 1), string.rep('ab', 0), string.rep('ab', -3), "
                           "string.rep('ab', 2), string.rep(7, 2), #('x'):rep(0))"));
    EXPECT_THAT(aProbes, ElementsAre("0, '', '', 'abab', '77', 0"));
    // Arguments Lua refuses are refused with its own words.
    EXPECT_TRUE(RunAndGoOn("probe(pcall(string.rep)) probe(pcall(string.rep, '', 'x')) probe(pcall(string.rep, ''))"));
    EXPECT_THAT(aProbes, ElementsAre("false, 'bad argument #1 to \'?\' (string expected, got no value)'",
                                     "false, 'bad argument #2 to \'?\' (number expected, got string)'",
                                     "false, 'bad argument #2 to \'?\' (number expected, got no value)'"));
}

// The suite runs under the thread sanitizer too: a watchdog thread stops these calls.
class TimeLimitThreads : public TimeLimitTest {};

TEST_F(TimeLimitThreads, TheMachinesClockStopsAHandlerBetweenSlowCallsIntoC) {
    LUATimeLimit::SetLimit(100);
    gNestingHarness = &oHarness;
    lua_register(oHarness.State(), "nested", CallUserAI);
    // One backtracking find takes milliseconds inside Lua's matcher, a single instruction to the hook: a loop of
    // them ran minutes before its counted looks came.
    const std::string slowLoop =
        "local find, s, n = string.find, string.rep('a', 300), 0 while true do find(s, '.-.-b') n = n + 1 end";
    gNestedBody = slowLoop.c_str();
    const std::string bodies[] = {
        "local rep, n = string.rep, 0 while true do rep('', 3e6) n = n + 1 end",
        slowLoop,
        // The running coroutine is the one stopped, then its resumer.
        "coroutine.wrap(function() " + slowLoop + " end)()",
        "local co = coroutine.create(function() while true do pcall(string.find, string.rep('a', 300), '.-.-b') end "
        "end) while true do coroutine.resume(co) end",
        // A call the engine makes from a coroutine runs on the engine's own thread.
        "coroutine.wrap(function() nested() end)()",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        AIStackTest::LogLines log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(RunAndGoOn(body));
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only a hang fails: the limit plus one find, on a loaded machine.
        EXPECT_LT(seconds, 10.0);
        EXPECT_TRUE(log.Has(std::string(kStopped) + "100 ms")) << log.All();
        EXPECT_TRUE(log.Has("Error calling 'ObjectAI.onRun'")) << log.All();
    }
    gNestedBody = kShortBody;
    gNestingHarness = nullptr;
}

}  // namespace
