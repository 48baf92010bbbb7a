#pragma once

#include <lua5.1/lua.hpp>

#include <string>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace AIBench {

using namespace Veltane::EngineCore;

// A script holding the byte code of a chunk compiled under its own name.
class CompiledScript : public Script {
public:
    CompiledScript(const char* name, const char* text) {
        SetName(String(name));
        lua_State* state = luaL_newstate();
        luaL_loadbuffer(state, text, std::char_traits<char>::length(text), name);
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<Buffer*>(out)->AddData(static_cast<u32>(size), static_cast<const u8*>(data));
                return 0;
            },
            &oByteCode);
        lua_close(state);
    }
};

// A game the kernel processes while this lives, with the scene factory it needs and the script memory pools ready.
struct ProcessedGame {
    ProcessedGame() {
        LUAMemoryWrapper_Init();
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = &oScenes;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
    }
    ~ProcessedGame() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        pGame->Release();
        kernel->pSceneFactory = nullptr;
    }

    SceneFactory oScenes;
    Game* pGame;
};

// Returns the blocks of the script memory pools in use.
inline u32 PoolBlocksInUse() {
    return LUAMemoryWrapper_GetPoolUsedCount(16) + LUAMemoryWrapper_GetPoolUsedCount(32) +
           LUAMemoryWrapper_GetPoolUsedCount(96);
}

// Returns the bytes Lua holds.
inline int LuaBytes(lua_State* state) { return lua_gc(state, LUA_GCCOUNT, 0) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0); }

}  // namespace AIBench
