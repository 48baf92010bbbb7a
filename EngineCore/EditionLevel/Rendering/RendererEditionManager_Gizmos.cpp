// The gizmos of objects that have no geometry of their own (cameras, helpers,
// lights, sensors, groups, sfx emitters and projectors) and the bounding
// sphere of a selected object, built from the manager's shared meshes and
// materials. Every gizmo writes the opacity of the material it uses and puts
// it back to 255, so no gizmo relies on what another one left.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Display filter bits of the walks.
const u32 kDisplayHelpers = 0x1;
// These bits must match the ones the scene's edition manager tests. A clear bit drops the whole
// pass before a single object is visited.
const u32 kDisplayCameras = 0x2;
const u32 kDisplayGroups = 0x4;
const u32 kDisplayLights = 0x8;
const u32 kDisplaySfx = 0x10;
const u32 kDisplaySensors = 0x40;
const u32 kDisplayProjectors = 0x400;

typedef RendererEditionManager Self;

const u8 kOpaque = 255;
// Half and quarter strength on the 0 to 255 opacity scale. Outlines use kOpaque or kUnselected to
// show the selection, and solid bodies use kFill so that what lies behind them stays visible.
const u8 kUnselected = 127;
const u8 kFill = 63;
const float kHalfPi = 1.5707964f;
// Lines drawn with QueryDraw3DLine carry their own colour and ignore material opacity. Selection
// is therefore in the lowest byte, FF against 80, which mirrors kOpaque and kUnselected.
const GFXColor kProjectorSelected = 0x20FF20FF;
const GFXColor kProjectorUnselected = 0x20FF2080;
const GFXColor kSensorSelected = 0xFF00FFFF;
const GFXColor kSensorUnselected = 0xFF00FF80;
// Keeps a helper from shrinking to a zero scale when the camera sits on it.
const float kMinHelperSize = 0.001f;
const float kHelperSizePerDistance = 0.025f;
const float kGroupRadius = 0.1f;
const float kEmitterRadius = 0.1f;
const float kMaxConeRadius = 100.0f;

bool IsSelected(const Object* object) { return SceneEditionManager::IsObjectSelected(object); }

u8 SelectionOpacity(const Object* object) { return IsSelected(object) ? kOpaque : kUnselected; }

// The rotations that lay the XY circle mesh in the world YZ, XZ and XY planes.
struct RingRotations {
    // The third entry is left as the default quaternion, which this code uses as the identity: the
    // circle mesh already lies in the XY plane.
    Quaternion aRotations[3];
    RingRotations() {
        aRotations[0].SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), kHalfPi);
        aRotations[1].SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), kHalfPi);
    }
};
// Built once during static initialisation, so drawing a ring sphere computes no rotation of its
// own.
const RingRotations kRings;

Matrix44 Transfo(const Vector3& t, const Quaternion& q, const Vector3& s) {
    Matrix44 m;
    m.CreateTransfo(t, q, s);
    return m;
}

// Scales one local axis of the model in place. Columns 0 to 2 are the axes, so column 2 touches
// m[8], m[9] and m[10]. A negative factor also turns the axis round, which the light arrow uses to
// point a +Z mesh along -Z.
void ScaleColumn(Matrix44& m, u32 column, float factor) {
    for (u32 row = 0; row < 3; ++row) m.m[4 * column + row] *= factor;
}

// Adds to the translation column directly, so d must already be in world space: neither the
// rotation nor the scale held in m is applied to it.
void MoveBy(Matrix44& m, const Vector3& d) {
    m.m[12] += d.x;
    m.m[13] += d.y;
    m.m[14] += d.z;
}

// Takes v by value because LocalToGlobal writes its result into its argument. The four flags
// choose which parts of the transform apply; with translation off, the result is an offset that
// the caller still has to add to a position.
Vector3 ToWorld(const Object* object, Vector3 v, bool translation, bool rotation, bool scale, bool shear) {
    object->oTransform.LocalToGlobal(v, translation, rotation, scale, shear);
    return v;
}

}  // namespace

// ---- The walk

bool RendererEditionManager::BeginObjectWalk(Scene* scene, u32 displayFilterBit) {
    // A null scene ends up as a null edition manager and returns false here. WalkObjects uses the
    // scene unchecked, so it may run only after this method has returned true.
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!edition || !device || !edition->TestDisplayFilter(displayFilterBit)) return false;
    // Camera and helper gizmos do not set the buffer access themselves, so they draw with the
    // state set here. The mesh gizmos that pass true to UseMaterial set it again.
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    // Gizmo meshes are rigid, so skinning matrices still in the input data from an earlier draw
    // must not reach them.
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    return true;
}

