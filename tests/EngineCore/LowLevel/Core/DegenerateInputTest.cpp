#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include "MathTestSupport.h"

using namespace Veltane::EngineCore;
using namespace MathTestSupport;

// Degenerate input to the maths types: each case computes a few values that
// must come out finite and equal to the sensible answer, never NaN or infinity.

namespace {

std::vector<float> Elements(const Matrix44& m) { return std::vector<float>(m.m, m.m + 16); }

Matrix44 Translation(float x, float y, float z) { return Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }

std::vector<float> Translated(float x, float y, float z) { return Elements(Translation(x, y, z)); }

// For a decomposition: the rotation's length, how far the placement rebuilt
// from the parts lies from the matrix, and (when asked) the scale.
std::vector<float> ExtractAndRebuild(const Matrix44& m, bool bWithScale = true) {
    Vector3 t, s, h;
    Quaternion q;
    if (!m.ExtractTransfo(t, q, s, h))
        return {};
    Matrix44 rebuilt;
    rebuilt.CreateTransfo(t, q, s, h);
    float fWorst = 0;
    for (int i = 0; i < 16; ++i) fWorst = std::fmax(fWorst, std::fabs(rebuilt.m[i] - m.m[i]));
    if (!bWithScale)
        return {q.GetLength(), fWorst};
    return {q.GetLength(), fWorst, s.x, s.y, s.z};
}

Matrix44 Placement(const Vector3& s, const Vector3& h = Vector3()) {
    Matrix44 m;
    m.CreateTransfo(Vector3(4, -5, 6), Quaternion().SetAngles(0.7f, -0.4f, 1.1f), s, h);
    return m;
}

std::vector<float> AxisAngle(const Quaternion& q, Vector3 axis = Vector3(0, 0, 0)) {
    float angle = -1;
    const bool bTurned = q.GetAxisAngle(axis, angle);
    return {bTurned ? 1.0f : 0.0f, angle, axis.x, axis.y, axis.z};
}

Transform Node(const Vector3& t, const Vector3& s) {
    Transform node;
    node.translation = t;
    node.scale = s;
    node.Update();
    return node;
}

std::vector<float> ToLocal(const Transform& node, Vector3 v) {
    node.GlobalToLocal(v, true, true, true, true);
    return {v.x, v.y, v.z};
}

struct Case {
    const char* pName;
    std::function<std::vector<float>()> compute;
    std::vector<float> expected;
};

}  // namespace

