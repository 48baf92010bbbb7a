#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/ode.h>

namespace Veltane {
namespace EngineCore {

void SceneDynamicsManager::Init() { dInitODE2(0); }

void SceneDynamicsManager::Shutdown() { dCloseODE(); }

SceneDynamicsManager::SceneDynamicsManager() : pScene(nullptr) {}

SceneDynamicsManager::~SceneDynamicsManager() {}

void SceneDynamicsManager::Clear() {}

void SceneDynamicsManager::RunOneFrame(float) {}

void SceneDynamicsManager::Reinit() {}

}  // namespace EngineCore
}  // namespace Veltane
