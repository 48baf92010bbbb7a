// The shape package's skeleton joint rows: the joints of a skinned shape's pose set, read in global, parent or
// local space, blended towards targets, scaled, and linked to another object's skeleton. A write locks the pose
// set for writing, stores, unlocks (which recomputes the pose and its followers) and marks the object's box
// stale; a read locks for reading, copies and unlocks without recomputing.
#include <lua.hpp>

#include <algorithm>

#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_ShapeSupport.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Veltane {
namespace EngineCore {

namespace {

using namespace ShapeRules;

typedef GFXSkinningData::Joint PoseJoint;

// A skinned shape and one of its joints, as a row resolves them.
struct SkinnedJoint {
    Object* pObject = nullptr;
    GFXSkinningData* pPose = nullptr;
    u32 iJoint = 0;
};

// The pose set of the skinned shape argument `index` names: a mesh instance with a pose set on a skeleton; null
// otherwise.
GFXSkinningData* GetPose(lua_State* state, int index = 1) {
    const ObjectShapeAttributes* shape = GetShape(state, index);
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXSkinningData* pose = instance ? instance->GetSkinningData() : nullptr;
    return pose && pose->GetSkeleton() ? pose : nullptr;
}

// Resolves the skinned shape of argument 1 and the joint named by argument 2: the CRC-32 of the name's bytes
// (nil as ""), looked up in the skeleton's table, whose position is the joint's index. False when either fails.
bool GetJoint(lua_State* state, SkinnedJoint& joint) {
    joint.pPose = GetPose(state);
    if (!joint.pPose) return false;
    u32 length = 0;
    const char* name = Rules::GetString(state, 2, &length);
    u32 index = 0;
    if (!joint.pPose->GetSkeleton()->SearchJointIndex(Crc32::Compute(length, name), index)) return false;
    // Joint indices are 8-bit; the pose set holds one joint per skeleton joint.
    joint.iJoint = index & 0xFF;
    if (joint.iJoint >= joint.pPose->GetJointCount()) return false;
    joint.pObject = Rules::GetObject(state, 1);
    return true;
}

// Stores into a joint under the write protocol.
template <class Store>
void WriteJoint(const SkinnedJoint& joint, Store store) {
    joint.pPose->Lock(GFXSkinningData::kLockModeWrite);
    store(joint.pPose->GetJointAt(joint.iJoint));
    joint.pPose->Unlock();
    joint.pObject->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
}

// Copies one value of a joint under the read protocol (a whole joint, with its matrix, is many times larger).
template <class T>
T ReadJoint(const SkinnedJoint& joint, T PoseJoint::*field) {
    joint.pPose->Lock(GFXSkinningData::kLockModeRead);
    const T value = joint.pPose->GetJointAt(joint.iJoint).*field;
    joint.pPose->Unlock();
    return value;
}

float ClampFactor(float factor) { return factor > 0.0f ? std::min(factor, 1.0f) : 0.0f; }

// A model-space rotation in the space (0 global, 1 parent, any other the object's local space).
Quaternion RotationInSpace(const Transform& transform, u32 space, Quaternion rotation) {
    if (space == kGlobalSpace) transform.LocalToGlobal(rotation);
    else if (space == kParentSpace && (transform.flags & Transform::kRotationSet)) rotation = rotation * transform.rotation;
    return rotation;
}

int PushNoPose(lua_State* state) {
    for (int i = 0; i < 3; ++i) lua_pushnil(state);
    return 3;
}

// The rotation of the joint named by argument 2 in the space of argument 3; false when the row fails.
bool GetJointRotation(lua_State* state, Quaternion& rotation) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return false;
    rotation = RotationInSpace(joint.pObject->oTransform, Rules::GetUnsignedInteger(state, 3),
                               ReadJoint(joint, &PoseJoint::qPoseRotation));
    return true;
}

// Pushes one axis of the joint's rotation: the axis turned as the engine turns an object's axes.
int PushJointAxis(lua_State* state, Vector3 (Transform::*axis)(Space) const) {
    Quaternion rotation;
    if (!GetJointRotation(state, rotation)) return PushNoPose(state);
    Transform turned;
    turned.rotation = rotation;
    turned.flags |= Transform::kRotationSet;
    return Rules::PushVector3(state, (turned.*axis)(kParentSpace));
}

int PushName(lua_State* state, const String& name) {
    Rules::PushString(state, name);
    return 1;
}

}  // namespace

int AIScriptAPI_shape_getSkeletonName(lua_State* state) {
    const GFXMeshInstance* instance = GetMeshInstanceWithMesh(state);
    const GFXSkeleton* skeleton = instance ? instance->GetMesh()->GetSkeleton() : nullptr;
    return PushName(state, skeleton ? skeleton->GetName() : String());
}

