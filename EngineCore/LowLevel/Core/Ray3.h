#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A segment from a start point to an end point: the engine's picking and
// line-of-sight query. Every test that reports a distance reports the squared
// distance from the start point, and a test bounded to the segment accepts a
// hit no farther from the start than the end point is. Callers read sqrDist
// only when the test answers true.
class Ray3 {
public:
    // Builds the segment of no length at the origin.
    constexpr Ray3() : start(), end() {}
    // Builds the segment from vStart to vEnd.
    constexpr Ray3(const Vector3& vStart, const Vector3& vEnd) : start(vStart), end(vEnd) {}

    // Returns the squared distance from the point to the half-line from start through end (unbounded past end).
    float SqrDistTo(const Vector3& point) const;

    // True when the segment crosses the plane (from its front side only with frontOnly); parallel segments miss.
    bool Intersect(const Plane& plane, float& sqrDist, bool frontOnly) const;
    // True when the segment hits triangle (a, b, c) of normal n (counter-clockwise seen from where n points);
    // edges and corners count.
    bool Intersect(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& n, float& sqrDist,
                   bool frontOnly) const;
    // The triangle test without the distance.
    bool Intersect(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& n, bool frontOnly) const;
    // The triangle test with the normal computed from the corners; a degenerate triangle is never hit.
    bool Intersect(const Vector3& a, const Vector3& b, const Vector3& c, float& sqrDist, bool frontOnly) const;
    // The triangle test with the normal computed from the corners, without the distance.
    bool Intersect(const Vector3& a, const Vector3& b, const Vector3& c, bool frontOnly) const;
    // True when the segment enters the sphere or starts strictly inside it; a tangent misses.
    bool Intersect(const Sphere& sphere) const;
    // The sphere test; sqrDist is 0 from inside, else the squared distance to the entry point (the largest float
    // for a sphere behind or missed).
    bool Intersect(const Sphere& sphere, float& sqrDist) const;
    // True when the infinite line through start and end meets the closed cylinder.
    bool Intersect(const Cylinder& cylinder) const;
    // The cylinder test; on a hit sqrDist is the squared distance from start to the cylinder's centre.
    bool Intersect(const Cylinder& cylinder, float& sqrDist) const;
    // True when the segment enters the box (0 from inside); a segment of no length never hits.
    bool Intersect(const Box& box, float& sqrDist) const;
    // False when this segment has no length; otherwise true with sqrDist the squared distance between the two
    // infinite lines (from the other start when the lines are parallel or the other has no length).
    bool Intersect(const Ray3& other, float& sqrDist) const;

    Vector3 start;  // origin of the query
    Vector3 end;    // far end of the segment
};

}  // namespace EngineCore
}  // namespace Veltane
