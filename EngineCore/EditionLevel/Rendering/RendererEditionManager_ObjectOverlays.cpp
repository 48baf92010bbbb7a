// What an object's blocks and controllers add to the scene that the renderer
// does not draw: the solid of colliders, the plane of reflectors, the
// triangles of occluders and, for selected objects, their bounding box, the
// skeleton of a skinned shape and the rigid body with its joints. All but the
// colliders are queued as lines and spheres and drawn at the end of the frame.
// Indices kept in a pose or a joint may outlive what they named: one that
// names nothing draws nothing.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

typedef RendererEditionManager Self;
typedef SceneEditionManager E;

const GFXColor kColliderColour = 0x804040FF;
const GFXColor kColliderAmbient = 0x302020FF;
const GFXColor kReflectorAmbient = 0x202030FF;
const GFXColor kReflectorSelected = 0x2020FFFF;
const GFXColor kReflectorUnselected = 0x2020FF80;
const GFXColor kOccluderSelected = 0xFF00FFFF;
const GFXColor kOccluderUnselected = 0x640064FF;
const GFXColor kBoundingBoxColour = 0x008080FF;
const GFXColor kBoneColour = 0xFF00FFFF;
const GFXColor kJointNameColour = 0xFFFFFFFF;
const GFXColor kJointAxisColours[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
const GFXColor kAwakeLines = 0x40FF40FF;
const GFXColor kIdleLines = 0xFF4040FF;
const GFXColor kAwakeSphere = 0x40FF4088;
const GFXColor kIdleSphere = 0xFF404088;
const float kColliderDepthOffset = 3.0f;
const float kJointFrameScale = 0.05f;
const float kJointNameSize = 0.03f;
const float kJointAxisScreenSize = 0.1f;
const float kHinge2SphereShare = 0.025f;
const float kHinge2AxisShare = 1.0f / 6.0f;

bool IsSelected(const Object* object) { return SceneEditionManager::IsObjectSelected(object); }

// Object space to world space as the dynamics body sees it: the object's scale left out.
Vector3 BodyPoint(const Object* object, Vector3 v) {
    object->oTransform.LocalToGlobal(v, true, true, false, true);
    return v;
}
Vector3 BodyDirection(const Object* object, Vector3 v) {
    object->oTransform.LocalToGlobal(v, false, true, false, true);
    return v;
}

// The corners of the box of centre c and half size h, four below then four above:
// (-,-,-), (+,-,-), (+,-,+), (-,-,+), (-,+,-), (+,+,-), (+,+,+), (-,+,+).
void BoxCorners(const Vector3& c, const Vector3& h, Vector3 corners[8]) {
    for (u32 i = 0; i < 8; ++i) {
        const u32 below = i & 3;
        const float x = (below == 1 || below == 2) ? h.x : -h.x;
        const float z = (below >= 2) ? h.z : -h.z;
        corners[i] = c + Vector3(x, i < 4 ? -h.y : h.y, z);
    }
}

// The twelve edges of corners laid out as BoxCorners gives them: the lower ring, the upper ring, the uprights.
void QueueBoxEdges(Self* manager, const Vector3 corners[8], GFXColor colour) {
    for (u32 e = 0; e < 4; ++e) manager->QueryDraw3DLine(corners[e], corners[(e + 1) % 4], colour);
    for (u32 e = 0; e < 4; ++e) manager->QueryDraw3DLine(corners[4 + e], corners[4 + (e + 1) % 4], colour);
    for (u32 e = 0; e < 4; ++e) manager->QueryDraw3DLine(corners[e], corners[4 + e], colour);
}

}  // namespace

// ---- Colliders, reflectors and occluders

bool RendererEditionManager::DrawColliderObjects(Object* camera, Scene* scene) {
    if (BeginObjectWalk(scene, E::kDisplayColliders)) {
        SetupDefaultLight();
        Kernel::GetInstance()->pGFXDevice->oInputDatas.cAmbientColor = kColliderAmbient;
        WalkObjects(scene, Object::kTypeCollider,
                    [](Self* m, Object* o, void* c) { return m->DrawColliderObject(static_cast<Object*>(c), o); },
                    camera);
    }
    return true;
}

bool RendererEditionManager::DrawColliderObject(Object* camera, Object* object) {
    if (pRenderer)
        pRenderer->DrawShapeObjectGeometry(camera, object, kColliderColour, false, false, true, false, false,
                                           kColliderDepthOffset, nullptr);
    return true;
}

