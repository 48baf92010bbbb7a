// Compiled Lua chunks, as a pack's "lub" scripts hold them. The input is a whole chunk: the check must read any bytes
// without fault, and whatever it lets through is loaded and run (with the base library and the engine's error text,
// whose messages read the chunk's debug information), so that a hand-made chunk that passes the check yet breaks
// the interpreter shows up as a crash or a sanitizer report. Runaway loops end at an instruction budget.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EngineCore/External/LUA/LUAChunkCheck.h"
#include "EngineCore/External/LUA/LUARunError.h"

using namespace Veltane::EngineCore;

namespace {

// Instructions one input may run, counted in steps of the hook's period, and the memory its state may take.
constexpr int kHookPeriod = 1000;
constexpr int kHookBudget = 2000;
constexpr size_t kMemoryLimit = 64u << 20;

struct Budget {
    size_t iUsed = 0;
    int iSteps = 0;
};
Budget sBudget;

void* LimitedAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        sBudget.iUsed -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && sBudget.iUsed + (newSize - oldSize) > kMemoryLimit) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown) sBudget.iUsed = sBudget.iUsed - oldSize + newSize;
    return grown;
}

void CountHook(lua_State* state, lua_Debug*) {
    if (++sBudget.iSteps <= kHookBudget) return;
    // From now on every instruction raises, so that a script's own pcall cannot keep a loop going.
    lua_sethook(state, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "instruction budget spent");
}

int RunChunk(lua_State* state) {
    const std::string* chunk = static_cast<const std::string*>(lua_touserdata(state, 1));
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    // Loading code from within would bypass the check; the engine's own loaders refuse byte code.
    for (const char* name : {"loadstring", "load", "dofile", "loadfile"}) {
        lua_pushnil(state);
        lua_setfield(state, LUA_GLOBALSINDEX, name);
    }
    lua_pushcfunction(state, LUARunError_MessageHandler);
    if (luaL_loadbuffer(state, chunk->data(), chunk->size(), nullptr) != 0) {
        // The check passed what Lua's own loader refuses: harmless, but worth a look when it shows up.
        return 0;
    }
    lua_pcall(state, 0, 0, -2);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string chunk(reinterpret_cast<const char*>(data), size);
    std::string reason;
    if (!LUAChunkCheck::Verify(chunk.data(), chunk.size(), reason)) {
        if (reason.empty()) __builtin_trap();
        return 0;
    }
    sBudget = Budget();
    lua_State* state = lua_newstate(LimitedAlloc, nullptr);
    if (!state) return 0;
    lua_sethook(state, CountHook, LUA_MASKCOUNT, kHookPeriod);
    lua_pushcfunction(state, RunChunk);
    lua_pushlightuserdata(state, const_cast<std::string*>(&chunk));
    lua_pcall(state, 1, 0, 0);
    lua_close(state);
    return 0;
}