// Calls draw for each object that is visible, in the frustum and not the camera being looked
// through. The manager is handed on as an argument, so the callbacks need no capture.
void RendererEditionManager::WalkObjects(Scene* scene, u32 typeBits, ObjectDrawing draw, void* data) {
    if (!pRenderer) return;
    Object* activeCamera = scene->GetActiveCamera();
    SceneObjectIterator objects(scene, typeBits);
    while (Object* object = objects.GetNextObject()) {
        if (!object->IsVisible()) continue;
        // Without this the view would be taken from inside the active camera's own gizmo. The
        // helper walk passes 0 and skips the test; an active camera met there is at distance zero
        // and gets the smallest helper size.
        if (typeBits != 0 && object == activeCamera) continue;
        if (!pRenderer->IsInFrustum(object)) continue;
        // The result is ignored on purpose of the loop: a gizmo that returns false does not stop
        // the objects after it.
        draw(this, object, data);
    }
}

bool RendererEditionManager::DrawObjectsOfKind(Scene* scene, u32 typeBits, u32 displayFilterBit, ObjectDrawing draw,
                                               void* data) {
    // A missing scene, a missing device or a filtered kind is not reported as a failure; the pass
    // draws nothing and the method still returns true.
    if (BeginObjectWalk(scene, displayFilterBit)) WalkObjects(scene, typeBits, draw, data);
    return true;
}

bool RendererEditionManager::DrawObjectGizmos(Scene* scene) {
    // Each pass checks its own display bit and sets up its own state, and the results are not
    // looked at, so one pass that draws nothing leaves the others unaffected.
    DrawCameraObjects(scene);
    DrawHelperObjects(scene);
    DrawLightObjects(scene);
    DrawSensorObjects(scene);
    DrawGroupObjects(scene);
    DrawOccluderObjects(scene);
    DrawSfxObjects(scene);
    DrawProjectorObjects(scene);
    return true;
}

bool RendererEditionManager::DrawCameraObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeCamera, kDisplayCameras,
                             [](Self* m, Object* o, void*) { return m->DrawCameraObject(o); }, nullptr);
}
bool RendererEditionManager::DrawHelperObjects(Scene* scene) {
    // Type bits of 0 name no particular type, and they are also how WalkObjects recognises this
    // walk and leaves the active camera in it.
    return DrawObjectsOfKind(scene, 0, kDisplayHelpers,
                             [](Self* m, Object* o, void*) { return m->DrawHelperObject(o); }, nullptr);
}
bool RendererEditionManager::DrawLightObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeLight, kDisplayLights,
                             [](Self* m, Object* o, void*) { return m->DrawLightObject(o); }, nullptr);
}
bool RendererEditionManager::DrawSensorObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeSensor, kDisplaySensors,
                             [](Self* m, Object* o, void*) { return m->DrawSensorObject(o); }, nullptr);
}
bool RendererEditionManager::DrawGroupObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeGroup, kDisplayGroups,
                             [](Self* m, Object* o, void*) { return m->DrawGroupObject(o); }, nullptr);
}
bool RendererEditionManager::DrawSfxObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeSfx, kDisplaySfx,
                             [](Self* m, Object* o, void*) { return m->DrawSfxObject(o); }, nullptr);
}
bool RendererEditionManager::DrawProjectorObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeProjector, kDisplayProjectors,
                             [](Self* m, Object* o, void*) { return m->DrawProjectorObject(o); }, nullptr);
}

// ---- Drawing steps shared by the gizmos

void RendererEditionManager::DrawGizmoMesh(InternalMesh which, const Matrix44& model) {
    // Only the mesh and its matrix are passed on, so the material, its opacity and the lights must
    // be set on the device before this call.
    DrawInternalMesh(which, model);
}

namespace {

// Self-lit materials show only their emissive colour once no light is left in the device's lists.
GFXMaterial* UseMaterial(GFXDevice* device, GFXMaterial* material, bool setDrawState, int opacity) {
    // Callers pass false when the walk has already set the buffer access.
    if (setDrawState) {
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(true, false);
    }
    device->RemoveAllLights();
    device->SetMaterial(material);
    // The parameter is an int so that -1 can mean "leave the opacity alone". The material is
    // shared by all gizmos that use it, so a caller that passes anything below 255 must put 255
    // back after its last draw.
    if (opacity >= 0) material->SetOpacity(static_cast<u8>(opacity));
    return material;
}

}  // namespace

