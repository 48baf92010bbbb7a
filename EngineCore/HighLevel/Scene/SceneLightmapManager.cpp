#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

namespace Veltane {
namespace EngineCore {

SceneLightmapManager::SceneLightmapManager() : pScene(nullptr) {}

SceneLightmapManager::~SceneLightmapManager() {}

void SceneLightmapManager::Clear() {}

}  // namespace EngineCore
}  // namespace Veltane
