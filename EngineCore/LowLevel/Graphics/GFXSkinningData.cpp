#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The memory category of meshes, which pose sets are counted in.
const u8 kMemoryCategoryMeshes = 14;
// Weights at or below this count as none.
const float kWeightEpsilon = 0.000001f;
// Set while a joint waits for its parents, so that a loop of parents ends instead of recursing for ever.
const u32 kJointFlagInProgress = 4;

// Rotates `v` by `q` as joints do: the vector part of q* ⊗ v ⊗ q.
Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q.GetConjugate().TransformVector(v); }

// The bind pose of a joint the skeleton no longer has: at the origin, unrotated.
const GFXSkeleton::Joint& UnboundJoint() {
    static const GFXSkeleton::Joint kUnbound;
    return kUnbound;
}

// Returns the skeleton's bind pose of a joint; the skeleton may have been edited since the joints were built.
const GFXSkeleton::Joint& GetBindJoint(const GFXSkeleton* skeleton, u32 index) {
    if (!skeleton || index >= skeleton->GetJointCount()) return UnboundJoint();
    return skeleton->GetJointAt(index);
}

// Moves the pose toward the translation and rotation overrides by their weights.
void ApplyOverrides(GFXSkinningData::Joint& joint) {
    const float w = joint.fTranslationOverrideWeight;
    if (w > kWeightEpsilon) joint.vPoseTranslation += (joint.vTranslationOverride - joint.vPoseTranslation) * w;
    const float g = joint.fRotationOverrideWeight;
    if (g > kWeightEpsilon) joint.qPoseRotation = Quaternion::Slerp(joint.qPoseRotation, joint.qRotationOverride, g);
}

// Computes the deltas from the bind pose and the matrix that carries a bind-pose vertex to the pose.
void ComputeSkinningMatrix(GFXSkinningData::Joint& joint, const GFXSkeleton::Joint& bind) {
    joint.vDeltaTranslation = joint.vPoseTranslation - bind.vAbsoluteTranslation;
    joint.qDeltaRotation = bind.qAbsoluteRotation.GetFlipped() * joint.qPoseRotation;
    joint.vDeltaScale = joint.vPoseScale;
    Matrix44& m = joint.mSkinningMatrix;
    m.CreateTransfo(joint.vPoseTranslation, joint.qDeltaRotation, joint.vDeltaScale);
    // Vertices turn and scale about the joint's bind position, not the model origin.
    const Vector3 pivot = m.TransformVector33(-bind.vAbsoluteTranslation);
    m.m[12] += pivot.x;
    m.m[13] += pivot.y;
    m.m[14] += pivot.z;
}

}  // namespace

GFXSkinningData::GFXSkinningData() : iLockMode(kLockModeNone), pSkeleton(nullptr) {}

GFXSkinningData::~GFXSkinningData() {
    SetSkeleton(nullptr);
    RemoveAllControlledInstances();
}

void* GFXSkinningData::operator new(std::size_t size) noexcept {
    if (size > UINT32_MAX) return nullptr;
    return Memory::OptimizedMalloc(static_cast<u32>(size), kMemoryCategoryMeshes,
                                   "EngineCore/LowLevel/Graphics/GFXSkinningData", __LINE__);
}

void GFXSkinningData::operator delete(void* object, std::size_t size) noexcept {
    if (object) Memory::OptimizedFree(object, static_cast<u32>(size));
}

void GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton) {
    if (skeleton == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    aJoints.RemoveAll(true);
    pSkeleton = skeleton;
    if (!pSkeleton) return;
    pSkeleton->AddRef();
    // Joint indices are 8-bit: a pose set covers what a byte can number.
    const u32 count = pSkeleton->GetJointCount() % 256;
    if (aJoints.AddEmpty(count, true) == Array<Joint, 0>::kInvalidIndex) return;
    for (u32 i = 0; i < count; ++i) {
        const u32 parentKey = pSkeleton->GetJointAt(i).iParentKey;
        u32 parent = kNoParent;
        if (parentKey == GFXSkeleton::kNoParent || !pSkeleton->SearchJointIndex(parentKey, parent) ||
            parent >= count)
            parent = kNoParent;
        aJoints[i].iParentIndex = u8(parent);
    }
    SetInitialPose();
}

void GFXSkinningData::SetInitialPose() {
    if (!pSkeleton) return;
    iLockMode = kLockModeWrite;
    for (u32 i = 0; i < aJoints.GetCount(); ++i) {
        const GFXSkeleton::Joint& bind = GetBindJoint(pSkeleton, i);
        Joint& joint = aJoints[i];
        joint.vLocalTranslation = bind.vTranslation;
        joint.qLocalRotation = bind.qRotation;
        joint.vLocalScale = bind.vScale;
        joint.iJointFlags = 0;
        joint.vRuntimeTranslation = Vector3();
        joint.qRuntimeRotation = Quaternion();
        joint.vCustomScale = Vector3(1.0f, 1.0f, 1.0f);
        joint.fTranslationOverrideWeight = 0.0f;
        joint.vTranslationOverride = Vector3();
        joint.fRotationOverrideWeight = 0.0f;
        joint.qRotationOverride = Quaternion();
    }
    Unlock();
}

bool GFXSkinningData::Lock(LockMode mode) {
    iLockMode = mode;
    return true;
}

void GFXSkinningData::Unlock() {
    // A read lock leaves the pose as it was; any other recomputes it.
    if (iLockMode != kLockModeRead) {
        const u32 count = aJoints.GetCount();
        for (u32 i = 0; i < count; ++i) {
            Joint& joint = aJoints[i];
            joint.vPoseTranslation = joint.vLocalTranslation;
            joint.qPoseRotation = joint.qLocalRotation * GetBindJoint(pSkeleton, i).qOrientation;
            joint.vPoseScale = joint.vCustomScale;
            joint.iJointFlags &= ~u32(kJointFlagUpToDate | kJointFlagInProgress);
        }
        for (u32 i = 0; i < count; ++i) UpdateJoint(u8(i));
        UpdateJointsBoundingBox();
        UpdateControlledInstances();
    }
    iLockMode = kLockModeNone;
}

void GFXSkinningData::UpdateJoint(u8 index) {
    if (index >= aJoints.GetCount()) return;
    Joint& joint = aJoints[index];
    if (joint.iJointFlags & kJointFlagUpToDate) return;
    joint.iJointFlags |= kJointFlagInProgress;
    ApplyParent(joint);
    ApplyOverrides(joint);
    ComputeSkinningMatrix(joint, GetBindJoint(pSkeleton, index));
    joint.iJointFlags = (joint.iJointFlags & ~kJointFlagInProgress) | kJointFlagUpToDate;
}

void GFXSkinningData::ApplyParent(Joint& joint) {
    const u8 parentIndex = joint.iParentIndex;
    if (parentIndex == kNoParent || parentIndex >= aJoints.GetCount()) return;
    // A parent still waiting for its own parents closes a loop: this joint ends the chain as a root.
    if (aJoints[parentIndex].iJointFlags & kJointFlagInProgress) return;
    UpdateJoint(parentIndex);
    const Joint& parent = aJoints[parentIndex];
    joint.qPoseRotation = joint.qPoseRotation * parent.qPoseRotation;
    joint.vPoseTranslation = Rotate(parent.qPoseRotation, joint.vPoseTranslation) + parent.vPoseTranslation;
    const Vector3& runtime = joint.vRuntimeTranslation;
    if (runtime.x != 0.0f || runtime.y != 0.0f || runtime.z != 0.0f)
        joint.vPoseTranslation += Rotate(joint.qPoseRotation, runtime);
}

void GFXSkinningData::UpdateJointsBoundingBox() {
    oJointsBoundingBox = Box();
    const u32 count = aJoints.GetCount();
    if (count == 0) return;
    oJointsBoundingBox.min = oJointsBoundingBox.max = aJoints[0].vPoseTranslation;
    for (u32 i = 1; i < count; ++i) {
        const Vector3& p = aJoints[i].vPoseTranslation;
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < oJointsBoundingBox.min[axis]) oJointsBoundingBox.min[axis] = p[axis];
            if (p[axis] > oJointsBoundingBox.max[axis]) oJointsBoundingBox.max[axis] = p[axis];
        }
    }
}

