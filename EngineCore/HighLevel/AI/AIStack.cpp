#include "EngineCore/HighLevel/AI/AIStack.h"

namespace Veltane {
namespace EngineCore {

AIStack::AIStack() : pScriptAPI(nullptr) {}

AIStack::~AIStack() {}

// The script host is not built yet: the stack only keeps the registry that a
// fresh state would be given.
bool AIStack::LoadAPI(AIScriptAPI* api) {
    pScriptAPI = api;
    return true;
}

bool AIStack::Reinit() { return true; }

}  // namespace EngineCore
}  // namespace Veltane
