#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

namespace Veltane {
namespace EngineCore {

SceneEditionManager::SceneEditionManager() : pScene(nullptr) {}

SceneEditionManager::~SceneEditionManager() {}

void SceneEditionManager::Clear() { oSectionBytes.Clear(); }

void SceneEditionManager::SetObjectLayer(Object*, u16) {}

bool SceneEditionManager::Load(File& file) { return oSectionBytes.Load(file); }

bool SceneEditionManager::Save(File& file) { return oSectionBytes.Save(file); }

}  // namespace EngineCore
}  // namespace Veltane