// Suggests a sphere with three circles in the world planes. The centre is in world space and no
// object rotation enters, so the rings do not turn with the object. They are drawn with the
// material and opacity the caller has set.
void RendererEditionManager::DrawRingSphere(const Vector3& centre, const Vector3& scale) {
    for (const Quaternion& rotation : kRings.aRotations) DrawGizmoMesh(kCircleMesh, Transfo(centre, rotation, scale));
}

// ---- Camera, helper and projector

bool RendererEditionManager::DrawCameraObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device) return true;
    // Only the position and rotation enter: the model keeps half its size whatever the camera's scale.
    const Matrix44 model = Transfo(object->oTransform.ComputeGlobalTranslation(),
                                   object->oTransform.ComputeGlobalRotation(), Vector3(0.5f, 0.5f, 0.5f));
    device->SetModelMatrix(&model, nullptr);
    GFXMaterial* black = apMaterials[kBlackMaterial];
    if (IsSelected(object)) {
        // The selected camera is drawn in dark grey at that material's current opacity; the other
        // cameras use black at 127, about half strength.
        UseMaterial(device, apMaterials[kSelfLitDarkGreyMaterial], false, -1);
    } else {
        UseMaterial(device, black, false, kUnselected);
    }
    black->SetUseDepthWrite(false);
    DrawGizmoMesh(kCameraGizmoMesh, model);
    // Depth writing and opacity are not saved beforehand: on and 255 are taken as the resting
    // state of the shared black material, and both are set again whichever branch ran.
    black->SetUseDepthWrite(true);
    black->SetOpacity(kOpaque);
    return true;
}

bool RendererEditionManager::DrawHelperObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    // The size depends on the distance to the active camera of the current scene, so without one
    // there is nothing to compute and the method returns false.
    Object* camera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    if (!device || !camera) return false;
    const Vector3 position = object->oTransform.ComputeGlobalTranslation();
    // About the same size on screen at any distance.
    float size = (camera->oTransform.ComputeGlobalTranslation() - position).GetLength() * kHelperSizePerDistance;
    // At distance 10 the size is 0.25. Below a distance of 0.04 the product falls under 0.001 and
    // the minimum takes over: 0.02 would give 0.0005. The object's own scale has no part in it.
    if (size < kMinHelperSize) size = kMinHelperSize;
    const Matrix44 model = Transfo(position, object->oTransform.ComputeGlobalRotation(), Vector3(size, size, size));
    device->SetModelMatrix(&model, nullptr);
    GFXMaterial* material = UseMaterial(device, apMaterials[kSelfLitYellowMaterial], false, SelectionOpacity(object));
    DrawGizmoMesh(kBoxMeshA, model);
    material->SetOpacity(kOpaque);
    return true;
}

// Draws up to sixteen lines and no mesh, so it needs neither the device nor a shared material.
bool RendererEditionManager::DrawProjectorObject(Object* object) {
    auto* projector = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
    if (!projector) return true;
    const GFXColor colour = IsSelected(object) ? kProjectorSelected : kProjectorUnselected;
    const Vector3 position = object->oTransform.ComputeGlobalTranslation();
    Vector3 corners[8];
    bool computed[8];
    // A corner may be read only if its flag is true, so each line below checks the flag of every
    // corner it uses.
    for (u32 i = 0; i < 8; ++i) computed[i] = projector->ComputeFrustumCorner(i, corners[i]);
    // A corner whose planes are nearly parallel has no defined place: the lines that end there are left out.
    auto line = [&](u32 a, u32 b) {
        if (computed[a] && computed[b]) QueryDraw3DLine(corners[a], corners[b], colour);
    };
    // These four lines stop halfway to the corners. With the projector at the origin and a corner
    // at (2, 0, -4), the line ends at (1, 0, -2).
    for (u32 i = 0; i < 4; ++i)
        if (computed[i]) QueryDraw3DLine(position, (position + corners[i]) * 0.5f, colour);
    // Corners 0 to 3 form one end of the frustum and 4 to 7 the other, paired by index. The modulo
    // closes each loop: i = 3 joins corner 3 to corner 0.
    for (u32 i = 0; i < 4; ++i) line(i, (i + 1) % 4);
    for (u32 i = 0; i < 4; ++i) line(4 + i, 4 + (i + 1) % 4);
    for (u32 i = 0; i < 4; ++i) line(i, 4 + i);
    return true;
}

