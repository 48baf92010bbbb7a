#include "EngineCore/External/LUA/LUATimeLimit.h"

#include <lua.hpp>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u64 kNanosecondsPerMillisecond = 1000000u;
// How soon the watchdog asks again while a call stays past its limit: the interpreter, counting down its hook,
// may write over the watchdog's ask.
const u64 kAskAgainNanoseconds = 10u * kNanosecondsPerMillisecond;

// The outermost call in progress: the state it was made on and when it started on the engine's clock. Written by
// the main thread, read by the watchdog; a stale pair read there only costs a look that finds the call in time.
std::atomic<lua_State*> pCallState(nullptr);
std::atomic<u64> iCallStart(0);

const u64 kNanosecondsPerSecond = 1000000000u;

u64 GetLimitNanoseconds() { return u64(LUATimeLimit::GetLimit()) * kNanosecondsPerMillisecond; }

// The limit's clock, in nanoseconds: the engine's clock when it is replaced, else the machine's coarse monotonic
// clock. Every outermost call reads it on entry, and the coarse clock costs a fraction of the fine one; its grain
// of a few milliseconds is nothing beside a limit.
u64 ReadLimitClock() {
    if (Timer::IsClockReplaced()) return Timer::GetTicks();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<u64>(now.tv_sec) * kNanosecondsPerSecond + static_cast<u64>(now.tv_nsec);
}

// Returns how long the outermost call has run, on the limit's clock.
u64 GetCallElapsed() {
    const u64 start = iCallStart.load(std::memory_order_relaxed);
    const u64 now = ReadLimitClock();
    return now > start ? now - start : 0;
}

enum CoroutineStatus { kCoroutineRunning, kCoroutineSuspended, kCoroutineNormal, kCoroutineDead };
const char* const kCoroutineStatusNames[] = {"running", "suspended", "normal", "dead"};

CoroutineStatus GetCoroutineStatus(lua_State* state, lua_State* coroutine) {
    if (state == coroutine) return kCoroutineRunning;
    switch (lua_status(coroutine)) {
        case LUA_YIELD:
            return kCoroutineSuspended;
        case 0: {
            lua_Debug frame;
            if (lua_getstack(coroutine, 0, &frame) > 0) return kCoroutineNormal;
            return lua_gettop(coroutine) == 0 ? kCoroutineDead : kCoroutineSuspended;
        }
        default:
            return kCoroutineDead;
    }
}

}  // namespace

// The thread that, when the outermost call's limit passes, makes the running Lua thread's hook look at its next
// instruction. Lua documents lua_sethook as the one call that may come from outside the running thread. It sleeps
// until the deadline of the call it last saw, or a whole limit when none is in progress: no call that starts later
// can end its limit sooner.
class LUATimeLimitWatchdog {
public:
    // Starts the thread for the first state watched.
    void AddState() {
        std::lock_guard<std::mutex> lock(oMutex);
        if (iStateCount++ || oThread.joinable()) return;
        bStopping = false;
        try {
            oThread = std::thread(&LUATimeLimitWatchdog::Run, this);
        } catch (const std::system_error&) {
            Log::Warning(kLogCategoryScripting, "LUATimeLimit: no watchdog thread, only counted looks stop calls");
        }
    }
    // Forgets the state, and ends the thread with the last one.
    void RemoveState(lua_State* state) {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(oMutex);
            lua_State* expected = state;
            pCallState.compare_exchange_strong(expected, nullptr);
            if (iStateCount && --iStateCount == 0) {
                bStopping = true;
                finished = std::move(oThread);
                oWake.notify_all();
            }
        }
        if (finished.joinable()) finished.join();
    }
    // Makes the coroutine being resumed, if any, look at its next instruction. Called on the main thread when a
    // call stops on another Lua thread: a nested call stopped on the engine's thread returns to the coroutine that
    // made it, which would otherwise go on until the watchdog woke or its own counted look came.
    void AskRunningCoroutineForALook() {
        std::lock_guard<std::mutex> lock(oMutex);
        if (pRunningCoroutine) lua_sethook(pRunningCoroutine, LUATimeLimit::OnCount, LUA_MASKCOUNT, 1);
    }
    // Has the thread read the limit again.
    void Wake() {
        std::lock_guard<std::mutex> lock(oMutex);
        oWake.notify_all();
    }

    // Guards pRunningCoroutine, and the states the thread reaches, against their closing.
    std::mutex oMutex;
    // The coroutine being resumed, innermost, or null.
    lua_State* pRunningCoroutine = nullptr;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(oMutex);
        while (!bStopping) {
            const u64 limit = GetLimitNanoseconds();
            u64 wait = limit;
            // While the engine's clock is replaced its deadlines cannot be told on the machine's: the counted looks
            // alone keep the limit then.
            if (LUATimeLimit::iDepth.load(std::memory_order_relaxed) && !Timer::IsClockReplaced()) {
                const u64 elapsed = GetCallElapsed();
                if (elapsed >= limit) {
                    AskForALook();
                    wait = kAskAgainNanoseconds;
                } else {
                    wait = limit - elapsed;
                }
            }
            oWake.wait_for(lock, std::chrono::nanoseconds(wait));
        }
    }

    // The hook decides on its own clock; the watchdog only makes it look now. Both the engine's state and the
    // coroutine it resumes are asked: a nested call from a coroutine runs on the engine's state.
    void AskForALook() {
        if (lua_State* state = pCallState.load(std::memory_order_relaxed)) {
            lua_sethook(state, LUATimeLimit::OnCount, LUA_MASKCOUNT, 1);
        }
        if (pRunningCoroutine) lua_sethook(pRunningCoroutine, LUATimeLimit::OnCount, LUA_MASKCOUNT, 1);
    }

    std::condition_variable oWake;
    std::thread oThread;
    u32 iStateCount = 0;
    bool bStopping = false;
};

