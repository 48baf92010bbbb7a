#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

SceneSectorManager::SceneSectorManager() : pScene(nullptr) {}

SceneSectorManager::~SceneSectorManager() {}

void SceneSectorManager::Clear() {}

void SceneSectorManager::UpdateObject(Object* object, const Box*) {
    if (object) object->iSector = Object::kNoSector;
}

}  // namespace EngineCore
}  // namespace Veltane
