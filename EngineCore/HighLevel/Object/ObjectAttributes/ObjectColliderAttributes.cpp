/*
 * Ties an object to the static geometries that its scene's dynamics manager builds for it.
 * Entering a scene asks the manager to create them, an owner update moves them, and RemoveGeometry
 * has them removed before a scene change or when the block is destroyed. The id list is the state
 * shared with the manager, which edits it through AddSceneStaticGeomID and
 * RemoveSceneStaticGeomID. Removal must come while the owner still points to the old scene,
 * because the manager is found through it.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Null when the owner, its scene or the scene's manager is missing; the callers then do nothing.
SceneDynamicsManager* DynamicsOf(const Object* owner) {
    return owner && owner->pScene ? owner->pScene->pDynamicsManager : nullptr;
}

}  // namespace

ObjectColliderAttributes::ObjectColliderAttributes() {}

ObjectColliderAttributes::~ObjectColliderAttributes() {
    // This must come before the list is emptied, because RemoveGeometry returns at once on an
    // empty list.
    RemoveGeometry();
    aSceneStaticGeomIDs.RemoveAll(true);
}

void ObjectColliderAttributes::RemoveGeometry() {
    if (aSceneStaticGeomIDs.GetCount() == 0) return;
    // Given the block itself: while it is destroyed, its owner no longer lists it.
    if (SceneDynamicsManager* dynamics = DynamicsOf(pOwner)) dynamics->RemoveObjectStaticGeom(pOwner, *this);
}

bool ObjectColliderAttributes::Load(File& file, u8) {
    // Whatever a section carries is skipped: the ids are made per scene, never stored.
    const bool opened = file.BeginReadSection();
    file.EndReadSection();
    return opened;
}

bool ObjectColliderAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool ObjectColliderAttributes::Copy(const Object&) { return true; }

void ObjectColliderAttributes::OnObjectSceneChanged() {
    if (SceneDynamicsManager* dynamics = DynamicsOf(pOwner)) dynamics->CreateObjectStaticGeom(pOwner);
}

void ObjectColliderAttributes::OnObjectSceneWillChange() { RemoveGeometry(); }

void ObjectColliderAttributes::OnObjectUpdate() {
    SceneDynamicsManager* dynamics = DynamicsOf(pOwner);
    if (!dynamics) return;
    for (u32 i = 0; i < aSceneStaticGeomIDs.GetCount(); ++i) dynamics->UpdateStaticGeom(aSceneStaticGeomIDs[i]);
}

bool ObjectColliderAttributes::ComputeBoundingBox(Box& box) const {
    box = Box();
    return true;
}

void ObjectColliderAttributes::AddSceneStaticGeomID(u32 id) { aSceneStaticGeomIDs.AddIfNotPresent(id); }

void ObjectColliderAttributes::RemoveSceneStaticGeomID(u32 id) {
    for (u32 i = 0; i < aSceneStaticGeomIDs.GetCount(); ++i) {
        if (aSceneStaticGeomIDs[i] != id) continue;
        // One removal is enough because AddSceneStaticGeomID keeps the ids unique: taking 7 from
        // 4, 7, 9 leaves 4, 9.
        aSceneStaticGeomIDs.RemoveAt(i, 1);
        return;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
