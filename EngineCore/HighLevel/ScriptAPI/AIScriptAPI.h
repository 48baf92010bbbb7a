#pragma once

namespace Veltane {
namespace EngineCore {

// The registry of the script packages that every game opens in its script
// state. For now it registers none: the packages come with the script API.
class AIScriptAPI {
public:
    // Registers the script packages.
    AIScriptAPI() {}
    // Forgets the registered packages.
    virtual ~AIScriptAPI() {}

private:
    AIScriptAPI(const AIScriptAPI&) = delete;
    AIScriptAPI& operator=(const AIScriptAPI&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
