#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "string" script package: the engine's text functions (sub-strings, search, replacement, splitting into a
// table, number parsing, CRC-32, MD5, HTML and URL escaping) and, in the same Lua table, twelve functions of
// Lua's own string library, which keep Lua's behaviour and its argument errors. Texts are byte strings, cut at
// the first NUL as every engine text is; bytes above 127 are Windows-1252 characters.
class AIScriptAPI_String : public ScriptAPIStaticPackage<AIScriptAPI_String> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "string";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 27;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_String oAIScriptAPI_String;

// isEmpty(sText): true without a text or when it starts with a NUL.
int AIScriptAPI_String_isEmpty(lua_State* state);
// getLength(sText): the number of bytes before the first NUL.
int AIScriptAPI_String_getLength(lua_State* state);
// replace(sText, sPattern, sReplacement): every occurrence found by one left-to-right scan replaced.
int AIScriptAPI_String_replace(lua_State* state);
// contains(sText, sPart): true when the part occurs in the text (always for no or an empty part).
int AIScriptAPI_String_contains(lua_State* state);
// explode(sText, hTable, sDelimiter): appends the non-empty pieces between delimiters to the table.
int AIScriptAPI_String_explode(lua_State* state);
// toNumber(sText): a "0x" hexadecimal or a decimal number; nil for anything else.
int AIScriptAPI_String_toNumber(lua_State* state);
// getSubString(sText, nStart, nLength): the bytes from start on (negative counts from the end), cut at the end.
int AIScriptAPI_String_getSubString(lua_State* state);
// crc32(sText): the CRC-32 of the text's bytes.
int AIScriptAPI_String_crc32(lua_State* state);
// md5(sText): the MD5 digest of the text's bytes in lower-case hexadecimal.
int AIScriptAPI_String_md5(lua_State* state);
// reverse(sText): the bytes in reverse order.
int AIScriptAPI_String_reverse(lua_State* state);
// compare(sText1, sText2): below 0, 0 or above 0 as the texts order byte by byte.
int AIScriptAPI_String_compare(lua_State* state);
// encodeHTML(sText): the text with the HTML character references of the engine's table.
int AIScriptAPI_String_encodeHTML(lua_State* state);
// decodeHTML(sText): the references of the engine's table replaced by their bytes.
int AIScriptAPI_String_decodeHTML(lua_State* state);
// encodeURL(sText): the text with the URL escapes of the engine's table.
int AIScriptAPI_String_encodeURL(lua_State* state);
// decodeURL(sText): the escapes of the engine's table replaced by their bytes.
int AIScriptAPI_String_decodeURL(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
