// The object gizmos through the manager's mesh seam: which objects get one,
// the meshes, matrices, materials and opacities they draw with, and the lines
// they queue, read by a prepare-draw callback before Draw draws them.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "tests/EngineCore/EditionLevel/Rendering/EditionRenderWorldTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace EditionWorldTest;

namespace {

// The M alias shortens the enum and material names that the tests below spell out often; both
// names denote one class.
typedef RendererEditionManager M;
using MathTestSupport::ExpectVectorNear;

// What the device and the material held when a gizmo drew one of the manager's meshes.
struct MeshDraw {
    // Each field is copied at the moment of the draw. The material pointer alone would not do,
    // since a gizmo lends a shared material an opacity and takes it back before the test can look.
    M::InternalMesh eMesh;
    Matrix44 mModel;
    GFXMaterial* pMaterial;
    u8 iOpacity;
    // The first flag comes from the material, the other three from the device inputs, so a test
    // can tell which of the two held depth writes off during a draw.
    bool bMaterialDepthWrite, bColorWrite, bDepthTest, bDepthWrite;
    // iLights adds up four light lists, the scene's and the pass's, directional and point, so a 0
    // shows that all four were empty.
    u32 iLights, iJoints;

    // Takes a point of the mesh to where the gizmo put it, translation included; the mesh origin
    // thus gives the gizmo's place. For a direction, use TransformVector33 instead, as the ring
    // normals below do.
    Vector3 Point(const Vector3& p) const { return mModel.TransformVector34(p); }
    // Reads one row of the matrix, for axis 1 the elements m[4], m[5] and m[6]. Its length is the
    // scale the gizmo gave that mesh axis, whatever the rotation, and it has no sign: a mirrored
    // axis measures the same.
    float AxisLength(u32 axis) const {
        return Vector3(mModel.m[4 * axis], mModel.m[4 * axis + 1], mModel.m[4 * axis + 2]).GetLength();
    }
};

// Stands in for the manager at two levels. The per-kind overrides note which gizmo was asked for
// and then run the real method, while the mesh override ends the path by recording the draw. The
// using lines let the tests call the methods directly, without a whole frame.
struct GizmoRecorder : RendererEditionManager {
    using RendererEditionManager::DrawCameraObject;
    using RendererEditionManager::DrawGroupObject;
    using RendererEditionManager::DrawHelperObject;
    using RendererEditionManager::DrawLightObject;
    using RendererEditionManager::DrawObjectBoundingSphere;
    using RendererEditionManager::DrawObjectGizmos;
    using RendererEditionManager::DrawProjectorObject;
    using RendererEditionManager::DrawSensorObject;
    using RendererEditionManager::DrawSfxObject;

    // Replaces the drawing itself: the base method is not called, so these tests need no mesh on a
    // screen. Everything is read here because this is the one moment when the gizmo's material,
    // opacity and device switches are all in force.
    void DrawGizmoMesh(InternalMesh which, const Matrix44& model) override {
        const GFXDevice::InputDatas& in = Kernel::GetInstance()->pGFXDevice->oInputDatas;
        // With no material bound the record holds opacity 0 and no depth writes, so a gizmo that
        // forgot its material fails a check instead of crashing the recorder.
        GFXMaterial* material = in.pMaterial;
        const bool depthWrites = material && (material->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite) != 0;
        aDraws.push_back(MeshDraw{which, model, material, material ? material->GetOpacity() : u8(0), depthWrites,
                                  in.bColorBufferWrite, in.bDepthTest, in.bDepthWrite,
                                  in.aDirectionalLights.GetCount() + in.aPointLights.GetCount() +
                                      in.aPassDirectionalLights.GetCount() + in.aPassPointLights.GetCount(),
                                  in.aSkinningMatrices.GetCount()});
    }
// The note is written before the base method runs, so a gizmo counts as asked for even when it
// draws no mesh or returns false. The text is the label and the object's ID, such as "camera 12"
// for a camera with ID 12.
#define NOTED(Name, Label)                           \
    bool Name(Object* object) override {             \
        aGizmos.insert(std::string(Label) + Id(object)); \
        return RendererEditionManager::Name(object); \
    }
    NOTED(DrawCameraObject, "camera")
    NOTED(DrawHelperObject, "helper")
    NOTED(DrawLightObject, "light")
    NOTED(DrawSensorObject, "sensor")
    NOTED(DrawGroupObject, "group")
    NOTED(DrawSfxObject, "sfx")
    NOTED(DrawProjectorObject, "projector")
#undef NOTED
    static std::string Id(const Object* object) { return " " + std::to_string(object->GetID()); }
    u32 Count(InternalMesh which) const {
        u32 n = 0;
        for (const MeshDraw& d : aDraws) n += d.eMesh == which;
        return n;
    }

    // Grows over successive calls, in draw order. Tests index into it, so they clear it before
    // each draw they measure.
    std::vector<MeshDraw> aDraws;
    // Being a set, it merges repeated notes of one gizmo: it tells which gizmos were drawn, not
    // how often.
    std::set<std::string> aGizmos;
};

// The rendered editing world with a recording manager whose current scene is the world's.
struct GizmoWorld : RenderedEditionWorld {
    // Many tests call a gizmo method straight away, with no Draw call to name a scene, so the
    // current scene is set by hand. All filter bits start on; a test that wants a single kind
    // narrows them itself.
    GizmoWorld() {
        oManager.SetRenderer(pRenderer);
        oManager.pCurrentScene = pScene;
        M().SetDisplayFilter(0xFFFFFFFF);
    }
    // A toggle, not a setter: a second call on the same object deselects it. The projector and
    // emitter tests below use this to go from the selected look back to the plain one.
    void Select(Object* object) { M().ToggleObjectSelection(object); }
    GFXMaterial* Material(M::InternalMaterial which) { return oManager.GetInternalMaterial(which); }
    // Every internal material back at full opacity with depth writes on.
    void ExpectMaterialsRestored() {
        // The internal materials are shared by all gizmos, so an opacity of 127 left behind would
        // show up in whatever uses that material next. Checking the whole range also catches a
        // gizmo that changed a material it was not expected to touch.
        for (u32 i = 0; i < M::kInternalMaterialCount; ++i) {
            EXPECT_EQ(Material(M::InternalMaterial(i))->GetOpacity(), 255) << "material " << i;
            const u32 flags = Material(M::InternalMaterial(i))->GetMaterialFlags();
            EXPECT_TRUE((flags & GFXMaterial::kFlagDepthWrite) != 0) << "material " << i;
        }
    }

