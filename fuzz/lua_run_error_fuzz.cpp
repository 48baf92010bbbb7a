// Chunk names and messages of Lua run-time errors, read by the engine's own
// error text. The input is one byte of line number, the chunk's source name up
// to the first NUL, then the message. The text must end with the message, and
// an error raised in a chunk of that name must come out of the message handler
// with the engine's text and nothing of Lua's position left.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "EngineCore/External/LUA/LUARunError.h"

using namespace Veltane::EngineCore;

namespace {

const char kFailingChunk[] = "(nil)()";
const char kFailure[] = "attempt to call a nil value";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int line = static_cast<int8_t>(data[0]);
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const char* end = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const std::string source(rest, end ? end - rest : restSize);
    const std::string message = end ? std::string(end + 1, rest + restSize - (end + 1)) : std::string();

    if (!EndsWith(LUARunError_Format(source.c_str(), line, message), message)) __builtin_trap();

    static lua_State* state = luaL_newstate();
    lua_pushcfunction(state, LUARunError_MessageHandler);
    if (luaL_loadbuffer(state, kFailingChunk, sizeof(kFailingChunk) - 1, source.c_str()) != 0) __builtin_trap();
    if (lua_pcall(state, 0, 0, 1) == 0) __builtin_trap();
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    if (!text) __builtin_trap();
    const std::string result(text, length);
    if (!EndsWith(result, std::string(" (line 1): ") + kFailure) &&
        !EndsWith(result, std::string(" (Line 1): ") + kFailure))
        __builtin_trap();
    lua_settop(state, 0);
    return 0;
}
