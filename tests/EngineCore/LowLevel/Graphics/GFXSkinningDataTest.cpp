#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace {

using MeshTestSupport::SkeletonPtr;
typedef GFXSkinningData SD;
typedef std::unique_ptr<SD, BufferTestSupport::Releaser> PoseSetPtr;

const float kTolerance = 1e-5f;
const float kSin45 = 0.70710678f;

// One joint of a skeleton built by a test.
struct JointSetup {
    const char* sName;
    const char* sParent;  // null: a root
    Vector3 vTranslation;
    Quaternion qRotation;
    Quaternion qOrientation;
};

// Builds a skeleton from the setups and derives its bind pose in model space.
SkeletonPtr MakeSkeleton(const std::vector<JointSetup>& setups) {
    Crc32::Init();
    GFXSkeleton* skeleton = nullptr;
    EXPECT_TRUE(GFXSkeleton::Create(skeleton));
    for (const JointSetup& setup : setups) EXPECT_TRUE(skeleton->AddEmptyJoint(String(setup.sName)));
    for (const JointSetup& setup : setups) {
        u32 index = 0;
        EXPECT_TRUE(skeleton->SearchJointIndex(Crc32::Compute(String(setup.sName)), index));
        GFXSkeleton::Joint& joint = skeleton->GetJointAt(index);
        joint.vTranslation = setup.vTranslation;
        joint.qRotation = setup.qRotation;
        joint.qOrientation = setup.qOrientation;
        joint.iParentKey = setup.sParent ? Crc32::Compute(String(setup.sParent)) : GFXSkeleton::kNoParent;
    }
    skeleton->ComputeAbsoluteValues();
    return SkeletonPtr(skeleton);
}

// Returns the index of a named joint.
u32 IndexOf(const GFXSkeleton& skeleton, const char* name) {
    u32 index = 0xFFFFFFFF;
    skeleton.SearchJointIndex(Crc32::Compute(String(name)), index);
    return index;
}

PoseSetPtr MakePoseSet(GFXSkeleton* skeleton) {
    PoseSetPtr poses(new SD());
    poses->SetSkeleton(skeleton);
    return poses;
}

// A quarter turn that carries (1, 0, 0) to (0, -1, 0) as joints rotate.
const Quaternion kQuarterZ(0, 0, kSin45, kSin45);

// A root at (1, 0, 0), a child one further along x, and a grandchild beyond it.
std::vector<JointSetup> Chain() {
    return {{"root", nullptr, Vector3(1, 0, 0), Quaternion(), Quaternion()},
            {"child", "root", Vector3(1, 0, 0), Quaternion(), Quaternion()},
            {"tip", "child", Vector3(1, 0, 0), Quaternion(), Quaternion()}};
}

void ExpectNear(const Vector3& expected, const Vector3& actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, kTolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, kTolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, kTolerance) << what;
}

// Where a bind-pose vertex goes under a joint's skinning matrix.
Vector3 Skin(const SD& poses, u32 joint, const Vector3& vertex) {
    return poses.GetJointAt(joint).mSkinningMatrix.TransformVector34(vertex);
}

