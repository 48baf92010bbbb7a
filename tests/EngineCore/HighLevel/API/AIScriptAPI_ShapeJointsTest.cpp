// The shape package's skeleton joint rows on skinned shapes built in code: names, pose getters by space,
// overrides over a playing clip, scales and runtime values, and followers.
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ShapeJointsTest {

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::AnimTestSupport;
using MaterialTestSupport::MaterialWorld;
using MeshTestSupport::MeshPtr;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Listed from root to tip, which need not be the order of indices in the skeleton: those follow
// the checksums of the names, so joints are looked up by name throughout.
const char* const kJointNames[] = {"Root", "Arm", "Hand"};

// The rotation for a script's three angles in degrees. The sign is turned round on the way to
// radians, so 90 becomes about -1.5708; ScriptAngles does the reverse.
Quaternion Angles(float x, float y, float z) {
    Quaternion q;
    q.SetAngles(-x * 0.017453292f, -y * 0.017453292f, -z * 0.017453292f);
    return q;
}

// The numbers of a probed line.
std::vector<float> Numbers(const std::string& line) {
    // Splits at the commas; strtof skips the blank that follows each one, so "1, 2, 3" gives three
    // numbers.
    std::vector<float> numbers;
    std::stringstream stream(line);
    std::string item;
    while (std::getline(stream, item, ',')) numbers.push_back(std::strtof(item.c_str(), nullptr));
    return numbers;
}

::testing::AssertionResult Near(const Vector3& expected, const std::string& line, float tolerance = 1e-4f) {
    const std::vector<float> got = Numbers(line);
    // Also catches the "<0 lines>" text that Line returns when a script did not probe exactly
    // once.
    if (got.size() != 3) return ::testing::AssertionFailure() << "not three numbers: " << line;
    for (int i = 0; i < 3; ++i) {
        // Written as "not within tolerance" so that a NaN, for which every comparison is false,
        // counts as a failure.
        if (!(std::fabs(got[i] - expected[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << line << " is not (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether two rotations are the same up to sign.
::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped. The tolerance
    // admits turns about half a degree apart.
    if (std::fabs(std::fabs(a.Dot(b)) - 1.0f) < 1e-5f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dot " << a.Dot(b);
}

// The script's three angles of a rotation, in degrees.
Vector3 ScriptAngles(const Quaternion& rotation) {
    // Undoes Angles: -57.29578 is minus 180 / pi, so a stored angle of -1.5708 reads as 90 again.
    Vector3 angles;
    rotation.GetAngles(angles);
    return angles * -57.29578f;
}

// The script harness with objects that obj(i) hands out:
// 0, a skinned shape on the skeleton "Rig" (Root, its child Arm 2 units up z, Arm's child Hand 1 unit up y),
//    placed and turned under a turned, moved parent (object 4);
// 1, a shape drawing a mesh without skeleton; 2, another skinned shape on the same skeleton; 3, a light.
class ShapeJoints : public ::testing::Test {
protected:
    // Goes from the skeleton to the meshes, then the objects and their mesh instances, and last
    // the placements. Each step needs the one before it.
    void SetUp() override {
        GFXSkeleton* skeleton = nullptr;
        ASSERT_TRUE(GFXSkeleton::Create(skeleton));
        skeleton->SetName(String("Rig"));
        // All joints are added before any is filled in: Bone searches for the index on each call,
        // so it does not matter where a later joint is placed.
        for (const char* name : kJointNames) skeleton->AddEmptyJoint(String(name));
        Bone(*skeleton, "Arm").vTranslation = Vector3(0, 0, 2);
        // The parent is named by the checksum of its name, not by its index. Root is given none
        // and stays a root.
        Bone(*skeleton, "Arm").iParentKey = Crc32::Compute(String("Root"));
        Bone(*skeleton, "Hand").vTranslation = Vector3(0, 1, 0);
        Bone(*skeleton, "Hand").iParentKey = Crc32::Compute(String("Arm"));
        // Has to follow the local translations and parent keys, from which the absolute values are
        // worked out: Arm ends 2 units up z, and Hand 1 unit up y from there.
        skeleton->ComputeAbsoluteValues();
        pSkinned = MeshTestSupport::QuadMesh();
        pSkinned->SetSkeleton(skeleton);
        // Gives up the reference from Create. The skeleton is used through the mesh from here on.
        skeleton->Release();
        pPlain = MeshTestSupport::QuadMesh();

        // The order of these calls fixes which object obj(i) hands out.
        Objects().push_back(ObjectTest::NewObject(Object::kTypeShape));
        Objects().push_back(ObjectTest::NewObject(Object::kTypeShape));
        Objects().push_back(ObjectTest::NewObject(Object::kTypeShape));
        Objects().push_back(ObjectTest::NewObject(Object::kTypeLight));
        Objects().push_back(ObjectTest::NewObject(0));
        // Objects 0 and 2 draw the same mesh, and so share its skeleton, but each has a pose of
        // its own. The follower test needs exactly that.
        ASSERT_TRUE(Shape(0)->CreateMeshInstance(pSkinned.get()));
        ASSERT_TRUE(Shape(1)->CreateMeshInstance(pPlain.get()));
        ASSERT_TRUE(Shape(2)->CreateMeshInstance(pSkinned.get()));
        ASSERT_NE(Pose(0), nullptr);

        Object* parent = Objects()[4];
        parent->oTransform.translation = Vector3(1, -2, 3);
        parent->oTransform.rotation = Angles(30, 45, -60);
        // The fields are written directly, so the flags that mark them as set, and the transform
        // as out of date, must be raised by hand. The same is done for the child below.
        parent->oTransform.flags |= Transform::kDirty | Transform::kTranslationSet | Transform::kRotationSet;
        Objects()[0]->SetParent(parent, false);
        Transform& own = Objects()[0]->oTransform;
        own.translation = Vector3(4, 5, -6);
        own.rotation = Angles(-20, 10, 70);
        own.flags |= Transform::kDirty | Transform::kTranslationSet | Transform::kRotationSet;
        // Parent first: the child's global placement is computed from it.
        parent->Update(true);
        Objects()[0]->Update(true);
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        // Cuts the child from object 4 before either of them is released.
        Objects()[0]->SetParent(nullptr, false);
        for (Object* object : Objects()) object->Release();
        // SetUp appends to this shared list. If it were not emptied, the next test's objects would
        // start at index 5 and obj(0) would be a released one.
        Objects().clear();
    }

    // Finds a joint by the checksum of its name. An unknown name is reported and joint 0 returned,
    // so the test goes on but is marked as failed.
    static GFXSkeleton::Joint& Bone(GFXSkeleton& skeleton, const char* name) {
        u32 index = 0;
        EXPECT_TRUE(skeleton.SearchJointIndex(Crc32::Compute(String(name)), index)) << name;
        return skeleton.GetJointAt(index);
    }
    // Meant for objects 0 to 2, which were created with kTypeShape; the cast does not check it.
    static ObjectShapeAttributes* Shape(int object) {
        return static_cast<ObjectShapeAttributes*>(Objects()[object]->GetAttributes(Object::kTypeShape));
    }
    static GFXSkinningData* Pose(int object) { return Shape(object)->GetMeshInstance()->GetSkinningData(); }
    // Searches the skeleton of object 0. The index also holds for object 2, whose mesh instance
    // uses the same skeleton.
    static u32 JointIndex(const char* name) {
        u32 index = 0;
        EXPECT_TRUE(Pose(0)->GetSkeleton()->SearchJointIndex(Crc32::Compute(String(name)), index)) << name;
        return index;
    }
    static const GFXSkinningData::Joint& PoseJoint(int object, const char* name) {
        return Pose(object)->GetJointAt(JointIndex(name));
    }
    // Runs Lua on the object's AI with h bound to obj(0); returns the lines probed.
    std::vector<std::string> Run(const std::string& lua) {
        // Each script gets its own `h`, a local of that one run, so nothing carries over in Lua
        // between two calls.
        EXPECT_TRUE(oHarness.RunOnObject("local h = obj(0)\n" + lua)) << lua;
        return oHarness.TakeProbes();
    }
    // The one line `lua` probes.
    std::string Line(const std::string& lua) {
        const std::vector<std::string> lines = Run(lua);
        // Any other number of lines turns into a text that no comparison expects, so the message
        // shows how many came.
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }

    // Members are destroyed in reverse order, so with this one declared first the meshes and the
    // harness go before the material world does.
    MaterialWorld oWorld;
    Harness oHarness;
    MeshPtr pSkinned;
    MeshPtr pPlain;
};

TEST_F(ShapeJoints, NamesFollowTheChecksumsOfTheJointNames) {
    // The expected order is computed from the checksums instead of written down, as it is not the
    // order of the names or of the joints in the chain.
    std::vector<std::string> sorted(std::begin(kJointNames), std::end(kJointNames));
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return Crc32::Compute(String(a.c_str())) < Crc32::Compute(String(b.c_str()));
    });
    // The index wraps at 256: 256 reads as 0 and gives the first name. -1 and 3 find no joint and
    // give an empty string, as does the parent of a root.
    EXPECT_THAT(Run("probe(shape.getSkeletonJointCount(h), shape.getSkeletonName(h))\n"
                    "for i = 0, shape.getSkeletonJointCount(h) - 1 do probe(shape.getSkeletonJointNameAt(h, i)) end\n"
                    "probe(shape.getSkeletonJointNameAt(h, 256), shape.getSkeletonJointNameAt(h, -1),\n"
                    "      shape.getSkeletonJointNameAt(h, 3))\n"
                    "probe(shape.getSkeletonJointParentJointName(h, 'Root'), shape.getSkeletonJointParentJointName(h, 'Hand'))"),
                ElementsAre("3, 'Rig'", "'" + sorted[0] + "'", "'" + sorted[1] + "'", "'" + sorted[2] + "'",
                            "'" + sorted[0] + "', '', ''", "'', 'Arm'"));

    // A joint that is not there, a mesh without skeleton, a light and no object: every row fails alike.
    for (const char* target : {"h, 'Foot'", "obj(1), 'Arm'", "obj(3), 'Arm'", "nil, 'Arm'"}) {
        // Pasted in as the first two arguments of each row, so the same six calls are made for
        // every kind of failure.
        const std::string t = target;
        EXPECT_THAT(Run("shape.overrideSkeletonJointTranslation(" + t + ", 1, 2, 3, 0, 1)\n"
                        "shape.setSkeletonJointUniformScale(" + t + ", 3)\n"
                        "probe(shape.getSkeletonJointTranslation(" + t + ", 2))\n"
                        "probe(shape.getSkeletonJointRotation(" + t + "))\n"
                        "probe(shape.getSkeletonJointYAxis(" + t + ", 1))\n"
                        "probe(shape.getSkeletonJointParentJointName(" + t + "))"),
                    ElementsAre("nil, nil, nil", "nil, nil, nil", "nil, nil, nil", "''"))
            << target;
    }
    EXPECT_THAT(Run("local p = obj(1) probe(shape.getSkeletonName(p), shape.getSkeletonJointCount(p),\n"
                    "shape.getSkeletonJointNameAt(p, 0))"),
                ElementsAre("'', 0, ''"));
    // The scale of 3 tried on each failing target must not have reached the joint of object 0.
    EXPECT_EQ(PoseJoint(0, "Arm").vCustomScale, Vector3(1, 1, 1)) << "nothing was written";
}

TEST_F(ShapeJoints, PoseGettersBySpace) {
    const GFXSkinningData::Joint& arm = PoseJoint(0, "Arm");
    const Transform& transform = Objects()[0]->oTransform;
    // Two copies, because the conversions below work in place.
    Vector3 global = arm.vPoseTranslation, parent = arm.vPoseTranslation;
    transform.LocalToGlobal(global, true, true, true, true);
    transform.LocalToParent(parent, true, true, true, true);
    Quaternion globalRotation = arm.qPoseRotation;
    transform.LocalToGlobal(globalRotation);
    // Parent space adds only the object's own rotation. The global one, computed above, also
    // includes that of object 4.
    const Quaternion parentRotation = arm.qPoseRotation * transform.rotation;
    struct Case {
        const char* pSpace;  // the space argument, "" for none
        Vector3 vTranslation;
        Quaternion qRotation;
    };
    // Without a space argument the getters answer in global space, while an unknown number such as
    // 7 is treated as local.
    const Case cases[] = {
        {"", global, globalRotation},
        {", object.kGlobalSpace", global, globalRotation},
        {", object.kParentSpace", parent, parentRotation},
        {", object.kLocalSpace", arm.vPoseTranslation, arm.qPoseRotation},
        {", 7", arm.vPoseTranslation, arm.qPoseRotation},
    };
    // If the placements in SetUp were lost, every space would give the same values and the cases
    // would prove nothing.
    ASSERT_GT((global - arm.vPoseTranslation).GetLength(), 1.0f) << "the spaces differ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pSpace);
        const std::string args = std::string("h, 'Arm'") + c.pSpace;
        const std::vector<std::string> lines =
            Run("probe(shape.getSkeletonJointTranslation(" + args + ")) probe(shape.getSkeletonJointRotation(" + args +
                "))\n"
                "probe(shape.getSkeletonJointXAxis(" + args + ")) probe(shape.getSkeletonJointZAxis(" + args + "))\n"
                "probe(select('#', shape.getSkeletonJointYAxis(" + args + ")), select('#', shape.getSkeletonJointRotation(" +
                args + ")))");
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(Near(c.vTranslation, lines[0]));
        // A wider tolerance than for lengths, since these are degrees: rounding in radians grows
        // by about 57 on the way.
        EXPECT_TRUE(Near(ScriptAngles(c.qRotation), lines[1], 1e-3f));
        // A transform holding nothing but the rotation serves as the reference: its axes in parent
        // space are the unit axes turned by it.
        Transform turned;
        turned.rotation = c.qRotation;
        turned.flags |= Transform::kRotationSet;
        EXPECT_TRUE(Near(turned.GetXAxis(kParentSpace), lines[2]));
        EXPECT_TRUE(Near(turned.GetZAxis(kParentSpace), lines[3]));
        // select('#') counts the values returned, so a getter that gave a fourth one would be
        // noticed.
        EXPECT_EQ(lines[4], "3, 3");
    }
}

TEST_F(ShapeJoints, OverridesHoldOverAPlayingClip) {
    BankPtr bank = NewBank();
    ClipPtr clip = NewClip();
    // Hand gets no channel, so whatever turn it shows comes from its parent, Arm.
    for (const char* name : {"Root", "Arm"}) {
        ASSERT_TRUE(clip->AddChannel(String(name)));
        AnimChannel* channel = clip->GetChannel(Crc32::Compute(String(name)));
        channel->AddTrack(AnimTrack::kTypeRotation);
        AnimCurve& turns = channel->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
        turns.SetKeyType(AnimCurve::kKeyTypeQuaternion);
        // From no turn at key 0 to 90 degrees about y at key 30, so that successive frames differ.
        turns.AddKey(0, Angles(0, 0, 0));
        turns.AddKey(30, Angles(0, 90, 0));
    }
    // The range is derived from the keys, so it has to come after they are added.
    clip->ComputeKeyFrameRange();
    bank->SetClip(0, clip.get());
    AnimController animation;
    animation.pOwner = Objects()[0];
    animation.SetAnimBank(bank.get());
    animation.ChangeClip(0, 0);
    animation.ChangePlaybackLevel(0, 1.0f);
    // Looping keeps the clip turning through the many frames this test runs.
    animation.ChangePlaybackMode(0, AnimController::kPlaybackModeLoop);
    // One frame of the clip, then the script's calls, as a frame runs the animation before the AI.
    const auto frame = [&](const std::string& lua) {
        // The cursors move first and the joints are sampled after that. Each frame therefore
        // writes the animated rotation anew, and an override must hold against it.
        animation.UpdateCursors(1.0f / 10.0f);
        EXPECT_TRUE(animation.RunOneFrame_Joints(1.0f / 10.0f, true));
        return Line(lua);
    };
    const Quaternion target = Angles(30, 0, 0);
    const std::string readLocal = "probe(shape.getSkeletonJointRotation(h, 'Arm', object.kLocalSpace))";

    frame("");
    const Quaternion first = PoseJoint(0, "Arm").qPoseRotation;
    frame("");
    // Without this check a clip standing still would let the override tests below pass for the
    // wrong reason.
    ASSERT_FALSE(SameRotation(first, PoseJoint(0, "Arm").qPoseRotation)) << "the clip turns the arm";
    Run("shape.overrideSkeletonJointRotation(h, 'Arm', 30, 0, 0, object.kLocalSpace, 1)");
    // The override was set once, before the loop, and must last without being repeated.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Near(Vector3(30, 0, 0), frame(readLocal), 1e-3f)) << "frame " << i;
    // The child joint follows its overridden parent.
    EXPECT_TRUE(SameRotation(PoseJoint(0, "Hand").qPoseRotation, target));

    // Factor 2 acts as 1, NaN as 0 (the animated rotation), 0.5 half way from the animated rotation.
    Run("shape.overrideSkeletonJointRotation(h, 'Arm', 30, 0, 0, object.kLocalSpace, 2)");
    // A factor of 2 is held to 1; carried on beyond the target it would not read 30 degrees.
    EXPECT_TRUE(Near(Vector3(30, 0, 0), frame(readLocal), 1e-3f));
    // Switches the override off, runs a frame and returns the clip's own rotation by value.
    const auto animated = [&]() {
        Run("shape.overrideSkeletonJointRotation(h, 'Arm', 30, 0, 0, object.kLocalSpace, 0)");
        frame("");
        return PoseJoint(0, "Arm").qPoseRotation;
    };
    // No frame runs from here to the end of the rotation checks, so the clip stands still and this
    // remains the rotation the factors blend from.
    const Quaternion before = animated();
    Run("shape.overrideSkeletonJointRotation(h, 'Arm', 30, 0, 0, object.kLocalSpace, 0/0)");
    EXPECT_TRUE(SameRotation(before, PoseJoint(0, "Arm").qPoseRotation)) << "NaN acts as 0";
    EXPECT_EQ(PoseJoint(0, "Arm").fRotationOverrideWeight, 0.0f);
    Run("shape.overrideSkeletonJointRotation(h, 'Arm', 30, 0, 0, object.kLocalSpace, 0.5)");
    // The new pose is there as soon as the call returns: 0.5 gives the midpoint between the clip's
    // rotation and the 30 degree target.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(before, target, 0.5f), PoseJoint(0, "Arm").qPoseRotation));

    // A translation override given in global space lands where asked; factor 0 switches it off.
    EXPECT_TRUE(Near(Vector3(5, 6, 7), frame("shape.overrideSkeletonJointTranslation(h, 'Hand', 5, 6, 7, object.kGlobalSpace, 1)\n"
                                             "probe(shape.getSkeletonJointTranslation(h, 'Hand'))")));
    const Vector3 held = PoseJoint(0, "Hand").vPoseTranslation;
    Run("shape.overrideSkeletonJointTranslation(h, 'Hand', 5, 6, 7, object.kGlobalSpace, 0)");
    // Factor 0 lets the joint go back at once, without another frame, although the same target is
    // given again.
    EXPECT_GT((PoseJoint(0, "Hand").vPoseTranslation - held).GetLength(), 0.1f);
}

TEST_F(ShapeJoints, ScalesAndRuntimeValuesWriteReadsDoNot) {
    Object* object = Objects()[0];
    // Clears the out-of-date mark, runs the script and tells whether it was raised again. A change
    // of pose can move the bounds, so every write must raise it and no read may.
    const auto writes = [&](const std::string& lua) {
        object->iStateFlags &= ~Object::kStateBoundingBoxOutOfDate;
        Run(lua);
        return (object->iStateFlags & Object::kStateBoundingBoxOutOfDate) != 0;
    };
    EXPECT_TRUE(writes("shape.setSkeletonJointUniformScale(h, 'Arm', 3)"));
    EXPECT_EQ(PoseJoint(0, "Arm").vCustomScale, Vector3(3, 3, 3));
    EXPECT_TRUE(writes("shape.setSkeletonJointScale(h, 'Arm', 1, -2, 0)"));
    // Negative and zero scales are stored as given, without bounds.
    EXPECT_EQ(PoseJoint(0, "Arm").vCustomScale, Vector3(1, -2, 0));
    EXPECT_TRUE(writes("shape.setSkeletonJointCustomScale(h, 'Hand', 4, 5, 6)"));
    // Reads the pose, not the stored custom scale, so it shows that the write was carried through
    // to the joints.
    EXPECT_EQ(PoseJoint(0, "Hand").vPoseScale, Vector3(4, 5, 6)) << "the unlock recomputed the pose";

    // A runtime translation moves a child joint, not a root.
    const Vector3 arm = PoseJoint(0, "Arm").vPoseTranslation, root = PoseJoint(0, "Root").vPoseTranslation;
    EXPECT_TRUE(writes("shape.setSkeletonJointTranslation(h, 'Arm', 0, 0, 1) shape.setSkeletonJointTranslation(h, 'Root', 0, 0, 1)"));
    // The arm was asked to move one unit, so half a unit is a wide margin above rounding.
    EXPECT_GT((PoseJoint(0, "Arm").vPoseTranslation - arm).GetLength(), 0.5f);
    EXPECT_EQ(PoseJoint(0, "Root").vPoseTranslation, root);
    EXPECT_TRUE(writes("shape.setSkeletonJointRotation(h, 'Arm', 0, 90, 0)"));
    EXPECT_TRUE(SameRotation(PoseJoint(0, "Arm").qRuntimeRotation, Angles(0, 90, 0)));

    // A read neither marks the box nor recomputes: a value written past the pose set's lock stays unposed.
    Pose(0)->GetJointAt(JointIndex("Arm")).vLocalTranslation = Vector3(50, 50, 50);
    // Taken after the raw write above. The pose still holds the old place, as nothing has
    // recomputed it yet.
    const Vector3 posed = PoseJoint(0, "Arm").vPoseTranslation;
    EXPECT_FALSE(writes("probe(shape.getSkeletonJointTranslation(h, 'Arm', object.kLocalSpace))\n"
                        "probe(shape.getSkeletonJointCount(h), shape.getSkeletonJointParentJointName(h, 'Arm'))"));
    // Had the getters recomputed the pose, the 50s would have shown up here.
    EXPECT_EQ(PoseJoint(0, "Arm").vPoseTranslation, posed);
}

TEST_F(ShapeJoints, FollowersTakeTheMastersPose) {
    // The first argument follows, the second leads. The call is made twice to show that a repeated
    // link adds no second entry.
    Run("shape.addSkeletonCloneModifier(obj(2), h) shape.addSkeletonCloneModifier(obj(2), h)");
    ASSERT_EQ(Pose(0)->GetControlledInstanceCount(), 1u) << "linked once";
    EXPECT_EQ(Pose(0)->GetControlledInstanceAt(0), Pose(2));
    Run("shape.overrideSkeletonJointRotation(h, 'Arm', 0, 45, 0, object.kLocalSpace, 1)\n"
        "shape.overrideSkeletonJointTranslation(h, 'Hand', 1, 2, 3, object.kLocalSpace, 1)");
    // Only the master was overridden and no frame has run, so the follower is updated as part of
    // the master's change.
    EXPECT_TRUE(SameRotation(PoseJoint(2, "Arm").qPoseRotation, Angles(0, 45, 0)));
    // Poses are kept in each object's own space, so they are equal although the two objects stand
    // in different places.
    EXPECT_EQ(PoseJoint(2, "Hand").vPoseTranslation, PoseJoint(0, "Hand").vPoseTranslation);

    // Its own master, a cycle, a bad handle and a shape without skeleton change nothing.
    Run("shape.addSkeletonCloneModifier(h, h) shape.addSkeletonCloneModifier(h, obj(2))\n"
        "shape.addSkeletonCloneModifier(h, nil) shape.addSkeletonCloneModifier(obj(1), h) shape.addSkeletonCloneModifier(h, obj(1))");
    // The one link from before remains; linking back the other way would have made the two poses
    // drive each other.
    EXPECT_EQ(Pose(0)->GetControlledInstanceCount(), 1u);
    EXPECT_EQ(Pose(2)->GetControlledInstanceCount(), 0u);
}

TEST_F(ShapeJoints, TheSweepFindsNoBrokenRule) {
    Object* object = oHarness.pObject;
    // The sweep works with the harness's own object, which is not in the list, so that object too
    // is given a skinned mesh before it runs.
    object->CreateAttributes(Object::kTypeShape);
    ASSERT_TRUE(static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))
                    ->CreateMeshInstance(pSkinned.get()));
    EXPECT_THAT(oHarness.Sweep(), IsEmpty());
}

}  // namespace ShapeJointsTest
