#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// The bit that puts an object in each table, in table order; the first ten are type bits, the rest status bits.
// Dynamics comes before navigation although its bit is the higher one.
const u32 kTableBits[Scene::ObjectFastAccessCache::kTableCount] = {
    Object::kTypeCamera,      Object::kTypeGroup,    Object::kTypeLight,     Object::kTypeSfx,
    Object::kTypeShape,       Object::kTypeSensor,   Object::kTypeOccluder,  Object::kTypeCollider,
    Object::kTypeReflector,   Object::kTypeProjector, Object::kControllerAI, Object::kControllerAnim,
    Object::kControllerDYN,   Object::kControllerNAV, Object::kControllerSound,
};
const u32 kTypeTableCount = Scene::ObjectFastAccessCache::kAIControllers;

u64 AddressKey(const Object* object) { return static_cast<u64>(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

Scene::ObjectFastAccessCache::ObjectFastAccessCache() : bHasColliders(false) {}

Scene::ObjectFastAccessCache::~ObjectFastAccessCache() {}

void Scene::ObjectFastAccessCache::Update(Object* object) {
    const u64 key = AddressKey(object);
    for (u32 table = 0; table < kTableCount; ++table) {
        const u32 bits = table < kTypeTableCount ? object->iType : object->iStatusFlags;
        // Most objects belong to one table or none: an empty table needs no search.
        if (bits & kTableBits[table]) aTables[table].Add(key, object);
        else if (aTables[table].GetCount() != 0) aTables[table].Remove(key);
    }
    PublishColliders();
}

void Scene::ObjectFastAccessCache::Remove(const Object* object) {
    // The renderer keeps its occlusion counts by address: one left behind would pass to the next object made there.
    RendererOcclusionManager::ForgetObjectEverywhere(object);
    const u64 key = AddressKey(object);
    for (u32 table = 0; table < kTableCount; ++table) {
        if (aTables[table].GetCount() != 0) aTables[table].Remove(key);
    }
    PublishColliders();
}

void Scene::ObjectFastAccessCache::Clear() {
    for (Table table : {kShapes, kSfx, kReflectors})
        for (u32 i = 0; i < aTables[table].GetCount(); ++i)
            RendererOcclusionManager::ForgetObjectEverywhere(aTables[table].GetValueAt(i));
    for (u32 table = 0; table < kTableCount; ++table) aTables[table].RemoveAll(true);
    PublishColliders();
}

const Scene::ObjectFastAccessCache::ObjectTable* Scene::ObjectFastAccessCache::GetTableOfType(u32 typeMask) const {
    for (u32 table = 0; table < kTypeTableCount; ++table) {
        if (typeMask == kTableBits[table]) return &aTables[table];
    }
    return nullptr;
}

void Scene::ObjectFastAccessCache::PublishColliders() {
    bHasColliders.store(aTables[kColliders].GetCount() != 0, std::memory_order_release);
}

bool Scene::ContainsObjectsOfType(u32 type) const {
    if (type == Object::kTypeCollider) return oFastAccessCache.HasColliders();
    const ObjectFastAccessCache::ObjectTable* table = oFastAccessCache.GetTableOfType(type);
    if (table) return table->GetCount() != 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    return objects.GetNextObject() != nullptr;
}

void Scene::UpdateFastAccessCacheForObject(Object* object) {
    // Only objects of the table are filed: one merely linked to the scene could die without leaving the tables.
    if (object && GetObject(object->GetID()) == object) oFastAccessCache.Update(object);
}

void Scene::RemoveFastAccessCacheForObject(const Object* object) { oFastAccessCache.Remove(object); }

void Scene::ClearFastAccessCacheForObject() { oFastAccessCache.Clear(); }

}  // namespace EngineCore
}  // namespace Veltane