bool RendererEditionManager::DrawReflectorObjects(Object* camera, Scene* scene) {
    if (BeginObjectWalk(scene, E::kDisplayReflectors)) {
        SetupDefaultLight();
        Kernel::GetInstance()->pGFXDevice->oInputDatas.cAmbientColor = kReflectorAmbient;
        WalkObjects(scene, Object::kTypeReflector,
                    [](Self* m, Object* o, void* c) { return m->DrawReflectorObject(static_cast<Object*>(c), o); },
                    camera);
    }
    return true;
}

bool RendererEditionManager::DrawReflectorObject(Object*, Object* object) {
    const GFXColor colour = IsSelected(object) ? kReflectorSelected : kReflectorUnselected;
    // The reflector's own X and Y scale give the plane its size, and the global matrix scales it again, as the
    // reflector's bounds do.
    const float sx = object->oTransform.scale.x, sy = object->oTransform.scale.y;
    const Matrix44& global = object->oTransform.globalMatrix;
    const Vector3 corners[4] = {global.TransformVector34(Vector3(-sx, -sy, 0.0f)),
                                global.TransformVector34(Vector3(-sx, sy, 0.0f)),
                                global.TransformVector34(Vector3(sx, sy, 0.0f)),
                                global.TransformVector34(Vector3(sx, -sy, 0.0f))};
    for (u32 i = 0; i < 4; ++i) QueryDraw3DLine(corners[i], corners[(i + 1) % 4], colour);
    return true;
}

bool RendererEditionManager::DrawOccluderObjects(Scene* scene) {
    return DrawObjectsOfKind(scene, Object::kTypeOccluder, E::kDisplayOccluders,
                             [](Self* m, Object* o, void*) { return m->DrawOccluderObject(o); }, nullptr);
}

bool RendererEditionManager::DrawOccluderObject(Object* object) {
    auto* occluder = static_cast<ObjectOccluderAttributes*>(object->GetAttributes(Object::kTypeOccluder));
    if (!occluder) return true;
    const GFXColor colour = IsSelected(object) ? kOccluderSelected : kOccluderUnselected;
    const Matrix44& global = object->oTransform.globalMatrix;
    for (u32 i = 0; i < occluder->GetTriangleCount(); ++i) {
        const Vector3* v = occluder->GetTriangleAt(i).aVertices;
        const Vector3 a = global.TransformVector34(v[0]), b = global.TransformVector34(v[1]),
                      c = global.TransformVector34(v[2]);
        QueryDraw3DLine(a, b, colour);
        QueryDraw3DLine(b, c, colour);
        QueryDraw3DLine(a, c, colour);
    }
    return true;
}

// ---- The overlays of a selected object

bool RendererEditionManager::DrawObjectBoundingBoxes(Object* object) {
    const Box& box = object->oBoundingBox;
    // A box with its corners swapped still shows the box it spans.
    const Vector3 h(std::fabs(box.max.x - box.min.x) * 0.5f, std::fabs(box.max.y - box.min.y) * 0.5f,
                    std::fabs(box.max.z - box.min.z) * 0.5f);
    Vector3 corners[8];
    BoxCorners((box.min + box.max) * 0.5f, h, corners);
    QueueBoxEdges(this, corners, kBoundingBoxColour);
    return true;
}

