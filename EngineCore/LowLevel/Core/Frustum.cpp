#include "EngineCore/LowLevel/Core/Frustum.h"

#include <cmath>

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

// The larger of two products, or the one that is a number when the other is NaN.
inline float LargerTerm(float p, float q) { return p > q || q != q ? p : q; }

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
bool Frustum::IntersectFast(const Box& box) const {
    for (const Plane& plane : aPlanes) {
        const float farthest = LargerTerm(plane.a * box.min.x, plane.a * box.max.x) +
                               LargerTerm(plane.b * box.min.y, plane.b * box.max.y) +
                               LargerTerm(plane.c * box.min.z, plane.c * box.max.z) + plane.d;
        if (!(farthest > 0.0f)) return false;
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
