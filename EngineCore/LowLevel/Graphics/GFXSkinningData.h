#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstddef>

namespace Veltane {
namespace EngineCore {

class GFXSkeleton;

// The pose set of one skinned mesh instance: for every joint of its skeleton
// the current local pose, the pose in model space and the skinning matrix
// that carries a bind-pose vertex to that pose. Writers change the local
// values between Lock and Unlock; Unlock recomputes every joint once, the
// joints' box and the pose sets that follow this one. Joint indices are
// 8-bit, so a pose set covers at most 255 joints.
class GFXSkinningData : public RefCounter {
public:
    // What the current access is for.
    enum LockMode : u8 {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
    };
    // Joint flag bits.
    enum JointFlag : u32 {
        kJointFlagUpToDate = 2,  // computed in the current recomputation
    };
    // The parent index of a root joint (or one whose parent the skeleton lacks).
    static constexpr u8 kNoParent = 255;

    // One joint's pose: what writers set, what Unlock computes, and the script-side adjustments.
    struct Joint {
        u8 iParentIndex = kNoParent;                  // parent joint in this list
        Vector3 vPoseTranslation;                     // computed: position in model space
        Quaternion qPoseRotation;                     // computed: rotation in model space
        Vector3 vPoseScale = Vector3(1, 1, 1);        // computed: the custom scale
        Vector3 vLocalTranslation;                    // relative to the parent
        Quaternion qLocalRotation;                    // relative to the parent, before the skeleton's orientation
        Vector3 vLocalScale = Vector3(1, 1, 1);       // carried and passed to followers only
        Vector3 vDeltaTranslation;                    // computed: pose minus bind translation
        Quaternion qDeltaRotation;                    // computed: bind rotation to pose rotation
        Vector3 vDeltaScale = Vector3(1, 1, 1);       // computed: the pose scale
        Matrix44 mSkinningMatrix = Matrix44::Identity();  // computed: bind-pose vertex to current pose
        u32 iJointFlags = 0;                          // JointFlag bits
        Vector3 vRuntimeTranslation;                  // offset in the joint's own rotated frame (children only)
        Quaternion qRuntimeRotation;                  // carried for scripts
        Vector3 vCustomScale = Vector3(1, 1, 1);      // scale of the joint's vertices
        float fTranslationOverrideWeight = 0.0f;      // 0 to 1
        Vector3 vTranslationOverride;                 // target model-space translation
        float fRotationOverrideWeight = 0.0f;         // 0 to 1
        Quaternion qRotationOverride;                 // target model-space rotation
    };

    // No skeleton, no joints, no followers, an all-zero box, unlocked; one reference.
    GFXSkinningData();
    // Lets the skeleton go and releases every follower.
    ~GFXSkinningData() override;

    // Allocates a pose set among the meshes' memory; null when the heap refuses.
    static void* operator new(std::size_t size) noexcept;
    // Gives a pose set's memory back.
    static void operator delete(void* object, std::size_t size) noexcept;

    // Replaces the skeleton (null: none), rebuilding one joint per skeleton joint in its bind pose; nothing when
    // it is the current one.
    void SetSkeleton(GFXSkeleton* skeleton);
    // Puts every joint back to the skeleton's bind pose and recomputes; nothing without a skeleton.
    void SetInitialPose();
    // Records what the coming access is for; a second lock replaces the mode. True.
    bool Lock(LockMode mode);
    // Recomputes every joint, the box and the followers unless the lock was for reading; unlocks.
    void Unlock();
    // Computes one joint's pose and skinning matrix after its parents'; nothing when it is already done or the
    // index lies past the joints.
    void UpdateJoint(u8 index);
    // Recomputes the box of the joints' pose translations (all zero without joints).
    void UpdateJointsBoundingBox();
    // Makes a pose set follow this one, with a reference held; nothing when it follows already. False, with
    // nothing changed, for null, for this set, or for a set that leads this one directly or through others.
    bool AddControlledInstance(GFXSkinningData* follower);
    // Stops a pose set from following this one and releases it; nothing when it does not follow.
    void RemoveControlledInstance(GFXSkinningData* follower);
    // Releases every follower.
    void RemoveAllControlledInstances();
    // Passes this pose to every follower, matching joints by key.
    void UpdateControlledInstances();

    // Returns the lock mode of the current access.
    LockMode GetLockMode() const { return LockMode(iLockMode); }
    // Returns the skeleton, or null.
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Returns the number of joints.
    u32 GetJointCount() const { return aJoints.GetCount(); }
    // Returns the joint at an index below the count.
    Joint& GetJointAt(u32 index) { return aJoints[index]; }
    // Returns the joint at an index below the count.
    const Joint& GetJointAt(u32 index) const { return aJoints[index]; }
    // Returns the number of pose sets that follow this one.
    u32 GetControlledInstanceCount() const { return aControlledInstances.GetCount(); }
    // Returns the follower at a position below the count.
    GFXSkinningData* GetControlledInstanceAt(u32 index) const { return aControlledInstances[index]; }
    // Returns the box of the joints' pose translations.
    const Box& GetJointsBoundingBox() const { return oJointsBoundingBox; }

private:
    GFXSkinningData(const GFXSkinningData&) = delete;
    GFXSkinningData& operator=(const GFXSkinningData&) = delete;

    // Brings a joint into its parent's space, after the parent (a loop of parents ends as a root).
    void ApplyParent(Joint& joint);
    // Copies this pose into a follower's joints of the same keys.
    void PassPoseTo(GFXSkinningData& follower, bool sameSkeleton) const;
    // Returns whether `other` follows this pose set, directly or through others.
    bool Leads(const GFXSkinningData* other) const;

    u8 iLockMode;
    GFXSkeleton* pSkeleton;                        // one reference held
    Array<Joint, 0> aJoints;                       // same indices as the skeleton's joints
    Array<GFXSkinningData*, 0> aControlledInstances;  // followers, one reference each
    Box oJointsBoundingBox;
};

}  // namespace EngineCore
}  // namespace Veltane
