#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Veltane {
namespace EngineCore {

// The registry of script packages, in the order they were registered; every game's Lua state opens them in that
// order. It does not own the packages.
class ScriptAPI {
public:
    // An empty registry.
    ScriptAPI() {}
    // Frees the list, not the packages.
    virtual ~ScriptAPI() {}

    // Appends a package; false, with nothing changed, for null or a package already registered.
    bool RegisterPackage(ScriptAPIPackage* package);
    // Returns the number of registered packages.
    u32 GetPackageCount() const { return aPackages.GetCount(); }
    // Returns the package at a position below the count.
    ScriptAPIPackage* GetPackageAt(u32 index) const { return aPackages[index]; }
    // Nothing: the player writes no documentation. True.
    bool BuildHTMLDocumentation(const String&, const String&) const { return true; }

private:
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    Array<ScriptAPIPackage*, 0> aPackages;  // not owned, in registration order
};

}  // namespace EngineCore
}  // namespace Veltane
