#include "EngineCore/LowLevel/Core/Frustum.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstddef>

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Row r of a column-major matrix: elements r, r + 4, r + 8, r + 12.
Plane Row(const Matrix44& m, int r) { return Plane(m.m[r], m.m[r + 4], m.m[r + 8], m.m[r + 12]); }

Plane Add(const Plane& p, const Plane& q) { return Plane(p.a + q.a, p.b + q.b, p.c + q.c, p.d + q.d); }
Plane Subtract(const Plane& p, const Plane& q) { return Plane(p.a - q.a, p.b - q.b, p.c - q.c, p.d - q.d); }

// How many of the box's eight corners lie strictly inside the plane.
int CountCornersInside(const Plane& plane, const Box& box) {
    int count = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 point((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z);
        if (plane.GetDistance(point) > 0.0f) ++count;
    }
    return count;
}

}  // namespace

void Frustum::Setup(const Matrix44& view, const Matrix44& projection) {
    const Matrix44 m = projection * view;
    const Plane row0 = Row(m, 0), row1 = Row(m, 1), row2 = Row(m, 2), row3 = Row(m, 3);
    aPlanes[0] = Subtract(row3, row0).GetNormalized();
    aPlanes[1] = Add(row3, row0).GetNormalized();
    aPlanes[2] = Add(row3, row1).GetNormalized();
    aPlanes[3] = Subtract(row3, row1).GetNormalized();
    aPlanes[4] = Subtract(row3, row2).GetNormalized();
    aPlanes[5] = Add(row3, row2).GetNormalized();
}

bool Frustum::Contains(const Vector3& point) const {
    for (const Plane& plane : aPlanes) {
        if (plane.GetDistance(point) < 0.0f) return false;
    }
    return true;
}

bool Frustum::IntersectFast(const Sphere& sphere) const {
    for (const Plane& plane : aPlanes) {
        if (plane.GetDistance(sphere.centre) <= -sphere.radius) return false;
    }
    return true;
}

int Frustum::Intersect(const Sphere& sphere) const {
    bool inside = true;
    for (const Plane& plane : aPlanes) {
        const float distance = plane.GetDistance(sphere.centre);
        if (distance <= -sphere.radius) return kOutside;
        if (!(distance > sphere.radius)) inside = false;
    }
    return inside ? kInside : kIntersecting;
}

// Some corner lies strictly inside a plane exactly when the corner farthest along its normal does: each of
// the distance's terms is taken at whichever end of its axis gives the larger product, and rounding, which never
// reverses an order, keeps that corner's sum the largest of the eight as computed. A product that is NaN (a zero
// coefficient times an infinite side) makes its corners' sums NaN, which never count as inside: the other end
// is taken while it has a number.
//
// The planes are taken four at a time, one plane in each place of a vector: planes 0 to 3, then 4 and 5 (twice).
// Each place adds its terms in the order of the written sum, ((x + y) + z) + d, so every plane's sum is rounded
// exactly as the plane-by-plane form rounds it.
static_assert(sizeof(Plane) == 4 * sizeof(float) && offsetof(Plane, a) == 0 && offsetof(Plane, d) == 3 * sizeof(float),
              "a plane is read as its four coefficients in a row");
namespace {

// In each place the larger product, or the one that is a number: p where p > q or q is NaN, else q.
inline __m128 LargerTerms(__m128 p, __m128 q) {
    const __m128 takeP = _mm_or_ps(_mm_cmpgt_ps(p, q), _mm_cmpunord_ps(q, q));
    return _mm_or_ps(_mm_and_ps(takeP, p), _mm_andnot_ps(takeP, q));
}

// Bit i set when plane i of the four (coefficients a, b, c, d by place) has the box's farthest corner inside.
inline int FarthestCornersInside(__m128 a, __m128 b, __m128 c, __m128 d, __m128 low, __m128 high) {
    const __m128 x = LargerTerms(_mm_mul_ps(a, _mm_shuffle_ps(low, low, _MM_SHUFFLE(0, 0, 0, 0))),
                                 _mm_mul_ps(a, _mm_shuffle_ps(high, high, _MM_SHUFFLE(0, 0, 0, 0))));
    const __m128 y = LargerTerms(_mm_mul_ps(b, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 1, 1))),
                                 _mm_mul_ps(b, _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 1, 1, 1))));
    const __m128 z = LargerTerms(_mm_mul_ps(c, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 2, 2, 2))),
                                 _mm_mul_ps(c, _mm_shuffle_ps(high, high, _MM_SHUFFLE(2, 2, 2, 2))));
    const __m128 farthest = _mm_add_ps(_mm_add_ps(_mm_add_ps(x, y), z), d);
    return _mm_movemask_ps(_mm_cmpgt_ps(farthest, _mm_setzero_ps()));
}

}  // namespace

bool Frustum::IntersectFast(const Box& box) const {
    const __m128 low = _mm_setr_ps(box.min.x, box.min.y, box.min.z, 0.0f);
    const __m128 high = _mm_setr_ps(box.max.x, box.max.y, box.max.z, 0.0f);
    __m128 a = _mm_loadu_ps(&aPlanes[0].a), b = _mm_loadu_ps(&aPlanes[1].a);
    __m128 c = _mm_loadu_ps(&aPlanes[2].a), d = _mm_loadu_ps(&aPlanes[3].a);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    if (FarthestCornersInside(a, b, c, d, low, high) != 0xF) return false;
    const __m128 abPairs = _mm_unpacklo_ps(_mm_loadu_ps(&aPlanes[4].a), _mm_loadu_ps(&aPlanes[5].a));
    const __m128 cdPairs = _mm_unpackhi_ps(_mm_loadu_ps(&aPlanes[4].a), _mm_loadu_ps(&aPlanes[5].a));
    return FarthestCornersInside(_mm_movelh_ps(abPairs, abPairs), _mm_movehl_ps(abPairs, abPairs),
                                 _mm_movelh_ps(cdPairs, cdPairs), _mm_movehl_ps(cdPairs, cdPairs), low,
                                 high) == 0xF;
}

int Frustum::Intersect(const Box& box) const {
    bool inside = true;
    for (const Plane& plane : aPlanes) {
        const int count = CountCornersInside(plane, box);
        if (count == 0) return kOutside;
        if (count != 8) inside = false;
    }
    return inside ? kInside : kIntersecting;
}

// Against one unit plane the cylinder reaches farthest at the higher end of its
// axis, plus the radius of its end disk seen along the plane's normal:
// r·√(1 − (n·ŵ)²). An axis of no length is taken as a sphere of the radius.
bool Frustum::IntersectFast(const Cylinder& cylinder) const {
    const Vector3 axis = (cylinder.end2 - cylinder.end1).GetNormalized();
    for (const Plane& plane : aPlanes) {
        const float d1 = plane.GetDistance(cylinder.end1);
        const float d2 = plane.GetDistance(cylinder.end2);
        const float along = axis.IsZero() ? 0.0f : plane.GetNormal().Dot(axis);
        const float across = 1.0f - along * along;
        const float reach =
            cylinder.radius * Math::Sqrt(across > 0.0f ? across : 0.0f);
        if ((d1 > d2 ? d1 : d2) + reach <= 0.0f) return false;
    }
    return true;
}

bool Frustum::Intersect(const Cylinder& cylinder) const { return IntersectFast(cylinder); }

}  // namespace EngineCore
}  // namespace Veltane