TEST(GFXSkinningDataTest, TheBindPoseGivesIdentityMatrices) {
    // Chains and branches, with rotations and orientations at every level.
    const Quaternion tilt = Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalize();
    const Quaternion turn = Quaternion(-0.4f, 0.1f, 0.2f, 0.8f).Normalize();
    SkeletonPtr skeleton = MakeSkeleton({{"hips", nullptr, Vector3(0, 1, 0), tilt, turn},
                                         {"spine", "hips", Vector3(0, 0.5f, 0.1f), turn, Quaternion()},
                                         {"head", "spine", Vector3(0, 0.4f, 0), Quaternion(), tilt},
                                         {"armL", "spine", Vector3(0.3f, 0.2f, 0), tilt, tilt},
                                         {"handL", "armL", Vector3(0.4f, 0, -0.2f), turn, turn},
                                         {"legR", "hips", Vector3(-0.2f, -0.5f, 0), Quaternion(), turn}});
    PoseSetPtr poses = MakePoseSet(skeleton.get());
    ASSERT_EQ(6u, poses->GetJointCount());
    Box bind(skeleton->GetJointAt(0).vAbsoluteTranslation, skeleton->GetJointAt(0).vAbsoluteTranslation);
    for (u32 i = 0; i < poses->GetJointCount(); ++i) {
        SCOPED_TRACE(i);
        const Matrix44& m = poses->GetJointAt(i).mSkinningMatrix;
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(k % 5 == 0 ? 1.0f : 0.0f, m.m[k], 1e-6f) << k;
        ExpectNear(skeleton->GetJointAt(i).vAbsoluteTranslation, poses->GetJointAt(i).vPoseTranslation, "pose");
        Box joint(skeleton->GetJointAt(i).vAbsoluteTranslation, skeleton->GetJointAt(i).vAbsoluteTranslation);
        bind.Merge(joint);
    }
    ExpectNear(bind.min, poses->GetJointsBoundingBox().min, "box min");
    ExpectNear(bind.max, poses->GetJointsBoundingBox().max, "box max");
    EXPECT_EQ(SD::kNoParent, poses->GetJointAt(IndexOf(*skeleton, "hips")).iParentIndex);
    EXPECT_EQ(IndexOf(*skeleton, "spine"), poses->GetJointAt(IndexOf(*skeleton, "head")).iParentIndex);

    // A skeleton without joints: nothing to pose, an all-zero box.
    SkeletonPtr empty = MakeSkeleton({});
    poses->SetSkeleton(empty.get());
    poses->Lock(SD::kLockModeWrite);
    poses->Unlock();
    EXPECT_EQ(0u, poses->GetJointCount());
    ExpectNear(Vector3(), poses->GetJointsBoundingBox().min, "empty min");
    ExpectNear(Vector3(), poses->GetJointsBoundingBox().max, "empty max");
    poses->SetSkeleton(nullptr);
    EXPECT_EQ(1u, skeleton->GetRefCount());
}

TEST(GFXSkinningDataTest, APosedParentCarriesItsChildrenAndTheirVertices) {
    SkeletonPtr skeleton = MakeSkeleton(Chain());
    PoseSetPtr poses = MakePoseSet(skeleton.get());
    const u32 root = IndexOf(*skeleton, "root");
    const u32 child = IndexOf(*skeleton, "child");
    ASSERT_TRUE(poses->Lock(SD::kLockModeWrite));
    poses->GetJointAt(root).qLocalRotation = kQuarterZ;
    poses->Unlock();
    EXPECT_EQ(SD::kLockModeNone, poses->GetLockMode());
    ExpectNear(Vector3(1, -1, 0), poses->GetJointAt(child).vPoseTranslation, "child");
    ExpectNear(Vector3(1, -2, 0), poses->GetJointAt(IndexOf(*skeleton, "tip")).vPoseTranslation, "tip");
    // Vertices turn about their joint's bind position.
    ExpectNear(Vector3(1, -1, 0), Skin(*poses, root, Vector3(2, 0, 0)), "root vertex");
    ExpectNear(Vector3(1, -2, 0), Skin(*poses, child, Vector3(3, 0, 0)), "child vertex");
    ExpectNear(Vector3(1, -2, 0), poses->GetJointsBoundingBox().min, "box");

    // SetInitialPose returns to the bind pose.
    poses->SetInitialPose();
    ExpectNear(Vector3(2, 0, 0), poses->GetJointAt(child).vPoseTranslation, "reset");
}