namespace {

// Never destroyed: a state still watched at exit must not find it gone.
LUATimeLimitWatchdog& GetWatchdog() {
    static LUATimeLimitWatchdog* watchdog = new LUATimeLimitWatchdog;
    return *watchdog;
}

// Tells the watchdog which coroutine runs for as long as it lives.
class RunningCoroutine {
public:
    explicit RunningCoroutine(lua_State* coroutine) : oWatchdog(GetWatchdog()) {
        std::lock_guard<std::mutex> lock(oWatchdog.oMutex);
        pResumer = oWatchdog.pRunningCoroutine;
        oWatchdog.pRunningCoroutine = coroutine;
    }
    ~RunningCoroutine() {
        std::lock_guard<std::mutex> lock(oWatchdog.oMutex);
        oWatchdog.pRunningCoroutine = pResumer;
    }
    RunningCoroutine(const RunningCoroutine&) = delete;
    RunningCoroutine& operator=(const RunningCoroutine&) = delete;

private:
    LUATimeLimitWatchdog& oWatchdog;
    lua_State* pResumer;
};

}  // namespace

std::atomic<u32> LUATimeLimit::iLimitMilliseconds(LUATimeLimit::kDefaultLimitMilliseconds);
std::atomic<u32> LUATimeLimit::iDepth(0);
u32 LUATimeLimit::iCallSerial = 0;
u32 LUATimeLimit::iStoppedSerial = 0;

void LUATimeLimit::SetLimit(u32 milliseconds) {
    iLimitMilliseconds.store(milliseconds ? milliseconds : kDefaultLimitMilliseconds, std::memory_order_relaxed);
    GetWatchdog().Wake();
}

void LUATimeLimit::Watch(lua_State* state) {
    KeepOrdinaryPace(state);
    GetWatchdog().AddState();
}

void LUATimeLimit::Forget(lua_State* state) { GetWatchdog().RemoveState(state); }

void LUATimeLimit::StartCall(lua_State* state) {
    ++iCallSerial;
    pCallState.store(state, std::memory_order_relaxed);
    iCallStart.store(ReadLimitClock(), std::memory_order_relaxed);
}

void LUATimeLimit::KeepOrdinaryPace(lua_State* state) {
    if (lua_gethookcount(state) != kInstructionsPerCheck) {
        lua_sethook(state, OnCount, LUA_MASKCOUNT, kInstructionsPerCheck);
    }
}

bool LUATimeLimit::IsStopping() { return iDepth.load(std::memory_order_relaxed) && iStoppedSerial == iCallSerial; }

void LUATimeLimit::OnCount(lua_State* state, lua_Debug*) {
    // Outside any call of the engine's (a finaliser run by lua_close) an error would have nothing to catch it.
    if (iDepth.load(std::memory_order_relaxed) == 0 || GetCallElapsed() < GetLimitNanoseconds()) {
        // A thread stopped in an earlier call, or asked to look by the watchdog, goes back to the ordinary pace.
        KeepOrdinaryPace(state);
        return;
    }
    if (iStoppedSerial != iCallSerial) {
        iStoppedSerial = iCallSerial;
        GetWatchdog().AskRunningCoroutineForALook();
    }
    lua_sethook(state, OnCount, LUA_MASKCOUNT, 1);
    // Level 0 inside a hook is the running Lua function: its line goes in front, as for any run-time error.
    luaL_where(state, 0);
    lua_pushfstring(state, "the call ran longer than its limit of %d ms and was stopped",
                    static_cast<int>(GetLimit()));
    lua_concat(state, 2);
    lua_error(state);
}

