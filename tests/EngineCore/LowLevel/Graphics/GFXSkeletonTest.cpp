/*
 * Checks how a GFXSkeleton keeps its joints, derives their absolute values and goes to file and
 * back. Joints are sorted by the CRC of their names, and a parent is given by its key, not by its
 * index. ComputeAbsoluteValues walks from a joint up its parents, so it must be called after local
 * values are edited; loading does this by itself. WriteSkeletonFile builds files by hand,
 * including ones with wrong counts or looping parents, and LoadSkeletonBytes reads them back
 * through the same header and content steps.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshTestSupport;
using Veltane::EngineCore::ResourceTestSupport::LogRecorder;

namespace {

// Sine and cosine of 45 degrees, half of a quarter turn: Quaternion(0, 0, kSin45, kSin45) turns by
// 90 degrees about z.
const float kSin45 = 0.70710678f;

SkeletonPtr NewSkeleton() {
    // The CRC must be ready before a joint is added or looked up, since both work with keys made
    // from names.
    Crc32::Init();
    GFXSkeleton* skeleton = nullptr;
    EXPECT_TRUE(GFXSkeleton::Create(skeleton));
    return SkeletonPtr(skeleton);
}

// Finds a joint by the key of its name. A missing name is reported but the lookup goes on, so the
// skeleton must hold at least one joint. Adding a joint can shift others to keep the key order, so
// take these references after the last add.
GFXSkeleton::Joint& JointNamed(GFXSkeleton& skeleton, const std::string& name) {
    u32 index = 0;
    EXPECT_TRUE(skeleton.SearchJointIndex(ZlibKey(name), index)) << name;
    return skeleton.GetJointAt(index);
}

// One joint as a file of some version holds it.
struct FileJoint {
    std::string name;
    std::string parent;  // empty: a root
};

// A skeleton file written by hand in the layout of `version`, each joint at translation (1, 0, 0).
std::vector<u8> WriteSkeletonFile(u8 version, const std::vector<FileJoint>& joints, u32 declaredCount) {
    // The declared count is passed apart from the joints, so that a test can make it disagree with
    // the data that follows.
    Bytes b;
    b.Header(version).U32(0xC0FFEE).U32(declaredCount);
    for (const FileJoint& joint : joints) {
        Bytes body;
        // Version 1 names the joint and its parent in text. Later versions store keys instead, and
        // version 3 adds the name again at the end. Both quaternions are the identity, so
        // translations simply add up along a chain.
        if (version == 1) {
            body.Str(joint.name).Vec(1, 0, 0).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).Vec(1, 1, 1);
            body.Str(joint.parent);
        } else {
            body.U32(ZlibKey(joint.name)).Vec(1, 0, 0).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
            body.Vec(1, 1, 1).U32(joint.parent.empty() ? GFXSkeleton::kNoParent : ZlibKey(joint.parent));
            if (version >= 3) body.Str(joint.name);
        }
        // The size goes in front of the joint's data, so the body is built on its own first.
        b.U32(u32(body.v.size()));
        b.v.insert(b.v.end(), body.v.begin(), body.v.end());
    }
    return b.v;
}

bool LoadSkeletonBytes(GFXSkeleton& skeleton, const std::vector<u8>& bytes) {
    BlockFile file(bytes);
    u8 kind = 0, version = 0;
    // The header must be read first: it supplies the version and leaves the file at the content.
    // If it fails, the content is not touched.
    return Resource::ReadFileHeader(file, kind, version) && skeleton.LoadContent(file, version);
}

TEST(GFXSkeletonTest, KeysAreCrcsOfNamesAndOrderTheJoints) {
    SkeletonPtr skeleton = NewSkeleton();
    std::vector<std::string> names = {"Hip", "Spine", "Head", "Arm.L", "Arm.R", "Leg"};
    // Descending keys make each new joint go in before all the others, so the sorting is really
    // exercised.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ZlibKey(a) > ZlibKey(b); });
    for (const std::string& name : names) ASSERT_TRUE(skeleton->AddEmptyJoint(String(name.c_str())));
    // A name already present is refused, and the count below shows that nothing was added.
    EXPECT_FALSE(skeleton->AddEmptyJoint(String(names[0].c_str())));
    ASSERT_EQ(names.size(), skeleton->GetJointCount());
    // Keys added in descending order: the last one added takes index 0.
    EXPECT_EQ(ZlibKey(names.back()), skeleton->GetJointKeyAt(0));
    EXPECT_STREQ(names.back().c_str(), skeleton->GetJointAt(0).oName.CStr());
    for (u32 i = 1; i < skeleton->GetJointCount(); ++i)
        EXPECT_LT(skeleton->GetJointKeyAt(i - 1), skeleton->GetJointKeyAt(i));
    // A new joint is a root with a scale of 1 until it is edited.
    const GFXSkeleton::Joint& joint = skeleton->GetJointAt(1);
    EXPECT_EQ(GFXSkeleton::kNoParent, joint.iParentKey);
    EXPECT_EQ(Vector3(1, 1, 1), joint.vScale);
}

TEST(GFXSkeletonTest, AbsoluteValuesFollowTheParentChain) {
    SkeletonPtr skeleton = NewSkeleton();
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Root")));
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Child")));
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Turned")));
    GFXSkeleton::Joint& root = JointNamed(*skeleton, "Root");
    root.vTranslation = Vector3(1, 0, 0);
    root.qRotation = Quaternion(0, 0, kSin45, kSin45);
    GFXSkeleton::Joint& child = JointNamed(*skeleton, "Child");
    child.vTranslation = Vector3(1, 0, 0);
    child.iParentKey = ZlibKey("Root");
    // The rotation applies first, then the orientation.
    GFXSkeleton::Joint& turned = JointNamed(*skeleton, "Turned");
    turned.qRotation = Quaternion(0, 0, kSin45, kSin45);
    turned.qOrientation = Quaternion(kSin45, 0, 0, kSin45);
    skeleton->ComputeAbsoluteValues();

    const GFXSkeleton::Joint& c = JointNamed(*skeleton, "Child");
    // The root's quarter turn carries the child's (1, 0, 0) to (0, -1, 0), and adding the root's
    // own (1, 0, 0) gives (1, -1, 0).
    EXPECT_NEAR(1.0f, c.vAbsoluteTranslation.x, 1e-6f);
    EXPECT_NEAR(-1.0f, c.vAbsoluteTranslation.y, 1e-6f);
    EXPECT_NEAR(0.0f, c.vAbsoluteTranslation.z, 1e-6f);
    const Quaternion rootRotation = JointNamed(*skeleton, "Root").qAbsoluteRotation;
    // A quaternion and its negative are the same rotation, so the sign of the dot product does not
    // matter.
    EXPECT_NEAR(0.0f, std::fabs(c.qAbsoluteRotation.Dot(rootRotation)) - 1.0f, 1e-6f);
    // The order counts: this product is (0.5, 0.5, 0.5, 0.5) and the swapped one has y = -0.5,
    // which would bring the dot product down from 1 to 0.5.
    const Quaternion expected = Quaternion(0, 0, kSin45, kSin45) * Quaternion(kSin45, 0, 0, kSin45);
    EXPECT_NEAR(1.0f, JointNamed(*skeleton, "Turned").qAbsoluteRotation.Dot(expected), 1e-6f);
}

TEST(GFXSkeletonTest, EveryVersionLoadsAndTheNewestRoundTrips) {
    const std::vector<FileJoint> joints = {{"Root", ""}, {"Child", "Root"}};
    for (u8 version : {1, 2, 3}) {
        SCOPED_TRACE(int(version));
        SkeletonPtr skeleton = NewSkeleton();
        ASSERT_TRUE(LoadSkeletonBytes(*skeleton, WriteSkeletonFile(version, joints, 2)));
        ASSERT_EQ(2u, skeleton->GetJointCount());
        EXPECT_EQ(0xC0FFEEu, skeleton->GetStoredWord());
        const GFXSkeleton::Joint& root = JointNamed(*skeleton, "Root");
        const GFXSkeleton::Joint& child = JointNamed(*skeleton, "Child");
        EXPECT_EQ(ZlibKey("Root"), child.iParentKey);
        // A version 1 root names an empty parent, whose key 0 stays a root's.
        EXPECT_EQ(version == 1 ? 0u : GFXSkeleton::kNoParent, root.iParentKey);
        // The file holds only local values; 1 from the root plus 1 of its own shows that loading
        // has derived the absolute ones.
        EXPECT_EQ(Vector3(2, 0, 0), child.vAbsoluteTranslation);
        EXPECT_STREQ(version == 3 ? "Child" : "", child.oName.CStr());
    }
    const std::vector<u8> newest = WriteSkeletonFile(3, joints, 2);
    SkeletonPtr skeleton = NewSkeleton();
    ASSERT_TRUE(LoadSkeletonBytes(*skeleton, newest));
    BlockFile out;
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXSkeleton::kFileVersion);
    skeleton->SaveContent(out);
    // The file lists joints in key order, as the writer does.
    std::vector<FileJoint> ordered = joints;
    // Whole records change places. Parents are found by key, so the links hold whichever joint
    // comes first.
    if (ZlibKey("Root") > ZlibKey("Child")) std::swap(ordered[0], ordered[1]);
    EXPECT_EQ(WriteSkeletonFile(3, ordered, 2), out.Bytes());
}

TEST(GFXSkeletonTest, DuplicateKeysKeepTheFirstJoint) {
    SkeletonPtr skeleton = NewSkeleton();
    // The second record differs only in its parent, which tells the two apart: a joint without a
    // parent means the first was kept. The load still succeeds.
    std::vector<u8> bytes = WriteSkeletonFile(3, {{"Root", ""}, {"Root", "Other"}}, 2);
    ASSERT_TRUE(LoadSkeletonBytes(*skeleton, bytes));
    ASSERT_EQ(1u, skeleton->GetJointCount());
    EXPECT_EQ(GFXSkeleton::kNoParent, skeleton->GetJointAt(0).iParentKey);
}

TEST(GFXSkeletonTest, OversizedOrLoopingSkeletonsAreRefused) {
    std::vector<FileJoint> many;
    for (int i = 0; i < 256; ++i) many.push_back({"J" + std::to_string(i), ""});
    std::vector<u8> headerCut = WriteSkeletonFile(3, {}, 0);
    // With no joints the file ends in its four-byte count, so dropping two bytes cuts that count
    // in half.
    headerCut.resize(headerCut.size() - 2);
    const struct {
        const char* name;
        std::vector<u8> bytes;
        const char* error;
    } cases[] = {
        {"cut inside the joint count", headerCut, "cut inside its header"},
        {"joint count 2^32 - 1", WriteSkeletonFile(3, {{"Root", ""}}, 0xFFFFFFFF), "4294967295 joints"},
        {"two joints declared, data for one cut", WriteSkeletonFile(3, {}, 2), "declares 2 joints"},
        {"256 joints, over 255", WriteSkeletonFile(3, many, 256), "256 joints, more than 255"},
        {"a joint its own parent", WriteSkeletonFile(3, {{"Root", "Root"}}, 1), "its own ancestor"},
        {"a loop of three", WriteSkeletonFile(2, {{"A", "C"}, {"B", "A"}, {"C", "B"}, {"D", ""}}, 4),
         "its own ancestor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        SkeletonPtr skeleton = NewSkeleton();
        EXPECT_FALSE(LoadSkeletonBytes(*skeleton, c.bytes));
        // A refused file leaves the skeleton empty, even when some of its joints were valid, like
        // the root D beside the loop of three.
        EXPECT_EQ(0u, skeleton->GetJointCount());
        EXPECT_TRUE(LogRecorder::Has(c.error));
    }

    SkeletonPtr full = NewSkeleton();
    // Adding by hand has the same limit as loading: the skeleton is filled to the maximum and the
    // next joint is refused.
    for (u32 i = 0; i < GFXSkeleton::kMaxJointCount; ++i)
        ASSERT_TRUE(full->AddEmptyJoint(String(("J" + std::to_string(i)).c_str())));
    EXPECT_FALSE(full->AddEmptyJoint(String("One too many")));
}

TEST(GFXSkeletonTest, LoopMadeByEditingStillEndsTheWalk) {
    SkeletonPtr skeleton = NewSkeleton();
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("A")));
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("B")));
    // Editing the keys directly goes round the check that loading makes, so the walk itself has to
    // end.
    JointNamed(*skeleton, "A").iParentKey = ZlibKey("B");
    JointNamed(*skeleton, "B").iParentKey = ZlibKey("A");
    JointNamed(*skeleton, "A").vTranslation = Vector3(1, 0, 0);
    JointNamed(*skeleton, "B").vTranslation = Vector3(1, 0, 0);
    skeleton->ComputeAbsoluteValues();
    // Each walk stops after as many steps as there are joints.
    EXPECT_EQ(Vector3(3, 0, 0), JointNamed(*skeleton, "A").vAbsoluteTranslation);
}

TEST(GFXSkeletonTest, SavesAndLoadsThroughItsFile) {
    MeshWorld world;
    SkeletonPtr skeleton = NewSkeleton();
    skeleton->SetName(String("Rig"));
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Hip")));
    ASSERT_TRUE(skeleton->Save());
    SkeletonPtr loaded = NewSkeleton();
    // The same name leads Load to the file that the first skeleton saved.
    loaded->SetName(String("Rig"));
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(1u, loaded->GetJointCount());
    EXPECT_STREQ("Hip", loaded->GetJointAt(0).oName.CStr());
    EXPECT_FALSE(loaded->HasBeenModified());
}

}  // namespace