    // As a member of the derived struct it is destroyed before the base, hence before the world
    // whose renderer and scene it points to.
    GizmoRecorder oManager;
};

// The angle is in radians. The axis is handed on as it is, so callers pass one of unit length,
// normalising it first where needed.
Quaternion Turn(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

// The 3D lines Draw had queued when the prepare-draw callbacks ran.
struct QueuedLines {
    // The manager keeps the address of aLines and not a copy, so this object must stay where it is
    // for as long as the manager may call Draw. Create it after the world and before the first
    // Draw.
    explicit QueuedLines(RendererEditionManager& manager) {
        manager.RegisterPrepareDrawCallback(
            [](RendererEditionManager* m, void* data) {
                // The callback captures nothing, so the vector has to travel through the data
                // pointer. This cast must name exactly the type whose address was registered.
                auto* lines = static_cast<std::vector<M::DrawQuery>*>(data);
                for (u32 i = 0; i < m->Get3DQueries().GetCount(); ++i)
                    if (m->Get3DQueries()[i].iKind == M::kQuery3DLine) lines->push_back(m->Get3DQueries()[i]);
            },
            &aLines, 1);
    }
    // Holds copies, which stay readable after Draw has returned. Each Draw appends to it, so a
    // test clears it between two frames.
    std::vector<M::DrawQuery> aLines;
};

}  // namespace

// Puts one object of each of the seven kinds in view and compares the notes with the set expected
// for a filter. Sets make the comparison independent of the order in which the walks run.
TEST(RendererEditionGizmosTest, WalksTakeVisibleObjectsOfTheirKindInViewWhenTheirFilterIsOn) {
    struct Case {
        const char* pName;
        // One bit per kind: by the cases below 0x1 governs helpers, 0x2 cameras and 0x8 lights.
        // Clearing a bit must silence its kind and leave the other six alone.
        u32 iFilter;
        // Selecting everything checks that selection does not bring back a kind whose filter is
        // off: with the bit 0x8 cleared, even a selected light gets no gizmo.
        bool bSelectAll;
        std::set<std::string> aKinds;  // the gizmo kinds drawn
    };
    const std::set<std::string> all = {"camera", "helper", "light", "sensor", "group", "sfx", "projector"};
    const Case cases[] = {
        {"every filter", 0xFFFFFFFF, false, all},
        {"lights off, all selected", 0xFFFFFFFF & ~0x8u, true,
         {"camera", "helper", "sensor", "group", "sfx", "projector"}},
        {"cameras off", ~0x2u, false, {"helper", "light", "sensor", "group", "sfx", "projector"}},
        {"helpers off", ~0x1u, false, {"camera", "light", "sensor", "group", "sfx", "projector"}},
        {"sensors, groups, sfx and projectors off", ~(0x40u | 0x4u | 0x10u | 0x400u), true,
         {"camera", "helper", "light"}},
        {"no filter", 0, true, {}},
    };
    for (const Case& c : cases) {
        // A new world for each case, since the notes of an earlier filter would otherwise stay in
        // the set.
        GizmoWorld world;
        // Runs parallel to the names array, index by index. Type 0 is an object with no attribute
        // block at all, which is what makes it a helper.
        const u32 types[] = {Object::kTypeCamera, 0,  Object::kTypeLight, Object::kTypeSensor, Object::kTypeGroup,
                             Object::kTypeSfx, Object::kTypeProjector};
        const char* names[] = {"camera", "helper", "light", "sensor", "group", "sfx", "projector"};
        std::set<std::string> expected;
        for (u32 i = 0; i < 7; ++i) {
            // Places the objects along x from -1.0 to 0.8 in steps of 0.3, close enough to the
            // origin for all of them to be in view.
            Object* object = world.Visible(types[i], Vector3(float(i) * 0.3f - 1.0f, 0, 0));
            if (c.bSelectAll) world.Select(object);
            if (c.aKinds.count(names[i])) expected.insert(names[i] + GizmoRecorder::Id(object));
        }
        // The active camera is selected too, yet left out of the expected set, so its exclusion is
        // tested in its most visible state.
        world.Select(world.pCamera);
        // Replaces the all-on filter set by the GizmoWorld constructor, and must come before the
        // walk that reads it.
        world.M().SetDisplayFilter(c.iFilter);
        world.oManager.DrawObjectGizmos(world.pScene);
        EXPECT_EQ(world.oManager.aGizmos, expected) << c.pName << ": the active camera never gets one";
    }
}

TEST(RendererEditionGizmosTest, HiddenAncestorsBlocksAndTheFrustumKeepGizmosAway) {
    GizmoWorld world;
    Object* hiddenRoot = world.Add(Object::kTypeGroup, Vector3(0, 0, 0));  // visible bit off
    Object* parent = world.Visible(Object::kTypeGroup, Vector3(0, 0, 0));
    Object* light = world.Visible(Object::kTypeLight, Vector3(0, 0, 0));
    // The light hangs under a visible parent that hangs under a hidden root. Looking one level up
    // would find nothing hidden, so the test passes only if the whole chain of ancestors counts.
    parent->SetParent(hiddenRoot, true);
    light->SetParent(parent, true);
    // Two blocks on one object give two notes, one for each kind's walk.
    Object* sensorAndLight = world.Visible(Object::kTypeSensor | Object::kTypeLight, Vector3(1, 0, 0));
    Object* helper = world.Visible(0, Vector3(-1, 0, 0));
    // Also a light, so the check covers both of its kinds: the active camera must not appear as a
    // light either.
    Object* active = world.Visible(Object::kTypeCamera | Object::kTypeLight, Vector3(0, 1, 0));
    world.pScene->SetActiveCamera(active);  // in view of the frustum drawn
    world.oManager.DrawObjectGizmos(world.pScene);
    EXPECT_EQ(world.oManager.aGizmos,
              (std::set<std::string>{"light" + GizmoRecorder::Id(sensorAndLight),
                                     "sensor" + GizmoRecorder::Id(sensorAndLight),
                                     "helper" + GizmoRecorder::Id(helper)}))
        << "nothing under a hidden ancestor nor for the active camera; an object with any block is never a helper";

    // Behind the camera: the walk sets its own state, but the object sets none.
    GizmoWorld behind;
    // The camera stands at z = 10 and the objects near the origin are in front of it, so z = 40
    // lies 30 units behind it.
    behind.Visible(Object::kTypeLight, Vector3(0, 0, 40));
    behind.Visible(0, Vector3(0, 0, 40));
    // Taken before the walk. If both are unchanged afterwards, the culled objects did not reach
    // the point where a gizmo sets its matrix and material.
    const GFXMaterial* material = behind.oDevice.oInputDatas.pMaterial;
    const Matrix44 model = behind.oDevice.oInputDatas.mModel;
    behind.oManager.DrawObjectGizmos(behind.pScene);
    EXPECT_TRUE(behind.oManager.aGizmos.empty());
    EXPECT_TRUE(behind.oManager.aDraws.empty());
    EXPECT_EQ(behind.oDevice.oInputDatas.pMaterial, material);
    EXPECT_EQ(behind.oDevice.oInputDatas.mModel, model);
    // This is the state the walk leaves even when nothing is drawn: colour writes and depth test
    // on, depth writes off, so that gizmos hide behind the scene without hiding one another.
    EXPECT_TRUE(behind.oDevice.oInputDatas.bColorBufferWrite);
    EXPECT_TRUE(behind.oDevice.oInputDatas.bDepthTest);
    EXPECT_FALSE(behind.oDevice.oInputDatas.bDepthWrite);
}

TEST(RendererEditionGizmosTest, CameraIsAHalfSizeModelTurnedLikeItAndHelperKeepsItsScreenSize) {
    GizmoWorld world;
    Object* camera = world.Visible(Object::kTypeCamera, Vector3(0, 0, 0));
    const Quaternion turn = Turn(Vector3(0, 1, 0), 0.7f);
    // The scale of 3 is there to be ignored: the expected matrix below is built from the place,
    // the turn and a uniform 0.5.
    world.Place(camera, Vector3(1, 2, 3), turn, Vector3(3, 3, 3));
    // Puts an entry into the skinning list beforehand. Without it the later check for 0 joints
    // would also hold if the walk had left the list alone.
    world.oDevice.oInputDatas.aSkinningMatrices.Add(nullptr);
    world.oManager.DrawObjectGizmos(world.pScene);
    ASSERT_EQ(world.oManager.aDraws.size(), 1u);
    MeshDraw d = world.oManager.aDraws[0];
    Matrix44 expected;
    expected.CreateTransfo(Vector3(1, 2, 3), turn, 0.5f);
    EXPECT_EQ(d.eMesh, M::kCameraGizmoMesh);
    EXPECT_EQ(d.mModel, expected) << "the camera's scale does not enter";
    // The matrix must reach the device as well as the mesh call, so both are compared with the
    // same expected value.
    EXPECT_EQ(world.oDevice.oInputDatas.mModel, expected);
    EXPECT_EQ(d.pMaterial, world.Material(M::kBlackMaterial));
    // 127 is half of 255, the look of an unselected gizmo. While it is translucent its material
    // does not write depth either.
    EXPECT_EQ(d.iOpacity, 127);
    EXPECT_FALSE(d.bMaterialDepthWrite);
    EXPECT_EQ(d.iLights, 0u);
    EXPECT_EQ(d.iJoints, 0u) << "the walk empties the skinning list";
    EXPECT_TRUE(d.bDepthTest && !d.bDepthWrite && d.bColorWrite);
    world.ExpectMaterialsRestored();

    world.Select(camera);
    // From here the gizmo method is called directly. The record of the first draw is dropped so
    // that index 0 is the selected camera, now in another material and opaque.
    world.oManager.aDraws.clear();
    world.oManager.DrawCameraObject(camera);
    ASSERT_EQ(world.oManager.aDraws.size(), 1u);
    EXPECT_EQ(world.oManager.aDraws[0].pMaterial, world.Material(M::kSelfLitDarkGreyMaterial));
    EXPECT_EQ(world.oManager.aDraws[0].iOpacity, 255);

    // Helper edges: 0.025 of the distance to the active camera, at least 0.001.
    struct Size {
        Vector3 vAt;
        float fEdge;
    };
    // Seen from the active camera at (0, 0, 10): the first helper is at distance 0 and gets the
    // minimum 0.001; the second is 100 away, 100 x 0.025 = 2.5; the third is off by 4 and 3, so 5
    // away, 5 x 0.025 = 0.125.
    const Size sizes[] = {{Vector3(0, 0, 10), 0.001f}, {Vector3(0, 0, -90), 2.5f}, {Vector3(0, 4, 7), 0.125f}};
    for (const Size& s : sizes) {
        Object* helper = world.Visible(0, s.vAt);
        world.oManager.aDraws.clear();
        EXPECT_TRUE(world.oManager.DrawHelperObject(helper));
        ASSERT_EQ(world.oManager.aDraws.size(), 1u);
        const MeshDraw& h = world.oManager.aDraws[0];
        EXPECT_EQ(h.eMesh, M::kBoxMeshA);
        EXPECT_EQ(h.pMaterial, world.Material(M::kSelfLitYellowMaterial));
        EXPECT_EQ(h.iOpacity, 127);
        // The tolerance is a fraction of the edge, because a fixed one fit for 2.5 would be too
        // loose for 0.001.
        EXPECT_NEAR(h.AxisLength(0), s.fEdge, s.fEdge * 1e-4f);
        EXPECT_NEAR(h.AxisLength(2), s.fEdge, s.fEdge * 1e-4f);
    }
    world.ExpectMaterialsRestored();
}

TEST(RendererEditionGizmosTest, ProjectorQueuesItsSixteenLinesAndOnlyThoseBetweenComputedCorners) {
    GizmoWorld world;
    QueuedLines queued(world.oManager);
    // Projectors alone, so that every line caught belongs to this gizmo. The lines are read
    // through Draw, as that is what runs the prepare-draw callbacks.
    world.M().SetDisplayFilter(0x400);
    Object* projector = world.Visible(Object::kTypeProjector, Vector3(0, 0, 0));
    world.Select(projector);
    world.oManager.Draw(world.pScene, world.pCamera);
    auto* attributes = static_cast<ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector));
    Vector3 c[8];
    // The corners come from the projector's own frustum, so the expected lines follow its
    // settings. All eight must be computable here, or the full set of 16 lines would not be due.
    for (u32 i = 0; i < 8; ++i) ASSERT_TRUE(attributes->ComputeFrustumCorner(i, c[i]));
    const std::vector<M::DrawQuery>& lines = queued.aLines;
    ASSERT_EQ(lines.size(), 16u);
    const Vector3 p(0, 0, 0);
    // Four groups of four: from the projector halfway to each near corner, the near rectangle, the
    // far rectangle, and the sides joining them. The projector is at the origin, so halfway is
    // simply the corner times 0.5. The order is part of what is checked.
    const Vector3 ends[16][2] = {{p, c[0] * 0.5f}, {p, c[1] * 0.5f}, {p, c[2] * 0.5f}, {p, c[3] * 0.5f},
                                 {c[0], c[1]},     {c[1], c[2]},     {c[2], c[3]},     {c[3], c[0]},
                                 {c[4], c[5]},     {c[5], c[6]},     {c[6], c[7]},     {c[7], c[4]},
                                 {c[0], c[4]},     {c[1], c[5]},     {c[2], c[6]},     {c[3], c[7]}};
    for (u32 i = 0; i < 16; ++i) {
        ExpectVectorNear(lines[i].vA, ends[i][0], 1e-4f, ("start of line " + std::to_string(i)).c_str());
        ExpectVectorNear(lines[i].vB, ends[i][1], 1e-4f, ("end of line " + std::to_string(i)).c_str());
        EXPECT_EQ(lines[i].iColor, 0x20FF20FFu);
    }
    // Were the two rectangles to coincide, a gizmo that mixed up near and far corners would pass
    // the loop above.
    EXPECT_GT((c[0] - c[4]).GetLength(), 1.0f) << "near and far corners differ";

    // The second toggle deselects the projector: the lines keep their colour and the alpha falls
    // from FF to 80.
    world.Select(projector);
    queued.aLines.clear();
    world.oManager.Draw(world.pScene, world.pCamera);
    ASSERT_EQ(queued.aLines.size(), 16u);
    EXPECT_EQ(queued.aLines[0].iColor, 0x20FF2080u);

    // The near plane made the left one: the left-near corners (c1, c4) cannot be computed, the right-near ones
    // fall on the projector's apex. Only the nine lines between computed corners are queued.
    attributes->oFrustum.aPlanes[5] = attributes->oFrustum.aPlanes[1];
    Vector3 corner;
    // Indices count from 0 while the names c1 to c8 count from 1: index 0 is c1 and index 3 is c4.
    EXPECT_FALSE(attributes->ComputeFrustumCorner(0, corner));
    EXPECT_FALSE(attributes->ComputeFrustumCorner(3, corner));
    queued.aLines.clear();
    world.oManager.Draw(world.pScene, world.pCamera);
    // Without indices 0 and 3, each group of four shrinks except the far rectangle: 2 half
    // segments to corners 1 and 2, the near edge 1-2, 4 far edges, and the sides 1-5 and 2-6. That
    // is 2 + 1 + 4 + 2 = 9.
    ASSERT_EQ(queued.aLines.size(), 9u) << "2 half segments, 1 near edge, the far rectangle, 2 side edges";
    for (const M::DrawQuery& line : queued.aLines) {
        // One infinite or undefined coordinate is enough to spoil the sum, so a single test covers
        // all six.
        EXPECT_TRUE(std::isfinite(line.vA.x + line.vA.y + line.vA.z + line.vB.x + line.vB.y + line.vB.z));
        // The array c still holds the corners from before the plane was changed. A line may start
        // at the apex, where the right-near corners now fall, but not at the old place of the lost
        // corner.
        EXPECT_TRUE(line.vA.GetLength() < 1e-3f || (line.vA - c[0]).GetLength() > 1e-3f) << "no line from c1";
    }
}

