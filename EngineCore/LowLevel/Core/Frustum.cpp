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
// The three products of each end are formed side by side, one plane at a time; the plane's d rides in the
// fourth place, times one at both ends. The terms are then added one by one in the order of the written sum,
// ((x + y) + z) + d, so the sum is rounded exactly as the scalar form rounds it.
static_assert(sizeof(Plane) == 4 * sizeof(float) && offsetof(Plane, a) == 0 && offsetof(Plane, d) == 3 * sizeof(float),
              "a plane is read as its four coefficients in a row");
bool Frustum::IntersectFast(const Box& box) const {
    const __m128 low = _mm_setr_ps(box.min.x, box.min.y, box.min.z, 1.0f);
    const __m128 high = _mm_setr_ps(box.max.x, box.max.y, box.max.z, 1.0f);
    for (const Plane& plane : aPlanes) {
        const __m128 coefficients = _mm_loadu_ps(&plane.a);
        const __m128 p = _mm_mul_ps(coefficients, low);
        const __m128 q = _mm_mul_ps(coefficients, high);
        // In each place the larger product, or the one that is a number: p where p > q or q is NaN, else q.
        const __m128 takeP = _mm_or_ps(_mm_cmpgt_ps(p, q), _mm_cmpunord_ps(q, q));
        const __m128 terms = _mm_or_ps(_mm_and_ps(takeP, p), _mm_andnot_ps(takeP, q));
        __m128 sum = _mm_add_ss(terms, _mm_shuffle_ps(terms, terms, _MM_SHUFFLE(1, 1, 1, 1)));
        sum = _mm_add_ss(sum, _mm_movehl_ps(terms, terms));
        sum = _mm_add_ss(sum, _mm_shuffle_ps(terms, terms, _MM_SHUFFLE(3, 3, 3, 3)));
        if (!(_mm_cvtss_f32(sum) > 0.0f)) return false;
    }
    return true;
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
