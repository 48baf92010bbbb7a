// The overlays of colliders, reflectors, occluders and selected objects: the
// objects the walks take and the device state they draw with, through a
// recording manager, and the lines, spheres and texts they queue, read by a
// prepare-draw callback before Draw draws them.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "tests/EngineCore/EditionLevel/Rendering/EditionRenderWorldTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace EditionWorldTest;

namespace {

typedef RendererEditionManager OM;
using MathTestSupport::ExpectVectorNear;

// What the device held when the collider or reflector walk reached an object.
struct WalkVisit {
    // Later compared with the camera handed to Draw, to show that the walk passes on that same
    // camera.
    Object* pCamera;
    Object* pObject;
    GFXColor iAmbient;
    // Directional lights are counted apart from the rest, so a test can expect one default light
    // and still prove that no point light or pass light was left set.
    u32 iDirectionalLights, iOtherLights;
    bool bColorWrite, bDepthTest, bDepthWrite;
};

// Stands between the walks and the real drawing: each override stores a snapshot, then forwards to
// the base and returns its result, so the overlay queues the same lines as without the recorder.
// The using declarations make the three other draw methods callable from the tests, which call
// them directly on one object.
struct ObjectOverlayRecorder : RendererEditionManager {
    using RendererEditionManager::DrawObjectRigidBody;
    using RendererEditionManager::DrawObjectSkeleton;
    using RendererEditionManager::DrawOccluderObject;

    // The snapshot is taken before the base call, so it holds what the walk set up for the object
    // and not what drawing the object leaves behind.
    bool DrawColliderObject(Object* camera, Object* object) override {
        aColliders.push_back(Visit(camera, object));
        return RendererEditionManager::DrawColliderObject(camera, object);
    }
    bool DrawReflectorObject(Object* camera, Object* object) override {
        aReflectors.push_back(Visit(camera, object));
        return RendererEditionManager::DrawReflectorObject(camera, object);
    }
    // Reads the inputs currently set on the kernel's one graphics device, so it means something
    // only while a walk is running.
    static WalkVisit Visit(Object* camera, Object* object) {
        const GFXDevice::InputDatas& in = Kernel::GetInstance()->pGFXDevice->oInputDatas;
        // Aggregate initialisation goes by position: these values must stay in the order in which
        // WalkVisit declares its fields.
        return WalkVisit{camera,
                         object,
                         in.cAmbientColor,
                         in.aDirectionalLights.GetCount(),
                         in.aPointLights.GetCount() + in.aPassDirectionalLights.GetCount() +
                             in.aPassPointLights.GetCount(),
                         in.bColorBufferWrite,
                         in.bDepthTest,
                         in.bDepthWrite};
    }

    // They grow with each visit and are emptied by ObjectOverlayWorld::Frame, so after a frame
    // they hold that frame's visits in walk order.
    std::vector<WalkVisit> aColliders, aReflectors;
};

// The rendered editing world, its camera a collider too, with a recording manager; every display filter bit off.
struct ObjectOverlayWorld : RenderedEditionWorld {
    ObjectOverlayWorld() : RenderedEditionWorld(Object::kTypeCamera | Object::kTypeCollider) {
        oManager.SetRenderer(pRenderer);
        // Makes the camera a visible collider, so the collider test would count it if the walk did
        // not leave out the active camera.
        pCamera->iStatusFlags |= Object::kStatusVisible;
        // Bounds reaching well into the view: only being the active camera keeps its collider away.
        pCamera->oBoundingSphere = Sphere(Vector3(0, 0, 0), 20.0f);
        pCamera->oBoundingBox = Box(Vector3(-10, -10, -10), Vector3(10, 10, 10));
        // The lambda captures nothing and gets the world back through the user pointer. That
        // pointer is this object's address, so the world must stay where it was built for as long
        // as the manager may draw.
        oManager.RegisterPrepareDrawCallback(
            [](RendererEditionManager* manager, void* world) {
                auto* self = static_cast<ObjectOverlayWorld*>(world);
                // Queries are copied out here because the manager's own lists are about to be
                // drawn; the copies stay readable after Draw returns. The callback appends, so
                // Frame has to empty the copies first.
                for (u32 i = 0; i < manager->Get3DQueries().GetCount(); ++i)
                    self->a3D.push_back(manager->Get3DQueries()[i]);
                for (u32 i = 0; i < manager->Get2DQueries().GetCount(); ++i)
                    self->a2D.push_back(manager->Get2DQueries()[i]);
            },
            this, 0);
        // Each test starts with nothing displayed by the filter and turns on the bits it is about,
        // so an unexpected line can be traced to the selection or to those bits.
        M().SetDisplayFilter(0);
    }
    // Draws one frame and leaves its results in a3D, a2D and the recorder's two lists. Everything
    // is cleared before Draw, since the callback and the overrides fill these lists during it.
    // References into them from an earlier frame are invalid afterwards.
    void Frame() {
        a3D.clear();
        a2D.clear();
        oManager.aColliders.clear();
        oManager.aReflectors.clear();
        oManager.Draw(pScene, pCamera);
    }
    // Returns copies in queue order, which several tests index into. The result stays valid across
    // later frames.
    std::vector<OM::DrawQuery> Queued(u32 kind, GFXColor colour) const {
        std::vector<OM::DrawQuery> found;
        // Picks the list by kind, which relies on the 2D kinds being numbered from
        // kQuery2DRectangle upwards and the 3D kinds below it.
        for (const OM::DrawQuery& q : kind >= OM::kQuery2DRectangle ? a2D : a3D)
            if (q.iKind == kind && q.iColor == colour) found.push_back(q);
        return found;
    }
    std::vector<OM::DrawQuery> Lines(GFXColor colour) const { return Queued(OM::kQuery3DLine, colour); }

