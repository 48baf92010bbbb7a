#include "EngineCore/LowLevel/Core/Box.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// One separating axis: the triangle projects onto [min(p, q), max(p, q)], the
// box onto [−radius, radius]. Rejection is strict, so touching overlaps.
inline bool Separated(float p, float q, float radius) {
    const float lowest = p < q ? p : q;
    const float highest = p < q ? q : p;
    return lowest > radius || highest < -radius;
}

inline float Min3(float a, float b, float c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline float Max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// The projections on the axes X × e, Y × e and Z × e (up to sign), from the
// two vertices that differ; the third projects onto one of them.
inline float ProjectX(float ez, float ey, const Vector3& v) { return ez * v.y - ey * v.z; }
inline float ProjectY(float ez, float ex, const Vector3& v) { return -ez * v.x + ex * v.z; }
inline float ProjectZ(float ey, float ex, const Vector3& v) { return ey * v.x - ex * v.y; }

}  // namespace

Vector3 Box::GetHalfExtents() const {
    return Vector3(std::fabs(max.x - min.x) * 0.5f, std::fabs(max.y - min.y) * 0.5f, std::fabs(max.z - min.z) * 0.5f);
}

float Box::GetSquaredDistanceTo(const Vector3& point) const {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float gap = 0.0f;
        if (point[i] < min[i]) gap = min[i] - point[i];
        else if (point[i] > max[i]) gap = point[i] - max[i];
        sum += gap * gap;
    }
    return sum;
}

bool Box::Overlaps(const Box& other) const {
    const Vector3 gap = GetCentre() - other.GetCentre();
    for (int i = 0; i < 3; ++i) {
        const float reach = (std::fabs(max[i] - min[i]) + std::fabs(other.max[i] - other.min[i])) * 0.5f;
        if (std::fabs(gap[i]) > reach) return false;
    }
    return true;
}

// Along each global axis the corners spread by the sum of the half extents each
// weighted by the size of its column's entry, all signs taken at once; the
// centre lands on the middle of that spread.
bool Box::GetPlaced(const Matrix44& m, Box& placed) const {
    const Vector3 centre = m.TransformVector34(GetCentre());
    const Vector3 half = GetHalfExtents();
    const float* a = m.m;
    const Vector3 spread(std::fabs(a[0]) * half.x + std::fabs(a[4]) * half.y + std::fabs(a[8]) * half.z,
                         std::fabs(a[1]) * half.x + std::fabs(a[5]) * half.y + std::fabs(a[9]) * half.z,
                         std::fabs(a[2]) * half.x + std::fabs(a[6]) * half.y + std::fabs(a[10]) * half.z);
    const Vector3 low = centre - spread;
    const Vector3 high = centre + spread;
    // Differences of finite values are finite; an infinity or a NaN gives NaN here.
    const float check = (low.x - low.x) + (low.y - low.y) + (low.z - low.z) + (high.x - high.x) +
                        (high.y - high.y) + (high.z - high.z);
    if (check != 0.0f) return false;
    placed = Box(low, high);
    return true;
}

int planeBoxOverlap(const float* normal, float d, const float* halfExtents) {
    float vmin[3], vmax[3];
    for (int q = 0; q < 3; ++q) {
        if (normal[q] > 0.0f) {
            vmin[q] = -halfExtents[q];
            vmax[q] = halfExtents[q];
        } else {
            vmin[q] = halfExtents[q];
            vmax[q] = -halfExtents[q];
        }
    }
    if (normal[0] * vmin[0] + normal[1] * vmin[1] + normal[2] * vmin[2] + d > 0.0f) return 0;
    if (normal[0] * vmax[0] + normal[1] * vmax[1] + normal[2] * vmax[2] + d >= 0.0f) return 1;
    return 0;
}

