#pragma once

#include <lua5.1/lua.hpp>

#include <string>

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace AIBench {

// A script holding the byte code of a chunk compiled under its own name.
class CompiledScript : public Veltane::EngineCore::Script {
public:
    CompiledScript(const char* name, const char* text) {
        SetName(Veltane::EngineCore::String(name));
        lua_State* state = luaL_newstate();
        luaL_loadbuffer(state, text, std::char_traits<char>::length(text), name);
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<Veltane::EngineCore::Buffer*>(out)->AddData(static_cast<Veltane::EngineCore::u32>(size),
                                                                        static_cast<const Veltane::EngineCore::u8*>(data));
                return 0;
            },
            &oByteCode);
        lua_close(state);
    }
};

}  // namespace AIBench
