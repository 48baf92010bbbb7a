#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Core/Frustum.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The settings under which activation depends on the camera.
const u32 kCameraDependentFlags =
    Object::kStatusActivationByDistance | Object::kStatusActivationByFrustum | Object::kStatusDistanceClipping;
// The blocks whose objects a hard clipping update completes: group, light, sfx, shape, reflector, projector.
const u32 kHardClippingTypes = Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx | Object::kTypeShape |
                               Object::kTypeReflector | Object::kTypeProjector;

// Holds a reference on an object for as long as a step of the frame uses it: a handler may take it out of the
// scene, which would otherwise free it under the step.
class HeldObject {
public:
    explicit HeldObject(Object* object) : pObject(object) { pObject->AddRef(); }
    ~HeldObject() { pObject->Release(); }

private:
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    Object* pObject;
};

bool IsActiveSensor(const Object& object) {
    return (object.iType & Object::kTypeSensor) && (object.iStateFlags & Object::kStateActive);
}

}  // namespace

Vector3 Scene::ComputeWorldPosition(const Object& camera) {
    const Transform& transform = camera.oTransform;
    return (transform.flags & Transform::kHasParent) ? transform.ComputeGlobalTranslation() : transform.translation;
}

float Scene::ComputeDistance(const Vector3& eye, const Object& object) {
    return (object.oBoundingSphere.centre - eye).GetLength();
}

void Scene::UpdateObjectSector(Object* object) {
    if (pSectorManager) pSectorManager->UpdateObject(object, nullptr);
}

void Scene::SetPaused(bool paused) {
    if (paused) iFlags |= kFlagPaused;
    else iFlags &= ~static_cast<u32>(kFlagPaused);
}

void Scene::RunOneFrame(float frameTime) {
    if (!IsPaused()) {
        if (pDynamicsManager) pDynamicsManager->RunOneFrame(frameTime);
        aFrameSensors.RemoveAll(false);
        // The camera is taken once: a handler that changes it during the pass changes the next frame.
        Object* camera = pActiveCamera;
        // Handlers may remove objects during the pass: each step is bounded by the live count as well as by the
        // count at the start, so that objects added during the pass wait for the next frame.
        const u32 count = oObjects.GetCount();
        if (!camera) {
            for (u32 i = 0; i < count && i < oObjects.GetCount(); ++i) {
                Object* object = oObjects.GetValueAt(i);
                if (object->iStateFlags & Object::kStateDestructionPending) continue;
                HeldObject held(object);
                object->iStateFlags |= Object::kStateActive;
                object->RunOneFrame(frameTime, nullptr);
                if (object->iType & Object::kTypeSensor) aFrameSensors.Add(object);
            }
        } else {
            HeldObject heldCamera(camera);
            const Vector3 eye = ComputeWorldPosition(*camera);
            // A camera that lost its block leaves no frustum: everything then counts as in view. The frustum is
            // copied, since a handler may destroy the block during the pass.
            const ObjectAttributes* block = camera->GetAttributes(Object::kTypeCamera);
            Frustum frustum;
            if (block) frustum = static_cast<const ObjectCameraAttributes*>(block)->GetFrustum();
            for (u32 i = 0; i < count && i < oObjects.GetCount(); ++i) {
                Object* object = oObjects.GetValueAt(i);
                if (object->iStateFlags & Object::kStateDestructionPending) continue;
                if (object == camera) {
                    if (IsActiveSensor(*object)) aFrameSensors.Add(object);
                    continue;
                }
                HeldObject held(object);
                StepObjectUnderCamera(object, camera, eye, block ? &frustum : nullptr, frameTime);
            }
            StepCamera(camera, frameTime);
        }
        UpdateSensors();
        UpdateOcean(frameTime);
    }
    // The music goes on while the scene is paused.
    if (pSoundManager) pSoundManager->RunOneFrame(frameTime);
}

void Scene::StepObjectUnderCamera(Object* object, const Object* camera, const Vector3& eye, const Frustum* frustum,
                                  float frameTime) {
    const u32 status = object->iStatusFlags;
    const bool wasActive = (object->iStateFlags & Object::kStateActive) != 0;
    bool active = true;
    if (status & kCameraDependentFlags) {
        const float distance = ComputeDistance(eye, *object);
        const bool inView = !(status & Object::kStatusActivationByFrustum) || !frustum || object->IsInFrustum(*frustum);
        active = inView;
        if (status & Object::kStatusActivationByDistance) active = inView && distance < object->fActivationDistance;
        if (status & Object::kStatusDistanceClipping) object->UpdateDistanceClipping(distance, frameTime);
    }
    if (active) object->iStateFlags |= Object::kStateActive;
    else object->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
    if (active && !wasActive) object->OnActivate();
    else if (!active && wasActive) object->OnDeactivate();
    if (active) object->RunOneFrame(frameTime, camera);
    if (IsActiveSensor(*object)) aFrameSensors.Add(object);
}

void Scene::StepCamera(Object* camera, float frameTime) {
    camera->RunOneFrame(frameTime, nullptr);
    Object* root = camera;
    while ((root->iStatusFlags & Object::kStatusHasParent) && root->pParent) root = root->pParent;
    root->Update(true);
    UpdateObjectSector(camera);
}

void Scene::UpdateAllObjects() {
    aWorkObjects.RemoveAll(false);
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (object->iStatusFlags & Object::kStatusHasParent) continue;
        if (object->Update(false)) aWorkObjects.Add(object);
    }
    for (u32 i = 0; i < aWorkObjects.GetCount(); ++i) {
        Object* object = aWorkObjects[i];
        UpdateObjectSector(object);
        const ObjectGroupAttributes* group = object->GetGroupAttributes();
        if (!group) continue;
        for (u32 j = 0; j < group->GetSubObjectCount(); ++j) UpdateObjectSector(group->GetSubObjectAt(j));
    }
}

void Scene::ForceDistanceClippingHardUpdate() {
    if (!pActiveCamera) return;
    const Vector3 eye = ComputeWorldPosition(*pActiveCamera);
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (!(object->iType & kHardClippingTypes) || !(object->iStatusFlags & Object::kStatusDistanceClipping)) continue;
        object->UpdateDistanceClipping(ComputeDistance(eye, *object), kHardClippingStep);
    }
}

void Scene::ForceUpdateAllObjectsSectors() {
    for (u32 i = 0; i < oObjects.GetCount(); ++i) UpdateObjectSector(oObjects.GetValueAt(i));
}

}  // namespace EngineCore
}  // namespace Veltane
