#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "sound" script package, opened as a global table in every game's Lua state; it holds no records yet.
class AIScriptAPI_Sound : public ScriptAPIStaticPackage<AIScriptAPI_Sound> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "sound";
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
extern AIScriptAPI_Sound oAIScriptAPI_Sound;

}  // namespace EngineCore
}  // namespace Veltane
