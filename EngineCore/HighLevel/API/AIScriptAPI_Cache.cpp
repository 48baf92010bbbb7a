/*
 * Bridges Lua scripts to the kernel's file cache. Each function reads its arguments from the Lua
 * stack by position, makes one call on the Kernel singleton and returns how many results it
 * pushed, so a function that answers nothing returns 0. No state is kept here: a script starts a
 * transfer with one call and follows it by asking for its status in later ones. The tables at the
 * end tie the Lua names to these functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Cache.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Asks the kernel to fetch the file of the first argument from the URI of the second.
void AddFile(lua_State* state, bool stream) {
    Kernel::GetInstance()->AddCacheFile(Rules::GetText(state, 1), Rules::GetText(state, 2), String(), stream);
}

}  // namespace

int AIScriptAPI_Cache_addFile(lua_State* state) {
    AddFile(state, false);
    return 0;
}

int AIScriptAPI_Cache_addStreamFile(lua_State* state) {
    AddFile(state, true);
    return 0;
}

int AIScriptAPI_Cache_getFileStatus(lua_State* state) {
    Rules::PushNumber(state, Kernel::GetInstance()->GetCacheFileStatus(Rules::GetText(state, 1)));
    return 1;
}

int AIScriptAPI_Cache_sendFile(lua_State* state) {
    Rules::PushBoolean(state, Kernel::GetInstance()->SendCacheFile(Rules::GetText(state, 1), Rules::GetText(state, 2)));
    return 1;
}

int AIScriptAPI_Cache_getFileSendStatus(lua_State* state) {
    Rules::PushNumber(state, Kernel::GetInstance()->GetCacheFileSendStatus(Rules::GetText(state, 1)));
    return 1;
}

int AIScriptAPI_Cache_removeFile(lua_State* state) {
    Kernel::GetInstance()->DeleteCacheFile(Rules::GetText(state, 1));
    return 0;
}

int AIScriptAPI_Cache_empty(lua_State*) {
    Kernel::GetInstance()->ClearCache();
    return 0;
}

int AIScriptAPI_Cache_getFileProperty(lua_State* state) {
    const Kernel::FileProperty property = static_cast<Kernel::FileProperty>(Rules::GetUnsignedInteger(state, 2));
    float value = 0.0f;
    // The kernel's answer decides between number and nil, so the initial 0 in value is not pushed
    // on failure.
    if (Kernel::GetInstance()->GetCacheFileProperty(Rules::GetText(state, 1), property, value)) {
        Rules::PushNumber(state, value);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

// The omitted bound comes from the class declaration, kFunctionsCount + 1: here 8 functions and
// the closing record make 9. Raise that count when adding a function, or the table no longer
// compiles.
const ScriptAPIFunctionDesc AIScriptAPI_Cache::aTheFunctions[] = {
    {"addFile", AIScriptAPI_Cache_addFile, "", "sFileName, sFileURI", "", 0},
    {"addStreamFile", AIScriptAPI_Cache_addStreamFile, "", "sFileName, sFileURI", "", 0},
    {"getFileStatus", AIScriptAPI_Cache_getFileStatus, "nStatus", "sFileName", "", 0},
    {"sendFile", AIScriptAPI_Cache_sendFile, "bOK", "sFileName, sFileURI", "", 0},
    {"getFileSendStatus", AIScriptAPI_Cache_getFileSendStatus, "nStatus", "sFileName", "", 0},
    {"removeFile", AIScriptAPI_Cache_removeFile, "", "sFileName", "", 0},
    {"empty", AIScriptAPI_Cache_empty, "", "", "", 1},
    {"getFileProperty", AIScriptAPI_Cache_getFileProperty, "...", "sFileName, kProperty", "", 0},
    {},
};
// getFileProperty casts a script's number straight to Kernel::FileProperty, so these values have
// to agree with that enumeration.
const ScriptAPIConstantDesc AIScriptAPI_Cache::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kPropertyWidth", 1),
    ScriptAPIConstantDesc::Number("kPropertyHeight", 2),
    {},
};
AIScriptAPI_Cache oAIScriptAPI_Cache;

}  // namespace EngineCore
}  // namespace Veltane