    ObjectOverlayRecorder oManager;
    std::vector<OM::DrawQuery> a3D, a2D;
};

// The angle is in radians: 1.5707964 is half of pi.
Quaternion QuarterTurn(const Vector3& axis) {
    Quaternion q;
    q.SetAxisAngle(axis, 1.5707964f);
    return q;
}

// Whether the line joins the two points, either way round.
bool Joins(const OM::DrawQuery& line, const Vector3& a, const Vector3& b) {
    // The tolerance bounds the distance between points, not each coordinate. Both ends must match
    // within the same pairing, so a line with both ends at a does not join a and b.
    const float e = 1e-4f;
    return ((line.vA - a).GetLength() < e && (line.vB - b).GetLength() < e) ||
           ((line.vA - b).GetLength() < e && (line.vB - a).GetLength() < e);
}

// The twelve lines are the edges of the box from min to max: each of length equal to one side, parallel to an
// axis, both ends on corners.
void ExpectBoxEdges(const std::vector<OM::DrawQuery>& lines, const Vector3& min, const Vector3& max,
                    const char* what) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_EQ(lines.size(), 12u) << what;
    u32 perAxis[3] = {0, 0, 0};
    for (const OM::DrawQuery& line : lines) {
        // Tests each coordinate against either bound on its own, which accepts exactly the eight
        // corners. Without this, edges of the right size but in the wrong place would pass.
        for (const Vector3& end : {line.vA, line.vB}) {
            const bool corner = (std::fabs(end.x - min.x) < 1e-4f || std::fabs(end.x - max.x) < 1e-4f) &&
                                (std::fabs(end.y - min.y) < 1e-4f || std::fabs(end.y - max.y) < 1e-4f) &&
                                (std::fabs(end.z - min.z) < 1e-4f || std::fabs(end.z - max.z) < 1e-4f);
            EXPECT_TRUE(corner) << what << ": an end off the corners";
        }
        const Vector3 d = line.vB - line.vA;
        const float sides[3] = {max.x - min.x, max.y - min.y, max.z - min.z};
        const float along[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
        for (u32 a = 0; a < 3; ++a) {
            // Two conditions make an edge: its extent along the axis equals the side, and so does
            // its whole length, which leaves nothing for the other axes. With sides of 2, the edge
            // (2, 0, 0) counts for X, while the face diagonal (2, 2, 0) is about 2.83 long and
            // counts for none.
            if (std::fabs(along[a] - sides[a]) < 1e-4f && std::fabs(d.GetLength() - sides[a]) < 1e-4f) ++perAxis[a];
        }
    }
    // A box has four parallel edges in each direction, so the twelve lines must split evenly over
    // the axes.
    EXPECT_EQ(perAxis[0], 4u) << what;
    EXPECT_EQ(perAxis[1], 4u) << what;
    EXPECT_EQ(perAxis[2], 4u) << what;
}

// The lowest byte is the opacity: FF is opaque and 80, or 128 of 255, about half. The two
// reflector colours differ in that byte alone.
const GFXColor kReflectorOn = 0x2020FFFF, kReflectorOff = 0x2020FF80;
const GFXColor kOccluderOn = 0xFF00FFFF, kOccluderOff = 0x640064FF;
const GFXColor kBounds = 0x008080FF;
// Same value as kOccluderOn, so a colour lookup cannot tell bones from selected occluders. Tests
// that look for one leave the display of the other off.
const GFXColor kBone = 0xFF00FFFF;
// The ball colours keep the red, green and blue of the line colours and lower the opacity to 88,
// so spheres are see-through while box edges and joint lines are opaque.
const GFXColor kAwake = 0x40FF40FF, kIdle = 0xFF4040FF, kAwakeBall = 0x40FF4088, kIdleBall = 0xFF404088;

}  // namespace