TEST(GFXSkinningDataTest, OverridesBlendTowardTheirTargetsByWeight) {
    SkeletonPtr skeleton = MakeSkeleton(Chain());
    const u32 child = IndexOf(*skeleton, "child");
    const Quaternion q = Quaternion();          // the child's pose rotation
    const Quaternion r = kQuarterZ;             // the override
    for (float weight : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(weight);
        PoseSetPtr poses = MakePoseSet(skeleton.get());
        poses->Lock(SD::kLockModeWrite);
        SD::Joint& joint = poses->GetJointAt(child);
        joint.fTranslationOverrideWeight = weight;
        joint.vTranslationOverride = Vector3(2, 4, 0);
        joint.fRotationOverrideWeight = weight;
        joint.qRotationOverride = r;
        poses->Unlock();
        // The target applies after the parent: from (2, 0, 0) toward (2, 4, 0).
        ExpectNear(Vector3(2, 4 * weight, 0), joint.vPoseTranslation, "translation");
        // Spherical blend along the shorter arc, computed plainly in double precision.
        const double theta = std::acos(double(q.Dot(r)));
        const double a = weight == 0.0f ? 1.0 : std::sin((1 - weight) * theta) / std::sin(theta);
        const double b = weight == 0.0f ? 0.0 : std::sin(weight * theta) / std::sin(theta);
        EXPECT_NEAR(a * q.z + b * r.z, joint.qPoseRotation.z, kTolerance);
        EXPECT_NEAR(a * q.w + b * r.w, joint.qPoseRotation.w, kTolerance);
        // The tip follows the blended child.
        const Vector3 tip = poses->GetJointAt(IndexOf(*skeleton, "tip")).vPoseTranslation;
        EXPECT_NEAR(1.0f, (tip - joint.vPoseTranslation).GetLength(), kTolerance);
    }

    // An override equal to the pose leaves it whatever the weight.
    PoseSetPtr poses = MakePoseSet(skeleton.get());
    poses->Lock(SD::kLockModeWrite);
    poses->GetJointAt(child).fRotationOverrideWeight = 0.5f;
    poses->GetJointAt(child).qRotationOverride = Quaternion();
    poses->Unlock();
    EXPECT_EQ(Quaternion(), poses->GetJointAt(child).qPoseRotation);
}

TEST(GFXSkinningDataTest, RuntimeTranslationAndCustomScaleStayWithTheirJoint) {
    SkeletonPtr skeleton = MakeSkeleton(Chain());
    const u32 root = IndexOf(*skeleton, "root");
    const u32 child = IndexOf(*skeleton, "child");
    const u32 tip = IndexOf(*skeleton, "tip");
    PoseSetPtr poses = MakePoseSet(skeleton.get());
    poses->Lock(SD::kLockModeWrite);
    poses->GetJointAt(root).vRuntimeTranslation = Vector3(0, 0, 5);
    poses->GetJointAt(child).qLocalRotation = kQuarterZ;
    poses->GetJointAt(child).vRuntimeTranslation = Vector3(1, 0, 0);
    poses->GetJointAt(root).vCustomScale = Vector3(2, 2, 2);
    poses->Unlock();
    // A root ignores its runtime translation; a child moves along its own turned axes.
    ExpectNear(Vector3(1, 0, 0), poses->GetJointAt(root).vPoseTranslation, "root");
    ExpectNear(Vector3(2, -1, 0), poses->GetJointAt(child).vPoseTranslation, "child");
    // The root's vertices scale about its bind position; its children keep their size.
    ExpectNear(Vector3(1, 2, 0), Skin(*poses, root, Vector3(1, 1, 0)), "scaled vertex");
    ExpectNear(Vector3(2, -1, 1), Skin(*poses, child, Vector3(2, 0, 1)), "child vertex");
    ExpectNear(Vector3(2, -2, 0), poses->GetJointAt(tip).vPoseTranslation, "tip");
}

TEST(GFXSkinningDataTest, AReadLockRecomputesNothing) {
    SkeletonPtr skeleton = MakeSkeleton(Chain());
    PoseSetPtr poses = MakePoseSet(skeleton.get());
    const u32 child = IndexOf(*skeleton, "child");
    const SD::Joint before = poses->GetJointAt(child);
    ASSERT_TRUE(poses->Lock(SD::kLockModeRead));
    EXPECT_EQ(SD::kLockModeRead, poses->GetLockMode());
    poses->GetJointAt(IndexOf(*skeleton, "root")).qLocalRotation = kQuarterZ;
    poses->Unlock();
    EXPECT_EQ(before.vPoseTranslation, poses->GetJointAt(child).vPoseTranslation);
    EXPECT_EQ(before.mSkinningMatrix, poses->GetJointAt(child).mSkinningMatrix);
    EXPECT_EQ(SD::kLockModeNone, poses->GetLockMode());
}

