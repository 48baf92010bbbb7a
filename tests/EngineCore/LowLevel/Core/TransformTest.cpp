/*
 * Tests a transform node: its conversions between local, parent and global space, its cached
 * matrices, and the edits that move, turn, aim or re-parent it. The first part uses small
 * hand-worked placements whose results can be followed on paper. The last part builds random
 * chains from a fixed seed and compares them with an independent double-precision model that
 * follows the same inherit bits. Nodes refer to their parents by pointer, so a parent has to stay
 * in place while its children are in use. Most placements are written through the public fields
 * and followed by an update, which derives the presence bits and the cached matrices from them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include "MathTestSupport.h"

using namespace Veltane::EngineCore;
using namespace MathTestSupport;

namespace {

// Axis 0, 1 or 2 selects X, Y or Z. About Y this carries +X to +Z, and about Z it carries +X to
// -Y; the expected values below rest on these directions.
Quaternion QuarterTurn(int axis) { return AxisQuaternion(axis, kPi / 2); }

// A quaternion and its negative are the same turn, hence the absolute value. Both inputs must have
// unit length. The dot product is the cosine of half the angle between them, so it reacts weakly:
// the default 1e-5 accepts a difference of about 0.009 radians, or half a degree.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, tolerance);
}

// A transform placed through the public fields, then updated.
Transform Placed(const Vector3& t, const Quaternion& r, const Vector3& s = Vector3(1, 1, 1),
                 const Vector3& h = Vector3(0, 0, 0)) {
    // Writing the fields alone refreshes nothing; the update at the end normalises the rotation
    // and computes the presence bits and matrices. The result has no parent yet, so its parent
    // space and global space coincide.
    Transform x;
    x.translation = t;
    x.rotation = r;
    x.scale = s;
    x.shear = h;
    x.Update();
    return x;
}

// The conversion changes its argument in place, so the vector is taken by value and the caller's
// point survives. The four switches are translation, rotation, scale and shear, in that order.
Vector3 ToGlobal(const Transform& t, Vector3 v) {
    t.LocalToGlobal(v, true, true, true, true);
    return v;
}

Vector3 ToLocal(const Transform& t, Vector3 v) {
    t.GlobalToLocal(v, true, true, true, true);
    return v;
}

// A three-level chain inheriting everything, each level moved, turned and scaled.
struct Chain {
    // The children point at sibling members, so a copied Chain would still refer to the nodes of
    // the one it was copied from. Use it where it was built.
    Transform root, middle, leaf;
    Chain() {
        root = Placed(Vector3(5, 0, -2), Quaternion().SetAngles(0.3f, 0.8f, -0.2f), Vector3(2, 2, 2));
        middle = Placed(Vector3(1, 2, 3), Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.6f), Vector3(0.5f, 0.5f, 0.5f));
        leaf = Placed(Vector3(-1, 0, 4), Quaternion().SetYawPitchRoll(1.0f, 0.2f, -0.4f), Vector3(3, 3, 3));
        // Attached without keeping the global placement, so the values given above are read as
        // relative to the parent.
        middle.SetParent(&root, false);
        leaf.SetParent(&middle, false);
        // Updating the leaf first brings its stale ancestors up to date, so one call refreshes all
        // three levels.
        leaf.Update();
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

TEST(TransformConversion, RootGlobalEqualsParentForAnySwitches) {
    // Unequal scale and shear are both present, so applying the parts in a wrong order would
    // change the result instead of cancelling out.
    const Transform root = Placed(Vector3(1, 2, 3), Quaternion().SetAngles(0.4f, -0.7f, 0.2f), Vector3(2, 3, 4),
                                  Vector3(0.1f, 0.2f, 0.3f));
    const Vector3 p(0.5f, -1.5f, 2.0f);
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit of the counter drives one switch, so the 16 passes cover all on/off
        // combinations; 5, for example, means translation and scale.
        const bool t = bits & 1, r = bits & 2, s = bits & 4, h = bits & 8;
        Vector3 a = p, b = p, c = p, d = p;
        root.LocalToGlobal(a, t, r, s, h);
        root.LocalToParent(b, t, r, s, h);
        // Exact equality is meant: without a parent the global form must give bit for bit what the
        // parent form gives.
        EXPECT_EQ(a, b) << "switches " << bits;
        root.GlobalToLocal(c, t, r, s, h);
        root.ParentToLocal(d, t, r, s, h);
        EXPECT_EQ(c, d) << "switches " << bits;
        // Each direction undoes the other with the same switches, shear included.
        root.ParentToLocal(b, t, r, s, h);
        ExpectVectorNear(b, p);
    }
    // A point converted by the fields lands where the cached matrix puts it.
    ExpectVectorNear(ToGlobal(root, p), root.globalMatrix.TransformVector34(p));
}

TEST(TransformConversion, OriginAndTranslation) {
    // The X scale of zero makes the node impossible to invert in general, yet its own origin still
    // has a well-defined way back.
    Transform node = Placed(Vector3(4, 5, 6), Quaternion(), Vector3(0, 2, 2));
    Vector3 v(0, 0, 0);
    node.LocalToParent(v, true, true, true, true);
    EXPECT_EQ(v, Vector3(4, 5, 6));
    // Reaching zero stops before the division by the (zero) scale.
    node.ParentToLocal(v, true, true, true, true);
    EXPECT_EQ(v, Vector3(0, 0, 0));
}

TEST(TransformConversion, ChildOfAMovedParent) {
    Transform parent = Placed(Vector3(5, 0, 0), Quaternion());
    // The two masks differ in 0x40000, the inherit-scale bit. The parent has scale 1, so both ways
    // of reaching the global position must agree.
    for (u32 inherit : {0x1f0000u, 0x1b0000u}) {  // with and without inherit-scale
        Transform child;
        child.SetTranslation(Vector3(1, 0, 0), kParentSpace);
        child.SetParent(&parent, false);
        // This overwrites the whole flag word, so the parent bit that SetParent had set must be
        // given again. The child is never updated, so its translation bit is written by hand and
        // the results below cannot come from a fresh cached matrix.
        child.flags = inherit | Transform::kHasParent | Transform::kDirty | Transform::kTranslationSet;
        EXPECT_EQ(ToGlobal(child, Vector3(0, 0, 0)), Vector3(6, 0, 0)) << std::hex << inherit;
        EXPECT_EQ(ToLocal(child, Vector3(6, 0, 0)), Vector3(0, 0, 0)) << std::hex << inherit;
        EXPECT_EQ(child.ComputeGlobalTranslation(), Vector3(6, 0, 0));
        // The global point minus the parent's offset, 6 - 5, leaves 1: the child's own position as
        // its parent sees it.
        Vector3 toParent(6, 0, 0);
        child.GlobalToParent(toParent, true, true, true, true);
        EXPECT_EQ(toParent, Vector3(1, 0, 0));
    }
}

TEST(TransformConversion, TranslationFollowsRotationBit) {
    Transform parent = Placed(Vector3(10, 0, 0), QuarterTurn(1));  // about Y: +X to +Z
    Transform child = Placed(Vector3(1, 0, 0), Quaternion());
    child.SetParent(&parent, false);

    // The parent's turn takes the offset (1, 0, 0) to (0, 0, 1), which is then added to (10, 0,
    // 0).
    ExpectVectorNear(child.ComputeGlobalTranslation(), Vector3(10, 0, 1));
    // Clearing the bit directly marks nothing dirty, yet the next call sees the change because it
    // works from the fields and flags. The cached matrix needs the update further down.
    child.flags &= ~Transform::kTranslationFollowsRotation;
    ExpectVectorNear(child.ComputeGlobalTranslation(), Vector3(11, 0, 0));
    // The offset no longer turns, but the child's axes still do.
    ExpectVectorNear(child.GetXAxis(kGlobalSpace), Vector3(0, 0, 1));
    child.Update();
    // Elements 12 to 14 of the matrix hold the translation, as matrices here are stored column by
    // column.
    ExpectVectorNear(Vector3(child.globalMatrix.m[12], child.globalMatrix.m[13], child.globalMatrix.m[14]),
                     Vector3(11, 0, 0));
}

TEST(TransformConversion, ChainMatchesCachedMatrixBothWays) {
    // Three levels check the point-by-point route against the cached matrix in both directions, so
    // an error in either of them, or in the cached inverse, breaks the agreement.
    Chain c;
    const Vector3 points[] = {Vector3(0, 0, 0), Vector3(1, -2, 0.5f), Vector3(-3, 4, 7)};
    for (const Vector3& p : points) {
        const Vector3 g = ToGlobal(c.leaf, p);
        ExpectVectorNear(g, c.leaf.globalMatrix.TransformVector34(p), 1e-4f);
        ExpectVectorNear(ToLocal(c.leaf, g), p, 1e-4f);
        ExpectVectorNear(c.leaf.inverseGlobalMatrix.TransformVector34(g), p, 1e-4f);
    }
    ExpectMatrixNear(c.leaf.globalMatrix * c.leaf.inverseGlobalMatrix, Matrix44::Identity(), 1e-4f);
}

TEST(TransformConversion, RotationsThroughTheChain) {
    Chain c;
    const Quaternion global = c.leaf.ComputeGlobalRotation();
    // E of the global rotation is the product of the levels' matrices, root-most on the left.
    Matrix44 e, expected, er, em, el;
    // Each matrix is built from a rotation with a zero offset, so the product compares turns
    // alone; the chain's scales must not reach the global rotation.
    e.CreateTransfo(Vector3(), global);
    er.CreateTransfo(Vector3(), c.root.rotation);
    em.CreateTransfo(Vector3(), c.middle.rotation);
    el.CreateTransfo(Vector3(), c.leaf.rotation);
    expected = er * em * el;
    ExpectMatrixNear(e, expected);

    Quaternion r;
    c.leaf.LocalToGlobal(r);
    ExpectSameRotation(r, global);
    // Compared exactly, so reading the global rotation must give the same bits as computing it.
    EXPECT_EQ(c.leaf.GetRotation(kGlobalSpace), global);
    EXPECT_EQ(c.leaf.GetRotation(kParentSpace), c.leaf.rotation);
    EXPECT_EQ(c.leaf.GetRotation(kLocalSpace), Quaternion());

    // Taking the node's own global rotation into its local space must leave no turn at all.
    Quaternion back = global;
    c.leaf.GlobalToLocal(back);
    ExpectSameRotation(back, Quaternion());
}

TEST(TransformConversion, BoundingSpheres) {
    Transform node = Placed(Vector3(1, 0, 0), Quaternion(), Vector3(1, 3, 1));
    Sphere s(Vector3(0, 0, 0), 2);
    // The radius grows by the largest scale component: 2 × 3 = 6.
    node.LocalToGlobal(s);
    EXPECT_EQ(s.centre, Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(s.radius, 6.0f);

    Sphere p(Vector3(0, 1, 0), 2);
    node.LocalToParent(p);
    EXPECT_EQ(p.centre, Vector3(1, 3, 0));
    // Here the radius is treated as a vector with three equal parts of 2/√3. Scaling them by (1,
    // 3, 1) gives a length of 2/√3 × √(1 + 9 + 1), smaller than the 6 of the global form.
    EXPECT_NEAR(p.radius, (2 / std::sqrt(3.0f)) * std::sqrt(11.0f), 1e-5f);  // ≈ 3.83

    // Under a uniform scale the parent and local forms undo each other.
    Transform uniform = Placed(Vector3(1, 2, 3), QuarterTurn(0), Vector3(2, 2, 2));
    Sphere u(Vector3(1, 1, 1), 1.5f);
    uniform.LocalToParent(u);
    uniform.ParentToLocal(u);
    ExpectVectorNear(u.centre, Vector3(1, 1, 1));
    EXPECT_NEAR(u.radius, 1.5f, 1e-5f);
    Sphere g(Vector3(4, 4, 4), 4);
    uniform.GlobalToLocal(g);
    // The inverse direction divides by the uniform scale: 4 / 2 = 2.
    EXPECT_NEAR(g.radius, 2.0f, 1e-5f);
}

// ---------------------------------------------------------------------------
// Update and queries

TEST(TransformUpdate, PresenceBitsAndThresholds) {
    // Translation and shear count as present for any non-zero value, however small, while scale
    // needs to be off by more than 0.001. Rotation is judged after normalising, so (0, 0, 0, 2)
    // becomes the identity and leaves its bit clear.
    struct Case {
        const char* name;
        Vector3 t;
        Quaternion r;
        Vector3 s, h;
        u32 expectedBits;
    } cases[] = {
        {"neutral", Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(), 0},
        {"tiny translation", Vector3(1e-30f, 0, 0), Quaternion(), Vector3(1, 1, 1), Vector3(), Transform::kTranslationSet},
        {"rotation of length 2", Vector3(), Quaternion(0, 0, 0, 2), Vector3(1, 1, 1), Vector3(), 0},
        {"rotation too short to normalise", Vector3(), Quaternion(0, 0, 0, 1e-7f), Vector3(1, 1, 1), Vector3(),
         Transform::kRotationSet},
        {"scale within 0.001", Vector3(), Quaternion(), Vector3(1.0005f, 1, 1), Vector3(), 0},
        {"scale at 0.002", Vector3(), Quaternion(), Vector3(1, 1, 0.998f), Vector3(), Transform::kScaleSet},
        {"shear", Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(0, 0, 1e-20f), Transform::kShearSet},
    };
    const u32 presence = Transform::kTranslationSet | Transform::kRotationSet | Transform::kScaleSet | Transform::kShearSet;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Transform x;
        // Starting with all four bits set shows that the update clears those that no longer apply
        // as well as setting new ones.
        x.flags |= presence;  // stale bits are recomputed
        x.translation = k.t;
        x.rotation = k.r;
        x.scale = k.s;
        x.shear = k.h;
        x.Update();
        EXPECT_EQ(x.flags & presence, k.expectedBits);
        EXPECT_EQ(x.flags & Transform::kDirty, 0u);
    }

    Transform r2;
    r2.rotation = Quaternion(0, 0, 0, 2);
    r2.Update();
    EXPECT_EQ(r2.rotation, Quaternion(0, 0, 0, 1));
    Transform tiny;
    tiny.rotation = Quaternion(0, 0, 0, 1e-7f);
    tiny.Update();
    // Too short to be normalised, so it must come back unchanged instead of being divided by a
    // tiny length.
    EXPECT_EQ(tiny.rotation, Quaternion(0, 0, 0, 1e-7f));

    // scale-set stays clear, yet the matrix builder's own 1e-6 test applies the scale.
    Transform s = Placed(Vector3(), Quaternion(), Vector3(1.0005f, 1, 1));
    EXPECT_EQ(s.flags & Transform::kScaleSet, 0u);
    EXPECT_EQ(s.globalMatrix.m[0], 1.0005f);

    // A singular placement keeps a copy of the matrix as its inverse.
    Transform flat = Placed(Vector3(1, 2, 3), Quaternion(), Vector3(0, 1, 1));
    EXPECT_EQ(flat.inverseGlobalMatrix, flat.globalMatrix);
}

TEST(TransformUpdate, StaleParentIsUpdatedFirst) {
    Transform parent = Placed(Vector3(5, 0, 0), Quaternion());
    Transform child = Placed(Vector3(1, 0, 0), Quaternion());
    child.SetParent(&parent, false);
    child.Update();
    EXPECT_TRUE(child.IsUpToDate());

    // Moving the parent leaves the child's own dirty bit clear. The child is stale all the same,
    // because being up to date depends on its ancestors as well as on its own flag.
    parent.SetTranslation(Vector3(20, 0, 0), kParentSpace);
    EXPECT_FALSE(child.IsUpToDate());
    EXPECT_EQ(child.flags & Transform::kDirty, 0u);
    // Updating the child alone must refresh the parent first: the parent lands at 20 and the child
    // at 20 + 1 = 21.
    child.Update();
    EXPECT_TRUE(parent.IsUpToDate());
    EXPECT_TRUE(child.IsUpToDate());
    EXPECT_EQ(parent.globalMatrix.m[12], 20.0f);
    EXPECT_EQ(child.globalMatrix.m[12], 21.0f);
}

TEST(TransformUpdate, InheritScale) {
    Transform parent = Placed(Vector3(10, 0, 0), Quaternion(), Vector3(2, 2, 2));
    Transform child = Placed(Vector3(1, 0, 0), Quaternion());
    child.SetParent(&parent, false);
    child.Update();
    EXPECT_EQ(child.globalMatrix.m[0], 2.0f);
    // The offset of 1 is doubled by the parent's scale before its position is added: 10 + 1 × 2 =
    // 12.
    EXPECT_EQ(child.globalMatrix.m[12], 12.0f);
    EXPECT_FLOAT_EQ(child.GetGlobalUniformScale(), 2.0f);

    child.flags &= ~Transform::kInheritScale;
    // The bit was changed directly on a node that was just updated, so this relies on the update
    // doing its work even when the dirty bit is clear.
    child.Update();
    EXPECT_EQ(child.globalMatrix.m[0], 1.0f);
    // The position still follows the parent, its offset scaled (translation-follows-scale).
    EXPECT_EQ(child.globalMatrix.m[12], 12.0f);
    EXPECT_FLOAT_EQ(child.GetGlobalUniformScale(), 1.0f);

    Transform mixed;
    mixed.scale = Vector3(1, 2, 3);
    // The uniform scale is the mean of the three components, computed as the sum times 0.33333334.
    // With these values rounding gives exactly 2, so both comparisons can be exact.
    EXPECT_EQ(mixed.GetGlobalUniformScale(), 6.0f * 0.33333334f);
    EXPECT_EQ(mixed.GetGlobalUniformScale(), 2.0f);

    // Without inherit-scale the parent's turn still reaches the matrix, its scale does not.
    Transform turned = Placed(Vector3(), QuarterTurn(1), Vector3(2, 2, 2));
    Transform follower = Placed(Vector3(), QuarterTurn(2));
    follower.SetParent(&turned, false);
    follower.flags &= ~Transform::kInheritScale;
    follower.Update();
    // Quaternion products put the child on the left and the parent on the right, the reverse of
    // the matrix order. A leaked parent scale would show as entries of 2 instead of 1.
    ExpectMatrixNear(follower.globalMatrix, RotationOf(QuarterTurn(2) * QuarterTurn(1)));
    follower.flags &= ~Transform::kInheritRotation;
    follower.Update();
    ExpectMatrixNear(follower.globalMatrix, RotationOf(QuarterTurn(2)));
}

TEST(TransformUpdate, GlobalUniformScaleAlongTheChain) {
    // Means: root 2, middle (1, 2, 3) → 2, leaf 3.
    struct Case {
        const char* name;
        bool middleInherits, leafInherits;
        float expected;
    } cases[] = {
        {"all inherit", true, true, 12},
        {"middle does not", false, true, 6},
        {"leaf does not", true, false, 3},
    };
    for (const Case& k : cases) {
        Transform root = Placed(Vector3(), Quaternion(), Vector3(2, 2, 2));
        Transform middle = Placed(Vector3(), Quaternion(), Vector3(1, 2, 3));
        Transform leaf = Placed(Vector3(), Quaternion(), Vector3(3, 3, 3));
        middle.SetParent(&root, false);
        leaf.SetParent(&middle, false);
        if (!k.middleInherits)
            middle.flags &= ~Transform::kInheritScale;
        if (!k.leafInherits)
            leaf.flags &= ~Transform::kInheritScale;
        EXPECT_FLOAT_EQ(leaf.GetGlobalUniformScale(), k.expected) << k.name;
    }
}

TEST(TransformQuery, AxesInEachSpace) {
    const Transform turned = Placed(Vector3(3, 3, 3), QuarterTurn(2));  // about Z: +X to -Y
    EXPECT_EQ(turned.GetXAxis(kLocalSpace), Vector3(1, 0, 0));
    // A space value outside the known ones gives the same plain axis as local space.
    EXPECT_EQ(turned.GetXAxis((Space)7), Vector3(1, 0, 0));
    ExpectVectorNear(turned.GetXAxis(kParentSpace), Vector3(0, -1, 0));
    ExpectVectorNear(turned.GetXAxis(kGlobalSpace), Vector3(0, -1, 0));
    ExpectVectorNear(turned.GetYAxis(kParentSpace), Vector3(1, 0, 0));
    ExpectVectorNear(turned.GetZAxis(kParentSpace), Vector3(0, 0, 1));

    // Through a parent the axes compose; the scale does not enter.
    Transform parent = Placed(Vector3(), QuarterTurn(1), Vector3(5, 5, 5));  // about Y: +X to +Z
    Transform child = Placed(Vector3(), QuarterTurn(2));
    child.SetParent(&parent, false);
    // Two turns in sequence: the child takes its X axis to -Y, and the parent's turn about Y
    // leaves that alone. Its Y axis first becomes +X and is then carried on to +Z.
    ExpectVectorNear(child.GetXAxis(kGlobalSpace), Vector3(0, -1, 0));
    ExpectVectorNear(child.GetYAxis(kGlobalSpace), Vector3(0, 0, 1));
    ExpectVectorNear(child.GetZAxis(kGlobalSpace), Vector3(-1, 0, 0));
    ExpectVectorNear(child.ComputeGlobalZAxis(), Vector3(-1, 0, 0));

    // Shear enters: the Y axis starts as (shear.x, 1, 0).
    const Transform sheared = Placed(Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(0.5f, 0, 0));
    EXPECT_EQ(sheared.ComputeGlobalYAxis(), Vector3(0.5f, 1, 0));
}

TEST(TransformQuery, HasTranslationAndRotation) {
    Transform root = Placed(Vector3(), Quaternion());
    EXPECT_FALSE(root.HasRotation(kGlobalSpace));
    EXPECT_FALSE(root.HasTranslation(kGlobalSpace));

    // The child has neither part itself, so a true answer in global space can come from the parent
    // alone. In local space both answers are false, since a node is neither moved nor turned
    // relative to itself.
    Transform turnedParent = Placed(Vector3(1, 0, 0), QuarterTurn(0));
    Transform child = Placed(Vector3(), Quaternion());
    child.SetParent(&turnedParent, false);
    EXPECT_TRUE(child.HasRotation(kGlobalSpace));
    EXPECT_FALSE(child.HasRotation(kParentSpace));
    EXPECT_TRUE(child.HasTranslation(kGlobalSpace));
    EXPECT_FALSE(child.HasTranslation(kParentSpace));
    EXPECT_FALSE(turnedParent.HasTranslation(kLocalSpace));
    EXPECT_FALSE(turnedParent.HasRotation(kLocalSpace));
    EXPECT_TRUE(turnedParent.HasRotation(kParentSpace));
}

// ---------------------------------------------------------------------------
// Editing

TEST(TransformEdit, SetTranslationAndTranslate) {
    Transform parent = Placed(Vector3(10, 0, 0), Quaternion());
    Transform child;
    child.SetParent(&parent, false);
    // The dirty bit is cleared beforehand so that the flag check below sees what SetTranslation
    // sets itself, not what attaching the parent left behind.
    child.flags &= ~Transform::kDirty;
    child.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    // The global target minus the parent's position: 1 - 10 = -9 along X, while the other axes
    // pass through.
    EXPECT_EQ(child.translation, Vector3(-9, 2, 3));
    EXPECT_EQ(child.flags & 0x6u, 0x6u);
    child.SetTranslation(Vector3(1, 2, 3), kParentSpace);
    EXPECT_EQ(child.translation, Vector3(1, 2, 3));

    // Under a turned parent that has a turned and scaled parent itself, with
    // or without the offset following the turn, the global position reads
    // back as set: the ancestors place their own offsets by their own bits.
    Transform grandparent = Placed(Vector3(-3, 1, 5), Quaternion().SetAngles(0.5f, 0.2f, -0.9f), Vector3(1, 3, 0.5f));
    Transform turned = Placed(Vector3(2, 0, 0), QuarterTurn(1), Vector3(2, 2, 2));
    turned.SetParent(&grandparent, false);
    // With the follow bits cleared, the parent's turn and scale no longer act on the child's
    // offset, so the setter has to invert a different map. Both cases must read back the position
    // that was asked for.
    for (bool follows : {true, false}) {
        Transform c;
        c.SetParent(&turned, false);
        if (!follows)
            c.flags &= ~(Transform::kTranslationFollowsRotation | Transform::kTranslationFollowsScale);
        c.SetTranslation(Vector3(4, 5, 6), kGlobalSpace);
        ExpectVectorNear(c.ComputeGlobalTranslation(), Vector3(4, 5, 6));
        // Added on top of the position just set: (4 + 1, 5 - 1, 6 + 2) = (5, 4, 8).
        c.Translate(Vector3(1, -1, 2), kGlobalSpace);
        ExpectVectorNear(c.ComputeGlobalTranslation(), Vector3(5, 4, 8));
    }

    // Local: along the node's own axes, without its scale.
    Transform node;
    node.rotation = QuarterTurn(1);
    node.scale = Vector3(3, 3, 3);
    // The quarter turn about Y carries the node's -Z axis to the parent's +X, so the step becomes
    // (1, 0, 0); the scale of 3 must not stretch it.
    node.Translate(Vector3(0, 0, -1), kLocalSpace);
    ExpectVectorNear(node.translation, Vector3(1, 0, 0), 1e-6f);
    node.Translate(Vector3(0, 0, -1), kParentSpace);
    ExpectVectorNear(node.translation, Vector3(1, 0, -1), 1e-6f);
    // Setting a position in local space is relative to where the node already stands, so another
    // (1, 0, 0) is added to (1, 0, -1).
    node.SetTranslation(Vector3(0, 0, -1), kLocalSpace);
    ExpectVectorNear(node.translation, Vector3(2, 0, -1), 1e-6f);
}

TEST(TransformEdit, RotateAndItsInverse) {
    const Quaternion r = Quaternion().SetAngles(0.3f, -0.5f, 0.9f);
    for (Space space : {kLocalSpace, kParentSpace, kGlobalSpace}) {
        Transform node;
        node.rotation = Quaternion().SetAxisAngle(Vector3(1, 1, 0), 0.7f);
        const Quaternion before = node.rotation;
        node.Rotate(r, space);
        // For a unit quaternion the conjugate is the inverse, so applying both in the same space
        // has to restore the starting rotation.
        node.Rotate(r.GetConjugate(), space);
        ExpectSameRotation(node.rotation, before, 1e-6f);
        EXPECT_EQ(node.flags & 0xAu, 0xAu);
    }

    // Local composes first, parent after.
    Transform local, parentSpace;
    local.rotation = parentSpace.rotation = QuarterTurn(0);
    local.Rotate(QuarterTurn(1), kLocalSpace);
    parentSpace.Rotate(QuarterTurn(1), kParentSpace);
    // The left factor of a quaternion product acts first. A local turn therefore goes on the left
    // of the existing rotation and a parent-space turn on the right.
    EXPECT_EQ(local.rotation, QuarterTurn(1) * QuarterTurn(0));
    EXPECT_EQ(parentSpace.rotation, QuarterTurn(0) * QuarterTurn(1));

    // Global under a turned parent: the global rotation gains r about the
    // global axes, and an identity r changes nothing.
    Transform parent = Placed(Vector3(), Quaternion().SetAngles(0.4f, 1.1f, -0.3f));
    Transform child = Placed(Vector3(), Quaternion().SetAngles(-0.2f, 0.5f, 0.6f));
    child.SetParent(&parent, false);
    // Taken before the edits, because the last check expects exactly one extra factor on the
    // right, the global side, of this value.
    const Quaternion globalBefore = child.ComputeGlobalRotation();
    child.Rotate(Quaternion(), kGlobalSpace);
    ExpectSameRotation(child.ComputeGlobalRotation(), globalBefore, 1e-6f);
    child.Rotate(r, kGlobalSpace);
    ExpectSameRotation(child.ComputeGlobalRotation(), globalBefore * r);

    // SetRotation in global space reads back as set.
    child.SetRotation(r, kGlobalSpace);
    ExpectSameRotation(child.ComputeGlobalRotation(), r);
    child.SetRotation(r, kParentSpace);
    EXPECT_EQ(child.rotation, r);
}

TEST(TransformEdit, RotateAround) {
    for (Space space : {kGlobalSpace, kParentSpace, kLocalSpace}) {
        Transform node = Placed(Vector3(3, 0, 0), QuarterTurn(2));
        const Quaternion before = node.rotation;
        // An identity turn moves nothing and keeps the rotation, but the node is marked dirty all
        // the same.
        node.RotateAround(Vector3(1, 1, 1), Quaternion(), space);
        ExpectVectorNear(node.translation, Vector3(3, 0, 0), 1e-6f);
        EXPECT_NE(node.flags & Transform::kDirty, 0u);
        EXPECT_EQ(node.rotation, before);
    }
    Transform ignored = Placed(Vector3(3, 0, 0), Quaternion());
    // An unknown space is ignored completely, without even a dirty mark.
    ignored.RotateAround(Vector3(), QuarterTurn(1), (Space)9);
    EXPECT_EQ(ignored.translation, Vector3(3, 0, 0));
    EXPECT_EQ(ignored.flags & Transform::kDirty, 0u);

    // Local space: a turn about one of the node's own axes is the same turn
    // about that axis as the parent sees it.
    const Quaternion turns[] = {QuarterTurn(1), Quaternion().SetAngles(0.4f, -1.3f, 2.1f),
                                Quaternion().SetAxisAngle(Vector3(1, -2, 0.5f), 2.5f)};
    for (const Quaternion& q : turns) {
        const Vector3 localAxes[] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0.6f, 0, 0.8f)};
        for (const Vector3& axis : localAxes) {
            Transform local = Placed(Vector3(3, -1, 2), q);
            // Copied before either call, so both nodes start from the same placement and any
            // difference comes from the way the turn was described.
            Transform reference = local;
            Vector3 axisInParent = axis;
            // An axis is a direction, so translation is switched off. Scale and shear are off too,
            // which leaves the axis with the length it had.
            local.LocalToParent(axisInParent, false, true, false, false);
            // The pivot is passed unchanged to both calls, so it is read in parent space even
            // here; local space changes what the turn's axis means.
            local.RotateAround(Vector3(1, 1, 0), Quaternion().SetAxisAngle(axis, 0.8f), kLocalSpace);
            reference.RotateAround(Vector3(1, 1, 0), Quaternion().SetAxisAngle(axisInParent, 0.8f), kParentSpace);
            ExpectVectorNear(local.translation, reference.translation);
        }
    }

    // Parent space: the offset from the pivot turns by E(r)ᵀ.
    Transform node = Placed(Vector3(3, 0, 0), Quaternion());
    // The offset from the pivot, (2, 0, 0), turns to (0, 0, -2), and adding the pivot back gives
    // (1, 0, -2). This is opposite to the direction in which the same quaternion carries the
    // node's own axes.
    node.RotateAround(Vector3(1, 0, 0), QuarterTurn(1), kParentSpace);
    ExpectVectorNear(node.translation, Vector3(1, 0, -2));

    // Global space under a turned parent swings the global position about the
    // global axis just as a root node at that position would.
    Transform parent = Placed(Vector3(), Quaternion().SetAngles(0.3f, 1.2f, -0.4f));
    Transform child = Placed(Vector3(2, -1, 3), Quaternion());
    child.SetParent(&parent, false);
    // A node without a parent has equal parent and global spaces, so it shows the plain swing the
    // child must match once its parent's turn is accounted for.
    Transform reference = Placed(child.ComputeGlobalTranslation(), Quaternion());
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.9f);
    child.RotateAround(Vector3(), r, kGlobalSpace);
    reference.RotateAround(Vector3(), r, kGlobalSpace);
    ExpectVectorNear(child.ComputeGlobalTranslation(), reference.translation);
}

TEST(TransformEdit, Target) {
    // A refused aim has to leave the whole flag word alone as well as the rotation, so such a call
    // does not trigger a needless update.
    struct NoOp {
        const char* name;
        Vector3 target, up;
        float factor;
    } noOps[] = {
        {"at own position", Vector3(1, 2, 3), Vector3(0, 1, 0), 1},
        {"zero up", Vector3(0, 0, 0), Vector3(0, 0, 0), 1},
        {"negative factor", Vector3(0, 0, 0), Vector3(0, 1, 0), -0.5f},
    };
    for (const NoOp& k : noOps) {
        Transform node = Placed(Vector3(1, 2, 3), QuarterTurn(0));
        const u32 flags = node.flags;
        const Quaternion before = node.rotation;
        node.Target(k.target, k.up, k.factor, kGlobalSpace);
        EXPECT_EQ(node.flags, flags) << k.name;
        EXPECT_EQ(node.rotation, before) << k.name;
    }

    Transform root = Placed(Vector3(), QuarterTurn(0));
    // The target already lies straight ahead on -Z with Y up, so the result is the identity. The
    // earlier quarter turn is replaced, not added to.
    root.Target(Vector3(0, 0, -5), Vector3(0, 1, 0), 1, kLocalSpace);
    EXPECT_EQ(root.rotation, Quaternion(0, 0, 0, 1));

    root.Target(Vector3(5, 0, 0), Vector3(0, 1, 0), 2, kGlobalSpace);  // factor 2 acts as 1
    ExpectVectorNear(root.GetZAxis(kGlobalSpace), Vector3(-1, 0, 0));
    ExpectVectorNear(root.GetYAxis(kGlobalSpace), Vector3(0, 1, 0));

    Transform still = Placed(Vector3(), QuarterTurn(0));
    // A factor of zero keeps the rotation but does mark the node dirty, unlike a negative factor,
    // which is refused before anything changes.
    still.Target(Vector3(5, 0, 0), Vector3(0, 1, 0), 0, kGlobalSpace);
    ExpectSameRotation(still.rotation, QuarterTurn(0), 1e-6f);
    EXPECT_NE(still.flags & Transform::kDirty, 0u);

    // Half way: the −Z axis ends half way between −Z and +X.
    Transform half = Placed(Vector3(), Quaternion());
    // The full aim is a quarter turn, so half of it is 45 degrees and Z ends halfway between (0,
    // 0, 1) and (-1, 0, 0).
    half.Target(Vector3(5, 0, 0), Vector3(0, 1, 0), 0.5f, kGlobalSpace);
    half.Update();
    ExpectVectorNear(half.GetZAxis(kGlobalSpace), Vector3(-std::sqrt(0.5f), 0, std::sqrt(0.5f)));

    // Under a turned parent the global −Z axis still points at the target.
    Transform parent = Placed(Vector3(1, 1, 1), Quaternion().SetAngles(0.5f, -0.7f, 0.2f));
    Transform child = Placed(Vector3(2, 0, 0), Quaternion());
    child.SetParent(&parent, false);
    const Vector3 target(-4, 6, 2);
    child.Target(target, Vector3(0, 1, 0), 1, kGlobalSpace);
    // Measured from the child's global position, not the parent's: the child's offset changes the
    // direction it has to face.
    const Vector3 aim = (target - child.ComputeGlobalTranslation()).GetNormalized();
    ExpectVectorNear(-child.GetZAxis(kGlobalSpace), aim);

    // Up along the aim still aims −Z, with a unit rotation.
    Transform upward = Placed(Vector3(), Quaternion());
    // Here the up direction gives no sideways axis, as the cross product of parallel vectors is
    // zero. The rotation must still have unit length and face the target.
    upward.Target(Vector3(0, 5, 0), Vector3(0, 1, 0), 1, kGlobalSpace);
    EXPECT_NEAR(upward.rotation.GetLength(), 1.0f, 1e-6f);
    ExpectVectorNear(upward.GetZAxis(kGlobalSpace), Vector3(0, -1, 0));
}

// The aim built the plain way, each axis normalised after the one it comes from.
Quaternion TransformTestPlainAim(const Vector3& p, const Vector3& target, const Vector3& up) {
    const Vector3 u = up.GetNormalized();
    const Vector3 f = (target - p).GetNormalized();
    // The side axis. Aiming along +X with Y up gives +Z here, and the next line then recovers +Y
    // as the upright axis.
    const Vector3 X = f.Cross(u).GetNormalized();
    const Vector3 Y = X.Cross(f).GetNormalized();
    Quaternion q;
    // The third axis is the negated aim, because a node faces along its -Z.
    q.SetAxis(X, Y, -f);
    // Without a side axis the three vectors no longer form a full set of unit axes, so the
    // quaternion made from them needs normalising separately.
    if (X.IsZero()) q.Normalize();
    return q;
}

TEST(TransformEdit, TargetAgreesWithThePlainAimAlsoWhereItsAxesVanish) {
    // The later rows sit where the order of normalising decides the outcome. An aim of (5e-3,
    // 1000, 0) crossed with Y has length 5e-3 raw but 5e-6 once normalised, so a test on the raw
    // cross product could judge it differently. An aim of 2e19 squares to 4e38, beyond the float
    // range, although its cross product with the up vector is about 2e16 and squares without
    // trouble.
    const struct {
        const char* name;
        Vector3 p, target, up;
    } cases[] = {
        {"ordinary", Vector3(1, 2, 3), Vector3(-4, 6, 2), Vector3(0, 1, 0)},
        {"long up", Vector3(1, 2, 3), Vector3(-4, 6, 2), Vector3(0, 3, 0.5f)},
        {"short up", Vector3(1, 2, 3), Vector3(-4, 6, 2), Vector3(0.3f, 0.05f, 0)},
        {"up too short to normalise", Vector3(1, 2, 3), Vector3(-4, 6, 2), Vector3(0, 1e-6f, 0)},
        {"up along the aim", Vector3(1, 2, 3), Vector3(1, -7, 3), Vector3(0, 1, 0)},
        {"up a hair off a far aim", Vector3(0, 0, 0), Vector3(5e-3f, 1000, 0), Vector3(0, 1, 0)},
        {"long up a hair off the aim", Vector3(0, 0, 0), Vector3(3e-6f, 1, 0), Vector3(0, 1000, 0)},
        {"aim too short to normalise", Vector3(1, 2, 3), Vector3(1 + 2e-6f, 2, 3), Vector3(0, 1, 0)},
        {"aim overflowing its length", Vector3(0, 0, 0), Vector3(3e19f, 1e19f, 0), Vector3(0, 1, 0)},
        {"side finite, aim overflowing", Vector3(0, 0, 0), Vector3(2e19f, 0, 0), Vector3(1, 1e-3f, 0)},
    };
    for (const auto& c : cases) {
        Transform node = Placed(c.p, QuarterTurn(0));
        node.Target(c.target, c.up, 1, kGlobalSpace);
        const Quaternion plain = TransformTestPlainAim(c.p, c.target, c.up);
        // Compared part by part, sign included, which is stricter than asking for the same turn: a
        // negated quaternion fails here.
        EXPECT_NEAR(node.rotation.x, plain.x, 1e-6f) << c.name;
        EXPECT_NEAR(node.rotation.y, plain.y, 1e-6f) << c.name;
        EXPECT_NEAR(node.rotation.z, plain.z, 1e-6f) << c.name;
        EXPECT_NEAR(node.rotation.w, plain.w, 1e-6f) << c.name;
    }
}

TEST(TransformEdit, SetParentKeepsOrDropsTheGlobalPlacement) {
    Transform a = Placed(Vector3(3, 0, 0), QuarterTurn(1), Vector3(2, 2, 2));
    Transform child = Placed(Vector3(1, 2, 0), QuarterTurn(0));
    child.SetParent(&a, false);
    child.Update();

    // Same parent: nothing happens, not even dirty.
    child.SetParent(&a, true);
    EXPECT_EQ(child.flags & Transform::kDirty, 0u);

    // To no parent, keeping the placement: the fields hold it.
    const Matrix44 global = child.globalMatrix;
    // Copying a node copies its parent pointer too, so each copy starts attached to the same
    // parent and can be moved without disturbing the original.
    Transform detached = child;
    detached.SetParent(nullptr, true);
    EXPECT_EQ(detached.flags & Transform::kHasParent, 0u);
    EXPECT_EQ(detached.parent, nullptr);
    ExpectVectorNear(detached.translation, child.ComputeGlobalTranslation());
    // The child's own scale of 1 times the parent's 2 has to move into the fields, as no parent
    // supplies it any more.
    ExpectVectorNear(detached.scale, Vector3(2, 2, 2));
    detached.Update();
    ExpectMatrixNear(detached.globalMatrix, global);

    // Under another parent, turned and scaled unequally: the node's own axes
    // must take a shear to keep the global matrix.
    Transform b = Placed(Vector3(-1, 4, 2), Quaternion().SetAngles(0.2f, -0.6f, 0.4f), Vector3(0.5f, 2, 1.5f));
    Transform moved = child;
    moved.SetParent(&b, true);
    EXPECT_EQ(moved.parent, &b);
    moved.Update();
    ExpectMatrixNear(moved.globalMatrix, global);

    // A node whose translation does not follow its parent's turn and scale
    // still lands where it was.
    Transform loose = child;
    loose.flags &= ~(Transform::kTranslationFollowsRotation | Transform::kTranslationFollowsScale);
    loose.SetParent(&b, true);
    loose.Update();
    ExpectVectorNear(loose.ComputeGlobalTranslation(), child.ComputeGlobalTranslation());

    // Without keepGlobal the local values stay.
    Transform jumped = child;
    // The node keeps its numbers and so jumps in global space; it must be marked dirty because its
    // cached matrix no longer fits.
    jumped.SetParent(&b, false);
    EXPECT_EQ(jumped.translation, child.translation);
    EXPECT_EQ(jumped.rotation, child.rotation);
    EXPECT_NE(jumped.flags & Transform::kDirty, 0u);

    // A cycle is refused.
    Transform top, below;
    below.SetParent(&top, false);
    // Accepting this would make the two nodes each other's ancestor, and a walk towards the root
    // would have no end. The second call tries the shortest such loop, a node under itself.
    top.SetParent(&below, true);
    EXPECT_EQ(top.parent, nullptr);
    top.SetParent(&top, false);
    EXPECT_EQ(top.parent, nullptr);
}

// ---------------------------------------------------------------------------
// Random chains against a double-precision reference

namespace {

// An affine map in double precision: y = a·x + t.
struct Affine {
    // Indexed by row and then column, while the engine's matrix stores columns one after another;
    // the helpers that compare them swap the indices.
    double a[3][3];
    double t[3];

    static Affine Identity() {
        Affine m{};
        for (int i = 0; i < 3; ++i) m.a[i][i] = 1.0;
        return m;
    }
    Affine operator*(const Affine& b) const {
        // Starts from zeros because the loops below accumulate into it.
        Affine r{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r.a[i][j] += a[i][k] * b.a[k][j];
            // The right-hand map acts first, so its offset passes through this linear part before
            // this map's own offset is added.
            r.t[i] = t[i];
            for (int k = 0; k < 3; ++k) r.t[i] += a[i][k] * b.t[k];
        }
        return r;
    }
    Vector3 Apply(const Vector3& v) const {
        double out[3];
        // Summed in double and rounded to float once at the end, so the reference adds next to no
        // error of its own.
        for (int i = 0; i < 3; ++i) out[i] = a[i][0] * v.x + a[i][1] * v.y + a[i][2] * v.z + t[i];
        return Vector3(float(out[0]), float(out[1]), float(out[2]));
    }
};

// E(q) as the conventions define it, 2 / |q|² included.
Affine RotationReference(const Quaternion& q) {
    // Dividing by the squared length makes the formula hold for quaternions that are not exactly
    // unit. For a quarter turn about Y, y = w = √½ and the factor is 2, so the first column
    // becomes (0, 0, 1): +X goes to +Z.
    const double x = q.x, y = q.y, z = q.z, w = q.w, s = 2.0 / (x * x + y * y + z * z + w * w);
    Affine m = Affine::Identity();
    const double e[3][3] = {{1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
                            {s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x)},
                            {s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.a[r][c] = e[r][c];
    return m;
}

bool Has(const Transform& node, u32 bit) { return (node.flags & bit) != 0; }

// The node's own part, local → parent, without translation.
Affine OwnReference(const Transform& node, bool r, bool s, bool h) {
    // The product is rotation × shear × scale, so a point is scaled first, then sheared, then
    // turned. A part that is switched off leaves an identity in its place.
    Affine own = r ? RotationReference(node.rotation) : Affine::Identity();
    if (h) {
        Affine shear = Affine::Identity();
        shear.a[0][1] = node.shear.x;
        // The extra product comes from applying one shear after another. With shear (0.5, 0.2,
        // 0.1) the entry is 0.2 + 0.1 × 0.5 = 0.25.
        shear.a[0][2] = double(node.shear.y) + double(node.shear.z) * node.shear.x;
        shear.a[1][2] = node.shear.z;
        own = own * shear;
    }
    if (s) {
        Affine scale = Affine::Identity();
        for (int i = 0; i < 3; ++i) scale.a[i][i] = node.scale[i];
        own = own * scale;
    }
    return own;
}

// The rotations a node takes along its chain of inherit-rotation links.
Affine RotationChainReference(const Transform& node) {
    const Affine own = RotationReference(node.rotation);
    // Stops at the first node that does not inherit rotation; turns above that node have no effect
    // here.
    return (node.parent != nullptr && Has(node, Transform::kInheritRotation))
               ? RotationChainReference(*node.parent) * own
               : own;
}

// Declared ahead because positions and full maps are defined through each other. The recursion
// ends because each round moves one parent up.
Vector3 GlobalPositionReference(const Transform& node);

// Local → global without translation, from the inherit bits: inherit-scale
// takes the parent's whole map, otherwise only the inherited rotations.
Affine LinearReference(const Transform& node, bool r, bool s, bool h) {
    const Affine own = OwnReference(node, r, s, h);
    if (node.parent == nullptr)
        return own;
    // With inherit-scale set, the parent's whole linear part applies, its rotation included, so
    // the node's inherit-rotation bit is not consulted on this path.
    if (Has(node, Transform::kInheritScale))
        return LinearReference(*node.parent, r, s, h) * own;
    // The inherited turns also depend on the caller's rotation switch; with it off, just the
    // node's own part remains.
    if (r && Has(node, Transform::kInheritRotation))
        return RotationChainReference(*node.parent) * own;
    return own;
}

Affine GlobalReference(const Transform& node, bool r = true, bool s = true, bool h = true) {
    Affine m = LinearReference(node, r, s, h);
    // The switches shape the linear part alone. The position comes from the node's complete
    // placement, whichever of them are off.
    const Vector3 p = GlobalPositionReference(node);
    m.t[0] = p.x;
    m.t[1] = p.y;
    m.t[2] = p.z;
    return m;
}

// The position: under the parent's whole matrix when the node follows all of
// it, else placed by the parent as inherit-translation and the follow bits say.
Vector3 GlobalPositionReference(const Transform& node) {
    if (node.parent == nullptr)
        return node.translation;
    const bool follows = Has(node, Transform::kTranslationFollowsRotation) &&
                         Has(node, Transform::kTranslationFollowsScale);
    // This case comes before the inherit-translation test, so a node that inherits scale and
    // follows both turn and scale moves with its parent even when inherit-translation is clear.
    // Swapping the two tests would change the result for such nodes.
    if (Has(node, Transform::kInheritScale) && follows)
        return GlobalReference(*node.parent).Apply(node.translation);
    if (!Has(node, Transform::kInheritTranslation))
        return node.translation;
    // The follow bits choose whether the parent's turn and scale act on the offset; its shear acts
    // in either case, and the parent's own position is added in full.
    return GlobalReference(*node.parent, Has(node, Transform::kTranslationFollowsRotation),
                           Has(node, Transform::kTranslationFollowsScale), true)
        .Apply(node.translation);
}

// Builds random chains: unequal scale, shear, turns and every inherit bit.
struct ChainMaker {
    // The fixed seed makes a failure repeatable, and each test owns a maker, so the draws of one
    // test do not shift those of another.
    std::mt19937 oRandom{20261214};

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(oRandom); }
    bool Coin() { return (oRandom() & 1) != 0; }
    Vector3 Point(float range) { return Vector3(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)); }

    // Scale components in ±[0.5, 2] or exactly 1 (the update's 0.001 band is avoided).
    float ScaleComponent() { return Coin() ? 1.0f : Uniform(0.5f, 2.0f) * (oRandom() % 8 == 0 ? -1.0f : 1.0f); }

    void Randomise(Transform& node, u32 inheritBits) {
        // About half of the draws leave a part neutral, so the paths that skip an absent part are
        // exercised along with the full ones.
        node.translation = Coin() ? Point(5) : Vector3();
        node.rotation = Coin() ? Quaternion().SetAngles(Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3)) : Quaternion();
        node.scale = Vector3(ScaleComponent(), ScaleComponent(), ScaleComponent());
        node.shear = Coin() ? Vector3(Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f), Uniform(-0.5f, 0.5f)) : Vector3();
        // Replaces the five inherit bits and keeps the rest of the flag word, which also holds the
        // node's state.
        node.flags = (node.flags & ~0x1f0000u) | inheritBits;
    }

    // Fills nodes[0 .. depth) as a chain, nodes[0] the root, and updates it.
    void Make(Transform* nodes, int depth) {
        for (int i = 0; i < depth; ++i) {
            // Resets the slot so that no parent or flags from earlier use remain. The children
            // will point into this array, so it must outlive them and not move.
            nodes[i] = Transform();
            Randomise(nodes[i], (oRandom() % 32) << 16);
            if (i > 0)
                nodes[i].SetParent(&nodes[i - 1], false);
        }
        // One update at the leaf is enough, even for a chain with few inherit bits; the tests then
        // read the cached matrix of each level.
        nodes[depth - 1].Update();
    }
};

// Float results against the reference, relative to their size.
void ExpectNearReference(const Vector3& a, const Vector3& b, const char* what) {
    // The fixed part covers results near zero and the rest grows with size: a reference vector of
    // length 9 allows a difference of 2e-3.
    const float tolerance = 2e-4f * (1.0f + b.GetLength());
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void ExpectMatrixNearReference(const Matrix44& m, const Affine& reference, const char* what) {
    // Walks the three columns, the images of the axes, so each one is judged by its own length and
    // a small column is not hidden by a large one.
    for (int c = 0; c < 3; ++c)
        ExpectNearReference(Vector3(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]),
                            Vector3(float(reference.a[0][c]), float(reference.a[1][c]), float(reference.a[2][c])), what);
    ExpectNearReference(Vector3(m.m[12], m.m[13], m.m[14]),
                        Vector3(float(reference.t[0]), float(reference.t[1]), float(reference.t[2])), what);
}

std::string Describe(const Transform* nodes, int depth) {
    std::ostringstream out;
    out << "depth " << depth << ", inherit bits root to leaf:" << std::hex;
    // Shifting by 16 drops the state bits and leaves the inherit bits, so a node with all five set
    // prints as 1f.
    for (int i = 0; i < depth; ++i) out << " " << (nodes[i].flags >> 16);
    return out.str();
}

// The depth cycles from 1 to 4 with the chain number, so 400 chains give 100 of each depth.
const int kChains = 400;
const int kMaxDepth = 4;

}  // namespace

TEST(TransformRandomChain, CachedMatrixAndConversionsMatchTheReference) {
    ChainMaker maker;
    for (int chain = 0; chain < kChains; ++chain) {
        const int depth = 1 + chain % kMaxDepth;
        Transform nodes[kMaxDepth];
        maker.Make(nodes, depth);
        const Transform& leaf = nodes[depth - 1];
        SCOPED_TRACE(Describe(nodes, depth));

        // Checks each level and not just the leaf, so the first wrong matrix in a chain is
        // reported where it arises.
        for (int i = 0; i < depth; ++i) ExpectMatrixNearReference(nodes[i].globalMatrix, GlobalReference(nodes[i]), "matrix");
        ExpectNearReference(leaf.ComputeGlobalTranslation(), GlobalPositionReference(leaf), "global translation");

        const Vector3 p = maker.Point(3);
        ExpectNearReference(ToGlobal(leaf, p), leaf.globalMatrix.TransformVector34(p), "point against the matrix");
        Vector3 direction = p;
        // A direction has no position, so translation is switched off and the matrix is applied
        // without its last column.
        leaf.LocalToGlobal(direction, false, true, true, true);
        ExpectNearReference(direction, leaf.globalMatrix.TransformVector33(p), "direction against the matrix");

        // Every switch combination round-trips and agrees with the reference.
        for (int bits = 0; bits < 16; ++bits) {
            const bool t = bits & 1, r = bits & 2, s = bits & 4, h = bits & 8;
            Vector3 v = p;
            leaf.LocalToGlobal(v, t, r, s, h);
            Affine expected = LinearReference(leaf, r, s, h);
            // The offset joins the expected map only with the translation switch on, and it is
            // then the node's real position even if rotation, scale or shear are off.
            if (t) {
                const Vector3 position = GlobalPositionReference(leaf);
                expected.t[0] = position.x;
                expected.t[1] = position.y;
                expected.t[2] = position.z;
            }
            ExpectNearReference(v, expected.Apply(p), "LocalToGlobal");
            leaf.GlobalToLocal(v, t, r, s, h);
            ExpectNearReference(v, p, "GlobalToLocal undoes LocalToGlobal");
        }
        if (HasFailure())
            return;  // the first failing chain says enough
    }
}

// True when a node's scale has a component within the band where the conversions drop it and the cached matrix
// keeps it.
bool HasScaleNearOne(const Transform* nodes, int depth) {
    // A scale of exactly 1 is accepted, since dropping it changes nothing; just values such as
    // 1.0005 make the two routes differ.
    for (int i = 0; i < depth; ++i)
        for (int c = 0; c < 3; ++c)
            if (nodes[i].scale[c] != 1.0f && std::fabs(nodes[i].scale[c] - 1.0f) < 0.001f) return true;
    return false;
}

// The renderer culls a subset by the box its cached matrix places; that box must be the one the corners give
// when each is placed through the chain, up to rounding, whatever the turns, shears, mirrors and corner order.
// A scale within 0.001 of 1 is drawn by the matrix but dropped by the conversions: there the two may differ by
// that much, and the matrix is the one the subset is drawn with.
TEST(TransformRandomChain, PlacedBoxIsTheBoxOfThePlacedCorners) {
    ChainMaker maker;
    for (int chain = 0; chain < kChains; ++chain) {
        const int depth = 1 + chain % kMaxDepth;
        Transform nodes[kMaxDepth];
        maker.Make(nodes, depth);
        const Transform& leaf = nodes[depth - 1];
        SCOPED_TRACE(Describe(nodes, depth));
        if (HasScaleNearOne(nodes, depth)) continue;

        // The two points are random, so a smallest coordinate may exceed its largest; placing the
        // box has to cope with either order.
        Box local(maker.Point(4), maker.Point(4));
        // One box in five is made flat along Y, which must not be mistaken for an empty one.
        if (chain % 5 == 0) local.max.y = local.min.y;  // a flat box, as a quad's
        Box corners;
        // Each bit of the corner number picks the smaller or larger end on one axis; corner 5, for
        // example, is (max.x, min.y, max.z).
        for (int corner = 0; corner < 8; ++corner) {
            Vector3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                          (corner & 4) ? local.max.z : local.min.z);
            leaf.LocalToGlobal(point, true, true, true, true);
            // The first corner starts the box, so the values of a default-made box never enter the
            // merge.
            if (corner == 0) corners = Box(point, point);
            else corners.Merge(Box(point, point));
        }
        Box placed;
        ASSERT_TRUE(local.GetPlaced(leaf.globalMatrix, placed));
        // Rounding only: a few units in the last place of the largest term placed.
        const float reach = 1.0f + std::max(corners.min.GetLength(), corners.max.GetLength());
        for (int c = 0; c < 3; ++c) {
            // Scales with the largest corner: a reach of 10 allows 4e-5, far tighter than the
            // general reference check because both sides place the same box.
            EXPECT_NEAR(placed.min[c], corners.min[c], 4e-6f * reach) << "smallest corner, axis " << c;
            EXPECT_NEAR(placed.max[c], corners.max[c], 4e-6f * reach) << "largest corner, axis " << c;
        }
        if (HasFailure())
            return;
    }
}

TEST(TransformRandomChain, GlobalSettersReadBack) {
    ChainMaker maker;
    for (int chain = 0; chain < kChains; ++chain) {
        const int depth = 1 + chain % kMaxDepth;
        Transform nodes[kMaxDepth];
        maker.Make(nodes, depth);
        Transform& leaf = nodes[depth - 1];
        SCOPED_TRACE(Describe(nodes, depth));

        const Vector3 position = maker.Point(8);
        leaf.SetTranslation(position, kGlobalSpace);
        // Read back without an update in between, so the setter has to leave correct fields behind
        // and not depend on a refreshed matrix.
        ExpectNearReference(leaf.ComputeGlobalTranslation(), position, "SetTranslation");
        const Vector3 step = maker.Point(2);
        leaf.Translate(step, kGlobalSpace);
        ExpectNearReference(leaf.ComputeGlobalTranslation(), position + step, "Translate");

        const Quaternion turn = Quaternion().SetAngles(maker.Uniform(-3, 3), maker.Uniform(-3, 3), maker.Uniform(-3, 3));
        leaf.SetRotation(turn, kGlobalSpace);
        // Allows more than the default because the wanted turn passes through up to three
        // ancestors and back; 1e-4 corresponds to about 0.03 radians.
        ExpectSameRotation(leaf.GetRotation(kGlobalSpace), turn, 1e-4f);

        leaf.Update();
        // The rotation was set after the position, so this also shows that turning the node in
        // global space leaves it in place.
        ExpectNearReference(Vector3(leaf.globalMatrix.m[12], leaf.globalMatrix.m[13], leaf.globalMatrix.m[14]),
                            position + step, "cached position");
        if (HasFailure())
            return;
    }
}

TEST(TransformRandomChain, SetParentKeepsTheGlobalMatrix) {
    ChainMaker maker;
    for (int chain = 0; chain < kChains; ++chain) {
        const int depth = 1 + chain % kMaxDepth;
        Transform nodes[kMaxDepth], others[kMaxDepth];
        maker.Make(nodes, depth);
        // Advances once every four chains, so 16 consecutive chains pair each depth with each
        // other depth; chain 6 moves a leaf of depth 3 under a chain of depth 2.
        const int otherDepth = 1 + (chain / kMaxDepth) % kMaxDepth;
        maker.Make(others, otherDepth);
        Transform& leaf = nodes[depth - 1];
        SCOPED_TRACE(Describe(nodes, depth) + "; new parent's chain " + Describe(others, otherDepth));

        // Copied, since the updates below overwrite the node's own matrix.
        const Matrix44 before = leaf.globalMatrix;
        Affine expected{};
        for (int c = 0; c < 3; ++c) {
            // Turns the column-stored matrix into the row-and-column form of the reference, so the
            // same comparison helper serves here too.
            for (int r = 0; r < 3; ++r) expected.a[r][c] = before.m[4 * c + r];
            expected.t[c] = before.m[12 + c];
        }
        // Under another chain, and then back to no parent.
        leaf.SetParent(&others[otherDepth - 1], true);
        leaf.Update();
        ExpectMatrixNearReference(leaf.globalMatrix, expected, "under a new parent");
        // Detaches from the second chain, not the original one, so the fields must absorb whatever
        // scale, shear and turn that parent contributed.
        leaf.SetParent(nullptr, true);
        leaf.Update();
        ExpectMatrixNearReference(leaf.globalMatrix, expected, "detached");
        if (HasFailure())
            return;
    }
}