TEST(RendererEditionObjectOverlaysTest, CollidersAreDrawnLitOverTheirAmbientButNeverTheActiveCamera) {
    ObjectOverlayWorld world;
    Object* collider = world.Visible(Object::kTypeCollider, Vector3(0, 0, 0));
    world.Add(Object::kTypeCollider, Vector3(1, 0, 0));                // not visible
    world.Visible(Object::kTypeCollider, Vector3(0, 0, 50));           // behind the camera
    world.Visible(Object::kTypeReflector, Vector3(0, 0, 0));           // another kind

    world.Frame();
    EXPECT_TRUE(world.oManager.aColliders.empty()) << "colliders display off";
    // The same scene is drawn again with one bit changed, so the visit that appears is due to that
    // bit.
    world.M().SetDisplayFilter(SceneEditionManager::kDisplayColliders);
    world.Frame();
    ASSERT_EQ(world.oManager.aColliders.size(), 1u) << "neither the camera, the hidden one nor the one behind";
    // Refers into the recorder's list, so no further Frame may run while it is in use.
    const WalkVisit& visit = world.oManager.aColliders[0];
    EXPECT_EQ(visit.pObject, collider);
    EXPECT_EQ(visit.pCamera, world.pCamera) << "the camera Draw was given";
    EXPECT_EQ(visit.iAmbient, 0x302020FFu);
    EXPECT_EQ(visit.iDirectionalLights, 1u) << "the default light alone";
    EXPECT_EQ(visit.iOtherLights, 0u);
    // The overlay is hidden by nearer geometry, as depth is tested, but leaves the depth buffer as
    // it was.
    EXPECT_TRUE(visit.bColorWrite && visit.bDepthTest && !visit.bDepthWrite);
    EXPECT_TRUE(world.oManager.aReflectors.empty()) << "reflectors display off";
}

TEST(RendererEditionObjectOverlaysTest, AReflectorIsTheRectangleOfItsOwnScaleBlueByItsSelection) {
    ObjectOverlayWorld world;
    Object* reflector = world.Visible(Object::kTypeReflector, Vector3(0, 0, 0));
    // Unequal scales on X and Y show up swapped axes, and the turn and the offset show that the
    // whole global matrix is applied.
    world.Place(reflector, Vector3(1, 0, -2), QuarterTurn(Vector3(0, 1, 0)), Vector3(2, 3, 1));

    world.Frame();
    EXPECT_TRUE(world.a3D.empty()) << "reflectors display off";
    world.M().SetDisplayFilter(SceneEditionManager::kDisplayReflectors);
    world.Frame();
    ASSERT_EQ(world.oManager.aReflectors.size(), 1u);
    EXPECT_EQ(world.oManager.aReflectors[0].iAmbient, 0x202030FFu);
    EXPECT_EQ(world.oManager.aReflectors[0].iDirectionalLights, 1u);
    const std::vector<OM::DrawQuery> lines = world.Lines(kReflectorOff);
    ASSERT_EQ(lines.size(), 4u) << "an unselected reflector is half transparent";
    const Matrix44& global = reflector->oTransform.globalMatrix;
    // The local corners already lie at the scale, and the global matrix scales them again. (2, 3,
    // 0) becomes (4, 9, 0); the turn about Y lays the 4 along Z; adding (1, 0, -2) gives x 1, y 9
    // and z 2 or -6, depending on the sense of the turn.
    const Vector3 corners[4] = {
        global.TransformVector34(Vector3(-2, -3, 0)), global.TransformVector34(Vector3(-2, 3, 0)),
        global.TransformVector34(Vector3(2, 3, 0)), global.TransformVector34(Vector3(2, -3, 0))};
    // Unlike Joins, this compares start with start and end with end, so it also fixes the order
    // and direction of the sides. The modulo makes side 3 end on corner 0.
    for (u32 i = 0; i < 4; ++i) {
        ExpectVectorNear(lines[i].vA, corners[i], 1e-4f, "side start");
        ExpectVectorNear(lines[i].vB, corners[(i + 1) % 4], 1e-4f, "side end, closing on the first corner");
    }
    // The rectangle is the reflector's own bounds: ±2·2 across its turned X (world Z), ±3·3 up.
    for (const Vector3& corner : corners) {
        EXPECT_NEAR(std::fabs(corner.y), 9.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(corner.z + 2.0f), 4.0f, 1e-4f);
        EXPECT_NEAR(corner.x, 1.0f, 1e-4f);
    }

    // Selection alone changes the colour; the filter stays as set above, and the four lines move
    // from one colour to the other.
    world.M().ToggleObjectSelection(reflector);
    world.Frame();
    EXPECT_EQ(world.Lines(kReflectorOn).size(), 4u) << "a selected reflector is opaque";
    EXPECT_TRUE(world.Lines(kReflectorOff).empty());
}

