#include "EngineCore/LowLevel/Core/Curve3.h"

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef float (*SegmentFunction)(float, float, float, float, float);

Vector3 EvaluateSegment(SegmentFunction segment, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                        const Vector3& p3, float u) {
    return Vector3(segment(p0.x, p1.x, p2.x, p3.x, u), segment(p0.y, p1.y, p2.y, p3.y, u),
                   segment(p0.z, p1.z, p2.z, p3.z, u));
}

// One coordinate of a Catmull-Rom span at u in [0, 1], the formula of Math::EvaluateCatmullRom without its clamp
// (every caller here passes u inside the span): kept inline, since road searches sample thousands of points.
inline float CatmullRomSpan(float p0, float p1, float p2, float p3, float u) {
    const float u2 = u * u;
    const float u3 = u2 * u;
    return 0.5f * (2.0f * p1 + (p2 - p0) * u + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * u3);
}

}  // namespace

bool Curve3::AddPoint(const Vector3& point) {
    const bool first = aPoints.GetCount() == 0;
    if (aPoints.Add(point) == Array<Vector3, 0>::kInvalidIndex) return false;
    if (first) {
        oBounds.min = point;
        oBounds.max = point;
        return true;
    }
    WidenBounds(point);
    return true;
}

void Curve3::SetPointAt(u32 index, const Vector3& point) {
    if (index >= aPoints.GetCount()) return;
    aPoints[index] = point;
    WidenBounds(point);
}

void Curve3::WidenBounds(const Vector3& point) {
    for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] < oBounds.min[axis]) oBounds.min[axis] = point[axis];
        if (point[axis] > oBounds.max[axis]) oBounds.max[axis] = point[axis];
    }
}

void Curve3::RemovePointAt(u32 index) {
    if (index < aPoints.GetCount()) aPoints.RemoveAt(index, 1);
}

void Curve3::RemoveAllPoints() {
    aPoints.RemoveAll(false);
    oBounds = Box();
}

Vector3 Curve3::Evaluate(float t) const {
    const u32 n = aPoints.GetCount();
    if (n == 0) return Vector3();
    if (n == 1) return aPoints[0];

    // Written so that NaN, failing both tests, becomes 0.
    if (t > 0.0f) {
        if (!(t - 1.0f < 0.0f)) t = 1.0f;
    } else {
        t = 0.0f;
    }
    if (n == 2) return aPoints[0] + (aPoints[1] - aPoints[0]) * t;

    const float s = t * static_cast<float>(n - 1);
    const u32 i = static_cast<u32>(s);
    switch (iType) {
        case kCurveTypeBSpline: return EvaluateGroups(s, i, false);
        case kCurveTypeBezier: return EvaluateGroups(s, i, true);
        case kCurveTypeCatmullRom: return EvaluateCatmullRom(s, i);
        default: return EvaluatePolyLine(s, i);
    }
}

Vector3 Curve3::EvaluatePolyLine(float s, u32 i) const {
    const u32 n = aPoints.GetCount();
    const u32 j = i + 1 < n - 1 ? i + 1 : n - 1;
    if (i == j) return aPoints[j];
    const float u = (s - static_cast<float>(i)) / static_cast<float>(j - i);
    return aPoints[i] + (aPoints[j] - aPoints[i]) * u;
}

// Groups of four points share their end points (0 to 3, 3 to 6, …); a last
// group with fewer than three steps repeats its last point and still runs
// over its whole span.
Vector3 Curve3::EvaluateGroups(float s, u32 i, bool bezier) const {
    const u32 n = aPoints.GetCount();
    if (i >= n - 1) return aPoints[n - 1];
    const u32 b = (i / 3) * 3;
    const u32 span = n - 1 - b < 3 ? n - 1 - b : 3;
    const float u = (s - static_cast<float>(b)) / static_cast<float>(span);
    const Vector3& p0 = aPoints[b];
    const Vector3& p1 = aPoints[b + 1];
    const Vector3& p2 = b + 2 < n ? aPoints[b + 2] : p1;
    const Vector3& p3 = b + 3 < n ? aPoints[b + 3] : p2;
    const SegmentFunction segment =
        bezier ? SegmentFunction(&Math::EvaluateBezier) : SegmentFunction(&Math::EvaluateBSpline);
    return EvaluateSegment(segment, p0, p1, p2, p3, u);
}

// Each span runs from P[i] to P[i + 1]; the first and last points stand in
// for the neighbours missing at the ends.
Vector3 Curve3::EvaluateCatmullRom(float s, u32 i) const {
    const u32 n = aPoints.GetCount();
    const u32 j = i + 1 < n - 1 ? i + 1 : n - 1;
    if (i == j) return aPoints[j];
    const float u = (s - static_cast<float>(i)) / static_cast<float>(j - i);
    const Vector3& p0 = i > 0 ? aPoints[i - 1] : aPoints[i];
    const Vector3& p3 = j + 1 < n ? aPoints[j + 1] : aPoints[j];
    const Vector3& p1 = aPoints[i];
    const Vector3& p2 = aPoints[j];
    return Vector3(CatmullRomSpan(p0.x, p1.x, p2.x, p3.x, u), CatmullRomSpan(p0.y, p1.y, p2.y, p3.y, u),
                   CatmullRomSpan(p0.z, p1.z, p2.z, p3.z, u));
}

}  // namespace EngineCore
}  // namespace Veltane
