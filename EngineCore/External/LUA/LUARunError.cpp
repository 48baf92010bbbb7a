#include "EngineCore/External/LUA/LUARunError.h"

#include <lua.hpp>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// The chunk name is built in a buffer of this many characters, its end included.
const size_t kChunkIdSize = 255;
// Room that Lua keeps free for the decoration around a file name and around a string source.
const size_t kFileDecorationSize = sizeof(" '...' ");
const size_t kStringDecorationSize = sizeof(" [string \"...\"] ");
const char kStringOpening[] = "[string \"";
const char kEllipsis[] = "...";

// The member markers of the scripts' names, tried in this order: the first that occurs anywhere wins, so a model
// whose own name holds "_State" still reads as a handler or a function.
struct Marker {
    const char* pText;
    const char* pKind;
};
const Marker kMarkers[] = {
    {"_Function", "[Function] "},
    {"_Handler", "[Handler] "},
    {"_State", "[State] "},
};

}  // namespace

std::string LUARunError_BuildChunkId(const char* source) {
    if (!source) return std::string();
    const size_t length = std::strlen(source);
    if (source[0] == '=') return std::string(source + 1, std::min(length - 1, kChunkIdSize - 1));
    if (source[0] == '@') {
        const size_t room = kChunkIdSize - kFileDecorationSize;
        const size_t nameLength = length - 1;
        if (nameLength <= room) return std::string(source + 1, nameLength);
        return kEllipsis + std::string(source + 1 + (nameLength - room), room);
    }
    const size_t room = kChunkIdSize - kStringDecorationSize;
    size_t firstLine = std::strcspn(source, "\n");
    const bool cut = firstLine > room || source[firstLine] != '\0';
    if (firstLine > room) firstLine = room;
    std::string out = kStringOpening;
    out.append(source, firstLine);
    if (cut) out += kEllipsis;
    out += "\"]";
    return out;
}

std::string LUARunError_Format(const char* source, int line, const std::string& message) {
    std::string name = LUARunError_BuildChunkId(source);
    // Only a string source carries the opening to drop; a "=" or "@" name is read whole.
    if (name.compare(0, sizeof(kStringOpening) - 1, kStringOpening) == 0) name.erase(0, sizeof(kStringOpening) - 1);
    const std::string lineText = std::to_string(line);

    for (const Marker& marker : kMarkers) {
        const size_t at = name.find(marker.pText);
        if (at == std::string::npos) continue;
        // The member follows the marker and one separator, and ends at the closing quote, or at the end of a name
        // that has none.
        const size_t memberStart = std::min(at + std::strlen(marker.pText) + 1, name.size());
        size_t memberEnd = name.find('"', memberStart);
        if (memberEnd == std::string::npos) memberEnd = name.size();
        return marker.pKind + name.substr(0, at) + "." + name.substr(memberStart, memberEnd - memberStart) +
               " (line " + lineText + "): " + message;
    }
    return name + " (Line " + lineText + "): " + message;
}

int LUARunError_MessageHandler(lua_State* state) {
    if (lua_type(state, 1) != LUA_TSTRING) return 1;
    lua_Debug where;
    if (!lua_getstack(state, 1, &where) || !lua_getinfo(state, "Sl", &where) || where.what[0] == 'C') return 1;
    size_t length = 0;
    const char* message = lua_tolstring(state, 1, &length);
    // Lua put "chunk:line: " in front of the message; the engine's text says where in its own way.
    char position[LUA_IDSIZE + 32];
    const int positionLength = std::snprintf(position, sizeof(position), "%s:%d: ", where.short_src, where.currentline);
    if (positionLength > 0 && static_cast<size_t>(positionLength) < sizeof(position) &&
        length >= static_cast<size_t>(positionLength) && std::memcmp(message, position, positionLength) == 0) {
        message += positionLength;
        length -= positionLength;
    }
    const std::string text = LUARunError_Format(where.source, where.currentline, std::string(message, length));
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

}  // namespace EngineCore
}  // namespace Veltane