TEST(RendererEditionObjectOverlaysTest, OccluderTrianglesAreThreeLinesEachMagentaWhenSelected) {
    ObjectOverlayWorld world;
    Object* occluder = world.Visible(Object::kTypeOccluder, Vector3(0, 0, 0));
    auto* triangles = static_cast<ObjectOccluderAttributes*>(occluder->GetAttributes(Object::kTypeOccluder));
    // The second triangle is the first moved by 1 along Z, so its lines can be told from the
    // first's by their depth alone.
    triangles->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    triangles->AddTriangle(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1));
    // Scale 2 and offset 2 on X take the local point (1, 0, 0) to (4, 0, 0), (0, 1, 0) to (2, 2,
    // 0) and (0, 1, 1) to (2, 2, 2), the points expected below.
    world.Place(occluder, Vector3(2, 0, 0), Quaternion(), Vector3(2, 2, 2));

    world.Frame();
    EXPECT_TRUE(world.a3D.empty()) << "occluders display off";
    world.M().SetDisplayFilter(SceneEditionManager::kDisplayOccluders);
    world.Frame();
    // Three lines per triangle in the order the triangles were added: 0 to 2 belong to the first
    // and 3 to 5 to the second.
    const std::vector<OM::DrawQuery> lines = world.Lines(kOccluderOff);
    ASSERT_EQ(lines.size(), 6u) << "dark purple when not selected";
    EXPECT_TRUE(Joins(lines[0], Vector3(2, 0, 0), Vector3(4, 0, 0))) << "a-b, placed by the global matrix";
    EXPECT_TRUE(Joins(lines[1], Vector3(4, 0, 0), Vector3(2, 2, 0))) << "b-c";
    EXPECT_TRUE(Joins(lines[2], Vector3(2, 0, 0), Vector3(2, 2, 0))) << "a-c";
    EXPECT_TRUE(Joins(lines[5], Vector3(2, 0, 2), Vector3(2, 2, 2))) << "the second triangle's a-c";

    world.M().ToggleObjectSelection(occluder);
    world.Frame();
    EXPECT_EQ(world.Lines(kOccluderOn).size(), 6u) << "bright magenta when selected";

    // An object without occluder block has nothing to show.
    Object* plain = world.Visible(0, Vector3(0, 0, 0));
    world.a3D.clear();
    // The next call goes straight to the manager without Draw, so the callback does not copy
    // anything. The manager's own list is read instead and must start empty.
    world.oManager.ClearQueries();
    // The result is true although nothing is queued, so it does not tell whether something was
    // drawn; the count below does.
    EXPECT_TRUE(world.oManager.DrawOccluderObject(plain));
    EXPECT_EQ(world.oManager.Get3DQueries().GetCount(), 0u);
}

TEST(RendererEditionObjectOverlaysTest, ASelectedObjectShowsItsBoundingBoxOnlyWithTheBoundsBit) {
    ObjectOverlayWorld world;
    MeshTestSupport::MeshPtr cube = CubeMesh(true);
    Object* shape = world.AddShape(cube.get(), Vector3(1, 2, 3));
    shape->iStatusFlags |= Object::kStatusVisible;
    // Selected from the start, so the empty first frame is due to the missing bounds bit and not
    // to the selection.
    world.M().ToggleObjectSelection(shape);
    world.Frame();
    EXPECT_TRUE(world.Lines(kBounds).empty()) << "bounds display off";

    world.M().SetDisplayFilter(SceneEditionManager::kDisplaySelectionBounds);
    world.Frame();
    // The cube reaches 1 to each side of its centre, so at (1, 2, 3) its box runs from (0, 1, 2)
    // to (2, 3, 4).
    ExpectBoxEdges(world.Lines(kBounds), Vector3(0, 1, 2), Vector3(2, 3, 4), "the cube's world box");

    // The second toggle deselects the shape while the bounds bit stays on, which checks the other
    // half of the condition.
    world.M().ToggleObjectSelection(shape);
    world.Frame();
    EXPECT_TRUE(world.Lines(kBounds).empty()) << "not selected";
}

