#pragma once

namespace Veltane {
namespace EngineCore {

class AIScriptAPI;

// The Lua state of one game, in which its AI models run.
class AIStack {
public:
    // A stack with no script package registered yet.
    AIStack();
    // Closes the state.
    virtual ~AIStack();

    // Registers the script packages of the registry in the state and keeps the registry for Reinit; true.
    virtual bool LoadAPI(AIScriptAPI* api);
    // Forgets every AI model and starts a fresh state with the kept registry's packages; true when it exists.
    virtual bool Reinit();

    AIScriptAPI* pScriptAPI;  // the registry the packages come from; not owned

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