bool RendererEditionManager::DrawObjectSkeleton(Object* object) {
    Scene* scene = object ? object->pScene : nullptr;
    const E* edition = scene ? scene->GetEditionManager() : nullptr;
    if (!edition || !(object->iType & Object::kTypeShape) || !edition->TestObjectVisibility(object)) return true;
    const bool bones = edition->TestDisplayFilter(E::kDisplaySkeletonBones);
    const bool names = edition->TestDisplayFilter(E::kDisplaySkeletonJoints);

    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh || !(mesh->GetMeshFlags() & GFXMesh::kMeshFlagSkinned)) return false;
    GFXSkinningData* pose = instance->GetSkinningData();
    const GFXSkeleton* skeleton = pose ? pose->GetSkeleton() : nullptr;
    if (!skeleton) return false;
    if (!pose->Lock(GFXSkinningData::kLockModeRead)) return true;

    Object* camera = scene->GetActiveCamera();
    const auto* view =
        camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    const Matrix44& global = object->oTransform.globalMatrix;
    const u32 count = pose->GetJointCount();
    for (u32 j = 0; j < count; ++j) {
        const GFXSkinningData::Joint& joint = pose->GetJointAt(j);
        const Vector3 p = global.TransformVector34(joint.vPoseTranslation);
        // A parent index past the joints is left from an older skeleton: that bone is not drawn.
        if (bones && joint.iParentIndex != GFXSkinningData::kNoParent && joint.iParentIndex < count)
            QueryDraw3DLine(p, global.TransformVector34(pose->GetJointAt(joint.iParentIndex).vPoseTranslation),
                            kBoneColour);
        if (!names || !view || !view->GetFrustum().Contains(p)) continue;

        // The name lives in the skeleton, which the mesh holds until the queues are drawn.
        const char* name = j < skeleton->GetJointCount() ? skeleton->GetJointAt(j).oName.GetBuffer() : nullptr;
        const Vector3 screen = view->oViewProjectionMatrix.TransformVector44(p);
        QueryDraw2DText(name ? name : "", Vector2(screen.x, screen.y), kJointNameSize, kJointNameColour);

        Matrix44 local;
        local.CreateTransfo(joint.vPoseTranslation, joint.qPoseRotation, kJointFrameScale);
        const Matrix44 frame = global * local;
        const Vector3 origin = frame.TransformVector34(Vector3(0.0f, 0.0f, 0.0f));
        const float length = ComputeGlobalSize(camera, origin, kJointAxisScreenSize);
        const Vector3 axes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
        for (u32 a = 0; a < 3; ++a) {
            Vector3 u = frame.TransformVector34(axes[a]) - origin;
            const float squared = u.GetSquaredLength();
            u = squared > 1e-10f ? u * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
            QueryDraw3DLine(origin, origin + u * length, kJointAxisColours[a]);
        }
    }
    pose->Unlock();
    return true;
}

bool RendererEditionManager::DrawObjectRigidBody(Object* object) {
    const DYNController* body = object->pDYNController;
    if (!(object->iStatusFlags & Object::kControllerDYN) || !body) return true;
    const bool idle = (body->iBehaviourFlags & DYNController::kIdle) != 0;
    // The body keeps the controller's size whatever the object's scale.
    switch (body->iBodyKind) {
        case DYNController::kBodySphere:
            QueryDraw3DSphere(BodyPoint(object, body->vBodyOffset), body->vBodySize.x,
                              idle ? kIdleSphere : kAwakeSphere);
            break;
        case DYNController::kBodyBox: {
            Vector3 corners[8];
            BoxCorners(body->vBodyOffset, body->vBodySize * 0.5f, corners);
            for (Vector3& corner : corners) corner = BodyPoint(object, corner);
            QueueBoxEdges(this, corners, idle ? kIdleLines : kAwakeLines);
            break;
        }
        default:
            break;
    }

    const DYNController::JointTable& joints = body->GetJoints();
    for (u32 i = 0; i < joints.GetCount(); ++i) {
        const DYNController::Joint& joint = joints.GetValueAt(i);
        const float* v = joint.aValues;
        const Vector3 anchor = BodyPoint(object, Vector3(v[0], v[1], v[2]));
        if (joint.iKind == DYNController::kJointBall) {
            QueryDraw3DLine(object->oTransform.ComputeGlobalTranslation(), anchor, kAwakeLines);
            // A link to an object the scene no longer has is drawn as no link.
            const Object* other =
                joint.iOtherObjectID && object->pScene ? object->pScene->GetObject(joint.iOtherObjectID) : nullptr;
            if (other) QueryDraw3DLine(anchor, other->oTransform.ComputeGlobalTranslation(), kAwakeLines);
        } else if (joint.iKind == DYNController::kJointHinge2) {
            const Box& box = object->oBoundingBox;
            const float d = (box.max - box.min).GetLength();
            QueryDraw3DSphere(anchor, kHinge2SphereShare * d, kAwakeSphere);
            const float length = d * kHinge2AxisShare;
            QueryDraw3DLine(anchor, anchor + BodyDirection(object, Vector3(v[3], v[4], v[5])) * length, kAwakeLines);
            QueryDraw3DLine(anchor, anchor + BodyDirection(object, Vector3(v[6], v[7], v[8])) * length, kAwakeLines);
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
