/*
 * Keeps a scene's objects by ID, together with their tags, the active camera, the render settings
 * and the managers that work on them. Objects come in through AddObject, which the CreateObject
 * overloads reach by way of AdoptCreatedObject, and RemoveObject undoes each registration made on
 * the way. The ID table, the tag tables, the fast access cache and the sensor list all refer to
 * the same objects, so one that leaves has to leave all of them. Clear empties the scene but keeps
 * the managers; the destructor runs it before deleting them.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Entries the two scratch lists keep room for from the start, so that frames and searches do not allocate.
const u32 kScratchReserve = 64;
// The editor flag that marks an object as imported.
const u16 kEditionFlagImported = 0x4;

const GFXColor kGrey7F = 0x7F7F7FFFu;
const GFXColor kGrey80 = 0x808080FFu;

// The key is the bare address, so an entry must go before its object is freed; a new object at the
// same address would otherwise inherit the tag.
u64 AddressKey(const Object* object) { return static_cast<u64>(reinterpret_cast<uintptr_t>(object)); }

bool InEditingMode() { return Kernel::GetInstance()->GetMode() == Kernel::kModeEditor; }

// Takes the pointer by reference and nulls it, so a second call does nothing. The destructor
// depends on this when the scene has already been cleared.
template <class T>
void ReleaseAndClear(T*& resource) {
    if (resource) resource->Release();
    resource = nullptr;
}

template <class T>
void DeleteAndClear(T*& owned) {
    delete owned;
    owned = nullptr;
}

}  // namespace

// Lifetime ----------------------------------------------------------------------------------------------------------

Scene::Scene()
    : iID(0),
      iNextObjectID(1),
      pActiveCamera(nullptr),
      pNavigationManager(nullptr),
      pSectorManager(nullptr),
      pEditionManager(nullptr),
      pSoundManager(nullptr),
      pDynamicsManager(nullptr),
      pLightmapManager(nullptr),
      pTerrain(nullptr),
      fContrastMaster(0.0f),
      fSSAOMaster(0.0f),
      fSSAORed(0.0f),
      fSSAOGreen(0.0f),
      fSSAOBlue(0.0f),
      fSSAODistance(0.3f),
      fDepthOutlineMaster(0.0f),
      fDepthOutlineRed(0.0f),
      fDepthOutlineGreen(0.0f),
      fDepthOutlineBlue(0.0f),
      fDepthOutlineDistance(0.1f),
      pBackgroundTexture(nullptr),
      oBackgroundTextureUVOffset(0.0f, 0.0f),
      oBackgroundTextureUVScale(1.0f, 1.0f),
      iBackgroundTextureWrapU(1),
      iBackgroundTextureWrapV(1),
      iBackgroundTextureFilteringMode(1),
      pSkyBoxTexturePositiveX(nullptr),
      pSkyBoxTextureNegativeX(nullptr),
      pSkyBoxTexturePositiveY(nullptr),
      pSkyBoxTextureNegativeY(nullptr),
      pSkyBoxTexturePositiveZ(nullptr),
      pSkyBoxTextureNegativeZ(nullptr),
      iFlags(0),
      iFileKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)) {
    // Gives values to the settings missing from the initialiser list. The colours set after it
    // must stay after it, or it would overwrite them.
    ResetRenderSettings();
    // A new scene differs from a cleared one in these four.
    oFogColor = kGrey7F;
    oShadowAmbientColor = kGrey7F;
    oBackgroundColor = 0x8C80A0FFu;
    aWorkObjects.Grow(kScratchReserve);
    aFrameSensors.Grow(kScratchReserve);
    // Comes last because each manager is handed this scene, whose fields should hold their values
    // by then.
    CreateManagers();
}

Scene::~Scene() {
    // Scripts hold no reference on a scene: their handles to it must find nothing from now on.
    AIStack::ForgetHandlesTo(this);
    StopPreloading();
    // Must run while the managers still exist: it clears them, and objects leave their editor
    // layers through the edition manager.
    Scene::Clear();
    DestroyManagers();
    if (!oName.IsEmpty()) Log::MessageF(kLogCategoryNone, "Closed Scene '%s'", oName.CStr());
    SceneFactory* factory = Kernel::GetInstance()->pSceneFactory;
    if (factory) factory->RemoveScene(this);
}

void Scene::CreateManagers() {
    if ((pSoundManager = new SceneSoundManager)) pSoundManager->SetScene(this);
    if ((pNavigationManager = new SceneNavigationManager)) pNavigationManager->SetScene(this);
    if ((pDynamicsManager = new SceneDynamicsManager)) pDynamicsManager->SetScene(this);
    if ((pLightmapManager = new SceneLightmapManager)) pLightmapManager->SetScene(this);
    if ((pSectorManager = new SceneSectorManager)) pSectorManager->SetScene(this);
    // Exists in editor mode only, so a null test on this pointer also tells the other methods
    // whether the scene is being edited.
    if (InEditingMode() && (pEditionManager = new SceneEditionManager)) pEditionManager->SetScene(this);
}

void Scene::DestroyManagers() {
    DeleteAndClear(pNavigationManager);
    DeleteAndClear(pDynamicsManager);
    DeleteAndClear(pLightmapManager);
    DeleteAndClear(pSectorManager);
    DeleteAndClear(pEditionManager);
    DeleteAndClear(pSoundManager);
}

// Shared by the constructor and Clear, so a default added here applies to new and cleared scenes
// alike.
void Scene::ResetRenderSettings() {
    fFogDensity = 0.0f;
    oFogColor = kGrey80;
    iFogFlags = 1;
    fFogParameter = 0.0f;
    fBloomExposure = 0.0f;
    fBloomThreshold = 0.7f;
    fBloomKernelSize = 1.0f;
    fBloomColoring = 0.5f;
    fBloomMotionBlur = 0.25f;
    fLevelsMaster = 0.0f;
    fLevelsRed = fLevelsGreen = fLevelsBlue = 1.0f;
    fSaturationMaster = fSaturationRed = fSaturationGreen = fSaturationBlue = 0.0f;
    fMonochromeMaster = 0.0f;
    fMonochromeRed = fMonochromeGreen = fMonochromeBlue = 1.0f;
    oAmbientColor = kGrey80;
    oShadowAmbientColor = kGrey80;
    oBackgroundColor = 0x8C808CFFu;
    oSkyBoxColor = kGrey7F;
    fVisibilityThreshold1 = 0.2f;
    fVisibilityThreshold2 = 0.05f;
    fVisibilityThreshold3 = 0.05f;
    fVisibilityThreshold4 = 0.025f;
    fPerPixelLightingMinScreenSize = 0.03f;
    fSpecularLightingFadeScreenSize = 0.05f;
    fSpecularLightingMinScreenSize = 0.02f;
    fNormalMappingFadeScreenSize = 0.05f;
    fNormalMappingMinScreenSize = 0.03f;
    fDynamicShadowsFadeDistance = 900.0f;
    fDynamicShadowsMaxDistance = 1000.0f;
}

void Scene::ReleaseTextures() {
    ReleaseAndClear(pBackgroundTexture);
    ReleaseAndClear(pSkyBoxTexturePositiveX);
    ReleaseAndClear(pSkyBoxTextureNegativeX);
    ReleaseAndClear(pSkyBoxTexturePositiveY);
    ReleaseAndClear(pSkyBoxTextureNegativeY);
    ReleaseAndClear(pSkyBoxTexturePositiveZ);
    ReleaseAndClear(pSkyBoxTextureNegativeZ);
}

// Leaves an empty scene that can be filled again. The managers are emptied, not deleted, and the
// dynamics manager is cleared last, once the objects have left.
void Scene::Clear() {
    oPlayers.RemoveAll(true);
    // Drops the scene's reference on the camera before the objects go.
    SetActiveCamera(nullptr);
    ReleaseTextures();
    oSkyBoxColor = kGrey7F;
    DestroyOcean(false);
    // Checked here rather than through the kernel's setter, which ignores a kernel not yet started.
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pSceneToRenderOnMainRenderTarget == this) kernel->pSceneToRenderOnMainRenderTarget = nullptr;
    if (pLightmapManager) pLightmapManager->Clear();
    if (pNavigationManager) pNavigationManager->Clear();
    if (pSectorManager) pSectorManager->Clear();
    if (pEditionManager) pEditionManager->Clear();
    if (pSoundManager) pSoundManager->Clear();
    // Objects go before the terrain and the dynamics world, which queued particle updates may still read.
    RemoveAllObjects();
    DestroyTerrain();
    ClearFastAccessCacheForObject();
    if (pDynamicsManager) pDynamicsManager->Clear();
    ResetRenderSettings();
    iFlags = 0;
    iNextObjectID = 1;
}

// Objects -----------------------------------------------------------------------------------------------------------

bool Scene::AddObject(Object* object) {
    // An object whose ID carries the runtime bit keeps that ID; any other is given the next one
    // from the scene's counter.
    return object && AddObject(object, (object->GetID() & kRuntimeObjectIDBit) == 0);
}

// Files the object under its ID, then brings it up to date so that it is usable before the next
// frame. For a group, false can also mean that a member was refused; the group itself is in the
// scene by then.
bool Scene::AddObject(Object* object, bool newID) {
    if (!object) return false;
    // The counter advances even if the object is refused below, so a number may be skipped but is
    // not handed out twice. It starts at 1, because 0 stands for an invalid ID.
    const u32 id = newID ? iNextObjectID++ : object->GetID();
    if (id == 0) {
        Log::Warning(kLogCategoryNone, "Skipping object with invalid ID");
        return false;
    }
    // The object is changed only after the table has accepted it, so a refused one keeps its own
    // ID and scene.
    if (!oObjects.Add(id, object)) return false;
    object->SetID(id);
    object->SetScene(this);
    object->oTransform.flags |= Transform::kDirty;
    // Filed under its ID a moment ago: no need to look it up again, unless joining the scene made it leave.
    if (object->pScene == this) oFastAccessCache.Update(object);
    bool added = true;
    // Members join before the group's own update, and through AddObject, so nested groups are
    // added to any depth.
    if (object->IsKindOf(Object::kTypeGroup)) added = AddGroupObjectSubObjects(object, newID);
    // A runtime object's animation is evaluated once so that its first update already shows its first pose.
    if ((id & kRuntimeObjectIDBit) && object->pAnimController) object->pAnimController->RunOneFrame(0.0f, nullptr, true);
    object->Update(true);
    UpdateObjectSector(object);
    if (pEditionManager && object->pEditionData && !(id & kRuntimeObjectIDBit)) {
        pEditionManager->SetObjectLayer(object, pEditionManager->GetDefaultLayer());
    }
    // Settles at once whether the object is clipped. With no active camera this has to wait for
    // SetActiveCamera, which forces the same hard update for the whole scene.
    if ((object->iStatusFlags & Object::kStatusDistanceClipping) && pActiveCamera) {
        const Vector3 eye = ComputeWorldPosition(*pActiveCamera);
        object->UpdateDistanceClipping(ComputeDistance(eye, *object), kHardClippingStep);
    }
    return added;
}

// An object without group attributes counts as a success. The loop stops at the first member
// refused, and those added before it stay in the scene.
bool Scene::AddGroupObjectSubObjects(Object* group, bool newID) {
    const ObjectGroupAttributes* block = group ? group->GetGroupAttributes() : nullptr;
    if (!block) return true;
    for (u32 i = 0; i < block->GetSubObjectCount(); ++i) {
        if (AddObject(block->GetSubObjectAt(i), newID)) continue;
        Log::Warning(kLogCategoryNone, "Could not add group object sub objects");
        return false;
    }
    return true;
}

// Undoes AddObject step by step: editor layer, tags, ID table, sensor list, group members, scene
// pointer and cache. The table entry must hold this very object, not just its ID.
bool Scene::RemoveObject(Object* object, bool removeSubObjects) {
    if (!object) return false;
    u32 index;
    // Another object stored under the same ID is not this one: removing it would strand both.
    if (!oObjects.SearchIndex(object->GetID(), index) || oObjects.GetValueAt(index) != object) {
        Log::WarningF(kLogCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)", object->GetID());
        return false;
    }
    if (pEditionManager && object->pEditionData) {
        pEditionManager->SetObjectLayer(object, SceneEditionManager::kNoLayer);
        pEditionManager->ForgetObjectLeavingScene(object);
    }
    RemoveObjectTags(object);
    oObjects.RemoveAt(index);
    // The sensor pass must not meet an object that left during the frame.
    for (u32 i = aFrameSensors.GetCount(); i-- > 0;) {
        // The walk runs backwards, so a removal shifts only entries that were already examined.
        if (aFrameSensors[i] == object) aFrameSensors.RemoveAt(i, 1);
    }
    if (ObjectGroupAttributes* group = object->GetGroupAttributes()) {
        // True also takes the members out of the scene, nested groups included. False just empties
        // the group.
        if (removeSubObjects) {
            // The index counts upwards, which relies on RemoveObject leaving this group's member
            // list alone. Members that are not in the scene are logged and passed over.
            for (u32 i = 0; i < group->GetSubObjectCount(); ++i) RemoveObject(group->GetSubObjectAt(i), true);
        } else {
            group->RemoveAllSubObjects(true);
        }
    }
    object->SetScene(nullptr);
    RemoveFastAccessCacheForObject(object);
    return true;
}

bool Scene::RemoveAllObjects() {
    GFXParticleSystemUpdater* updater = Kernel::GetInstance()->pParticleSystemUpdater;
    // Queued particle updates may still read the objects, so they are flushed before any object is
    // let go.
    if (updater) updater->Flush();
    const bool editing = pEditionManager != nullptr;
    // Objects are detached one by one, but the table is emptied in one go afterwards, so the
    // indices stay valid during the loop.
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (editing && object->pEditionData) {
            pEditionManager->SetObjectLayer(object, SceneEditionManager::kNoLayer);
            pEditionManager->ForgetObjectLeavingScene(object);
        }
        object->SetScene(nullptr);
    }
    oObjects.RemoveAll(true);
    aFrameSensors.RemoveAll(false);
    RemoveAllObjectTags();
    // The kind tables would otherwise keep the addresses of objects that may be gone.
    ClearFastAccessCacheForObject();
    // No object is left, so numbering can start over without a clash.
    iNextObjectID = 1;
    ReleaseAndClear(pActiveCamera);
    return true;
}

// Works in two passes, since RemoveObject changes the table the first pass walks through. Only
// objects without a parent are collected; their members follow because sub-objects are removed
// with them. The scratch list is shared, so the selected function must not use it.
bool Scene::RemoveRootObjectsWhere(bool (*selected)(const Object&)) {
    aWorkObjects.RemoveAll(false);
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (!(object->iStatusFlags & Object::kStatusHasParent) && selected(*object)) aWorkObjects.Add(object);
    }
    bool all = true;
    // The call stands on the right of &=, so it runs for every entry even after one has failed.
    for (u32 i = 0; i < aWorkObjects.GetCount(); ++i) all &= RemoveObject(aWorkObjects[i], true);
    aWorkObjects.RemoveAll(false);
    return all;
}

bool Scene::RemoveAllTemporaryObjects() {
    // Either mark is enough: the temporary flag or an ID with the runtime bit.
    return RemoveRootObjectsWhere([](const Object& object) {
        return (object.iStatusFlags & Object::kStatusTemporary) || (object.GetID() & kRuntimeObjectIDBit);
    });
}

bool Scene::RemoveAllImportedObjects() {
    return RemoveRootObjectsWhere([](const Object& object) {
        return object.pEditionData && (object.pEditionData->iFlags & kEditionFlagImported);
    });
}

// The pointer returned is borrowed: the creation reference is released here, so callers must not
// release it again and may use it only while something else, normally the scene, holds the object.
Object* Scene::AdoptCreatedObject(Object* object) {
    if (!object) return nullptr;
    // The scene's reference becomes the only one; an object the scene refuses has no other holder to free it.
    const bool added = AddObject(object, (object->GetID() & kRuntimeObjectIDBit) == 0);
    object->Release();
    return added ? object : nullptr;
}

// The three overloads differ only in what they create from. With no factory, null passes through
// AdoptCreatedObject and comes back as null.
Object* Scene::CreateObject(u32 type) {
    ObjectFactory* factory = Object::GetFactory();
    return AdoptCreatedObject(factory ? factory->CreateObject(type, 0) : nullptr);
}

Object* Scene::CreateObject(const Object* source) {
    ObjectFactory* factory = Object::GetFactory();
    return AdoptCreatedObject(factory && source ? factory->CreateObject(source, 0) : nullptr);
}

Object* Scene::CreateObject(ObjectModel* model) {
    ObjectFactory* factory = Object::GetFactory();
    return AdoptCreatedObject(factory ? factory->CreateObject(model, 0) : nullptr);
}

// Sets the counter to one more than the highest ID in use. For IDs 3, 7 and 5 it goes from 1 to 4,
// then 8, and stays at 8; gaps are not filled.
void Scene::ComputeNextValidObjectID() {
    iNextObjectID = 1;
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        const u32 id = oObjects.GetValueAt(i)->GetID();
        if (id >= iNextObjectID) iNextObjectID = id + 1;
    }
}

Object* Scene::GetObject(u32 id) const {
    Object* const* object = oObjects.Get(id);
    return object ? *object : nullptr;
}

// The table's key is taken as the truth and the object's own ID is corrected to match. A repaired
// mismatch does not count against the result, so false means that one was found and left in place.
bool Scene::CheckIntegrity(bool repair) {
    bool sound = true;
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        const u32 key = oObjects.GetKeyAt(i);
        if (object->GetID() == key) continue;
        if (repair) {
            object->SetID(key);
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem corrected");
        } else {
            Log::Warning(kLogCategoryLoadSave, "Found bad object SceneID, problem not corrected");
            sound = false;
        }
    }
    return sound;
}

void Scene::DeactivateAllObjects() {
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (!(object->iStateFlags & Object::kStateActive)) continue;
        // Cleared before the callback, so OnDeactivate already sees the object as inactive.
        // Objects that are inactive beforehand get no callback.
        object->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
        object->OnDeactivate();
    }
}

// Tags --------------------------------------------------------------------------------------------------------------

bool Scene::AddObjectTag(const String& tag, u32 objectID) {
    // A tag names one object at a time. Giving it again to the same object succeeds without taking
    // another reference; giving it to a different one is refused.
    if (Object* const* tagged = oTagObjects.Get(tag)) {
        if ((*tagged)->GetID() == objectID) return true;
        Log::WarningF(kLogCategoryDebug, "Tag '%s' already in use", tag.CStr());
        return false;
    }
    Object* object = GetObject(objectID);
    if (!object || !oTagObjects.Add(tag, object)) return false;
    // An object with two tags is remembered under its first.
    oObjectTags.Add(AddressKey(object), tag);
    // Every tag holds its own reference, taken only once the tag is stored and released when the
    // tag is removed.
    object->AddRef();
    return true;
}

void Scene::RemoveObjectTag(const String& tag) {
    u32 index;
    if (!oTagObjects.SearchIndex(tag, index)) return;
    Object* object = oTagObjects.GetValueAt(index);
    oTagObjects.RemoveAt(index);
    if (!object) return;
    oObjectTags.Remove(AddressKey(object));
    // Comes last because the tag may have held the final reference.
    object->Release();
}

void Scene::RemoveObjectTags(const Object* object) {
    // Every tag naming the object goes, not only the first one kept for it: a second tag would hold it forever.
    for (u32 i = oTagObjects.GetCount(); i-- > 0;) {
        if (oTagObjects.GetValueAt(i) != object) continue;
        Object* tagged = oTagObjects.GetValueAt(i);
        oTagObjects.RemoveAt(i);
        tagged->Release();
    }
    // Only the address is needed here, so it does not matter if the releases above were the last
    // ones.
    oObjectTags.Remove(AddressKey(object));
}

void Scene::RemoveAllObjectTags() {
    // Each entry leaves the table before its object is released, so code run by that release finds
    // no entry for an object being destroyed.
    while (oTagObjects.GetCount()) {
        Object* object = oTagObjects.GetValueAt(0);
        oTagObjects.RemoveAt(0);
        if (object) object->Release();
    }
    oTagObjects.RemoveAll(true);
    oObjectTags.RemoveAll(true);
}

Object* Scene::GetTaggedObject(const String& tag) const {
    Object* const* object = oTagObjects.Get(tag);
    return object ? *object : nullptr;
}

// Returns null for an untagged object. The result points into the table, so it should not be kept
// across changes to the tags.
const String* Scene::GetObjectTag(const Object* object) const { return oObjectTags.Get(AddressKey(object)); }

// Camera ------------------------------------------------------------------------------------------------------------

void Scene::SetActiveCamera(Object* camera) {
    // Also needed for the reference count: going on with the same camera would release it before
    // the AddRef below, and that could free it.
    if (camera == pActiveCamera) return;
    // The frame reads the frustum from the camera block: any other object would leave it nothing to read.
    if (camera && !camera->IsKindOf(Object::kTypeCamera)) {
        Log::WarningF(kLogCategoryNone, "Cannot use object (ID:%x) as active camera: it is not a camera",
                      camera->GetID());
        return;
    }
    if (pActiveCamera) pActiveCamera->Release();
    pActiveCamera = camera;
    if (!camera) return;
    camera->AddRef();
    // Objects were clipped against the former camera's position, so their state is worked out
    // again at once for the new one.
    ForceDistanceClippingHardUpdate();
}

// Whole scene -------------------------------------------------------------------------------------------------------

void Scene::Reinit() {
    Log::MessageF(kLogCategoryLoadSave, "Reinitializing scene '%s'", oName.CStr());
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        object->Reinit();
        // Reinit can put the object back in another place, so its sector is looked up again.
        UpdateObjectSector(object);
    }
    // The managers restart after the objects, once every object is back in its initial state.
    if (pDynamicsManager) pDynamicsManager->Reinit();
    if (pSoundManager) pSoundManager->Reinit();
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", oName.CStr());
}

}  // namespace EngineCore
}  // namespace Veltane
