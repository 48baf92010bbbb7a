#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

namespace Veltane {
namespace EngineCore {

SceneSoundManager::SceneSoundManager() : pScene(nullptr) {}

SceneSoundManager::~SceneSoundManager() {}

void SceneSoundManager::Clear() { oSectionBytes.Clear(); }

void SceneSoundManager::RunOneFrame(float) {}

void SceneSoundManager::Reinit() {}

bool SceneSoundManager::Load(File& file) { return oSectionBytes.Load(file); }

bool SceneSoundManager::Save(File& file) { return oSectionBytes.Save(file); }

bool SceneSoundManager::SearchReferencedResources(u32, Array<ResourceRef>&, bool) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