namespace {

// A skinned cube on the skeleton Root, Arm (20 units up z from Root, behind the camera once the shape sits at
// the origin), Hand (1 unit up y from Arm).
struct SkinnedShapeWorld : ObjectOverlayWorld {
    SkinnedShapeWorld() {
        GFXSkeleton* skeleton = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(GFXSkeleton::Create(skeleton));
        // All joints are added before any is edited, since Bone finds them by the key of their
        // name.
        for (const char* name : {"Root", "Arm", "Hand"}) skeleton->AddEmptyJoint(String(name));
        Bone(*skeleton, "Arm").vTranslation = Vector3(0, 0, 20);
        // A parent is named by the CRC-32 of its joint name, not by its index.
        Bone(*skeleton, "Arm").iParentKey = Crc32::Compute(String("Root"));
        Bone(*skeleton, "Hand").vTranslation = Vector3(0, 1, 0);
        Bone(*skeleton, "Hand").iParentKey = Crc32::Compute(String("Arm"));
        // Comes after the translations and parents are set, as the absolute values follow from
        // them: Hand, 1 up from Arm, ends at (0, 1, 20).
        skeleton->ComputeAbsoluteValues();
        pMesh = CubeMesh(true);
        pMesh->SetSkeleton(skeleton);
        // Ends this constructor's own hold on the skeleton once the mesh has it; the tests reach
        // it again through the pose.
        skeleton->Release();
        pShape = AddShape(pMesh.get(), Vector3(0, 0, 0));
        pShape->iStatusFlags |= Object::kStatusVisible;
        M().ToggleObjectSelection(pShape);
        auto* shape = static_cast<ObjectShapeAttributes*>(pShape->GetAttributes(Object::kTypeShape));
        // Can be null when the instance has no skinning, so the test asserts it before use.
        pPose = shape->GetMeshInstance()->GetSkinningData();
    }
    // When the name is not found the expectation fails, but index stays 0 and the first joint is
    // returned, so the test goes on with a wrong joint.
    static GFXSkeleton::Joint& Bone(GFXSkeleton& skeleton, const char* name) {
        u32 index = 0;
        EXPECT_TRUE(skeleton.SearchJointIndex(Crc32::Compute(String(name)), index)) << name;
        return skeleton.GetJointAt(index);
    }
    // Searches the skeleton the pose refers to, and the tests use the index on the pose's joints,
    // so both must number their joints alike.
    u32 Index(const char* name) {
        u32 index = 0;
        EXPECT_TRUE(pPose->GetSkeleton()->SearchJointIndex(Crc32::Compute(String(name)), index)) << name;
        return index;
    }

    MeshTestSupport::MeshPtr pMesh;
    Object* pShape;
    GFXSkinningData* pPose;
};

}  // namespace

