#pragma once

#include <atomic>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;
struct lua_Debug;

namespace Veltane {
namespace EngineCore {

// A script that never returns (an endless loop, endless recursion behind pcall) would hold the player for good.
// Every call the engine makes into Lua is therefore timed from the moment the outermost call is entered. A count
// hook looks at the clock every few thousand instructions; a watchdog thread, at the moment the limit passes, makes
// the hook of the running Lua thread look at the very next instruction, since a call into C counts as a single
// instruction however long it runs. Past the limit the hook raises a Lua error, and from then on raises again
// before every further instruction, so that no pcall or error handler of the script can catch the error and go on.
// A call is thus stopped within its limit plus the longest single C call it makes. Calls the engine makes while a
// call is in progress (a script asking the engine to call another model) belong to that call and share its time.
// The Lua host runs on the main thread only.
class LUATimeLimit {
public:
    // The limit unless set otherwise: far above what a sound game does in one frame.
    static constexpr u32 kDefaultLimitMilliseconds = 20000;
    // Instructions between two looks at the clock that the watchdog did not ask for: rare enough to cost nothing
    // measurable.
    static constexpr int kInstructionsPerCheck = 10000;

    // Sets how long one call into Lua may run before it is stopped, in milliseconds (0 restores the default).
    static void SetLimit(u32 milliseconds);
    // Returns how long one call into Lua may run, in milliseconds.
    static u32 GetLimit() { return iLimitMilliseconds.load(std::memory_order_relaxed); }
    // Times the calls into the state: its threads, coroutines made later included, take the hook, and the watchdog
    // may reach it until it is forgotten.
    static void Watch(lua_State* state);
    // Must be called before the state is closed: the watchdog no longer reaches it.
    static void Forget(lua_State* state);
    // Marks the start of a call into the state; a call made while another is in progress is part of it.
    static void EnterCall(lua_State* state) {
        const u32 depth = iDepth.load(std::memory_order_relaxed);
        iDepth.store(depth + 1, std::memory_order_relaxed);
        if (depth == 0) StartCall(state);
    }
    // Returns whether a call into Lua is in progress.
    static bool IsCallInProgress() { return iDepth.load(std::memory_order_relaxed) != 0; }
    // Marks the end of a call into Lua.
    static void LeaveCall() { iDepth.store(iDepth.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed); }
    // xpcall(f, handler), as Lua's own, except that the handler does not run for the error that stops a call: Lua
    // runs a handler inside the hook that raised, where no further hook fires, so a looping handler would never
    // end.
    static int ProtectedCallWithHandler(lua_State* state);
    // coroutine.resume(co, ...), as Lua's own; the watchdog knows which coroutine runs.
    static int ResumeCoroutine(lua_State* state);
    // coroutine.wrap(f), as Lua's own; the watchdog knows which coroutine runs.
    static int WrapCoroutine(lua_State* state);

private:
    friend class LUATimeLimitWatchdog;

    // Starts the clock of an outermost call.
    static void StartCall(lua_State* state);
    // Has the thread's hook look every kInstructionsPerCheck instructions again.
    static void KeepOrdinaryPace(lua_State* state);
    // Returns whether the call in progress has been stopped.
    static bool IsStopping();
    // Resumes `coroutine` with `count` arguments from the top of `state`: returns how many results it moved over,
    // or -1 with the error on top.
    static int Resume(lua_State* state, lua_State* coroutine, int count);
    // The count hook: raises once the call is past its limit.
    static void OnCount(lua_State* state, lua_Debug* debug);
    // The message handler xpcall gives Lua: the script's handler, in the first upvalue, unless the call is stopping.
    static int CallScriptHandler(lua_State* state);
    // The function coroutine.wrap returns: resumes the coroutine in its first upvalue.
    static int CallWrappedCoroutine(lua_State* state);

    // Read by the watchdog as well as written by the main thread.
    static std::atomic<u32> iLimitMilliseconds;
    static std::atomic<u32> iDepth;  // calls into Lua in progress
    static u32 iCallSerial;          // counts outermost calls
    static u32 iStoppedSerial;       // the last call stopped
};

// Marks one call into Lua for as long as it lives. The script's growth is held to the memory limit inside it.
class LUATimedCall {
public:
    explicit LUATimedCall(lua_State* state) : pState(state), oMemoryLimit(true) { LUATimeLimit::EnterCall(state); }
    ~LUATimedCall() {
        LUATimeLimit::LeaveCall();
        if (!LUATimeLimit::IsCallInProgress() && LUAMemoryLimitScope::TakeRefusal()) CollectAfterRefusal(pState);
    }
    LUATimedCall(const LUATimedCall&) = delete;
    LUATimedCall& operator=(const LUATimedCall&) = delete;

private:
    // Lua collects at the pace its last collection set, twice what was kept then, and a refused request does not
    // move it on: once that pace lies past the limit, garbage alone can fill the limit and refuse every later call
    // for good, a script that stopped the collector included. A whole collection after a refusal gives it back.
    static void CollectAfterRefusal(lua_State* state);

    lua_State* pState;
    LUAMemoryLimitScope oMemoryLimit;
};

}  // namespace EngineCore
}  // namespace Veltane