TEST(GFXSkinningDataTest, FollowersMatchJointsByKey) {
    SkeletonPtr leaderSkeleton = MakeSkeleton(Chain());
    // Another skeleton sharing "root" and "child", with a joint of its own.
    SkeletonPtr otherSkeleton = MakeSkeleton({{"root", nullptr, Vector3(0, 0, 1), Quaternion(), Quaternion()},
                                              {"child", "root", Vector3(0, 0, 1), Quaternion(), Quaternion()},
                                              {"extra", "root", Vector3(3, 0, 0), Quaternion(), Quaternion()}});
    PoseSetPtr leader = MakePoseSet(leaderSkeleton.get());
    PoseSetPtr same = MakePoseSet(leaderSkeleton.get());
    PoseSetPtr other = MakePoseSet(otherSkeleton.get());
    EXPECT_TRUE(leader->AddControlledInstance(same.get()));
    EXPECT_TRUE(leader->AddControlledInstance(other.get()));
    EXPECT_TRUE(leader->AddControlledInstance(other.get()));
    EXPECT_EQ(2u, leader->GetControlledInstanceCount());
    EXPECT_EQ(2u, other->GetRefCount());

    leader->Lock(SD::kLockModeWrite);
    leader->GetJointAt(IndexOf(*leaderSkeleton, "root")).qLocalRotation = kQuarterZ;
    leader->GetJointAt(IndexOf(*leaderSkeleton, "child")).vCustomScale = Vector3(3, 3, 3);
    leader->Unlock();
    // The same skeleton takes the finished pose and matrices.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(leader->GetJointAt(i).vPoseTranslation, same->GetJointAt(i).vPoseTranslation);
        EXPECT_EQ(leader->GetJointAt(i).mSkinningMatrix, same->GetJointAt(i).mSkinningMatrix);
    }
    // Another skeleton takes the local values of the joints it shares and recomputes from its own bind pose.
    const SD::Joint& otherChild = other->GetJointAt(IndexOf(*otherSkeleton, "child"));
    EXPECT_EQ(Vector3(1, 0, 0), otherChild.vLocalTranslation);
    EXPECT_EQ(Vector3(3, 3, 3), otherChild.vCustomScale);
    ExpectNear(Vector3(1, -1, 0), otherChild.vPoseTranslation, "other child");
    const SD::Joint& extra = other->GetJointAt(IndexOf(*otherSkeleton, "extra"));
    EXPECT_EQ(Vector3(3, 0, 0), extra.vLocalTranslation);
    ExpectNear(Vector3(1, -3, 0), extra.vPoseTranslation, "extra follows its own parent");

    leader->RemoveControlledInstance(other.get());
    EXPECT_EQ(1u, other->GetRefCount());
    EXPECT_EQ(1u, leader->GetControlledInstanceCount());
    leader->RemoveAllControlledInstances();
    EXPECT_EQ(1u, same->GetRefCount());
}

TEST(GFXSkinningDataTest, LoopsEndInsteadOfRecursing) {
    SkeletonPtr skeleton = MakeSkeleton(Chain());
    PoseSetPtr a = MakePoseSet(skeleton.get());
    PoseSetPtr b = MakePoseSet(skeleton.get());
    PoseSetPtr c = MakePoseSet(skeleton.get());
    // A pose set that would follow itself, directly or through others, is refused.
    EXPECT_FALSE(a->AddControlledInstance(a.get()));
    EXPECT_FALSE(a->AddControlledInstance(nullptr));
    EXPECT_TRUE(a->AddControlledInstance(b.get()));
    EXPECT_TRUE(b->AddControlledInstance(c.get()));
    EXPECT_FALSE(b->AddControlledInstance(a.get()));
    EXPECT_FALSE(c->AddControlledInstance(a.get()));
    EXPECT_EQ(0u, c->GetControlledInstanceCount());
    EXPECT_EQ(1u, a->GetRefCount());

    // A loop of parents ends at the joint that closes it, which is posed as a root.
    SkeletonPtr looped = MakeSkeleton({{"p", "q", Vector3(1, 0, 0), Quaternion(), Quaternion()},
                                       {"q", "p", Vector3(0, 1, 0), Quaternion(), Quaternion()}});
    PoseSetPtr poses = MakePoseSet(looped.get());
    poses->Lock(SD::kLockModeWrite);
    poses->Unlock();
    ASSERT_EQ(2u, poses->GetJointCount());
    const SD::Joint& first = poses->GetJointAt(0);
    const SD::Joint& second = poses->GetJointAt(1);
    // Joint 0 is computed first, so its parent (joint 1) ends the chain and joint 0 sits on it.
    ExpectNear(second.vLocalTranslation, second.vPoseTranslation, "closing joint");
    ExpectNear(first.vLocalTranslation + second.vLocalTranslation, first.vPoseTranslation, "its child");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
