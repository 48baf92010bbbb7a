#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "debug" script package, opened as a global table in every game's Lua state; it holds no records yet.
class AIScriptAPI_Debug : public ScriptAPIStaticPackage<AIScriptAPI_Debug> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "debug";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 0;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Debug oAIScriptAPI_Debug;

}  // namespace EngineCore
}  // namespace Veltane
