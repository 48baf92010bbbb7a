#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

namespace Veltane {
namespace EngineCore {

SceneSoundManager::SceneSoundManager() : pScene(nullptr) {}

SceneSoundManager::~SceneSoundManager() {}

void SceneSoundManager::Clear() {}

void SceneSoundManager::RunOneFrame(float) {}

void SceneSoundManager::Reinit() {}

}  // namespace EngineCore
}  // namespace Veltane
