/*
 * Tests the segment from start to end against planes, triangles, spheres, cylinders, boxes and
 * other segments, and reports a squared distance. Overloads without a distance forward to the ones
 * with it, and a triangle without a normal gets one computed first. Plane and triangle tests share
 * CrossPlane, and the box test narrows one parameter interval through six ClipSlab calls. What the
 * distance measures depends on the shape, and some tests write it even when they return false, so
 * read it only after checking the result.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

const float kParallelEpsilon = 1e-6f;
const float kLargestFloat = FLT_MAX;


// The plane crossing shared by the plane and triangle tests: the segment
// parameter t of the crossing, or false when it is refused.
bool CrossPlane(float numerator, float den, bool frontOnly, float& t) {
    // A positive den means the segment runs along the normal, so it would reach the plane from
    // behind.
    if (frontOnly && den > kParallelEpsilon) return false;
    // Also refuses a segment of no length, whose den is 0, before the division below.
    if (std::fabs(den) < kParallelEpsilon) return false;
    t = numerator / den;
    // A crossing a hair behind the start still counts.
    if (t <= -kParallelEpsilon) return false;
    // With a start 2 above the plane and an end 2 below it, numerator is -2 and den is -4 for a
    // unit normal, so t is 0.5. The far end has no tolerance.
    return t <= 1.0f;
}

// True when the triangle's coordinate range on one axis misses the segment's.
bool RangesApart(float a, float b, float c, float s, float e) {
    const float triangleLow = std::fmin(a, std::fmin(b, c));
    const float triangleHigh = std::fmax(a, std::fmax(b, c));
    const float segmentLow = s < e ? s : e;
    const float segmentHigh = s < e ? e : s;
    // Strict comparisons keep touching ranges: a triangle spanning 1 to 3 and a segment spanning 3
    // to 5 are not apart. Overlap proves nothing yet; it only lets the exact test run.
    return triangleLow > segmentHigh || triangleHigh < segmentLow;
}

// One Liang–Barsky slab; false when the segment lies wholly outside it.
bool ClipSlab(float denominator, float numerator, float& t0, float& t1) {
    // Keeps the t for which denominator * t >= numerator. A positive denominator is an entry and
    // can raise t0, a negative one an exit and can lower t1. For a half extent of 1 and a segment
    // from x = -3 to 1, the calls (4, 2) and (-4, -4) give t0 = 0.5 and t1 = 1. With a zero
    // denominator the segment runs parallel to the face, and only its side matters.
    if (denominator > 0.0f) {
        if (numerator > denominator * t1) return false;
        if (numerator > denominator * t0) t0 = numerator / denominator;
    } else if (denominator < 0.0f) {
        if (numerator > denominator * t0) return false;
        if (numerator > denominator * t1) t1 = numerator / denominator;
    } else if (numerator > 0.0f) {
        return false;
    }
    return true;
}

bool InClosedRange(float value, float bound1, float bound2) {
    // The bounds come in either order: the cylinder's upper cap has the smaller parameter when the
    // line runs down the axis.
    const float low = bound1 < bound2 ? bound1 : bound2;
    const float high = bound1 < bound2 ? bound2 : bound1;
    return value >= low && value <= high;
}

}  // namespace

float Ray3::SqrDistTo(const Vector3& point) const {
    const Vector3 direction = (end - start).GetNormalized();
    const float t = direction.Dot(point - start);
    // The foot is held at the start but not at the end: from (0, 0, 0) towards (1, 0, 0), the
    // point (3, 4, 0) has t = 3 and a squared distance of 16.
    const Vector3 closest = t > 0.0f ? start + direction * t : start;
    return (closest - point).GetSquaredLength();
}

bool Ray3::Intersect(const Plane& plane, float& sqrDist, bool frontOnly) const {
    const Vector3 segment = end - start;
    const Vector3 normal = plane.GetNormal();
    float t;
    // The plane holds the points with normal · p + d = 0. On refusal sqrDist keeps the caller's
    // value.
    if (!CrossPlane(-(normal.Dot(start) + plane.d), normal.Dot(segment), frontOnly, t)) return false;
    sqrDist = ((start + segment * t) - start).GetSquaredLength();
    return true;
}

bool Ray3::Intersect(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& n, float& sqrDist,
                     bool frontOnly) const {
    if (RangesApart(a.x, b.x, c.x, start.x, end.x)) return false;
    if (RangesApart(a.y, b.y, c.y, start.y, end.y)) return false;
    if (RangesApart(a.z, b.z, c.z, start.z, end.z)) return false;

    const Vector3 segment = end - start;
    float t;
    if (!CrossPlane(n.Dot(a) - n.Dot(start), n.Dot(segment), frontOnly, t)) return false;
    const Vector3 hit = start + segment * t;
    // Written before the edge tests, so it changes even when the hit then falls outside the
    // triangle. Those tests need n to point along (b - a) × (c - b); with the opposite normal,
    // interior points would be refused.
    sqrDist = (hit - start).GetSquaredLength();

    // Inside every edge, with a little tolerance so edges and corners count.
    if (n.Dot((a - b).Cross(a - hit)) < -kParallelEpsilon) return false;
    if (n.Dot((b - c).Cross(b - hit)) < -kParallelEpsilon) return false;
    if (n.Dot((c - a).Cross(c - hit)) < -kParallelEpsilon) return false;
    return true;
}

bool Ray3::Intersect(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& n, bool frontOnly) const {
    float sqrDist;
    return Intersect(a, b, c, n, sqrDist, frontOnly);
}

bool Ray3::Intersect(const Vector3& a, const Vector3& b, const Vector3& c, float& sqrDist, bool frontOnly) const {
    // Unit edges and a unit result keep the parallel threshold in CrossPlane independent of the
    // triangle's size.
    const Vector3 n = (b - a).GetNormalized().Cross((c - b).GetNormalized()).GetNormalized();
    return Intersect(a, b, c, n, sqrDist, frontOnly);
}

bool Ray3::Intersect(const Vector3& a, const Vector3& b, const Vector3& c, bool frontOnly) const {
    float sqrDist;
    return Intersect(a, b, c, sqrDist, frontOnly);
}

bool Ray3::Intersect(const Sphere& sphere) const {
    float sqrDist;
    return Intersect(sphere, sqrDist);
}

bool Ray3::Intersect(const Sphere& sphere, float& sqrDist) const {
    const Vector3 toCentre = sphere.centre - start;
    const float squaredRadius = sphere.radius * sphere.radius;
    const float centreDistance2 = toCentre.GetSquaredLength();
    if (centreDistance2 < squaredRadius) {
        sqrDist = 0.0f;
        return true;
    }
    const Vector3 segment = end - start;
    const float tca = segment.GetNormalized().Dot(toCentre);
    if (tca < 0.0f) {
        sqrDist = kLargestFloat;
        return false;
    }
    // Squared half chord by Pythagoras: for a start at the origin, centre (5, 3, 0), radius 5 and
    // a segment along x, tca is 5 and this is 25 + 25 - 34 = 16, so the entry lies at 5 - 4 = 1. A
    // tangent line gives 0 and counts as a miss.
    const float halfChord2 = tca * tca + squaredRadius - centreDistance2;
    if (!(halfChord2 > 0.0f)) {
        sqrDist = kLargestFloat;
        return false;
    }
    const float entry = tca - Math::Sqrt(halfChord2);
    sqrDist = entry * entry;
    // Comparing squares is enough because the start is not inside, so entry is not negative. When
    // the sphere lies beyond the end, sqrDist still holds the distance to it.
    return sqrDist <= segment.GetSquaredLength();
}

bool Ray3::Intersect(const Cylinder& cylinder) const {
    float sqrDist;
    return Intersect(cylinder, sqrDist);
}

bool Ray3::Intersect(const Cylinder& cylinder, float& sqrDist) const {
    const Vector3 axis = cylinder.end2 - cylinder.end1;
    const Vector3 w = axis.GetNormalized();
    // A cylinder without an axis has no frame to test in.
    if (w.IsZero()) return false;
    const float half = axis.GetLength() * 0.5f;
    const float r2 = cylinder.radius * cylinder.radius;
    const Vector3 centre = cylinder.GetCentre();

    Vector3 u;
    // Picks the perpendicular whose divisor cannot vanish: here w.y is nonzero, and in the other
    // branch w.x and w.z cannot both be zero, as w.y would then be zero too.
    if (std::fabs(w.x) < std::fabs(w.y)) {
        u = Vector3(0.0f, w.z, -w.y) / Math::Sqrt(w.y * w.y + w.z * w.z);
    } else {
        u = Vector3(-w.z, 0.0f, w.x) / Math::Sqrt(w.x * w.x + w.z * w.z);
    }
    const Vector3 v = w.Cross(u);

    const Vector3 delta = start - centre;
    const Vector3 direction = (end - start).GetNormalized();
    // In this frame the axis is z, the caps lie at z = ±half and the side is x² + y² = r2. From
    // here the line through the segment is tested, not its length.
    const Vector3 p(u.Dot(delta), v.Dot(delta), w.Dot(delta));
    const Vector3 e(u.Dot(direction), v.Dot(direction), w.Dot(direction));
    const float a0 = p.x * p.x + p.y * p.y - r2;

    bool hit = false;
    if (direction.IsZero()) {
        // A segment of no length has no line: it meets the cylinder when its point lies in it.
        hit = a0 <= 0.0f && std::fabs(p.z) <= half;
    } else if (std::fabs(e.z) >= 0.999999f) {
        hit = p.x * p.x + p.y * p.y <= r2;
    } else {
        const float a1 = p.x * e.x + p.y * e.y;
        const float a2 = e.x * e.x + e.y * e.y;
        const float discriminant = a1 * a1 - a0 * a2;
        // Nearly perpendicular to the axis, z hardly changes along the line; dividing by e.z for
        // the cap parameters would blow up.
        if (std::fabs(e.z) <= 1e-6f) {
            hit = std::fabs(p.z) <= half && discriminant >= 0.0f;
        } else {
            const float tUpper = (half - p.z) / e.z;
            const float tLower = (-half - p.z) / e.z;
            int counted = 0;
            const float ends[2] = {tUpper, tLower};
            for (float t : ends) {
                const float x = p.x + t * e.x, y = p.y + t * e.y;
                if (x * x + y * y <= r2) ++counted;
            }
            // Both caps crossed inside the disc already settle it. Otherwise the side's roots
            // count when they lie between the caps: with half 2, radius 1, p = (-3, 0, 0) and e =
            // (0.8, 0, 0.6), the roots are 2.5 and 5, and only 2.5 falls within ±3.33.
            if (counted < 2) {
                if (discriminant == 0.0f) {
                    if (InClosedRange(-a1 / a2, tUpper, tLower)) ++counted;
                } else if (discriminant > 0.0f) {
                    const float root = Math::Sqrt(discriminant);
                    if (InClosedRange((-a1 - root) / a2, tUpper, tLower)) ++counted;
                    if (InClosedRange((-a1 + root) / a2, tUpper, tLower)) ++counted;
                }
            }
            hit = counted > 0;
        }
    }
    // Measured from the start to the cylinder's centre, not to the point of entry.
    if (hit) sqrDist = (start - centre).GetSquaredLength();
    return hit;
}

bool Ray3::Intersect(const Box& box, float& sqrDist) const {
    const Vector3 centre = box.GetCentre();
    const Vector3 h = box.GetHalfExtents();
    const Vector3 o = start - centre;
    const Vector3 segment = end - start;
    const float length2 = segment.GetSquaredLength();
    // D = L·û: the segment itself, or nothing when it is too short to have a direction.
    const Vector3 d = length2 > Vector3::kNormalizeEpsilon ? segment.GetNormalized() * Math::Sqrt(length2) : Vector3();

    float t0 = 0.0f, t1 = kLargestFloat;
    if (!ClipSlab(d.x, -o.x - h.x, t0, t1) || !ClipSlab(-d.x, o.x - h.x, t0, t1) ||
        !ClipSlab(d.y, -o.y - h.y, t0, t1) || !ClipSlab(-d.y, o.y - h.y, t0, t1) ||
        !ClipSlab(d.z, -o.z - h.z, t0, t1) || !ClipSlab(-d.z, o.z - h.z, t0, t1)) {
        return false;
    }
    // An untouched interval means no slab had a direction to clip, so a segment too short for one
    // is refused even inside the box.
    if (t0 == 0.0f && t1 == kLargestFloat) return false;
    // Here t is a fraction of the segment: length 4 and t0 = 0.5 give 16 * 0.25 = 4. A start
    // inside leaves t0 at 0 and reports 0.
    sqrDist = t0 > 0.0f ? length2 * t0 * t0 : 0.0f;
    return sqrDist <= length2;
}

bool Ray3::Intersect(const Ray3& other, float& sqrDist) const {
    const Vector3 u = (end - start).GetNormalized();
    if (u.GetSquaredLength() < 1e-6f) return false;
    const Vector3 v = (other.end - other.start).GetNormalized();
    const Vector3 w0 = start - other.start;
    const float b = u.Dot(v);
    const float c = v.Dot(v);
    const float d = u.Dot(w0);
    const float e = v.Dot(w0);
    // For two unit directions this is the squared sine of their angle, so it nears 0 as they
    // become parallel.
    const float denominator = c - b * b;
    if (denominator < 1e-6f) {
        // Parallel lines, or a point: the distance from the other start to this line.
        const float squared = w0.GetSquaredLength() - d * d;
        sqrDist = squared > 0.0f ? squared : 0.0f;
        return true;
    }
    const float sc = (b * e - c * d) / denominator;
    const float tc = (e - b * d) / denominator;
    // The parameters are not clamped, so this is the gap between the infinite lines. True means
    // only that a distance was found; the caller decides what counts as contact.
    sqrDist = (w0 + u * sc - v * tc).GetSquaredLength();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
