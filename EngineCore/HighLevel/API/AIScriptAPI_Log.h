#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "log" script package: writes script output into the engine log in the Scripting category at three levels.
// Any number of arguments of mixed types are joined into one line, with no separator.
class AIScriptAPI_Log : public ScriptAPIStaticPackage<AIScriptAPI_Log> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "log";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 3;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Log oAIScriptAPI_Log;

// The size of the line buffer, terminating NUL included.
constexpr u32 kLogMessageBufferSize = 2048;
// The most characters one string argument adds to a line of several arguments.
constexpr u32 kLogMessageStringLimit = 512;

// Fills the shared line buffer from every Lua argument and returns it: nil as "nil", booleans as "true" or
// "false", numbers with five decimals, strings up to their first 512 characters, an object handle as the object's
// edited name (editing mode) or its ID in hexadecimal, any other light userdata as its key in hexadecimal; tables,
// functions, full userdata and threads add nothing. The line stops at 2047 characters. Main thread only: the
// buffer is shared by every call.
const char* AIScriptAPI_Log_BuildMessageBuffer(lua_State* state);

// message(...): one message line.
int AIScriptAPI_Log_message(lua_State* state);
// warning(...): one warning line.
int AIScriptAPI_Log_warning(lua_State* state);
// error(...): one error line.
int AIScriptAPI_Log_error(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