bool Box::Intersect(const Vector3& a, const Vector3& b, const Vector3& c) const {
    const Vector3 centre = (min + max) * 0.5f;
    const Vector3 h = GetHalfExtents();
    const Vector3 v0 = a - centre;
    const Vector3 v1 = b - centre;
    const Vector3 v2 = c - centre;
    const Vector3 e0 = v1 - v0;
    const Vector3 e1 = v2 - v1;
    const Vector3 e2 = v0 - v2;

    // The nine cross axes, edge by edge.
    float fx = std::fabs(e0.x), fy = std::fabs(e0.y), fz = std::fabs(e0.z);
    if (Separated(ProjectX(e0.z, e0.y, v0), ProjectX(e0.z, e0.y, v2), fz * h.y + fy * h.z)) return false;
    if (Separated(ProjectY(e0.z, e0.x, v0), ProjectY(e0.z, e0.x, v2), fz * h.x + fx * h.z)) return false;
    if (Separated(ProjectZ(e0.y, e0.x, v1), ProjectZ(e0.y, e0.x, v2), fy * h.x + fx * h.y)) return false;

    fx = std::fabs(e1.x), fy = std::fabs(e1.y), fz = std::fabs(e1.z);
    if (Separated(ProjectX(e1.z, e1.y, v0), ProjectX(e1.z, e1.y, v2), fz * h.y + fy * h.z)) return false;
    if (Separated(ProjectY(e1.z, e1.x, v0), ProjectY(e1.z, e1.x, v2), fz * h.x + fx * h.z)) return false;
    if (Separated(ProjectZ(e1.y, e1.x, v0), ProjectZ(e1.y, e1.x, v1), fy * h.x + fx * h.y)) return false;

    fx = std::fabs(e2.x), fy = std::fabs(e2.y), fz = std::fabs(e2.z);
    if (Separated(ProjectX(e2.z, e2.y, v0), ProjectX(e2.z, e2.y, v1), fz * h.y + fy * h.z)) return false;
    if (Separated(ProjectY(e2.z, e2.x, v0), ProjectY(e2.z, e2.x, v1), fz * h.x + fx * h.z)) return false;
    if (Separated(ProjectZ(e2.y, e2.x, v1), ProjectZ(e2.y, e2.x, v2), fy * h.x + fx * h.y)) return false;

    // The three box axes.
    if (Min3(v0.x, v1.x, v2.x) > h.x || Max3(v0.x, v1.x, v2.x) < -h.x) return false;
    if (Min3(v0.y, v1.y, v2.y) > h.y || Max3(v0.y, v1.y, v2.y) < -h.y) return false;
    if (Min3(v0.z, v1.z, v2.z) > h.z || Max3(v0.z, v1.z, v2.z) < -h.z) return false;

    // The triangle's own plane.
    const Vector3 normal = e0.Cross(e1);
    const float d = -normal.Dot(v0);
    const float normalArray[3] = {normal.x, normal.y, normal.z};
    const float halfArray[3] = {h.x, h.y, h.z};
    return planeBoxOverlap(normalArray, d, halfArray) == 1;
}

Plane Box::GetPlane(unsigned char face, bool outward) const {
    Plane plane(0.0f, 1.0f, 0.0f, 0.0f);
    switch (face) {
        case 0: plane = outward ? Plane(1, 0, 0, -max.x) : Plane(-1, 0, 0, max.x); break;
        case 1: plane = outward ? Plane(0, 1, 0, -max.y) : Plane(0, -1, 0, max.y); break;
        case 2: plane = outward ? Plane(0, 0, 1, -max.z) : Plane(0, 0, -1, max.z); break;
        case 3: plane = outward ? Plane(-1, 0, 0, min.x) : Plane(1, 0, 0, -min.x); break;
        case 4: plane = outward ? Plane(0, -1, 0, min.y) : Plane(0, 1, 0, -min.y); break;
        case 5: plane = outward ? Plane(0, 0, -1, min.z) : Plane(0, 0, 1, -min.z); break;
        default: return plane;
    }
    return plane.GetNormalized();
}

}  // namespace EngineCore
}  // namespace Veltane