bool GFXSkinningData::Leads(const GFXSkinningData* other) const {
    for (u32 i = 0; i < aControlledInstances.GetCount(); ++i) {
        const GFXSkinningData* follower = aControlledInstances[i];
        if (follower == other || follower->Leads(other)) return true;
    }
    return false;
}

bool GFXSkinningData::AddControlledInstance(GFXSkinningData* follower) {
    // A pose set that followed itself, directly or through others, would make Unlock recurse for ever.
    if (!follower || follower == this || follower->Leads(this)) return false;
    for (u32 i = 0; i < aControlledInstances.GetCount(); ++i)
        if (aControlledInstances[i] == follower) return true;
    if (aControlledInstances.Add(follower) == Array<GFXSkinningData*, 0>::kInvalidIndex) return false;
    follower->AddRef();
    return true;
}

void GFXSkinningData::RemoveControlledInstance(GFXSkinningData* follower) {
    for (u32 i = 0; i < aControlledInstances.GetCount(); ++i) {
        if (aControlledInstances[i] != follower) continue;
        aControlledInstances.RemoveAt(i, 1);
        follower->Release();
        return;
    }
}

void GFXSkinningData::RemoveAllControlledInstances() {
    for (u32 i = 0; i < aControlledInstances.GetCount(); ++i) aControlledInstances[i]->Release();
    aControlledInstances.RemoveAll(true);
}

void GFXSkinningData::UpdateControlledInstances() {
    for (u32 c = 0; c < aControlledInstances.GetCount(); ++c) {
        GFXSkinningData& follower = *aControlledInstances[c];
        const bool sameSkeleton = follower.pSkeleton == pSkeleton;
        if (!sameSkeleton) follower.iLockMode = kLockModeWrite;
        PassPoseTo(follower, sameSkeleton);
        // A follower of another skeleton recomputes from its own bind pose and passes the pose on; one of the
        // same skeleton takes the finished matrices as they are.
        if (!sameSkeleton) follower.Unlock();
    }
}

void GFXSkinningData::PassPoseTo(GFXSkinningData& follower, bool sameSkeleton) const {
    if (!pSkeleton || !follower.pSkeleton) return;
    const u32 count = aJoints.GetCount() < pSkeleton->GetJointCount() ? aJoints.GetCount()
                                                                       : pSkeleton->GetJointCount();
    for (u32 i = 0; i < count; ++i) {
        u32 j = 0;
        if (!follower.pSkeleton->SearchJointIndex(pSkeleton->GetJointKeyAt(i), j) ||
            j >= follower.aJoints.GetCount())
            continue;
        const Joint& from = aJoints[i];
        Joint& to = follower.aJoints[j];
        to.vLocalTranslation = from.vLocalTranslation;
        to.qLocalRotation = from.qLocalRotation;
        to.vLocalScale = from.vLocalScale;
        to.vCustomScale = from.vCustomScale;
        to.fTranslationOverrideWeight = from.fTranslationOverrideWeight;
        to.vTranslationOverride = from.vTranslationOverride;
        to.fRotationOverrideWeight = from.fRotationOverrideWeight;
        to.qRotationOverride = from.qRotationOverride;
        if (sameSkeleton) {
            to.vPoseTranslation = from.vPoseTranslation;
            to.qPoseRotation = from.qPoseRotation;
            to.vPoseScale = from.vPoseScale;
            to.mSkinningMatrix = from.mSkinningMatrix;
        }
    }
}

}  // namespace EngineCore
}  // namespace Veltane
