#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

SceneSectorManager::SceneSectorManager() : pScene(nullptr) {}

SceneSectorManager::~SceneSectorManager() {}

void SceneSectorManager::Clear() { oSectionBytes.Clear(); }

u32 SceneSectorManager::FindSector(const Vector3&) const { return Object::kNoSector; }

const u8* SceneSectorManager::GetSectorVisibility(u32) const { return nullptr; }

void SceneSectorManager::UpdateObject(Object* object, const Box*) {
    if (object) object->iSector = Object::kNoSector;
}

bool SceneSectorManager::Load(File& file, u8) { return oSectionBytes.Load(file); }

bool SceneSectorManager::Save(File& file) { return oSectionBytes.Save(file); }

bool SceneSectorManager::Sectorize() { return false; }

}  // namespace EngineCore
}  // namespace Veltane
