#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;
struct lua_Debug;

namespace Veltane {
namespace EngineCore {

// A script that never returns (an endless loop, endless recursion behind pcall) would hold the player for good.
// Every call the engine makes into Lua is therefore timed: a count hook looks at the clock every few thousand
// instructions and, once the outermost call has run longer than the limit, raises a Lua error; from then on it
// raises again before every further instruction, so that no pcall or error handler of the script can catch the
// error and go on. Calls the engine makes while a call is in progress (a script asking the engine to call another
// model) belong to that call and share its time. The Lua host runs on the main thread only.
class LUATimeLimit {
public:
    // The limit unless set otherwise: far above what a sound game does in one frame.
    static constexpr u32 kDefaultLimitMilliseconds = 20000;
    // Instructions between two looks at the clock: the look is then too rare to cost anything measurable, and a
    // call past its limit still ends within microseconds.
    static constexpr int kInstructionsPerCheck = 10000;

    // Sets how long one call into Lua may run before it is stopped, in milliseconds (0 restores the default).
    static void SetLimit(u32 milliseconds);
    // Returns how long one call into Lua may run, in milliseconds.
    static u32 GetLimit() { return iLimitMilliseconds; }
    // Times the calls into the state: its threads, coroutines made later included, take the hook.
    static void Watch(lua_State* state);
    // Marks the start of a call into Lua; a call made while another is in progress is part of it.
    static void EnterCall() {
        if (iDepth++ == 0) ++iCallSerial;
    }
    // Marks the end of a call into Lua.
    static void LeaveCall() { --iDepth; }
    // xpcall(f, handler), as Lua's own, except that the handler does not run for the error that stops a call: Lua
    // runs a handler inside the hook that raised, where no further hook fires, so a looping handler would never
    // end.
    static int ProtectedCallWithHandler(lua_State* state);

private:
    // The count hook: starts the call's clock at its first look, raises once the call is past its limit.
    static void OnCount(lua_State* state, lua_Debug* debug);
    // The message handler xpcall gives Lua: the script's handler, in the first upvalue, unless the call is stopping.
    static int CallScriptHandler(lua_State* state);

    static u32 iLimitMilliseconds;
    static u32 iDepth;        // calls into Lua in progress
    static u32 iCallSerial;   // counts outermost calls
    static u32 iTimedSerial;  // the call whose clock runs
    static u32 iStoppedSerial;  // the last call stopped
};

// Marks one call into Lua for as long as it lives.
class LUATimedCall {
public:
    LUATimedCall() { LUATimeLimit::EnterCall(); }
    ~LUATimedCall() { LUATimeLimit::LeaveCall(); }
    LUATimedCall(const LUATimedCall&) = delete;
    LUATimedCall& operator=(const LUATimedCall&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