int AIScriptAPI_shape_getSkeletonJointCount(lua_State* state) {
    const GFXSkinningData* pose = GetPose(state);
    Rules::PushUnsigned(state, pose ? pose->GetJointCount() : 0);
    return 1;
}

int AIScriptAPI_shape_getSkeletonJointNameAt(lua_State* state) {
    const GFXSkinningData* pose = GetPose(state);
    // The low 8 bits of a signed index: 256 names joint 0, -1 joint 255.
    const u32 index = static_cast<u32>(Rules::GetSignedInteger(state, 2)) & 0xFF;
    const GFXSkeleton* skeleton = pose ? pose->GetSkeleton() : nullptr;
    return PushName(state, skeleton && index < skeleton->GetJointCount() ? skeleton->GetJointAt(index).oName : String());
}

int AIScriptAPI_shape_overrideSkeletonJointTranslation(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    const Vector3 target =
        Rules::PointToLocal(joint.pObject->oTransform, Rules::GetVector3(state, 3), Rules::GetSpace(state, 6));
    const float factor = ClampFactor(Rules::GetNumber(state, 7));
    WriteJoint(joint, [&](PoseJoint& pose) {
        pose.vTranslationOverride = target;
        pose.fTranslationOverrideWeight = factor;
    });
    return 0;
}

int AIScriptAPI_shape_overrideSkeletonJointRotation(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    const Quaternion target = Rules::RotationToLocal(joint.pObject->oTransform, Rules::GetRotation(state, 3),
                                                     Rules::GetSpace(state, 6));
    const float factor = ClampFactor(Rules::GetNumber(state, 7));
    WriteJoint(joint, [&](PoseJoint& pose) {
        pose.qRotationOverride = target;
        pose.fRotationOverrideWeight = factor;
    });
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointCustomScale(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    const Vector3 scale = Rules::GetVector3(state, 3);
    WriteJoint(joint, [&](PoseJoint& pose) { pose.vCustomScale = scale; });
    return 0;
}

int AIScriptAPI_shape_getSkeletonJointTranslation(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return PushNoPose(state);
    Vector3 translation = ReadJoint(joint, &PoseJoint::vPoseTranslation);
    const u32 space = Rules::GetUnsignedInteger(state, 3);
    const Transform& transform = joint.pObject->oTransform;
    if (space == kGlobalSpace) transform.LocalToGlobal(translation, true, true, true, true);
    else if (space == kParentSpace) transform.LocalToParent(translation, true, true, true, true);
    return Rules::PushVector3(state, translation);
}

int AIScriptAPI_shape_getSkeletonJointRotation(lua_State* state) {
    Quaternion rotation;
    return GetJointRotation(state, rotation) ? Rules::PushRotation(state, rotation) : PushNoPose(state);
}

int AIScriptAPI_shape_getSkeletonJointXAxis(lua_State* state) { return PushJointAxis(state, &Transform::GetXAxis); }
int AIScriptAPI_shape_getSkeletonJointYAxis(lua_State* state) { return PushJointAxis(state, &Transform::GetYAxis); }
int AIScriptAPI_shape_getSkeletonJointZAxis(lua_State* state) { return PushJointAxis(state, &Transform::GetZAxis); }

int AIScriptAPI_shape_getSkeletonJointParentJointName(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return PushName(state, String());
    const GFXSkeleton* skeleton = joint.pPose->GetSkeleton();
    u32 parent = 0;
    // A root joint's parent key is in no table.
    if (!skeleton->SearchJointIndex(skeleton->GetJointAt(joint.iJoint).iParentKey, parent)) {
        return PushName(state, String());
    }
    return PushName(state, skeleton->GetJointAt(parent).oName);
}

int AIScriptAPI_shape_addSkeletonCloneModifier(lua_State* state) {
    GFXSkinningData* follower = GetPose(state, 1);
    GFXSkinningData* master = GetPose(state, 2);
    // The pose set refuses itself and a link that would close a cycle: each recomputation would start itself again.
    if (follower && master) master->AddControlledInstance(follower);
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    const Vector3 translation = Rules::GetVector3(state, 3);
    WriteJoint(joint, [&](PoseJoint& pose) { pose.vRuntimeTranslation = translation; });
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    // Stored for scripts; the pose computation does not read it.
    const Quaternion rotation = Rules::GetRotation(state, 3);
    WriteJoint(joint, [&](PoseJoint& pose) { pose.qRuntimeRotation = rotation; });
    return 0;
}

int AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(lua_State* state) {
    SkinnedJoint joint;
    if (!GetJoint(state, joint)) return 0;
    const float scale = Rules::GetNumber(state, 3);
    WriteJoint(joint, [&](PoseJoint& pose) { pose.vCustomScale = Vector3(scale, scale, scale); });
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