// ---- Lights and sensors

bool RendererEditionManager::DrawLightObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    if (!device || !light) return true;
    const bool point = light->iLightType == GFXLight::kLightTypePoint;
    // Light types other than point and directional have no gizmo; returning here leaves the
    // material untouched.
    if (!point && light->iLightType != GFXLight::kLightTypeDirectional) return true;
    const Vector3 position = object->oTransform.ComputeGlobalTranslation();
    GFXMaterial* material = apMaterials[(light->iFlags & ObjectLightAttributes::kFlagDynamic) ? kSelfLitYellowMaterial
                                                                                             : kSelfLitOrangeMaterial];
    UseMaterial(device, material, true, SelectionOpacity(object));
    const Quaternion identity;
    if (point) {
        const float range = light->GetRange();
        // The rings show the range as the light gives it, without the object's scale. The small
        // sphere that follows has a fixed size and marks the position even when the range is very
        // large.
        DrawRingSphere(position, Vector3(range, range, range));
        DrawGizmoMesh(kSphereMesh, Transfo(position, identity, Vector3(0.2f, 0.2f, 0.2f)));
    } else {
        // An arrow 1.0 long along the light's -Z: a shaft of 0.7 and a head of 0.3.
        const Quaternion rotation = object->oTransform.ComputeGlobalRotation();
        Matrix44 shaft = Transfo(position, rotation, Vector3(1.0f, 1.0f, 1.0f));
        // Copied before the shaft is thinned, so the head starts from axes of unit length.
        Matrix44 head = shaft;
        ScaleColumn(shaft, 0, 0.1f);
        ScaleColumn(shaft, 1, 0.1f);
        ScaleColumn(shaft, 2, -0.7f);
        DrawGizmoMesh(kCylinderMesh, shaft);
        // Must come before the head is scaled, because the offset goes through the head's own
        // axes. Now it moves 0.7 along -Z to the end of the shaft; after column 2 had been scaled
        // by -0.3, it would move 0.21 along +Z instead.
        MoveBy(head, head.TransformVector33(Vector3(0.0f, 0.0f, -0.7f)));
        ScaleColumn(head, 0, 0.2f);
        ScaleColumn(head, 1, 0.2f);
        // The cone's base stays at -0.7 and its tip reaches -1.0.
        ScaleColumn(head, 2, -0.3f);
        DrawGizmoMesh(kConeMesh, head);
    }
    material->SetOpacity(kOpaque);
    return true;
}