TEST(DegenerateInput, FiniteSensibleResults) {
    ASSERT_TRUE(Perlin::Init());
    const float kTurn = 2 * std::atan2(0.5f, 2.0f);  // the angle of (0.5, 0, 0, 2) normalised
    const Case cases[] = {
        // A zero quaternion has no direction: it builds no rotation.
        {"CreateTransfo, zero quaternion",
         [] { return Elements(Matrix44().CreateTransfo(Vector3(1, 2, 3), Quaternion(0, 0, 0, 0))); },
         Translated(1, 2, 3)},
        {"CreateTransfo with scale and shear, zero quaternion",
         [] {
             return Elements(
                 Matrix44().CreateTransfo(Vector3(1, 2, 3), Quaternion(0, 0, 0, 0), Vector3(1, 1, 1), Vector3()));
         },
         Translated(1, 2, 3)},
        {"CreateTransfo, quaternion whose square underflows",
         [] { return Elements(Matrix44().CreateTransfo(Vector3(1, 2, 3), Quaternion(1e-20f, 0, 0, 1e-20f))); },
         Translated(1, 2, 3)},
        {"Rotate by a zero quaternion",
         [] { return Elements(Translation(1, 2, 3).Rotate(Quaternion(0, 0, 0, 0))); },
         Translated(1, 2, 3)},
        {"Update caches a zero rotation as none",
         [] {
             Transform node;
             node.translation = Vector3(1, 2, 3);
             node.rotation = Quaternion(0, 0, 0, 0);
             node.Update();
             return Elements(node.globalMatrix);
         },
         Translated(1, 2, 3)},
        // A flattened axis maps every coordinate on it to 0: 0 is the one that maps back.
        {"GlobalToLocal, zero scale component",
         [] { return ToLocal(Node(Vector3(1, 2, 3), Vector3(2, 0, 4)), Vector3(5, 7, 11)); }, {2, 0, 2}},
        {"GlobalToLocal under a flattened parent",
         [] {
             Transform parent = Node(Vector3(), Vector3(0, 0, 0));
             Transform child;
             child.SetParent(&parent, false);
             child.Update();
             return ToLocal(child, Vector3(5, 7, 11));
         },
         {0, 0, 0}},
        {"Turbulence at frequency 0",
         [] {
             return std::vector<float>{Perlin::Turbulence(0.3f, 0.0f), Perlin::Turbulence(0.3f, 0.7f, -0.0f),
                                       Perlin::Turbulence(0.3f, 0.7f, 1.9f, 0.0f)};
         },
         {0, 0, 0}},
        {"GetAngles of a zero quaternion",
         [] {
             Vector3 angles(9, 9, 9);
             Quaternion(0, 0, 0, 0).GetAngles(angles);
             return std::vector<float>{angles.x, angles.y, angles.z};
         },
         {0, 0, 0}},
        // GetAxisAngle reads the unit form of any quaternion: {turned, angle, axis}.
        {"GetAxisAngle, w above 1", [] { return AxisAngle(Quaternion(0.5f, 0, 0, 2)); }, {1, kTurn, 1, 0, 0}},
        {"GetAxisAngle, w exactly 1 but not unit",
         [] { return AxisAngle(Quaternion(0, 0, 0.5f, 1)); }, {1, 2 * std::atan2(0.5f, 1.0f), 0, 0, 1}},
        {"GetAxisAngle, identity of length 2", [] { return AxisAngle(Quaternion(0, 0, 0, 2)); }, {0, 0, 0, 1, 0}},
        {"GetAxisAngle, zero quaternion", [] { return AxisAngle(Quaternion(0, 0, 0, 0)); }, {0, 0, 0, 1, 0}},
        // A flattened matrix still decomposes into a unit rotation that rebuilds
        // it, with the scale it was built with: {|q|, error, scale}. With an
        // axis flattened a mirror cannot be told from a turn, so it comes back
        // as one, and a shear into the flattened axis cannot be told from scale.
        {"ExtractTransfo, one flattened axis", [] { return ExtractAndRebuild(Placement(Vector3(2, 0, 3))); },
         {1, 0, 2, 0, 3}},
        {"ExtractTransfo, first axis flattened", [] { return ExtractAndRebuild(Placement(Vector3(0, 2, 3))); },
         {1, 0, 0, 2, 3}},
        {"ExtractTransfo, two flattened axes", [] { return ExtractAndRebuild(Placement(Vector3(0, 0, 3))); },
         {1, 0, 0, 0, 3}},
        {"ExtractTransfo, flattened and mirrored", [] { return ExtractAndRebuild(Placement(Vector3(-2, 0, 1))); },
         {1, 0, 2, 0, 1}},
        {"ExtractTransfo, a point", [] { return ExtractAndRebuild(Placement(Vector3(0, 0, 0))); }, {1, 0, 0, 0, 0}},
        {"ExtractTransfo, flattened and sheared",
         [] { return ExtractAndRebuild(Placement(Vector3(0, 2, 3), Vector3(0.2f, -0.1f, 0.3f)), false); }, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::vector<float> values = c.compute();
        ASSERT_EQ(values.size(), c.expected.size());
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_TRUE(std::isfinite(values[i])) << "value " << i;
            EXPECT_NEAR(values[i], c.expected[i], 2e-6f) << "value " << i;
        }
    }
}