namespace {

int CollectGarbageStep(lua_State* state) {
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

}  // namespace

void LUATimedCall::CollectAfterRefusal(lua_State* state) {
    // The collection may itself ask for a little (the string table's new size); the call is over, so nothing of
    // the script's is let through. Protected: a destructor must not throw.
    const LUAMemoryLimitScope unrefused(false);
    if (lua_cpcall(state, CollectGarbageStep, nullptr) != 0) lua_pop(state, 1);
}

int LUATimeLimit::ProtectedCallWithHandler(lua_State* state) {
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    // A handler that is no function runs no script code: Lua's own error for it stands.
    if (lua_isfunction(state, 2)) lua_pushcclosure(state, CallScriptHandler, 1);
    lua_insert(state, 1);
    const int status = lua_pcall(state, 0, LUA_MULTRET, 1);
    lua_pushboolean(state, status == 0);
    lua_replace(state, 1);
    return lua_gettop(state);
}

int LUATimeLimit::CallScriptHandler(lua_State* state) {
    if (IsStopping()) return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

int LUATimeLimit::Resume(lua_State* state, lua_State* coroutine, int count) {
    const CoroutineStatus status = GetCoroutineStatus(state, coroutine);
    bool room;
    {
        // Growing the stack of a coroutine that is not running has no protected call of its own to catch a
        // refusal: it would reach the panic function and end the player. The arguments are already held on the
        // resumer's stack, so the growth is bounded by what the script has been given. One slot more is made
        // too: Lua pushes the reason there when it refuses to resume the coroutine, again unprotected.
        const LUAMemoryLimitScope unrefused(false);
        room = lua_checkstack(coroutine, count) != 0;
        if (room) lua_checkstack(coroutine, count + 1);
    }
    if (!room) luaL_error(state, "too many arguments to resume");
    if (status != kCoroutineSuspended) {
        lua_pushfstring(state, "cannot resume %s coroutine", kCoroutineStatusNames[status]);
        return -1;
    }
    lua_xmove(state, coroutine, count);
    lua_setlevel(state, coroutine);
    int result;
    {
        const RunningCoroutine running(coroutine);
        result = lua_resume(coroutine, count);
    }
    // The coroutine was stopped: its resumer stops at its next instruction rather than at its next counted look.
    if (IsStopping()) lua_sethook(state, OnCount, LUA_MASKCOUNT, 1);
    if (result != 0 && result != LUA_YIELD) {
        lua_xmove(coroutine, state, 1);
        return -1;
    }
    const int results = lua_gettop(coroutine);
    if (!lua_checkstack(state, results + 1)) luaL_error(state, "too many results to resume");
    lua_xmove(coroutine, state, results);
    return results;
}

int LUATimeLimit::ResumeCoroutine(lua_State* state) {
    lua_State* coroutine = lua_tothread(state, 1);
    luaL_argcheck(state, coroutine, 1, "coroutine expected");
    const int results = Resume(state, coroutine, lua_gettop(state) - 1);
    if (results < 0) {
        lua_pushboolean(state, 0);
        lua_insert(state, -2);
        return 2;
    }
    lua_pushboolean(state, 1);
    lua_insert(state, -(results + 1));
    return results + 1;
}

int LUATimeLimit::WrapCoroutine(lua_State* state) {
    lua_State* coroutine = lua_newthread(state);
    luaL_argcheck(state, lua_isfunction(state, 1) && !lua_iscfunction(state, 1), 1, "Lua function expected");
    lua_pushvalue(state, 1);
    lua_xmove(state, coroutine, 1);
    lua_pushcclosure(state, CallWrappedCoroutine, 1);
    return 1;
}

int LUATimeLimit::CallWrappedCoroutine(lua_State* state) {
    const int results = Resume(state, lua_tothread(state, lua_upvalueindex(1)), lua_gettop(state));
    if (results >= 0) return results;
    if (lua_isstring(state, -1)) {
        // Where the wrapped function was called from goes in front, as Lua's own wrap does.
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

}  // namespace EngineCore
}  // namespace Veltane