bool RendererEditionManager::DrawSensorObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    if (!device || !sensors) return true;
    GFXMaterial* material = apMaterials[kSelfLitPurpleMaterial];
    const Transform& transform = object->oTransform;
    const Vector3 position = transform.ComputeGlobalTranslation();
    const Quaternion rotation = transform.ComputeGlobalRotation();
    const Quaternion identity;
    const bool selected = IsSelected(object);
    // One object can hold several sensors of different shapes. Each case sets the material up and
    // restores its opacity before its break, so the sensors do not affect each other.
    for (u32 i = 0; i < sensors->GetSensorCount(); ++i) {
        const ObjectSensor& sensor = sensors->GetSensorAt(i);
        const bool active = (sensor.iFlags & ObjectSensor::kFlagActive) != 0;
        switch (sensor.iShapeType) {
            case kObjectSensorShapeBox: {
                // The object's scale is already in this box, which is why the ToWorld calls below
                // pass false for scale; true would apply it twice.
                const Box box = sensors->GetSensorLocalBoxScaledAt(i);
                // The absolute value keeps the size positive if the corners come swapped: min 2
                // and max -2 give 4, not -4.
                const Vector3 size(std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                                   std::fabs(box.max.z - box.min.z));
                const Vector3 h = size * 0.5f;
                // The edges have their own line colour, so the material serves only the fill,
                // which sets its opacity itself.
                UseMaterial(device, material, true, -1);
                // The shear of the object's transform moves the centre only.
                const Vector3 centre =
                    ToWorld(object, (box.min + box.max) * 0.5f, false, true, false, true) + position;
                // a, b, c, d below the centre, then e, f, g, k above it.
                const Vector3 offsets[8] = {Vector3(-h.x, -h.y, -h.z), Vector3(h.x, -h.y, -h.z),
                                            Vector3(h.x, -h.y, h.z),   Vector3(-h.x, -h.y, h.z),
                                            Vector3(-h.x, h.y, -h.z),  Vector3(h.x, h.y, -h.z),
                                            Vector3(h.x, h.y, h.z),    Vector3(-h.x, h.y, h.z)};
                Vector3 corners[8];
                // The offsets are only rotated, since the centre already holds the position. For a
                // box of size (2, 4, 6), corner 0 is the centre plus the rotated (-1, -2, -3).
                for (u32 c = 0; c < 8; ++c)
                    corners[c] = centre + ToWorld(object, offsets[c], false, true, false, false);
                const GFXColor colour = selected ? kSensorSelected : kSensorUnselected;
                // Four edges below, four above and four uprights make the twelve of the box; the
                // uprights rely on corner e + 4 being straight above corner e.
                for (u32 e = 0; e < 4; ++e) QueryDraw3DLine(corners[e], corners[(e + 1) % 4], colour);
                for (u32 e = 0; e < 4; ++e) QueryDraw3DLine(corners[4 + e], corners[4 + (e + 1) % 4], colour);
                for (u32 e = 0; e < 4; ++e) QueryDraw3DLine(corners[e], corners[4 + e], colour);
                if (active) {
                    material->SetOpacity(kFill);
                    // Uses the same centre, rotation and full size as the edges, so the fill and
                    // the outline coincide.
                    DrawGizmoMesh(kBoxMeshC, Transfo(centre, rotation, size));
                    material->SetOpacity(kOpaque);
                }
                break;
            }
            case kObjectSensorShapeSphere: {
                // Centre and radius are used as they come, with no ToWorld call and no position
                // added: the sphere is taken to be in world space already.
                const Sphere sphere = sensors->GetSensorSphereAt(i);
                const Vector3 radius(sphere.radius, sphere.radius, sphere.radius);
                UseMaterial(device, material, true, selected ? kOpaque : kUnselected);
                DrawRingSphere(sphere.centre, radius);
                material->SetOpacity(kOpaque);
                if (active) {
                    // An active sphere gets a faint body on top of its rings, at the same strength
                    // whether the object is selected or not.
                    material->SetOpacity(kFill);
                    DrawGizmoMesh(kSphereMesh, Transfo(sphere.centre, identity, radius));
                    material->SetOpacity(kOpaque);
                }
                break;
            }
            case kObjectSensorShapeCylinder: {
                UseMaterial(device, material, true, selected ? kOpaque : kUnselected);
                // This shape comes from the object's transform alone. With the object at the
                // origin, the axis along +Z and sz = 4, the mesh starts at z = 2 and runs back to
                // z = -2. The radius is sx in both directions across the axis.
                Vector3 axis = transform.ComputeGlobalZAxis();
                axis.Normalize();  // a zero vector stays zero
                const float sx = transform.scale.x, sz = transform.scale.z;
                // Radius sx, length sz, centred on the object: the mesh runs from the origin along +Z, so it
                // starts half a length ahead and is drawn backwards.
                DrawGizmoMesh(kCylinderMesh, Transfo(position + axis * (0.5f * sz), rotation, Vector3(sx, sx, -sz)));
                material->SetOpacity(kOpaque);
                break;
            }
            default:
                // An unknown shape ends the whole loop, so later sensors of the object are not
                // drawn. No opacity is left changed, because earlier cases have restored theirs.
                return false;
        }
    }
    return true;
}

// ---- Groups, sfx and the bounding sphere

bool RendererEditionManager::DrawGroupObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device) return true;
    const Vector3 position = object->oTransform.ComputeGlobalTranslation();
    // A fixed size: the marker shows where the group is, not how far its members reach.
    const Vector3 radius(kGroupRadius, kGroupRadius, kGroupRadius);
    GFXMaterial* material = UseMaterial(device, apMaterials[kSelfLitGreenMaterial], true, SelectionOpacity(object));
    DrawRingSphere(position, radius);
    // The rings show the selection, so the opacity changes only after they are drawn; the body is
    // always at kFill.
    material->SetOpacity(kFill);
    DrawGizmoMesh(kSphereMesh, Transfo(position, Quaternion(), radius));
    material->SetOpacity(kOpaque);
    return true;
}

