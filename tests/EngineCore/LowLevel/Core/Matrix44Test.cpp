/*
 * Checks Matrix44's inverses, products, projections, placements and batch transforms against
 * values worked out by hand or against a second route to the same result. Matrices are written in
 * storage order, column after column, and the helpers Diagonal, Translation and Column rely on
 * that. Exact comparisons are used where the result must be bit-equal or free of rounding, and
 * tolerances where trigonometry or normalisation comes in. Most placements start from
 * CreateTransfo, so a change to its conventions shows up in many of these tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "MathTestSupport.h"

using namespace Veltane::EngineCore;
using namespace MathTestSupport;

namespace {

Matrix44 Diagonal(float a, float b, float c, float d) {
    return Matrix44(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

// The arguments are in storage order, so what looks like the bottom row here is column 3, with x,
// y, z in m12, m13 and m14.
Matrix44 Translation(float x, float y, float z) {
    return Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

// Leaves out the column's fourth element, m[4c + 3], which belongs to the projective row.
Vector3 Column(const Matrix44& m, int c) {
    return Vector3(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]);
}

}  // namespace

TEST(Matrix44Inverse, KnownInverses) {
    struct Case {
        const char* name;
        Matrix44 m, inverse;
    } cases[] = {
        {"identity", Matrix44::Identity(), Matrix44::Identity()},
        {"diagonal", Diagonal(2, 4, 8, 1), Diagonal(0.5f, 0.25f, 0.125f, 1)},
        {"translation", Translation(1, 2, 3), Translation(-1, -2, -3)},
        // Column 0 is zero at row 0: the pivot search must swap rows.
        {"permutation", Matrix44(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0),
         Matrix44(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Matrix44 m = k.m;
        EXPECT_TRUE(m.Invert());
        EXPECT_EQ(m, k.inverse);
    }

    // Turn, uneven scale, shear and a projective element together leave no special structure to
    // lean on. Both products are checked, so the result has to be an inverse from either side.
    Matrix44 general;
    general.CreateTransfo(Vector3(3, -1, 2), Quaternion().SetAngles(0.4f, 1.3f, -0.6f), Vector3(2, 0.5f, 3),
                          Vector3(0.2f, -0.1f, 0.3f));
    general.m[3] = 0.1f;  // a projective row too
    Matrix44 inverse;
    EXPECT_TRUE(inverse.SetInverse(general));
    ExpectMatrixNear(general * inverse, Matrix44::Identity(), 1e-5f);
    ExpectMatrixNear(inverse * general, Matrix44::Identity(), 1e-5f);
}

TEST(Matrix44Inverse, SingularMatrixIsLeftUnchanged) {
    const Matrix44 singulars[] = {
        Matrix44(1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16.5f),  // zero column
        Matrix44(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1),            // two dependent columns
        Matrix44(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    };
    for (const Matrix44& s : singulars) {
        Matrix44 m = s;
        EXPECT_FALSE(m.Invert());
        // The bytes are compared, which also catches a zero whose sign has changed; == would let
        // that pass.
        EXPECT_EQ(std::memcmp(&m, &s, sizeof(Matrix44)), 0);
        // Starts as the identity so that the comparison below proves SetInverse copied the source
        // even though it returned false.
        Matrix44 copy = Matrix44::Identity();
        EXPECT_FALSE(copy.SetInverse(s));
        EXPECT_EQ(std::memcmp(&copy, &s, sizeof(Matrix44)), 0);
    }
}

// The affine form agrees with the general one on placements, hands a projective matrix to it, and leaves the
// copy of a flattened placement.
TEST(Matrix44Inverse, AffineFormAgreesWithTheGeneralOne) {
    struct Case {
        const char* name;
        Vector3 t, angles, scale, shear;
        float projective;
    } cases[] = {
        {"turned and scaled", Vector3(3, -1, 2), Vector3(0.4f, 1.3f, -0.6f), Vector3(2, 0.5f, 3), Vector3(0, 0, 0), 0},
        {"sheared and mirrored", Vector3(-7, 0.5f, 9), Vector3(-2.1f, 0.2f, 3.0f), Vector3(-1, 4, 0.25f),
         Vector3(0.2f, -0.1f, 0.3f), 0},
        {"projective", Vector3(1, 2, 3), Vector3(0.3f, 0, 0), Vector3(1, 1, 1), Vector3(0, 0, 0), 0.1f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Matrix44 m;
        m.CreateTransfo(k.t, Quaternion().SetAngles(k.angles.x, k.angles.y, k.angles.z), k.scale, k.shear);
        // Written after CreateTransfo, which leaves the projective row at 0, 0, 0, 1. At 0.1 the
        // matrix is no longer affine.
        m.m[3] = k.projective;
        Matrix44 general, affine;
        ASSERT_TRUE(general.SetInverse(m));
        ASSERT_TRUE(affine.SetAffineInverse(m));
        ExpectMatrixNear(affine, general, 1e-5f);
        ExpectMatrixNear(m * affine, Matrix44::Identity(), 1e-5f);
    }
    Matrix44 flat;
    // Zero scale on Y makes column 1 zero, so there is no inverse to find.
    flat.CreateTransfo(Vector3(1, 2, 3), Quaternion().SetAngles(0.5f, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 0));
    Matrix44 copy = Matrix44::Identity();
    EXPECT_FALSE(copy.SetAffineInverse(flat));
    EXPECT_EQ(std::memcmp(&copy, &flat, sizeof(Matrix44)), 0);
}

TEST(Matrix44Product, RightFactorActsFirst) {
    Matrix44 rotate;
    // A quaternion holds half the angle, so the sine and cosine of 0.785398 (a quarter of pi) give
    // a turn of 90 degrees.
    rotate.CreateTransfo(Vector3(), Quaternion(0, 0, std::sin(0.785398f), std::cos(0.785398f)));  // +X to -Y
    const Matrix44 move = Translation(10, 0, 0);
    // move·rotate: rotate first, then move.
    ExpectVectorNear((move * rotate).TransformVector34(Vector3(1, 0, 0)), Vector3(10, -1, 0), 1e-6f);
    // Here the move comes first: (1, 0, 0) goes to (11, 0, 0), and the turn then takes it to (0,
    // -11, 0).
    ExpectVectorNear((rotate * move).TransformVector34(Vector3(1, 0, 0)), Vector3(0, -11, 0), 1e-5f);

    // SetProduct may take this as either factor.
    Matrix44 a = move;
    // The destination is also a factor here, so writing elements before all of them were read
    // would spoil the rest of the product.
    a.SetProduct(a, rotate);
    EXPECT_EQ(a, move * rotate);
    Matrix44 b = rotate;
    b.SetProduct(move, b);
    EXPECT_EQ(b, move * rotate);

    EXPECT_FLOAT_EQ(Diagonal(2, 4, 8, 1).Determinant44(), 64.0f);
    EXPECT_NEAR(rotate.Determinant44(), 1.0f, 1e-6f);
    // Swapping the X and Y axes mirrors space, which gives a determinant of -1.
    EXPECT_FLOAT_EQ(Matrix44(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).Determinant44(), -1.0f);
}

TEST(Matrix44Transform, HomogeneousDivision) {
    Matrix44 m = Translation(1, 2, 3);
    m.m[15] = 2;
    // The translated point is (2, 3, 4) with w = 2, so the division gives (1, 1.5, 2). The 34 form
    // ignores w, and the 33 form ignores the translation as well.
    EXPECT_EQ(m.TransformVector44(Vector3(1, 1, 1)), Vector3(1, 1.5f, 2));
    EXPECT_EQ(m.TransformVector34(Vector3(1, 1, 1)), Vector3(2, 3, 4));
    EXPECT_EQ(m.TransformVector33(Vector3(1, 1, 1)), Vector3(1, 1, 1));
    // The Vector4 form returns w and doesn't divide. With w = 0 the translation drops out.
    EXPECT_EQ(m.TransformVector44(Vector4(1, 1, 1, 0)), Vector4(1, 1, 1, 0));
    m.m[15] = -2;  // a point behind a projecting camera is divided too, its signs turned
    EXPECT_EQ(m.TransformVector44(Vector3(1, 1, 1)), Vector3(-1, -1.5f, -2));
    m.m[15] = 0;  // fourth row zero: undivided
    EXPECT_EQ(m.TransformVector44(Vector3(1, 1, 1)), Vector3(2, 3, 4));
}

TEST(Matrix44Projection, PerspectiveValues) {
    Matrix44 p;
    p.CreatePersp(0.5f, 0.5f, 1, 100);
    const float cot = 1.0f / std::tan(0.5f);
    EXPECT_NEAR(p.m[0], cot, 1e-6f);
    EXPECT_NEAR(p.m[5], cot, 1e-6f);
    EXPECT_EQ(p.m[8], 0.0f);
    EXPECT_EQ(p.m[9], 0.0f);
    // With near 1 and far 100, z = -1 gives 101/99 - 200/99 = -1 over w = 1, and z = -100 gives
    // 9900/99 = 100 over w = 100. Depth therefore runs from -1 at the near plane to 1 at the far
    // plane.
    EXPECT_FLOAT_EQ(p.m[10], -101.0f / 99.0f);
    EXPECT_FLOAT_EQ(p.m[14], -200.0f / 99.0f);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    const int zeros[] = {1, 2, 3, 4, 6, 7, 12, 13};
    for (int i : zeros)
        EXPECT_EQ(p.m[i], 0.0f) << "m" << i;

    Matrix44 wide;
    wide.CreatePersp(1, 0.5f, 1, 100);
    EXPECT_EQ(wide.m[5], p.m[5]);
    // m0 is m5 times the ratio of the first two arguments, here 1 / 0.5. A cotangent of the first
    // argument itself would give about 0.64 instead of 3.66.
    EXPECT_FLOAT_EQ(wide.m[0], 2 * p.m[5]);

    // The whole tile is the whole frustum; the right half doubles m0 and shifts m8.
    Matrix44 tile;
    tile.CreatePerspTile(0.5f, 0.5f, 1, 100, 0, 0, 1, 1);
    EXPECT_EQ(tile, p);
    tile.CreatePerspTile(0.5f, 0.5f, 1, 100, 0.5f, 0, 1, 1);
    EXPECT_FLOAT_EQ(tile.m[0], 2 * p.m[0]);
    // A point on the view axis at z = -1 now gets x = 1 * -1 = -1 with w = 1, so the middle of the
    // full frustum is the left edge of this tile.
    EXPECT_FLOAT_EQ(tile.m[8], 1.0f);
    EXPECT_EQ(tile.m[5], p.m[5]);
}

TEST(Matrix44Projection, OrthographicAndDegenerateExtents) {
    Matrix44 o;
    o.CreateOrtho(Vector2(-2, 0), Vector2(2, 4), 1, 11);
    // The view looks down -Z, so the far distance 11 lies at z = -11 and maps to 1, while the near
    // distance 1 lies at z = -1 and maps to -1.
    EXPECT_EQ(o.TransformVector34(Vector3(2, 4, -11)), Vector3(1, 1, 1));
    EXPECT_EQ(o.TransformVector34(Vector3(-2, 0, -1)), Vector3(-1, -1, -1));

    // Near equals far, so the depth range is zero. The depth terms come out as zero rather than
    // infinite, and X and Y keep their usual scale.
    o.CreateOrtho(Vector2(-1, -1), Vector2(1, 1), 1, 1);
    EXPECT_EQ(o.m[0], 1.0f);
    EXPECT_EQ(o.m[5], 1.0f);
    EXPECT_EQ(o.m[10], 0.0f);
    // -0.0f equals 0.0f under ==, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(o.m[10]));
    EXPECT_EQ(o.m[14], 0.0f);
    EXPECT_EQ(o.m[15], 1.0f);
    // The box has no width this time, and its X scale and offset become zero in the same way.
    o.CreateOrtho(Vector2(3, -1), Vector2(3, 1), 1, 2);
    EXPECT_EQ(o.m[0], 0.0f);
    EXPECT_EQ(o.m[12], 0.0f);
}

TEST(Matrix44Projection, ObliqueNearPlane) {
    // With the identity as clip mapping the plane is already in clip space.
    Matrix44 o;
    // The plane replaces the third row after 1 is taken from its w: -0.5 - 1 = -1.5, which lands
    // in m14.
    o.CreateOblique(Matrix44::Identity(), Plane(0, 0, 1, -0.5f));
    EXPECT_EQ(o, Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1.5f, 1));
    // Negating the plane: 1 is taken from w before the sign change, so the result differs.
    o.CreateOblique(Matrix44::Identity(), Plane(0, 0, -1, 0.5f));
    // Here w becomes 0.5 - 1 = -0.5, and the sign change that makes z positive turns it into 0.5.
    EXPECT_EQ(o, Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1));
    // Scaled to |C.z| = 1 first.
    o.CreateOblique(Matrix44::Identity(), Plane(2, 0, 4, 2));
    // Dividing (2, 0, 4, 2) by 4 gives (0.5, 0, 1, 0.5), and taking 1 from w leaves -0.5.
    EXPECT_EQ(o, Matrix44(1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.5f, 1));
    // The plane goes through the inverse of the mapping.
    o.CreateOblique(Diagonal(1, 1, 2, 1), Plane(0, 0, 1, -0.5f));
    EXPECT_EQ(o.m[10], 1.0f);
    // The inverse mapping halves the plane's z to 0.5. Scaling z back to 1 doubles w to -1, and
    // taking 1 away gives -2.
    EXPECT_EQ(o.m[14], -2.0f);
}

TEST(Matrix44Placement, CreateTransfoThresholds) {
    Matrix44 m;
    m.CreateTransfo(Vector3(1, 2, 3), Quaternion(0, 0, 0, -1));
    EXPECT_EQ(m, Translation(1, 2, 3));
    m.CreateTransfo(Vector3(1, 2, 3), Quaternion(5e-7f, 0, 0, 1));  // within the identity test
    // Exact equality holds only because the rotation is skipped altogether: a quaternion this
    // close to the identity leaves no trace in the matrix.
    EXPECT_EQ(m, Translation(1, 2, 3));

    const Quaternion q = Quaternion().SetAngles(0.2f, 0.9f, -0.3f);
    Matrix44 base;
    base.CreateTransfo(Vector3(), q);
    struct Case {
        float s;
        bool scaled;
    } cases[] = {{1.0000005f, false}, {1.00001f, true}, {2.0f, true}};
    // A scale 5e-7 away from 1 is left out and the rotation's elements stay bit for bit as they
    // were, while 1e-5 away is applied.
    for (const Case& k : cases) {
        Matrix44 u;
        u.CreateTransfo(Vector3(), q, k.s);
        EXPECT_EQ(u.m[0], k.scaled ? base.m[0] * k.s : base.m[0]) << "uniform " << k.s;
        Matrix44 v;
        v.CreateTransfo(Vector3(), q, Vector3(1, k.s, 1));
        // The axes are scaled independently: X has scale 1 here and keeps its values whatever Y
        // does.
        EXPECT_EQ(v.m[0], base.m[0]);
        EXPECT_EQ(v.m[5], k.scaled ? base.m[5] * k.s : base.m[5]) << "per-axis " << k.s;
    }

    // Scale and shear: E(q)·H·S with H = [[1, hx, hy + hz·hx], [0, 1, hz], [0, 0, 1]].
    const Vector3 s(2, 3, 4), h(0.5f, 0.25f, -0.75f);
    Matrix44 sheared;
    sheared.CreateTransfo(Vector3(7, 8, 9), q, s, h);
    const Vector3 X = Column(base, 0), Y = Column(base, 1), Z = Column(base, 2);
    ExpectVectorNear(Column(sheared, 0), X * s.x, 1e-6f);
    ExpectVectorNear(Column(sheared, 1), (Y + X * h.x) * s.y, 1e-6f);
    // With these shears the X share is 0.25 + (-0.75 * 0.5) = -0.125, so the column is (Z - 0.125
    // X - 0.75 Y) * 4.
    ExpectVectorNear(Column(sheared, 2), (Z + X * (h.y + h.z * h.x) + Y * h.z) * s.z, 1e-5f);
    EXPECT_EQ(Vector3(sheared.m[12], sheared.m[13], sheared.m[14]), Vector3(7, 8, 9));
}

TEST(Matrix44Placement, ExtractTransfoRoundTrips) {
    const Quaternion q = Quaternion().SetAngles(0.7f, -0.4f, 1.1f);
    const Vector3 t(4, -5, 6);
    struct Case {
        const char* name;
        Vector3 s, h;
    } cases[] = {
        {"scale only", Vector3(2, 3, 0.5f), Vector3(0, 0, 0)},
        {"scale and all three shears", Vector3(1.5f, 0.8f, 2), Vector3(0.3f, -0.2f, 0.6f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Matrix44 m;
        m.CreateTransfo(t, q, k.s, k.h);
        Vector3 ot, os, oh;
        Quaternion oq;
        ASSERT_TRUE(m.ExtractTransfo(ot, oq, os, oh));
        ExpectVectorNear(ot, t, 1e-6f);
        ExpectVectorNear(os, k.s, 1e-5f);
        ExpectVectorNear(oh, k.h, 1e-5f);
        // q and -q are the same rotation and either may come back, so only the size of the dot
        // product counts.
        EXPECT_NEAR(std::fabs(oq.Dot(q)), 1.0f, 1e-5f);
        Matrix44 rebuilt;
        rebuilt.CreateTransfo(ot, oq, os, oh);
        ExpectMatrixNear(rebuilt, m, 1e-5f);
    }

    // A mirror comes back as scale (−1, −1, −1) with the Y and Z columns negated.
    Matrix44 mirror;
    mirror.CreateTransfo(t, q, Vector3(-1, 1, 1));
    Vector3 ot, os, oh;
    Quaternion oq;
    ASSERT_TRUE(mirror.ExtractTransfo(ot, oq, os, oh));
    ExpectVectorNear(os, Vector3(-1, -1, -1), 1e-6f);
    ExpectVectorNear(oh, Vector3(0, 0, 0), 1e-6f);
    // The mirrored matrix has the columns -X, Y, Z. Taking -1 out of all three leaves X, -Y, -Z,
    // which is a proper rotation and can be held by a quaternion.
    Matrix44 e, eq;
    e.CreateTransfo(Vector3(), q);
    eq.CreateTransfo(Vector3(), oq);
    ExpectVectorNear(Column(eq, 0), Column(e, 0), 1e-5f);
    ExpectVectorNear(Column(eq, 1), -Column(e, 1), 1e-5f);
    ExpectVectorNear(Column(eq, 2), -Column(e, 2), 1e-5f);

    // A flattened axis gives zero scale on it, not NaN shears.
    Matrix44 flat;
    flat.CreateTransfo(t, q, Vector3(2, 0, 1));
    ASSERT_TRUE(flat.ExtractTransfo(ot, oq, os, oh));
    // The Y column has no length, so a shear obtained by dividing by that length would be 0 / 0.
    EXPECT_FALSE(std::isnan(oh.x) || std::isnan(oh.y) || std::isnan(oh.z));

    // m15 near zero: false, outputs untouched.
    Matrix44 projective = Translation(1, 2, 3);
    projective.m[15] = 5e-7f;
    // Distinct starting values, so that a write to any of the four outputs shows up.
    Vector3 keepT(9, 9, 9), keepS(8, 8, 8), keepH(7, 7, 7);
    Quaternion keepQ(1, 2, 3, 4);
    EXPECT_FALSE(projective.ExtractTransfo(keepT, keepQ, keepS, keepH));
    EXPECT_EQ(keepT, Vector3(9, 9, 9));
    EXPECT_EQ(keepQ, Quaternion(1, 2, 3, 4));
    EXPECT_EQ(keepS, Vector3(8, 8, 8));
    EXPECT_EQ(keepH, Vector3(7, 7, 7));
}

TEST(Matrix44Placement, LookAtAndBillboards) {
    Matrix44 look;
    look.CreateLookAt(Vector3(1, 2, 3), Vector3(1, 2, 13), Vector3(0, 1, 0));
    EXPECT_EQ(Column(look, 2), Vector3(0, 0, 1));  // +Z at the target
    EXPECT_EQ(Column(look, 0), Vector3(1, 0, 0));  // up × f
    EXPECT_EQ(Column(look, 1), Vector3(0, 1, 0));
    EXPECT_EQ(Vector3(look.m[12], look.m[13], look.m[14]), Vector3(1, 2, 3));
    EXPECT_EQ(look.m[15], 1.0f);

    look.CreateLookAt(Vector3(0, 0, 0), Vector3(0, 5, 0), Vector3(0, 2, 0));  // up along the aim
    // The cross product of up and the aim is zero and normalising keeps it zero, so two columns
    // collapse and only the aim remains. Such a matrix has no inverse.
    EXPECT_EQ(Column(look, 0), Vector3(0, 0, 0));
    EXPECT_EQ(Column(look, 1), Vector3(0, 0, 0));
    EXPECT_EQ(Column(look, 2), Vector3(0, 1, 0));

    Matrix44 point;
    point.CreatePointBillboardTransfo(Vector3(0, 0, -10), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(2, 1, 1));
    EXPECT_EQ(Column(point, 2), Vector3(0, 0, -1));  // away from the viewer
    EXPECT_EQ(Column(point, 0), Vector3(-2, 0, 0));  // up × d, scaled by 2
    EXPECT_EQ(Column(point, 1), Vector3(0, 1, 0));
    Matrix44 pointUniform;
    const float two = 2.0f;
    pointUniform.CreatePointBillboardTransfo(Vector3(0, 0, -10), Vector3(0, 0, 0), Vector3(0, 1, 0), two);
    // A uniform scale stretches the Z column too, whereas the per-axis (2, 1, 1) above left it at
    // length 1.
    EXPECT_EQ(Column(pointUniform, 2), Vector3(0, 0, -2));

    Matrix44 axis;
    axis.CreateAxisBillboardTransfo(Vector3(5, 3, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 1));
    EXPECT_EQ(Column(axis, 1), Vector3(0, 1, 0));  // kept on the axis
    // The object may turn only about the Y axis, so its height of 3 is dropped from the direction.
    // That leaves +X for the Z column and up × Z = (0, 0, -1) for the X column.
    ExpectVectorNear(Column(axis, 0), Vector3(0, 0, -1), 1e-6f);
    ExpectVectorNear(Column(axis, 2), Vector3(1, 0, 0), 1e-6f);
    EXPECT_EQ(Vector3(axis.m[12], axis.m[13], axis.m[14]), Vector3(5, 3, 0));
}

TEST(Matrix44Placement, RotateTouchesOnlyTheUpperPart) {
    Matrix44 m;
    m.CreateTransfo(Vector3(1, 2, 3), Quaternion().SetAngles(0.1f, 0.2f, 0.3f), Vector3(2, 2, 2));
    // A nonzero projective element makes the check below meaningful: a full matrix product would
    // spread it over m3 and m11, but Rotate must leave it alone.
    m.m[3] = 0.25f;
    const Matrix44 before = m;
    const Quaternion q = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.8f);

    m.Rotate(q);
    Matrix44 e;
    e.CreateTransfo(Vector3(), q);
    // Rotate multiplies on the right, so the new turn acts before the placement that is already
    // there. Only the 3x3 part of this product is compared.
    const Matrix44 expected = before * e;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[4 * c + r], expected.m[4 * c + r], 1e-6f);
    const int untouched[] = {3, 7, 11, 12, 13, 14, 15};
    for (int i : untouched)
        EXPECT_EQ(m.m[i], before.m[i]) << "m" << i;

    Matrix44 same = before;
    same.Rotate(Quaternion(0, 0, 0, -1));
    // A quaternion of -1 is also the identity, so the matrix must come back exactly, without
    // rounding.
    EXPECT_EQ(same, before);
}

namespace {
// An interleaved vertex record: position, normal, texture coordinates.
struct Vertex {
    // The position comes first, so its address plus a stride of sizeof(Vertex) walks the records;
    // the fields after it show whether a batch writes too far.
    Vector3 position;
    Vector3 normal;
    float u, v;
};
}  // namespace

TEST(Matrix44Batch, StridedInPlaceAndOutOfPlace) {
    Matrix44 m;
    m.CreateTransfo(Vector3(1, -2, 3), Quaternion().SetAngles(0.5f, -0.3f, 0.8f), Vector3(2, 1, 0.5f));
    m.m[3] = 0.05f;  // makes the 44 form divide
    const int kCount = 7;
    std::vector<Vertex> source(kCount);
    for (int i = 0; i < kCount; ++i) {
        source[i].position = Vector3((float)i, (float)(i * i) * 0.5f, -(float)i);
        source[i].normal = Vector3(0, (float)i, 1);
        source[i].u = source[i].v = (float)i;
    }

    // The arguments are the count, then the source and its stride, then the destination and its
    // stride, both strides in bytes.
    typedef void (Matrix44::*Batch)(unsigned, const Vector3*, unsigned, Vector3*, unsigned) const;
    // Naming this type is what lets the cast below pick the Vector3 form of TransformVector44 over
    // the Vector4 one.
    typedef Vector3 (Matrix44::*Single)(const Vector3&) const;
    struct Case {
        const char* name;
        Batch batch;
        Single single;
    } cases[] = {
        {"33", &Matrix44::BatchTransformVector33, &Matrix44::TransformVector33},
        {"34", &Matrix44::BatchTransformVector34, &Matrix44::TransformVector34},
        {"44", &Matrix44::BatchTransformVector44, static_cast<Single>(&Matrix44::TransformVector44)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // In place inside the interleaved records: the same array is source and destination.
        std::vector<Vertex> records = source;
        (m.*k.batch)(kCount, &records[0].position, sizeof(Vertex), &records[0].position, sizeof(Vertex));
        // Out of place into a packed array.
        std::vector<Vector3> packed(kCount, Vector3(-1, -1, -1));
        (m.*k.batch)(kCount, &source[0].position, sizeof(Vertex), packed.data(), sizeof(Vector3));
        for (int i = 0; i < kCount; ++i) {
            // Computed from the source array, which no batch call writes, and compared exactly: a
            // batch must match the single transform to the last bit.
            const Vector3 expected = (m.*k.single)(source[i].position);
            EXPECT_EQ(records[i].position, expected) << "in place, vertex " << i;
            EXPECT_EQ(packed[i], expected) << "out of place, vertex " << i;
            EXPECT_EQ(records[i].normal, source[i].normal);  // neighbours untouched
            EXPECT_EQ(records[i].u, source[i].u);
        }
        // Packed records whose floats are not 4-byte aligned (13-byte stride, odd start).
        const unsigned kStride = 13;
        // Each 13-byte record holds 12 bytes of floats and one guard byte. The records begin at
        // offsets 1, 14, 27, 40 and so on, which covers every remainder modulo 4.
        std::vector<unsigned char> bytes(1 + kStride * kCount, 0xAB);
        for (int i = 0; i < kCount; ++i)
            std::memcpy(&bytes[1 + kStride * i], &source[i].position, sizeof(Vector3));
        Vector3* odd = reinterpret_cast<Vector3*>(&bytes[1]);
        (m.*k.batch)(kCount, odd, kStride, odd, kStride);
        for (int i = 0; i < kCount; ++i) {
            Vector3 got;
            // The bytes are copied out because a Vector3 can't be read directly from an address
            // that isn't aligned for floats.
            std::memcpy(&got, &bytes[1 + kStride * i], sizeof(Vector3));
            EXPECT_EQ(got, (m.*k.single)(source[i].position)) << "unaligned, vertex " << i;
            // The guard byte must still hold its fill value, or the batch wrote more than three
            // floats for that record.
            EXPECT_EQ(bytes[1 + kStride * i + 12], 0xAB);
        }
        // A count of 0 writes nothing.
        std::vector<Vector3> untouched(1, Vector3(-1, -1, -1));
        (m.*k.batch)(0, &source[0].position, sizeof(Vertex), untouched.data(), sizeof(Vector3));
        EXPECT_EQ(untouched[0], Vector3(-1, -1, -1));
    }
}
