#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

namespace Veltane {
namespace EngineCore {

SceneLightmapManager::SceneLightmapManager() : pScene(nullptr) {}

SceneLightmapManager::~SceneLightmapManager() {}

void SceneLightmapManager::Clear() { oSectionBytes.Clear(); }

bool SceneLightmapManager::Load(File& file) { return oSectionBytes.Load(file); }

bool SceneLightmapManager::Save(File& file) { return oSectionBytes.Save(file); }

}  // namespace EngineCore
}  // namespace Veltane
