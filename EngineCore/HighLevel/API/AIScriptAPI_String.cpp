#include "EngineCore/HighLevel/API/AIScriptAPI_String.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

#include "EngineCore/External/LUA/LUAPatternGuard.h"
#include "EngineCore/External/LUA/LUAStringRepeat.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Md5.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// A text argument up to its first NUL, as the engine's texts end there; "" for a value that is neither a string
// nor a number.
struct Text {
    Text(lua_State* state, int index) : pBytes(Rules::GetString(state, index)), iLength(std::strlen(pBytes)) {}
    const char* pBytes;
    size_t iLength;
};

// Pushes an engine text after one of its codecs has run on a copy of the argument.
int PushCoded(lua_State* state, String& (String::*codec)()) {
    String text = Rules::GetText(state, 1);
    (text.*codec)();
    Rules::PushString(state, text);
    return 1;
}

// The twelve functions of Lua's string library that the package lists among its own, in record order.
enum LuaRow : u32 {
    kLuaFormat,
    kLuaLower,
    kLuaUpper,
    kLuaLen,
    kLuaSub,
    kLuaChar,
    kLuaRep,
    kLuaByte,
    kLuaDump,
    kLuaFind,
    kLuaGfind,
    kLuaGsub,
    kLuaRowsCount
};
const char* const kLuaRowNames[kLuaRowsCount] = {"format", "lower", "upper", "len",  "sub",   "char",
                                                 "rep",    "byte",  "dump",  "find", "gfind", "gsub"};

// Lua's own string functions, taken once from the library opened in a scratch state: the library keeps them
// private, and in a game's state the package's rows have taken their names.
struct LuaStringLibrary {
    LuaStringLibrary() {
        for (lua_CFunction& function : aFunctions) function = nullptr;
        lua_State* state = luaL_newstate();
        if (!state) return;
        if (lua_cpcall(state, luaopen_string, nullptr) == 0) {
            lua_getglobal(state, "string");
            for (u32 row = 0; row < kLuaRowsCount && lua_istable(state, -1); ++row) {
                lua_getfield(state, -1, kLuaRowNames[row]);
                aFunctions[row] = lua_tocfunction(state, -1);
                lua_pop(state, 1);
            }
        }
        lua_close(state);
    }
    lua_CFunction aFunctions[kLuaRowsCount];
};

// A Lua row: Lua's function runs in this very call, so its results and its argument errors (which name the
// function as the script called it) are Lua's own.
template <u32 kRow>
int CallLuaRow(lua_State* state) {
    static const LuaStringLibrary library;
    const lua_CFunction function = library.aFunctions[kRow];
    if (!function) return luaL_error(state, "string.%s is unavailable", kLuaRowNames[kRow]);
    // The matcher recurses per pattern item: the rows that match are given only patterns it can follow.
    if (kRow == kLuaFind || kRow == kLuaGfind || kRow == kLuaGsub) {
        LUAPatternGuard_CheckPattern(state, kRow == kLuaFind);
    }
    if (kRow == kLuaRep && LUAStringRepeat_PushIfEmpty(state)) return 1;
    return function(state);
}

}  // namespace

int AIScriptAPI_String_isEmpty(lua_State* state) {
    Rules::PushBoolean(state, Rules::GetString(state, 1)[0] == 0);
    return 1;
}

int AIScriptAPI_String_getLength(lua_State* state) {
    Rules::PushUnsigned(state, static_cast<u32>(std::strlen(Rules::GetString(state, 1))));
    return 1;
}

