/*
 * Checks the arithmetic behind the editor's move, turn and scale tool: its size on screen, which
 * handle the mouse ray hits, and what a drag from one ray to another yields. The tests put state
 * into the manager (selection, tool mode, mouse ray) and then call its compute steps. Handle hits
 * depend on the stored tool scale, so ComputeToolScale runs before ComputeToolSelectedAxis, except
 * where ComputeToolAxisOnMouseRay does both. Drag tests skip the hit test and write
 * iToolSelectedAxis directly: 1, 2 and 3 stand for X, Y and Z, 4 for the uniform handle and 0 for
 * none.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EditionWorldTest;

namespace {

using Manager = SceneEditionManager;

// The boxes of one world share a single cube mesh, which the world holds. The cube is 2 units
// wide, so a box centred at height y has its top at y + 1 and its bottom at y - 1.
struct ToolWorld : EditionWorld {
    Object* AddBox(const Vector3& at) { return AddShape(oBox.get(), at); }
    MeshTestSupport::MeshPtr oBox = CubeMesh(true);
};

// A mouse ray down the Z axis through (x, y), from z = 8 to z = -8.
Ray3 Along(float x, float y) { return Ray3(Vector3(x, y, 8), Vector3(x, y, -8)); }

// The scale is the distance from the start of the mouse ray to the tool, divided by 8, which keeps
// the tool about equally large on screen. It falls back to 1 when there is no tool.
TEST(SceneEditionToolMath, ToolScale) {
    ToolWorld t;
    Manager& m = t.M();
    m.SetMouseRay(Along(0, 0));
    m.SetToolMode(Manager::kToolModeTranslation);
    m.ComputeToolScale();
    EXPECT_EQ(m.GetToolScale(), 1.0f) << "no tool without a selection";
    // The ray starts at z = 8, so the distance is 16 and the scale 16 / 8 = 2.
    Object* object = t.Add(0, Vector3(0, 0, -8));
    m.ToggleObjectSelection(object);
    m.ComputeToolScale();
    EXPECT_FLOAT_EQ(m.GetToolScale(), 2.0f) << "16 units away";
    // The object is still selected here; the mode alone takes the tool away.
    m.SetToolMode(Manager::kToolModeNone);
    m.ComputeToolScale();
    EXPECT_EQ(m.GetToolScale(), 1.0f) << "mode 0";
}

TEST(SceneEditionToolMath, HandlesUnderTheMouse) {
    ToolWorld t;
    Manager& m = t.M();
    Object* object = t.Add(0, Vector3());
    m.ToggleObjectSelection(object);
    // Kept so that each change to the mask below can be undone before the next check.
    const u16 mask = object->pEditionData->iToolAxisMask;
    // At scale 1 an axis handle is a cylinder of radius 0.1, cut off by the unit sphere round the
    // tool. (0.99, 0.09) lies 0.994 from the centre and hits, while (0.999, 0.09) lies 1.003 away
    // and misses. The uniform handle is tested before the axes, in scale mode only; just outside
    // it, y = 0.08 is still within the X cylinder, hence 1.
    struct Case {
        const char* sWhat;
        Manager::ToolMode iMode;
        float x, y;
        u8 iAxis;
    } cases[] = {
        {"X cylinder inside the sphere", Manager::kToolModeTranslation, 0.99f, 0.09f, 1},
        {"X cylinder's corner outside the sphere", Manager::kToolModeTranslation, 0.999f, 0.09f, 0},
        {"just inside the X cylinder", Manager::kToolModeTranslation, 0.5f, 0.099f, 1},
        {"just outside the X cylinder", Manager::kToolModeTranslation, 0.5f, 0.101f, 0},
        {"Y cylinder", Manager::kToolModeRotation, 0.08f, 0.5f, 2},
        {"X tested before Z", Manager::kToolModeRotation, 0.05f, 0.05f, 1},
        {"uniform handle, just inside", Manager::kToolModeScale, 0.15f, 0.08f, 4},
        {"uniform handle, just outside", Manager::kToolModeScale, 0.165f, 0.08f, 1},
        {"no uniform handle in translation", Manager::kToolModeTranslation, 0.15f, 0.08f, 1},
        {"mode 0 has no handles", Manager::kToolModeNone, 0.5f, 0.0f, 0},
    };
    // The scale is taken from a centred ray, exactly 8 units away, before the ray moves to the
    // probed place. Taken from the shifted ray of the second row it would be about 1.008, and the
    // corner at 1.003 would wrongly count as inside.
    for (const Case& c : cases) {
        m.SetMouseRay(Ray3(Vector3(0, 0, 8), Vector3(0, 0, -8)));
        m.SetToolMode(c.iMode);
        m.ComputeToolScale();
        ASSERT_EQ(m.GetToolScale(), 1.0f) << "8 units away";
        m.SetMouseRay(Along(c.x, c.y));
        m.ComputeToolSelectedAxis();
        EXPECT_EQ(m.GetToolSelectedAxis(), c.iAxis) << c.sWhat;
    }

    // Does not recompute the scale: these probes rely on the 1 left by the loop above. The cast to
    // int lets a failure print a number and not a character.
    auto axisOf = [&](Manager::ToolMode mode, float x, float y) {
        m.SetToolMode(mode);
        m.SetMouseRay(Along(x, y));
        m.ComputeToolSelectedAxis();
        return int(m.GetToolSelectedAxis());
    };
    // The probe lies on the X cylinder and outside the uniform handle, yet with this flag it gives
    // 4: an axis hit turns into uniform scaling.
    object->pEditionData->iToolAxisMask = mask | ObjectEditionData::kToolAxisUniformScale;
    EXPECT_EQ(axisOf(Manager::kToolModeScale, 0.5f, 0.0f), 4) << "uniform scaling only";
    object->pEditionData->iToolAxisMask = mask;
    m.SetToolOption(Manager::kToolOptionGravity);
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.0f, 0.5f), 0) << "option 1 never keeps Y";
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.5f, 0.0f), 1);
    m.SetToolOption(Manager::kToolOptionNone);
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.0f, 0.5f), 2);
    // Translation and rotation have separate bits in the mask, so the same place still gives the X
    // handle when rotating.
    object->pEditionData->iToolAxisMask = mask & ~ObjectEditionData::kToolAxisTranslateX;
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.5f, 0.0f), 0) << "a forbidden axis";
    EXPECT_EQ(axisOf(Manager::kToolModeRotation, 0.5f, 0.0f), 1);

    // Turned 90 degrees about Y, the object's X axis lies along world -Z: rotation handles follow the object,
    // translation handles stay on the world axes unless the axis mode says otherwise.
    object->pEditionData->iToolAxisMask = mask;
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), 1.5707963f);
    object->oTransform.SetRotation(turn, kParentSpace);
    // A vertical mouse ray at (0, z).
    auto axisAt = [&](Manager::ToolMode mode, float z) {
        // The rays of axisOf run along z and would see a handle on the z axis end on; a ray from
        // above can probe it along its length.
        m.SetToolMode(mode);
        m.SetMouseRay(Ray3(Vector3(0, 8, z), Vector3(0, -8, z)));
        m.ComputeToolSelectedAxis();
        return int(m.GetToolSelectedAxis());
    };
    object->oTransform.Update();
    // Taking the sign from the transform keeps the probes right whichever way the turn goes.
    // Handles reach out from the centre to the positive side of their axis only, so the mirrored
    // place at -side is empty.
    const float side = object->oTransform.ComputeGlobalXAxis().z > 0.0f ? 0.5f : -0.5f;  // where its X handle lies
    ASSERT_NEAR(std::fabs(object->oTransform.ComputeGlobalXAxis().z), 1.0, 1e-6);
    EXPECT_EQ(axisAt(Manager::kToolModeRotation, side), 1) << "the object's X handle";
    EXPECT_EQ(axisAt(Manager::kToolModeRotation, -side), 0);
    EXPECT_EQ(axisAt(Manager::kToolModeTranslation, 0.5f), 3) << "the world Z handle";
    EXPECT_EQ(axisAt(Manager::kToolModeTranslation, -0.5f), 0);
    m.SetTranslationToolAxisMode(Manager::kTranslationAxesObject);
    EXPECT_EQ(axisAt(Manager::kToolModeTranslation, side), 1);
    // The translation axes are still set to the object's own here, and rotation would follow the
    // object anyway; the option overrides both.
    m.SetToolOption(Manager::kToolOptionGravity);
    EXPECT_EQ(axisAt(Manager::kToolModeRotation, 0.5f), 3) << "option 1: world axes in every mode";
    m.SetToolOption(Manager::kToolOptionNone);

    // A second toggle deselects the object, and the place that gave the X handle before now gives
    // nothing.
    m.ToggleObjectSelection(object);
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.5f, 0.0f), 0) << "no tool";
}

// A mouse ray that is not finite picks no handle, even from a start inside one.
TEST(SceneEditionToolMath, AMouseRayThatIsNotFinitePicksNoHandle) {
    ToolWorld t;
    Manager& m = t.M();
    m.ToggleObjectSelection(t.Add(0, Vector3()));
    m.SetToolMode(Manager::kToolModeScale);
    // The scale must come from a finite ray first; the rows below change only the ray and the hit
    // test.
    m.SetMouseRay(Along(0, 0));
    m.ComputeToolScale();
    ASSERT_EQ(m.GetToolScale(), 1.0f);
    const float inf = INFINITY, nan = NAN;
    const Vector3 inside(0.05f, 0.05f, 0.0f);  // within the uniform handle
    const struct {
        const char* sWhat;
        Vector3 oEnd;
        u8 iAxis;
    } cases[] = {
        {"finite: the uniform handle", Vector3(0.05f, 0.05f, -8.0f), 4},
        {"end at -infinity", Vector3(0.05f, 0.05f, -inf), 0},
        {"end at +infinity on x", Vector3(inf, 0.05f, 0.0f), 0},
        {"end not a number", Vector3(nan, 0.05f, -8.0f), 0},
    };
    // The finite row runs first and leaves axis 4 behind, so the 0 of the next row shows that a
    // bad ray clears the axis and does not merely leave it alone.
    for (const auto& c : cases) {
        m.SetMouseRay(Ray3(inside, c.oEnd));
        m.ComputeToolSelectedAxis();
        EXPECT_EQ(m.GetToolSelectedAxis(), c.iAxis) << c.sWhat;
    }
}

// The tool keeps the last size it had from a finite mouse ray: the handles are drawn with it every frame.
TEST(SceneEditionToolMath, AMouseRayThatIsNotFiniteKeepsTheLastToolScale) {
    ToolWorld t;
    Manager& m = t.M();
    Object* object = t.Add(0, Vector3(0, 0, -8));
    m.ToggleObjectSelection(object);
    m.SetToolMode(Manager::kToolModeTranslation);
    const float inf = INFINITY, nan = NAN;
    const struct {
        const char* sWhat;
        Ray3 oRay;
    } cases[] = {
        {"start at x = +infinity", Ray3(Vector3(inf, 0, 8), Vector3(0, 0, -8))},
        {"start at x = -infinity", Ray3(Vector3(-inf, 0, 8), Vector3(0, 0, -8))},
        {"start not a number", Ray3(Vector3(nan, 0, 8), Vector3(0, 0, -8))},
        {"start at x = 3e38: its length overflows", Ray3(Vector3(3e38f, 0, 8), Vector3(0, 0, -8))},
        {"end at infinity: no direction", Ray3(Vector3(0, 0, 8), Vector3(0, 0, -inf))},
        {"end not a number", Ray3(Vector3(0, 0, 8), Vector3(0, nan, -8))},
    };
    // The start moves from 16 to 56 over the six cases, giving scales from 3 to 8, for example (16
    // + 8) / 8 = 3. As the size differs each time, a kept value can only come from the ray just
    // before, not from an earlier case or the default 1.
    float start = 8.0f;
    for (const auto& c : cases) {
        start += 8.0f;  // a new finite size before each case
        m.SetMouseRay(Ray3(Vector3(0, 0, start), Vector3(0, 0, -8)));
        m.ComputeToolScale();
        const float last = (start + 8.0f) / 8.0f;
        ASSERT_FLOAT_EQ(m.GetToolScale(), last) << c.sWhat;
        m.SetMouseRay(c.oRay);
        m.ComputeToolScale();
        EXPECT_EQ(m.GetToolScale(), last) << c.sWhat;
        EXPECT_TRUE(std::isfinite(m.GetToolScale())) << c.sWhat;
    }

    // A finite ray whose distance to the tool overflows keeps the last size too.
    m.SetMouseRay(Along(0, 0));
    // Sets a known last size of 16 / 8 = 2 for the overflow check.
    m.ComputeToolScale();
    object->oTransform.SetTranslation(Vector3(3e38f, 0, -8), kParentSpace);
    object->oTransform.Update();
    // This ray is finite and only 16 long. It is the difference in x to the tool, 6e38, that
    // exceeds the largest float, about 3.4e38.
    m.SetMouseRay(Ray3(Vector3(-3e38f, 0, 8), Vector3(-3e38f, 0, -8)));
    m.ComputeToolScale();
    EXPECT_EQ(m.GetToolScale(), 2.0f) << "6e38 away";
    // Without a tool the size is 1 whatever the ray.
    m.SetMouseRay(Ray3(Vector3(nan, 0, 8), Vector3(0, 0, -8)));
    // The mode decides before the ray does: the result is 1, not the 2 kept from before.
    m.SetToolMode(Manager::kToolModeNone);
    m.ComputeToolScale();
    EXPECT_EQ(m.GetToolScale(), 1.0f) << "mode 0";
}

// Drags: expected values worked in double precision from the drag's geometry.
TEST(SceneEditionToolMath, DragsBecomeMovesTurnsAndScalings) {
    ToolWorld t;
    Manager& m = t.M();
    Object* object = t.Add(0, Vector3(1, 2, 3));
    m.ToggleObjectSelection(object);
    m.SetToolMode(Manager::kToolModeTranslation);
    const Ray3 a(Vector3(1, 2, 13), Vector3(1, 2, -7));  // 10 units from the tool's centre, 20 long

    // The move is the whole distance between the two rays' ends, scaled by 10 / 20 to the tool's
    // depth, and not just its part along the axis; that part gives only the sign. The first row
    // shifts the end by (3, 4, 0), length 5, so X moves by 2.5; the second shifts it by (-3, 4, 0)
    // and gives -2.5.
    struct Move {
        u8 iAxis;
        Vector3 vFarEnd;  // B's end
    } moves[] = {{1, Vector3(4, 6, -7)}, {1, Vector3(-2, 6, -7)}, {2, Vector3(1, -1, -7)}, {3, Vector3(1, 2, -10)}};
    for (const Move& move : moves) {
        m.iToolSelectedAxis = move.iAxis;
        const Vector3 got = m.ComputeTranslationVector(a, Ray3(a.start, move.vFarEnd));
        const double dx = double(move.vFarEnd.x) - a.end.x, dy = double(move.vFarEnd.y) - a.end.y,
                     dz = double(move.vFarEnd.z) - a.end.z;
        const double d[3] = {dx, dy, dz};
        const double amount = std::sqrt(dx * dx + dy * dy + dz * dz) * 10.0 / 20.0;
        for (int k = 0; k < 3; ++k) {
            const double expected = k == move.iAxis - 1 ? (d[k] < 0 ? -amount : amount) : 0.0;
            EXPECT_NEAR(got[k], expected, 1e-5) << "axis " << int(move.iAxis) << " component " << k;
        }
    }
    m.iToolSelectedAxis = 4;
    EXPECT_EQ(m.ComputeTranslationVector(a, Ray3(a.start, Vector3(9, 9, 9))), Vector3()) << "axis 4 has no direction";
    m.iToolSelectedAxis = 1;
    // The ray's length is the divisor of that ratio, so here it would be 10 / 0.
    const Ray3 point(Vector3(1, 2, 13), Vector3(1, 2, 13));
    const Vector3 still = m.ComputeTranslationVector(point, Ray3(point.start, Vector3(5, 2, 13)));
    EXPECT_EQ(still, Vector3()) << "a ray of no length gives no move, not NaN";

    // 1000 units across the view turn 0.1 radian, the side giving the sign.
    m.SetToolMode(Manager::kToolModeRotation);
    m.iToolSelectedAxis = 2;
    for (double side : {1.0, -1.0}) {
        // The expected quaternion holds half the angle: for side 1 the angle is -0.1, so y is
        // sin(-0.05), about -0.05. The last argument plays no part in the expected values.
        const Quaternion q = m.ComputeRotationQuaternion(a, Ray3(a.start, a.end + Vector3(float(1000 * side), 0, 0)),
                                                         Vector3(7, 7, 7));
        // A's direction is -Z and the object's Y axis is +Y: (-Z) x Y = +X, so a move along +X turns backwards.
        const double angle = -0.1 * side;
        EXPECT_NEAR(q.w, std::cos(angle / 2), 1e-6);
        EXPECT_NEAR(q.y, std::sin(angle / 2), 1e-6);
        EXPECT_NEAR(q.x, 0.0, 1e-7);
        EXPECT_NEAR(q.z, 0.0, 1e-7);
    }
    // With no axis selected the turn is the identity.
    m.iToolSelectedAxis = 0;
    EXPECT_EQ(m.ComputeRotationQuaternion(a, Ray3(a.start, Vector3()), Vector3()).w, 1.0f);

    m.SetToolMode(Manager::kToolModeScale);
    m.iToolSelectedAxis = 1;
    // Scaling uses the same rate as turning, 0.0001 per unit: 500 units against the axis give 1 -
    // 0.05 = 0.95, and the other two factors stay exactly 1.
    Vector3 s = m.ComputeScaleVector(a, Ray3(a.start, a.end + Vector3(-500, 0, 0)), Vector3());
    EXPECT_NEAR(s.x, 1.0 - 0.05, 1e-6);
    EXPECT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.z, 1.0f);
    m.iToolSelectedAxis = 4;
    // The shift (0, 3000, 4000) is 5000 long, which gives 1 + 0.5. It goes to the side of the last
    // argument, +Y, so the object grows.
    s = m.ComputeScaleVector(a, Ray3(a.start, a.end + Vector3(0, 3000, 4000)), Vector3(0, 1, 0));
    EXPECT_NEAR(s.x, 1.5, 1e-6);
    EXPECT_NEAR(s.z, 1.5, 1e-6);
    // Without a limit this would be 1 - 2 = -1, which would turn the object inside out.
    s = m.ComputeScaleVector(a, Ray3(a.start, a.end + Vector3(0, -20000, 0)), Vector3(0, 1, 0));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], 0.1, 1e-6) << "a uniform step stops at a tenth";
    m.ToggleObjectSelection(object);
    EXPECT_EQ(m.ComputeScaleVector(a, Ray3(a.start, Vector3()), Vector3(1, 0, 0)), Vector3(1, 1, 1));
}

// A gravity drag moves the object in x and z as a translation would, then sets its height so that
// its bottom rests on the highest surface below the new place, passing over selected objects.
TEST(SceneEditionToolMath, GravitySetsTheObjectOnWhatLiesBelow) {
    ToolWorld t;
    Manager& m = t.M();
    Object* ground = t.AddBox(Vector3(3, 0, 0));  // top at y = 1
    Object* selected = t.AddBox(Vector3(3, 5, 0));
    Object* object = t.AddBox(Vector3(0, 10, 0));
    (void)ground;
    m.SetGroupMode(Manager::kGroupModeSingleObjects);
    // The object toggled last carries the tool: the ratio 10 / 20 used below is measured from its
    // centre, not from that of the other box.
    m.ToggleObjectSelection(selected);
    m.ToggleObjectSelection(object);
    m.SetToolMode(Manager::kToolModeTranslation);
    m.iToolSelectedAxis = 4;
    const Ray3 a(Vector3(0, 10, 10), Vector3(0, 10, -10));  // k = 10 / 20

    // Over nothing: only x and z move.
    Vector3 v = m.ComputeGravityVector(a, Ray3(a.start, a.end + Vector3(-6, 3, 4)));
    EXPECT_NEAR(v.x, -3.0, 1e-6);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 2.0, 1e-6);

    // Over the ground box, past the selected box: the bottom lands on y = 1.
    v = m.ComputeGravityVector(a, Ray3(a.start, a.end + Vector3(6, 0, 0)));
    EXPECT_NEAR(v.x, 3.0, 1e-6);
    EXPECT_NEAR(v.z, 0.0, 1e-6);
    const double bottom = 10.0 + v.y - 1.0;
    EXPECT_NEAR(bottom, 1.0, 1e-4);

    m.iToolSelectedAxis = 2;
    v = m.ComputeGravityVector(a, Ray3(a.start, a.end + Vector3(6, 0, 0)));
    EXPECT_EQ(v, Vector3()) << "axis 2 moves neither x nor z, and nothing lies below the object";

    m.iToolSelectedAxis = 4;
    const Ray3 point(a.start, a.start);
    EXPECT_EQ(m.ComputeGravityVector(point, Ray3(a.start, Vector3(5, 5, 5))), Vector3()) << "no NaN";
}

// Outside every sector the ground is searched from height 250 down to -50.
TEST(SceneEditionToolMath, GravityOutsideEverySectorSearchesFrom250DownTo50Below) {
    // The search starts at 250 and not at the object, so a box above the object is found too: with
    // its top at 249 the object is lifted by 240. The tops of the other rows are at 252.5, -49 and
    // -51, so just the third is in range.
    const struct {
        float groundCentre;  // of the 2-unit box: its top is 1 higher
        bool found;
    } cases[] = {{248.0f, true}, {251.5f, false}, {-50.0f, true}, {-52.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ground top " << c.groundCentre + 1.0f);
        // A new world for each case keeps the ground boxes of earlier cases out of the search.
        ToolWorld t;
        Manager& m = t.M();
        t.AddBox(Vector3(3, c.groundCentre, 0));
        Object* object = t.AddBox(Vector3(0, 10, 0));
        m.ToggleObjectSelection(object);
        m.SetToolMode(Manager::kToolModeTranslation);
        m.iToolSelectedAxis = 4;
        const Ray3 a(Vector3(0, 10, 10), Vector3(0, 10, -10));
        const Vector3 v = m.ComputeGravityVector(a, Ray3(a.start, a.end + Vector3(6, 0, 0)));
        EXPECT_NEAR(v.x, 3.0, 1e-6);
        if (c.found) {
            EXPECT_NEAR(10.0 + v.y - 1.0, c.groundCentre + 1.0, 1e-3) << "the bottom lands on the box";
        } else {
            EXPECT_EQ(v.y, 0.0f) << "out of the searched range";
        }
    }
}

// With no object selected, a selected road point carries the tool. It has translation handles on
// the world axes and none for turning or scaling.
TEST(SceneEditionToolMath, ToolOnARoadPoint) {
    ToolWorld t;
    Manager& m = t.M();
    ASSERT_TRUE(t.pScene->CreateTerrain());
    Terrain* terrain = t.pScene->pTerrain;
    u32 layer = 0, road = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
    ASSERT_TRUE(terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(0, 0, -8)));
    m.ToggleTerrainRoadPointSelection(Manager::EncodeTerrainRoadPoint(layer, road, 0));
    m.SetMouseRay(Along(0, 0));
    auto axisOf = [&](Manager::ToolMode mode, float x, float y) {
        m.SetToolMode(mode);
        m.SetMouseRay(Ray3(Vector3(x, y, 8), Vector3(x, y, -24)));
        // One call refreshes both the scale and the selected axis, which is why the scale can be
        // read below without a ComputeToolScale.
        m.ComputeToolAxisOnMouseRay();
        return int(m.GetToolSelectedAxis());
    };
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 0.0f, 0.0f), 1) << "through the centre X comes first";
    EXPECT_FLOAT_EQ(m.GetToolScale(), 2.0f) << "16 units away";
    // This ray runs along x, 0.5 beyond the point on z, so it misses the X and Y handles. It
    // starts about 8.016 away, which makes the handle radius about 0.1002, just enough for the
    // height of 0.1.
    m.SetMouseRay(Ray3(Vector3(-8, 0.1f, -7.5f), Vector3(8, 0.1f, -7.5f)));
    m.ComputeToolAxisOnMouseRay();
    EXPECT_EQ(m.GetToolSelectedAxis(), 3) << "the world Z handle";
    // The hit needs the doubled size: (1, 0.1) is 1.005 from the centre and would lie outside the
    // tool at scale 1.
    EXPECT_EQ(axisOf(Manager::kToolModeTranslation, 1.0f, 0.1f), 1);
    EXPECT_EQ(axisOf(Manager::kToolModeRotation, 1.0f, 0.1f), 0) << "only translation has handles there";
    EXPECT_EQ(axisOf(Manager::kToolModeScale, 0.0f, 0.0f), 0);

    m.SetToolMode(Manager::kToolModeTranslation);
    m.iToolSelectedAxis = 1;
    const Ray3 a(Vector3(0, 0, 8), Vector3(0, 0, -24));  // 16 from the point, 32 long
    // The shift of 4 is scaled by 16 / 32, which gives 2 units towards -x.
    const Vector3 v = m.ComputeTranslationVector(a, Ray3(a.start, a.end + Vector3(-4, 0, 0)));
    EXPECT_NEAR(v.x, -2.0, 1e-6);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

}  // namespace