TEST(RendererEditionObjectOverlaysTest, SkeletonBonesWithOneBitNamesAndAxesInViewWithTheOther) {
    SkinnedShapeWorld world;
    ASSERT_NE(world.pPose, nullptr);
    ASSERT_EQ(world.pPose->GetJointCount(), 3u);
    // Checked before any drawing: if the pose did not place Arm behind the camera, the checks on
    // what is in view would prove nothing.
    const Vector3 armPose = world.pPose->GetJointAt(world.Index("Arm")).vPoseTranslation;
    ExpectVectorNear(armPose, Vector3(0, 0, 20), 1e-4f, "the pose places Arm");
    // X, Y and Z in red, green and blue, all opaque, in the same order as the unit vectors below.
    const GFXColor axisColours[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};

    world.Frame();
    EXPECT_TRUE(world.Lines(kBone).empty() && world.a2D.empty()) << "neither bit";

    world.M().SetDisplayFilter(SceneEditionManager::kDisplaySkeletonBones | SceneEditionManager::kDisplayShapes);
    world.Frame();
    std::vector<OM::DrawQuery> bones = world.Lines(kBone);
    // A bone joins a joint to its parent, so three joints of which Root has no parent give two.
    ASSERT_EQ(bones.size(), 2u) << "no bone at the root";
    const Vector3 root(0, 0, 0), arm(0, 0, 20), hand(0, 1, 20);
    // Either order is accepted: the test fixes which bones exist, not the order of the joints.
    EXPECT_TRUE(Joins(bones[0], root, arm) || Joins(bones[1], root, arm));
    EXPECT_TRUE(Joins(bones[0], hand, arm) || Joins(bones[1], hand, arm))
        << "bones behind the camera still queued";
    EXPECT_TRUE(world.a2D.empty()) << "no names without their bit";
    for (GFXColor colour : axisColours) EXPECT_TRUE(world.Lines(colour).empty()) << "no axes without their bit";

    world.M().SetDisplayFilter(SceneEditionManager::kDisplaySkeletonJoints | SceneEditionManager::kDisplayShapes);
    world.Frame();
    EXPECT_TRUE(world.Lines(kBone).empty()) << "no bones without their bit";
    // Arm and Hand lie behind the camera, at z 20. Bones are queued for them all the same, but
    // names and axes are not.
    ASSERT_EQ(world.a2D.size(), 1u) << "only Root is in view";
    EXPECT_STREQ(world.a2D[0].pText, "Root");
    EXPECT_EQ(world.a2D[0].iColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(world.a2D[0].fSize, 0.03f);
    EXPECT_NEAR(world.a2D[0].vA.x, 0.0f, 1e-5f) << "the origin projects to the view's centre";
    EXPECT_NEAR(world.a2D[0].vA.y, 0.0f, 1e-5f);
    // The world length that covers 0.1 of the view at the joint's position, so axes look equally
    // long at any distance. The check that it is positive keeps zero-length axes from passing.
    const float length = world.oManager.ComputeGlobalSize(world.pCamera, Vector3(0, 0, 0), 0.1f);
    ASSERT_GT(length, 0.0f);
    const Vector3 units[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    for (u32 a = 0; a < 3; ++a) {
        const std::vector<OM::DrawQuery> axis = world.Lines(axisColours[a]);
        ASSERT_EQ(axis.size(), 1u) << "axis " << a;
        ExpectVectorNear(axis[0].vA, Vector3(0, 0, 0), 1e-5f, "from the joint");
        ExpectVectorNear(axis[0].vB, units[a] * length, 1e-4f, "a tenth of the view height, unit direction");
    }

    // A parent index past the joints (left by an older skeleton) draws no bone; the others stay.
    world.M().SetDisplayFilter(SceneEditionManager::kDisplaySkeletonBones | SceneEditionManager::kDisplayShapes);
    // The valid indices are 0 to 2, so 3 is the first one past the end. Hand loses its bone and
    // the one from Root to Arm remains.
    world.pPose->GetJointAt(world.Index("Hand")).iParentIndex = 3;
    world.Frame();
    bones = world.Lines(kBone);
    ASSERT_EQ(bones.size(), 1u);
    EXPECT_TRUE(Joins(bones[0], Vector3(0, 0, 0), Vector3(0, 0, 20)));
    // Drawing reads the pose under a lock; the bad parent index must not make it leave without
    // unlocking.
    EXPECT_EQ(world.pPose->GetLockMode(), GFXSkinningData::kLockModeNone) << "unlocked after drawing";
}

TEST(RendererEditionObjectOverlaysTest, OnlyAVisibleSkinnedShapeHasASkeletonToShow) {
    ObjectOverlayWorld world;
    // With all bits on, the filter cannot be the reason why nothing is queued.
    world.M().SetDisplayFilter(0xFFFFFFFF);
    MeshTestSupport::MeshPtr cube = CubeMesh(true);
    Object* plain = world.AddShape(cube.get(), Vector3(0, 0, 0));
    EXPECT_TRUE(world.oManager.DrawObjectSkeleton(plain)) << "a hidden shape";
    plain->iStatusFlags |= Object::kStatusVisible;
    // The one case here that returns false. Hidden, foreign and null objects count as handled and
    // return true.
    EXPECT_FALSE(world.oManager.DrawObjectSkeleton(plain)) << "a visible shape without skinning";
    EXPECT_TRUE(world.oManager.DrawObjectSkeleton(world.Visible(Object::kTypeLight, Vector3(0, 0, 0))))
        << "not a shape";
    EXPECT_TRUE(world.oManager.DrawObjectSkeleton(nullptr));
    // No frame is drawn in this test, so the lists would still hold anything queued by any of the
    // four calls.
    EXPECT_EQ(world.oManager.Get3DQueries().GetCount() + world.oManager.Get2DQueries().GetCount(), 0u);
}

TEST(RendererEditionObjectOverlaysTest, ARigidBodyIsGreenAwakeRedIdleAndIgnoresTheObjectScale) {
    ObjectOverlayWorld world;
    Object* ball = world.Visible(Object::kTypeShape, Vector3(0, 0, 0));
    // The scale of 3 is there to be ignored: the ball must stay 0.5 in radius and its offset 1
    // long.
    world.Place(ball, Vector3(2, 0, 0), QuarterTurn(Vector3(0, 0, 1)), Vector3(3, 3, 3));
    ASSERT_TRUE(ball->CreateDYNController());
    DYNController& sphere = *ball->pDYNController;
    sphere.CreateSphereBody(0.5f);
    sphere.vBodyOffset = Vector3(1, 0, 0);
    Object* crate = world.Visible(Object::kTypeShape, Vector3(0, 0, 0));
    world.Place(crate, Vector3(-5, 0, 0), Quaternion(), Vector3(4, 4, 4));
    ASSERT_TRUE(crate->CreateDYNController());
    DYNController& box = *crate->pDYNController;
    // These are full sides, not halves. Around the centre (-5, 1, 0), which is the position plus
    // the offset, they give x from -6 to -4, y from -1 to 3 and z from -3 to 3.
    box.CreateBoxBody(Vector3(2, 4, 6));
    box.vBodyOffset = Vector3(0, 1, 0);
    world.M().ToggleObjectSelection(ball);
    world.M().ToggleObjectSelection(crate);

    world.Frame();
    const std::vector<OM::DrawQuery> spheres = world.Queued(OM::kQuery3DSphere, kAwakeBall);
    ASSERT_EQ(spheres.size(), 1u) << "drawn for a selected object whatever the filter";
    // Takes the turned axis from the object, so the expected centre does not depend on the sense
    // of the turn. Normalising removes the scale of 3, which would otherwise put the centre 3 away
    // instead of 1.
    const Vector3 turnedX = ball->oTransform.ComputeGlobalXAxis().GetNormalized();
    EXPECT_NEAR(std::fabs(turnedX.y), 1.0f, 1e-5f) << "a quarter turn about Z";
    ExpectVectorNear(spheres[0].vA, Vector3(2, 0, 0) + turnedX, 1e-4f, "the offset turned with the object, not scaled");
    EXPECT_FLOAT_EQ(spheres[0].fSize, 0.5f);
    ExpectBoxEdges(world.Lines(kAwake), Vector3(-6, -1, -3), Vector3(-4, 3, 3), "the box of the controller's size");

    // The flag is set by hand, as no simulation runs here; the same bodies must then change colour
    // and nothing else.
    sphere.iBehaviourFlags |= DYNController::kIdle;
    box.iBehaviourFlags |= DYNController::kIdle;
    world.Frame();
    EXPECT_EQ(world.Queued(OM::kQuery3DSphere, kIdleBall).size(), 1u);
    EXPECT_EQ(world.Lines(kIdle).size(), 12u);
    EXPECT_TRUE(world.Lines(kAwake).empty() && world.Queued(OM::kQuery3DSphere, kAwakeBall).empty());

    // A controller whose body kind is none draws nothing; so does an object without controller.
    box.iBodyKind = DYNController::kBodyNone;
    world.oManager.ClearQueries();
    EXPECT_TRUE(world.oManager.DrawObjectRigidBody(crate));
    // The camera was never given a controller, so it stands for the second case.
    EXPECT_TRUE(world.oManager.DrawObjectRigidBody(world.pCamera));
    EXPECT_EQ(world.oManager.Get3DQueries().GetCount(), 0u);
}

TEST(RendererEditionObjectOverlaysTest, OnlyBallAndHinge2JointsAreDrawn) {
    ObjectOverlayWorld world;
    Object* body = world.Visible(Object::kTypeShape, Vector3(1, 0, 0));
    Object* other = world.Visible(Object::kTypeShape, Vector3(0, 3, 0));
    Object* gone = world.Visible(Object::kTypeShape, Vector3(0, -3, 0));
    ASSERT_TRUE(body->CreateDYNController());
    DYNController& dyn = *body->pDYNController;
    dyn.CreateSphereBody(0.5f);
    // The root of 4 + 16 + 16 is 6, chosen so that an axis line of a sixth comes out exactly 1
    // long.
    body->oBoundingBox = Box(Vector3(0, 0, 0), Vector3(2, 4, 4));  // a diagonal of 6
    ASSERT_TRUE(dyn.CreateHinge2Joint(1, other) && dyn.CreateHingeJoint(2, other) && dyn.CreateSliderJoint(3, other) &&
                dyn.CreateUniversalJoint(4, other));
    // Given relative to the body: with no rotation and the body at (1, 0, 0), the anchor lands on
    // (1, 0, 1). The axes are directions and are not moved by the position.
    dyn.SetHinge2JointAnchor(1, Vector3(0, 0, 1));
    dyn.SetHinge2JointAxis1(1, Vector3(0, 1, 0));
    dyn.SetHinge2JointAxis2(1, Vector3(1, 0, 0));
    world.oManager.ClearQueries();
    ASSERT_TRUE(world.oManager.DrawObjectRigidBody(body));
    std::vector<OM::DrawQuery> queued;
    // A reference to the manager's live list, which is read again for the ball joints below; the
    // queries of this first round are copied because ClearQueries empties it.
    const Array<OM::DrawQuery, 0>& all = world.oManager.Get3DQueries();
    for (u32 i = 0; i < all.GetCount(); ++i) queued.push_back(all[i]);
    ASSERT_EQ(queued.size(), 4u) << "body, hinge2 sphere and two axis lines; hinge, slider, universal nothing";
    // Index 0 is the body's own sphere, so the joint's queries start at 1.
    EXPECT_EQ(queued[1].iKind, u32(OM::kQuery3DSphere));
    EXPECT_EQ(queued[1].iColor, kAwakeBall);
    ExpectVectorNear(queued[1].vA, Vector3(1, 0, 1), 1e-5f, "the anchor as a point");
    EXPECT_NEAR(queued[1].fSize, 0.15f, 1e-5f);
    for (u32 i : {2u, 3u}) {
        EXPECT_EQ(queued[i].iKind, u32(OM::kQuery3DLine));
        EXPECT_EQ(queued[i].iColor, kAwake);
        ExpectVectorNear(queued[i].vA, Vector3(1, 0, 1), 1e-5f, "from the anchor");
        EXPECT_NEAR((queued[i].vB - queued[i].vA).GetLength(), 1.0f, 1e-5f) << "a sixth of the diagonal";
    }
    ExpectVectorNear(queued[2].vB - queued[2].vA, Vector3(0, 1, 0), 1e-5f, "the first axis");
    ExpectVectorNear(queued[3].vB - queued[3].vA, Vector3(1, 0, 0), 1e-5f, "the second axis");

    // Ball joints: one line to the anchor, a second to a linked object; a link to an object gone is no link.
    for (u32 id : {1u, 2u, 3u, 4u}) dyn.RemoveJoint(id);
    ASSERT_TRUE(dyn.CreateBallJoint(5, nullptr) && dyn.CreateBallJoint(6, other) && dyn.CreateBallJoint(7, gone));
    dyn.SetBallJointAnchor(5, Vector3(0, 2, 0));
    dyn.SetBallJointAnchor(6, Vector3(0, 2, 0));
    dyn.SetBallJointAnchor(7, Vector3(0, 2, 0));
    // The object leaves the scene after the joint was made, so joint 7 still has a link, but to
    // something no longer there.
    ASSERT_TRUE(world.pScene->RemoveObject(gone, false));
    world.oManager.ClearQueries();
    world.oManager.DrawObjectRigidBody(body);
    std::vector<OM::DrawQuery> lines;
    // Leaves out spheres, such as the body's own, which is queued again by this call.
    for (u32 i = 0; i < all.GetCount(); ++i)
        if (all[i].iKind == OM::kQuery3DLine) lines.push_back(all[i]);
    ASSERT_EQ(lines.size(), 4u) << "one line, two lines, one line";
    for (const OM::DrawQuery& line : lines) EXPECT_EQ(line.iColor, kAwake);
    EXPECT_TRUE(Joins(lines[0], Vector3(1, 0, 0), Vector3(1, 2, 0))) << "object to anchor";
    EXPECT_TRUE(Joins(lines[2], Vector3(1, 2, 0), Vector3(0, 3, 0))) << "anchor to the linked object";
    EXPECT_TRUE(Joins(lines[3], Vector3(1, 0, 0), Vector3(1, 2, 0)));
}