int AIScriptAPI_String_replace(lua_State* state) {
    // A missing text reads as the empty one, like every other text argument.
    const Text text(state, 1);
    const Text pattern(state, 2);
    const Text replacement(state, 3);
    if (pattern.iLength == 0) {
        lua_pushlstring(state, text.pBytes, text.iLength);
        return 1;
    }
    luaL_Buffer result;
    luaL_buffinit(state, &result);
    size_t i = 0;
    while (i < text.iLength) {
        if (text.pBytes[i] != pattern.pBytes[0]) {
            luaL_addchar(&result, text.pBytes[i]);
            ++i;
            continue;
        }
        size_t k = 1;
        while (k < pattern.iLength && i + k < text.iLength && text.pBytes[i + k] == pattern.pBytes[k]) ++k;
        if (k == pattern.iLength) {
            luaL_addlstring(&result, replacement.pBytes, replacement.iLength);
            i += k;
            continue;
        }
        // The bytes of the failed match, the failing one included, are copied as they stand: an occurrence that
        // begins inside them is not looked for.
        const size_t copied = i + k < text.iLength ? k + 1 : text.iLength - i;
        luaL_addlstring(&result, text.pBytes + i, copied);
        i += copied;
    }
    luaL_pushresult(&result);
    return 1;
}

int AIScriptAPI_String_contains(lua_State* state) {
    const Text text(state, 1);
    const Text part(state, 2);
    bool found;
    if (part.iLength > text.iLength) {
        found = false;
    } else if (part.iLength == text.iLength) {
        found = std::memcmp(text.pBytes, part.pBytes, part.iLength) == 0;
    } else {
        found = std::strstr(text.pBytes, part.pBytes) != nullptr;
    }
    Rules::PushBoolean(state, found);
    return 1;
}

int AIScriptAPI_String_explode(lua_State* state) {
    const Text text(state, 1);
    AIVariable::Table* table = Rules::GetHandleAs<AIVariable::Table>(state, 2, AIStack::kHandleTypeTable);
    const Text delimiter(state, 3);
    const char* found = text.iLength && delimiter.iLength ? std::strstr(text.pBytes, delimiter.pBytes) : nullptr;
    if (!table || !found) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    const char* end = text.pBytes + text.iLength;
    const char* piece = text.pBytes;
    bool complete = true;
    while (piece < end && complete) {
        const char* next = found ? found : end;
        if (next > piece) {
            String value;
            value.AddData(static_cast<u32>(next - piece), piece);
            const u32 index = table->AddEmpty(1, true);
            complete = index != AIVariable::Table::kInvalidIndex;
            if (complete) (*table)[index].SetStringValue(value);
        }
        piece = found ? found + delimiter.iLength : end;
        found = found ? std::strstr(piece, delimiter.pBytes) : nullptr;
    }
    // A table that could not grow holds the pieces before it stopped.
    Rules::PushBoolean(state, complete);
    return 1;
}