bool RendererEditionManager::DrawSfxObject(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    if (!device || !sfx) return true;
    GFXMaterial* material = apMaterials[kSelfLitBlueMaterial];
    const Quaternion rotation = object->oTransform.ComputeGlobalRotation();
    const Vector3& scale = object->oTransform.scale;
    const Vector3 ringRadius(kEmitterRadius, kEmitterRadius, kEmitterRadius);
    const u8 opacity = SelectionOpacity(object);
    for (u32 i = 0; i < sfx->GetParticleEmitterCount(); ++i) {
        GFXParticleSystemInstance* emitter = sfx->GetParticleEmitterAt(i);
        GFXParticleSystem* system = emitter ? emitter->GetParticleSystem() : nullptr;
        // Empty slots and emitters without a particle system are passed over before any state is
        // changed.
        if (!system) continue;
        const Vector3 position = ToWorld(object, emitter->oTranslation, true, true, true, true);
        // Repeated for each emitter because the end of the loop body puts the opacity back to 255.
        UseMaterial(device, material, true, opacity);
        // This small ring sphere marks every emitter that has a system; the switch then adds a
        // shape for the types it knows.
        DrawRingSphere(position, ringRadius);
        const Quaternion turn = rotation * emitter->oOrientation;
        const GFXParticleSystem::Parameters& parameters = system->GetParameters();
        // Element 1 is read as the radius of the disc, ring and sphere shapes, while the cone
        // reads element 0 as its angle.
        const float radius = parameters.afEmitterParams[1];
        const Vector3 shape(radius * scale.x, radius * scale.y, radius * scale.z);
        switch (parameters.iEmitterType) {
            case GFXParticleSystem::kEmitterTypeCone: {
                // A solid cone would hide the rings, so it gets a quarter of the outline's
                // opacity: 63 when selected, 31 otherwise.
                material->SetOpacity(static_cast<u8>(opacity / 4));
                // The cone is one unit long, so the tangent of its angle is its base radius:
                // 0.7854 gives about 1, and an angle close to pi/2 is held at 100.
                float t = std::tan(parameters.afEmitterParams[0]);
                // Also when not a number; a negative tangent (past -pi/2) is the same cone mirrored, capped alike.
                if (!(std::fabs(t) <= kMaxConeRadius)) t = kMaxConeRadius;
                // Apex at the emitter, base one unit behind it along its -Z.
                Matrix44 cone = Transfo(position, turn, Vector3(t, t, 1.0f));
                // The cone's Z axis has unit length, so this shift is exactly one unit; t scales
                // only X and Y, which are zero in the offset.
                MoveBy(cone, cone.TransformVector33(Vector3(0.0f, 0.0f, -1.0f)));
                DrawGizmoMesh(kConeMesh, cone);
                break;
            }
            case GFXParticleSystem::kEmitterTypeDisc:
            case GFXParticleSystem::kEmitterTypeRing:
                // Discs and rings look the same here: one circle in the emitter's own plane,
                // scaled by the object's scale.
                DrawGizmoMesh(kCircleMesh, Transfo(position, turn, shape));
                break;
            case GFXParticleSystem::kEmitterTypeSphere:
                DrawRingSphere(position, shape);
                break;
            default:
                break;
        }
        material->SetOpacity(kOpaque);
    }
    for (u32 i = 0; i < sfx->GetPolygonTrailCount(); ++i) {
        GFXPolygonTrailInstance* trail = sfx->GetPolygonTrailAt(i);
        if (!trail) continue;
        const Vector3 a = ToWorld(object, trail->oAnchor0, true, true, true, true);
        const Vector3 b = ToWorld(object, trail->oAnchor1, true, true, true, true);
        UseMaterial(device, material, true, opacity);
        // No rotation is needed, as each axis is stretched by its own component of d and the mesh
        // point (1, 1, 1) lands on b. For a = (1, 0, 0) and b = (3, 0, 5), d is (2, 0, 5) and that
        // point goes to (3, 0, 5).
        Matrix44 line = Matrix44::Identity();
        MoveBy(line, a);
        const Vector3 d = b - a;
        ScaleColumn(line, 0, d.x);
        ScaleColumn(line, 1, d.y);
        ScaleColumn(line, 2, d.z);
        DrawGizmoMesh(kLineMesh, line);
        material->SetOpacity(kOpaque);
    }
    return true;
}

bool RendererEditionManager::DrawObjectBoundingSphere(Object* object) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const Sphere& sphere = object->oBoundingSphere;
    // An object with practically no extent gets no sphere, as its rings would collapse to a point.
    if (!device || sphere.radius < 1e-6f) return true;
    // Drawn at full opacity, so the shared material already holds 255 afterwards and needs no
    // reset.
    UseMaterial(device, apMaterials[kSelfLitBlueMaterial], true, kOpaque);
    DrawRingSphere(sphere.centre,
              Vector3(sphere.radius, sphere.radius, sphere.radius));
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
