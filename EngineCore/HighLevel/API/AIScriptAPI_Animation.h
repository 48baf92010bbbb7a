#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "animation" script package, opened as a global table in every game's Lua state: scripts choose the clips,
// speeds, levels, ranges, modes and cursors of the eight layers of an object's animation controller.
class AIScriptAPI_Animation : public ScriptAPIStaticPackage<AIScriptAPI_Animation> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "animation";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 22;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 5;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Animation oAIScriptAPI_Animation;

}  // namespace EngineCore
}  // namespace Veltane