int AIScriptAPI_String_toNumber(lua_State* state) {
    const Text text(state, 1);
    if (text.iLength >= 2 && text.pBytes[0] == '0' && text.pBytes[1] == 'x') {
        // strtoul reads 64 bits here: what does not fit 32 bits saturates.
        const unsigned long long value = std::strtoull(text.pBytes, nullptr, 16);
        Rules::PushUnsigned(state, value > UINT32_MAX ? UINT32_MAX : static_cast<u32>(value));
        return 1;
    }
    float value = 0.0f;
    if (String(text.pBytes).IsFloat(&value)) {
        Rules::PushNumber(state, value);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_String_getSubString(lua_State* state) {
    const Text text(state, 1);
    // Added in 64 bits: a start and a length near the 32-bit limits must not wrap past the cut at the end.
    s64 start = Rules::GetSignedInteger(state, 2);
    s64 length = Rules::GetSignedInteger(state, 3);
    const s64 size = static_cast<s64>(text.iLength);
    if (size == 0 || length <= 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    if (start < 0) start = start + size < 0 ? 0 : start + size;
    if (start + length > size) length = size - start;
    if (start >= size) {
        lua_pushliteral(state, "");
    } else {
        lua_pushlstring(state, text.pBytes + start, static_cast<size_t>(length));
    }
    return 1;
}

int AIScriptAPI_String_crc32(lua_State* state) {
    const Text text(state, 1);
    Rules::PushUnsigned(state, Crc32::Compute(static_cast<unsigned int>(text.iLength), text.pBytes));
    return 1;
}

int AIScriptAPI_String_md5(lua_State* state) {
    Rules::PushString(state, Md5::Compute(Rules::GetText(state, 1)));
    return 1;
}

int AIScriptAPI_String_reverse(lua_State* state) {
    // Any length reverses whole: the result is built in Lua's own buffer.
    const Text text(state, 1);
    luaL_Buffer result;
    luaL_buffinit(state, &result);
    for (size_t i = text.iLength; i > 0; --i) luaL_addchar(&result, text.pBytes[i - 1]);
    luaL_pushresult(&result);
    return 1;
}

int AIScriptAPI_String_compare(lua_State* state) {
    // A missing text compares as the empty one.
    lua_pushnumber(state, std::strcmp(Rules::GetString(state, 1), Rules::GetString(state, 2)));
    return 1;
}

int AIScriptAPI_String_encodeHTML(lua_State* state) { return PushCoded(state, &String::HTMLEncode); }

int AIScriptAPI_String_decodeHTML(lua_State* state) { return PushCoded(state, &String::HTMLDecode); }

int AIScriptAPI_String_encodeURL(lua_State* state) { return PushCoded(state, &String::URLEncode); }

int AIScriptAPI_String_decodeURL(lua_State* state) { return PushCoded(state, &String::URLDecode); }

const ScriptAPIFunctionDesc AIScriptAPI_String::aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_String_isEmpty, "", "", "", 0},
    {"getLength", AIScriptAPI_String_getLength, "", "", "", 0},
    {"format", CallLuaRow<kLuaFormat>, "", "", "", 0},
    {"replace", AIScriptAPI_String_replace, "", "", "", 0},
    {"contains", AIScriptAPI_String_contains, "", "", "", 0},
    {"explode", AIScriptAPI_String_explode, "", "", "", 0},
    {"lower", CallLuaRow<kLuaLower>, "", "", "", 0},
    {"upper", CallLuaRow<kLuaUpper>, "", "", "", 0},
    {"toNumber", AIScriptAPI_String_toNumber, "", "", "", 0},
    {"getSubString", AIScriptAPI_String_getSubString, "", "", "", 0},
    {"crc32", AIScriptAPI_String_crc32, "", "", "", 0},
    {"md5", AIScriptAPI_String_md5, "", "", "", 0},
    {"reverse", AIScriptAPI_String_reverse, "", "", "", 0},
    {"compare", AIScriptAPI_String_compare, "", "", "", 0},
    {"encodeHTML", AIScriptAPI_String_encodeHTML, "", "", "", 0},
    {"decodeHTML", AIScriptAPI_String_decodeHTML, "", "", "", 0},
    {"encodeURL", AIScriptAPI_String_encodeURL, "", "", "", 0},
    {"decodeURL", AIScriptAPI_String_decodeURL, "", "", "", 0},
    {"len", CallLuaRow<kLuaLen>, "", "", "", 1},
    {"sub", CallLuaRow<kLuaSub>, "", "", "", 1},
    {"char", CallLuaRow<kLuaChar>, "", "", "", 1},
    {"rep", CallLuaRow<kLuaRep>, "", "", "", 1},
    {"byte", CallLuaRow<kLuaByte>, "", "", "", 1},
    {"dump", CallLuaRow<kLuaDump>, "", "", "", 1},
    {"find", CallLuaRow<kLuaFind>, "", "", "", 1},
    {"gfind", CallLuaRow<kLuaGfind>, "", "", "", 1},
    {"gsub", CallLuaRow<kLuaGsub>, "", "", "", 1},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_String::aTheConstants[] = {{}};
AIScriptAPI_String oAIScriptAPI_String;

}  // namespace EngineCore
}  // namespace Veltane
