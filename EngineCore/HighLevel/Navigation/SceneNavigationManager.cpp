#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"

namespace Veltane {
namespace EngineCore {

SceneNavigationManager::SceneNavigationManager() : pScene(nullptr) {}

SceneNavigationManager::~SceneNavigationManager() {}

void SceneNavigationManager::Clear() { oSectionBytes.Clear(); }

bool SceneNavigationManager::Load(File& file) { return oSectionBytes.Load(file); }

bool SceneNavigationManager::Save(File& file) { return oSectionBytes.Save(file); }

}  // namespace EngineCore
}  // namespace Veltane
