#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "dynamics" script package: scripts give objects sphere and box bodies and drive them through their
// dynamics controllers (mass, surface, damping, limits, switches, forces and velocities). Its joint records do
// nothing yet: the creators answer false.
class AIScriptAPI_Dynamics : public ScriptAPIStaticPackage<AIScriptAPI_Dynamics> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "dynamics";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 88;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 2;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Veltane
