/*
 * Compares packages by address, so two instances with the same name both enter; a failed append
 * also answers false.
 */
#include "EngineCore/HighLevel/API/ScriptAPI.h"

namespace Veltane {
namespace EngineCore {

bool ScriptAPI::RegisterPackage(ScriptAPIPackage* package) {
    if (!package) return false;
    for (u32 i = 0; i < aPackages.GetCount(); ++i) {
        if (aPackages[i] == package) return false;
    }
    return aPackages.Add(package) != Array<ScriptAPIPackage*, 0>::kInvalidIndex;
}

}  // namespace EngineCore
}  // namespace Veltane
