#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/ode.h>

namespace Veltane {
namespace EngineCore {

void SceneDynamicsManager::Init() { dInitODE2(0); }

void SceneDynamicsManager::Shutdown() { dCloseODE(); }

}  // namespace EngineCore
}  // namespace Veltane
