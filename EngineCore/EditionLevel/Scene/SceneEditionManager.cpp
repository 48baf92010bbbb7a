#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

namespace Veltane {
namespace EngineCore {

SceneEditionManager::SceneEditionManager() : pScene(nullptr) {}

SceneEditionManager::~SceneEditionManager() {}

void SceneEditionManager::Clear() {}

void SceneEditionManager::SetObjectLayer(Object*, u16) {}

}  // namespace EngineCore
}  // namespace Veltane
