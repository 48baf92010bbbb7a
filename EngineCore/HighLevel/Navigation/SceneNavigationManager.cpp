#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"

namespace Veltane {
namespace EngineCore {

SceneNavigationManager::SceneNavigationManager() : pScene(nullptr) {}

SceneNavigationManager::~SceneNavigationManager() {}

void SceneNavigationManager::Clear() {}

}  // namespace EngineCore
}  // namespace Veltane