TEST(RendererEditionGizmosTest, PointLightRingsTakeTheScaledRangeAndTheArrowTurnsWithTheLight) {
    GizmoWorld world;
    Object* parent = world.Visible(Object::kTypeGroup, Vector3(0, 0, 0));
    world.Place(parent, Vector3(0, 0, 0), Quaternion(), Vector3(1, 2, 3));  // mean scale 2
    Object* light = world.Visible(Object::kTypeLight, Vector3(0, 0, 0));
    light->SetParent(parent, false);
    auto* attributes = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
    attributes->SetType(GFXLight::kLightTypePoint);
    // The rings are expected at 5 x 2 = 10, the range times the mean of the parent's three scales.
    attributes->fRange = 5.0f;
    attributes->iFlags |= ObjectLightAttributes::kFlagDynamic;
    // Read once and used for both angles: the light turns about its own place, so its position
    // stays put.
    const Vector3 at = light->oTransform.ComputeGlobalTranslation();

    std::vector<MeshDraw> unturned;
    // Angle 0 has to come first, because its draws are the reference for the second pass.
    for (float angle : {0.0f, 1.0f}) {
        light->oTransform.SetRotation(Turn(Vector3(1, 1, 0).GetNormalized(), angle), kParentSpace);
        light->oTransform.Update();
        world.oManager.aDraws.clear();
        world.oManager.DrawLightObject(light);
        ASSERT_EQ(world.oManager.aDraws.size(), 4u);
        if (angle == 0.0f) unturned = world.oManager.aDraws;
        for (u32 i = 0; i < 3; ++i) {
            const MeshDraw& ring = world.oManager.aDraws[i];
            EXPECT_EQ(ring.eMesh, M::kCircleMesh);
            EXPECT_NEAR(ring.AxisLength(0), 10.0f, 1e-3f);
            EXPECT_EQ(ring.mModel, unturned[i].mModel) << "the rings do not turn with the light";
            EXPECT_EQ(ring.pMaterial, world.Material(M::kSelfLitYellowMaterial));
            EXPECT_EQ(ring.iOpacity, 127);
            EXPECT_TRUE(ring.bDepthTest && !ring.bDepthWrite && ring.iLights == 0);
        }
        const MeshDraw& ball = world.oManager.aDraws[3];
        EXPECT_EQ(ball.eMesh, M::kSphereMesh);
        // The ball marks the light's place and keeps its size of 0.2 although the rings are scaled
        // to 10.
        EXPECT_NEAR(ball.AxisLength(1), 0.2f, 1e-5f);
        ExpectVectorNear(ball.Point(Vector3(0, 0, 0)), at, 1e-4f, "ball centre");
    }
    // The three rings lie in the world YZ, XZ and XY planes: their mesh's Z axis is world X, Y, Z.
    for (u32 i = 0; i < 3; ++i) {
        // The ring's scale is 10, so a mesh vector of 0.1 comes out with length 1 and can be
        // compared with a unit axis. The absolute value below accepts a ring facing either way,
        // which looks the same.
        const Vector3 normal = unturned[i].mModel.TransformVector33(Vector3(0, 0, 0.1f));
        const float along[3] = {normal.x, normal.y, normal.z};
        for (u32 axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(std::fabs(along[axis]), axis == i ? 1.0f : 0.0f, 1e-4f) << "ring " << i << " axis " << axis;
    }

    attributes->iFlags &= ~u32(ObjectLightAttributes::kFlagDynamic);
    light->pEditionData->iFlags |= ObjectEditionData::kFlagSelected;  // the selection rule: the record's bit
    world.oManager.aDraws.clear();
    world.oManager.DrawLightObject(light);
    ASSERT_EQ(world.oManager.aDraws.size(), 4u);
    EXPECT_EQ(world.oManager.aDraws[0].pMaterial, world.Material(M::kSelfLitOrangeMaterial));
    EXPECT_EQ(world.oManager.aDraws[0].iOpacity, 255);

    // Directional: a shaft of radius 0.1 to 0.7, then a head of base radius 0.2 whose apex is 1.0 along -Z.
    attributes->SetType(GFXLight::kLightTypeDirectional);
    const Quaternion turn = Turn(Vector3(1, 0, 0), 1.5707964f);  // local -Z turns onto the world Y axis
    light->oTransform.SetRotation(turn, kParentSpace);
    light->oTransform.Update();
    world.oManager.aDraws.clear();
    world.oManager.DrawLightObject(light);
    ASSERT_EQ(world.oManager.aDraws.size(), 2u) << "no rings for a directional light";
    const MeshDraw& shaft = world.oManager.aDraws[0];
    const MeshDraw& head = world.oManager.aDraws[1];
    EXPECT_EQ(shaft.eMesh, M::kCylinderMesh);
    EXPECT_EQ(head.eMesh, M::kConeMesh);
    // Normalised because the parent scales its axes unevenly, and the arrow's lengths are expected
    // in world units whatever that scale is.
    const Vector3 minusZ = light->oTransform.ComputeGlobalZAxis().GetNormalized() * -1.0f;
    EXPECT_NEAR(std::fabs(minusZ.y), 1.0f, 1e-4f) << "the light's -Z turned onto the Y axis";
    // These points show the mesh conventions: cylinder and cone both run from z = 0 to z = 1 in
    // their own space, the cone with its apex at 1. The head starts where the shaft ends, at 0.7,
    // and is 0.3 long.
    ExpectVectorNear(shaft.Point(Vector3(0, 0, 1)), at + minusZ * 0.7f, 1e-4f, "shaft end");
    ExpectVectorNear(head.Point(Vector3(0, 0, 0)), at + minusZ * 0.7f, 1e-4f, "head base");
    ExpectVectorNear(head.Point(Vector3(0, 0, 1)), at + minusZ * 1.0f, 1e-4f, "head apex");
    EXPECT_NEAR(shaft.AxisLength(0), 0.1f, 1e-5f);
    EXPECT_NEAR(head.AxisLength(1), 0.2f, 1e-5f);

    attributes->SetType(GFXLight::kLightTypeNone);
    world.oManager.aDraws.clear();
    // A light of type none succeeds without drawing and must not even bind a material, hence the
    // comparison with the one bound before.
    const GFXMaterial* before = world.oDevice.oInputDatas.pMaterial;
    EXPECT_TRUE(world.oManager.DrawLightObject(light));
    EXPECT_TRUE(world.oManager.aDraws.empty());
    EXPECT_EQ(world.oDevice.oInputDatas.pMaterial, before) << "another type sets nothing";
    world.ExpectMaterialsRestored();
}

TEST(RendererEditionGizmosTest, SensorsShowTheirShapeFilledWhenActive) {
    GizmoWorld world;
    QueuedLines queued(world.oManager);
    world.M().SetDisplayFilter(0x40);
    Object* object = world.Visible(Object::kTypeSensor, Vector3(0, 0, 0));
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    u32 box = 0;
    ASSERT_TRUE(sensors->CreateSensor(box));
    sensors->SetSensorShapeTypeAt(box, kObjectSensorShapeBox);
    // The sides are 2, 4 and 6, all different, so swapped axes would show in the corners checked
    // below.
    sensors->SetSensorLocalBoxAt(box, Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
    sensors->SetSensorActiveAt(box, false);
    world.oManager.Draw(world.pScene, world.pCamera);
    ASSERT_EQ(queued.aLines.size(), 12u);
    EXPECT_EQ(world.oManager.Count(M::kBoxMeshC), 0u) << "an inactive box: edges only";
    // a-b runs along x at y -2, z -3; the four vertical edges a-e ... d-k run along y.
    ExpectVectorNear(queued.aLines[0].vA, Vector3(-1, -2, -3), 1e-4f, "a");
    ExpectVectorNear(queued.aLines[0].vB, Vector3(1, -2, -3), 1e-4f, "b");
    ExpectVectorNear(queued.aLines[8].vB, Vector3(-1, 2, -3), 1e-4f, "e");
    for (const M::DrawQuery& line : queued.aLines) EXPECT_EQ(line.iColor, 0xFF00FF80u);

    sensors->SetSensorActiveAt(box, true);
    world.Select(object);
    queued.aLines.clear();
    // Both records are cleared, as an active box shows in two ways: 12 queued lines for the edges
    // and one mesh for the fill.
    world.oManager.aDraws.clear();
    world.oManager.Draw(world.pScene, world.pCamera);
    ASSERT_EQ(queued.aLines.size(), 12u);
    EXPECT_EQ(queued.aLines[0].iColor, 0xFF00FFFFu);
    ASSERT_EQ(world.oManager.aDraws.size(), 1u);
    const MeshDraw& fill = world.oManager.aDraws[0];
    EXPECT_EQ(fill.eMesh, M::kBoxMeshC);
    EXPECT_EQ(fill.pMaterial, world.Material(M::kSelfLitPurpleMaterial));
    EXPECT_EQ(fill.iOpacity, 63);
    // The mesh point 0.5 on each axis lands on half of the sides 2, 4 and 6, which is the box's
    // upper corner (1, 2, 3).
    ExpectVectorNear(fill.Point(Vector3(0.5f, 0.5f, 0.5f)), Vector3(1, 2, 3), 1e-4f, "the fill meets the edges");

    // A sphere: rings, and a ball when active; a cylinder on scale (2, 1, 4): radius 2, length 4.
    GizmoWorld shapes;
    Object* owner = shapes.Visible(Object::kTypeSensor, Vector3(0, 0, 0));
    shapes.Place(owner, Vector3(0, 1, 0), Quaternion(), Vector3(2, 1, 4));
    sensors = static_cast<ObjectSensorAttributes*>(owner->GetAttributes(Object::kTypeSensor));
    u32 sphere = 0, cylinder = 0;
    ASSERT_TRUE(sensors->CreateSensor(sphere) && sensors->CreateSensor(cylinder));
    sensors->SetSensorShapeTypeAt(sphere, kObjectSensorShapeSphere);
    sensors->SetSensorLocalSphereAt(sphere, Sphere(Vector3(0, 0, 0), 1.5f));
    sensors->SetSensorActiveAt(sphere, false);
    sensors->SetSensorShapeTypeAt(cylinder, kObjectSensorShapeCylinder);
    sensors->SetSensorActiveAt(cylinder, true);
    EXPECT_TRUE(shapes.oManager.DrawSensorObject(owner));
    // Three rings for the inactive sphere and one tube for the active cylinder; the sphere's ball
    // is missing because it is off.
    ASSERT_EQ(shapes.oManager.aDraws.size(), 4u);
    EXPECT_EQ(shapes.oManager.Count(M::kCircleMesh), 3u);
    // The expected radius is asked of the sensor, so the test follows whatever rule turns the
    // local 1.5 into a world radius.
    EXPECT_NEAR(shapes.oManager.aDraws[0].AxisLength(0), sensors->GetSensorSphereAt(sphere).radius, 1e-5f);
    const MeshDraw& tube = shapes.oManager.aDraws[3];
    EXPECT_EQ(tube.eMesh, M::kCylinderMesh);
    EXPECT_NEAR(tube.AxisLength(0), 2.0f, 1e-5f);
    // The length of 4 is centred on the object at (0, 1, 0), so the ends lie at z = 2 and z = -2.
    ExpectVectorNear(tube.Point(Vector3(0, 0, 0)), Vector3(0, 1, 2), 1e-4f, "one end");
    ExpectVectorNear(tube.Point(Vector3(0, 0, 1)), Vector3(0, 1, -2), 1e-4f, "the other end");
    EXPECT_EQ(tube.iOpacity, 127);

    sensors->SetSensorActiveAt(sphere, true);
    shapes.oManager.aDraws.clear();
    shapes.oManager.DrawSensorObject(owner);
    // The ball is drawn straight after the rings of its sphere, so it takes index 3 and moves the
    // cylinder to 4.
    ASSERT_EQ(shapes.oManager.aDraws.size(), 5u);
    EXPECT_EQ(shapes.oManager.aDraws[3].eMesh, M::kSphereMesh);
    EXPECT_EQ(shapes.oManager.aDraws[3].iOpacity, 63);

    // Shapes 1, 7, 2: the first only.
    sensors->SetSensorShapeTypeAt(cylinder, ObjectSensorShapeType(7));
    u32 last = 0;
    // An active box placed after the unknown shape. If the method went on past that shape, the box
    // would add a fill and 12 lines.
    ASSERT_TRUE(sensors->CreateSensor(last));
    sensors->SetSensorShapeTypeAt(last, kObjectSensorShapeBox);
    sensors->SetSensorActiveAt(last, true);
    shapes.oManager.aDraws.clear();
    // The unknown shape ends the method with false after the sphere's three rings and ball, 4
    // draws in all. The materials must be restored on this early way out too.
    EXPECT_FALSE(shapes.oManager.DrawSensorObject(owner));
    EXPECT_EQ(shapes.oManager.aDraws.size(), 4u);
    EXPECT_EQ(shapes.oManager.Get3DQueries().GetCount(), 0u);
    shapes.ExpectMaterialsRestored();
}

TEST(RendererEditionGizmosTest, GroupsEmittersTrailsAndBoundingSpheres) {
    GizmoWorld world;
    Object* group = world.Visible(Object::kTypeGroup, Vector3(0, 0, 0));
    // The scale of 5 is set so that the fixed size of 0.1 checked below cannot come from an
    // untouched scale.
    world.Place(group, Vector3(1, 0, 0), Turn(Vector3(0, 0, 1), 0.5f), Vector3(5, 5, 5));
    world.oManager.DrawGroupObject(group);
    ASSERT_EQ(world.oManager.aDraws.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        const MeshDraw& d = world.oManager.aDraws[i];
        EXPECT_EQ(d.eMesh, i < 3 ? M::kCircleMesh : M::kSphereMesh);
        EXPECT_NEAR(d.AxisLength(0), 0.1f, 1e-6f) << "whatever the group's scale";
        EXPECT_EQ(d.iOpacity, i < 3 ? 127 : 63);
        EXPECT_EQ(d.pMaterial, world.Material(M::kSelfLitGreenMaterial));
    }
    ExpectVectorNear(world.oManager.aDraws[3].Point(Vector3(0, 0, 0)), Vector3(1, 0, 0), 1e-4f, "core");

    // Emitters: a cone of half angle pi/4, one near pi/2, a sphere of parameter 2, a type 0; then a trail.
    GFXParticleSystem* systems[4] = {};
    const u8 kinds[4] = {GFXParticleSystem::kEmitterTypeCone, GFXParticleSystem::kEmitterTypeCone,
                         GFXParticleSystem::kEmitterTypeSphere, GFXParticleSystem::kEmitterTypePoint};
    const float angles[4] = {0.7853982f, 1.5707963f, 0.0f, 0.0f};
    Object* sfx = world.Visible(Object::kTypeSfx, Vector3(0, 0, 0));
    world.Place(sfx, Vector3(0, 0, 0), Quaternion(), Vector3(2, 1, 1));
    auto* attributes = static_cast<ObjectSfxAttributes*>(sfx->GetAttributes(Object::kTypeSfx));
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_TRUE(GFXParticleSystem::Create(systems[i]));
        systems[i]->SetEmitterType(GFXParticleSystem::EmitterType(kinds[i]));
        // Parameter 0 is the half angle a cone uses and parameter 1 the size a sphere uses. Both
        // are set on all four systems, and each kind takes what it needs.
        systems[i]->SetEmitterParam(0, angles[i]);
        systems[i]->SetEmitterParam(1, 2.0f);
        ASSERT_NE(attributes->CreateParticleEmitter(systems[i]), nullptr);
    }
    GFXPolygonTrail* trailResource = nullptr;
    ASSERT_TRUE(GFXPolygonTrail::Create(trailResource));
    GFXPolygonTrailInstance* trail = attributes->CreatePolygonTrail(trailResource);
    ASSERT_NE(trail, nullptr);
    trail->oAnchor0 = Vector3(0, 1, 0);
    trail->oAnchor1 = Vector3(0.5f, 4, -2);  // apart by a different length on each axis
    world.Select(sfx);
    world.oManager.aDraws.clear();
    world.oManager.DrawSfxObject(sfx);
    // 4 rings of 3 circles, 2 cones, 3 ellipses, 1 line.
    const std::vector<MeshDraw>& d = world.oManager.aDraws;
    // In draw order: rings 0 to 2 and cone 3, rings 4 to 6 and cone 7, rings 8 to 10 and ellipses
    // 11 to 13, rings 14 to 16 of the last emitter, and the trail at 17. The indices used below
    // rely on this.
    ASSERT_EQ(d.size(), 3u + 1u + 3u + 1u + 3u + 3u + 3u + 1u);
    EXPECT_EQ(d[0].iOpacity, 255);
    EXPECT_EQ(d[3].eMesh, M::kConeMesh);
    EXPECT_EQ(d[3].iOpacity, 63) << "a quarter of the selected opacity";
    ExpectVectorNear(d[3].Point(Vector3(0, 0, 1)), Vector3(0, 0, 0), 1e-4f, "apex at the emitter");
    // The tangent of pi/4 is 1, so one unit behind the apex the base radius is 1. The object's x
    // scale of 2 does not widen the cone.
    ExpectVectorNear(d[3].Point(Vector3(1, 0, 0)), Vector3(1, 0, -1), 1e-4f, "base radius 1, one unit behind");
    EXPECT_NEAR(d[7].AxisLength(0), 100.0f, 1e-3f) << "near pi/2 the base is capped";
    for (u32 i = 11; i < 14; ++i) {
        EXPECT_EQ(d[i].eMesh, M::kCircleMesh);
        EXPECT_NEAR(d[i].AxisLength(0), 4.0f, 1e-4f) << "the sphere's x scale is 2 x 2";
    }
    // The XY ring is an ellipse of half axes 4 and 2.
    ExpectVectorNear(d[13].Point(Vector3(1, 0, 0)), Vector3(4, 0, 0), 1e-4f, "half axis along x");
    ExpectVectorNear(d[13].Point(Vector3(0, 1, 0)), Vector3(0, 2, 0), 1e-4f, "half axis along y");
    EXPECT_EQ(d[17].eMesh, M::kLineMesh) << "the type 0 emitter showed its rings only";
    ExpectVectorNear(d[17].Point(Vector3(0, 0, 0)), Vector3(0, 1, 0), 1e-4f, "trail start");
    // The line mesh runs from (0, 0, 0) to (1, 1, 1) and is stretched per axis. The second anchor
    // (0.5, 4, -2) on the scale (2, 1, 1) ends at (1, 4, -2).
    ExpectVectorNear(d[17].Point(Vector3(1, 1, 1)), Vector3(1, 4, -2), 1e-4f, "trail end, on the object's scale");

    world.Select(sfx);
    // A comparison with a value that is not a number is false, so a plain upper limit could let it
    // through into the matrix. The expected size is the same cap of 100.
    systems[1]->SetEmitterParam(0, std::nanf(""));
    world.oManager.aDraws.clear();
    world.oManager.DrawSfxObject(sfx);
    // Deselected, the cone has a quarter of 127, which is 31 in whole numbers.
    EXPECT_EQ(world.oManager.aDraws[3].iOpacity, 31);
    EXPECT_NEAR(world.oManager.aDraws[7].AxisLength(0), 100.0f, 1e-3f) << "a half angle that is not a number";
    // Below -pi/2 the tangent turns hugely negative: the same cone mirrored, capped alike.
    systems[1]->SetEmitterParam(0, -1.5707960f);
    world.oManager.aDraws.clear();
    world.oManager.DrawSfxObject(sfx);
    EXPECT_NEAR(world.oManager.aDraws[7].AxisLength(0), 100.0f, 1e-3f) << "a half angle near -pi/2";
    // Emitters and trails go first, while the resources they were created from are still held; the
    // references from the Create calls are released after them.
    attributes->DestroyAllParticleEmitters();
    attributes->DestroyAllPolygonTrails();
    for (GFXParticleSystem* system : systems) system->Release();
    trailResource->Release();

    // Bounding spheres: three opaque blue circles of the radius, none for radius 0.
    Object* bounded = world.Visible(Object::kTypeLight, Vector3(0, 0, 0));
    bounded->oBoundingSphere = Sphere(Vector3(1, 2, 3), 3.0f);
    world.oManager.aDraws.clear();
    EXPECT_TRUE(world.oManager.DrawObjectBoundingSphere(bounded));
    ASSERT_EQ(world.oManager.aDraws.size(), 3u);
    for (const MeshDraw& ring : world.oManager.aDraws) {
        EXPECT_EQ(ring.pMaterial, world.Material(M::kSelfLitBlueMaterial));
        EXPECT_EQ(ring.iOpacity, 255);
        EXPECT_NEAR(ring.AxisLength(1), 3.0f, 1e-5f);
        ExpectVectorNear(ring.Point(Vector3(0, 0, 0)), Vector3(1, 2, 3), 1e-4f, "centre");
    }
    // A radius of 0 counts as success with nothing to draw, not as a failure.
    bounded->oBoundingSphere = Sphere(Vector3(1, 2, 3), 0.0f);
    world.oManager.aDraws.clear();
    EXPECT_TRUE(world.oManager.DrawObjectBoundingSphere(bounded));
    EXPECT_TRUE(world.oManager.aDraws.empty());
    world.ExpectMaterialsRestored();
}

TEST(RendererEditionGizmosTest, AFrameOfGizmosAllocatesNothingOnceWarm) {
    GizmoWorld world;
    // Three kinds with different work: helpers and cameras draw meshes, projectors queue up to 16
    // lines each, so the query list is filled as well.
    for (u32 i = 0; i < 8; ++i) {
        world.Visible(0, Vector3(float(i) * 0.1f, 0, 0));
        world.Visible(Object::kTypeCamera, Vector3(0, float(i) * 0.1f, 0));
        world.Visible(Object::kTypeProjector, Vector3(0, 0, float(i) * 0.1f));
    }
    // The first frame lets the manager's lists grow to the size this scene needs; the count is
    // taken for the second.
    world.oManager.Draw(world.pScene, world.pCamera);
    // Makes room for the recorder's own entries, so that its growth does not fall into the
    // measured frame. The clear that follows keeps this capacity.
    world.oManager.aDraws.reserve(1000);
    world.oManager.aDraws.clear();
    const u32 before = Memory::GetAllocCount();
    world.oManager.Draw(world.pScene, world.pCamera);
    EXPECT_EQ(Memory::GetAllocCount(), before);
}
