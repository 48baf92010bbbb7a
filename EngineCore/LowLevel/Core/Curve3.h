#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A curve through or along a list of control points, evaluated by a parameter
// from 0 to 1: a poly-line, a B-spline or Bézier curve by groups of four
// points sharing their end points, or a Catmull-Rom curve through every point.
// Terrain roads, shape scripts and the renderable curve build on it.
class Curve3 {
public:
    // Interpolations, numbered as files and scripts store them.
    enum Type : u8 {
        kCurveTypePolyLine = 0,
        kCurveTypeBSpline = 1,
        kCurveTypeBezier = 2,
        kCurveTypeCatmullRom = 3
    };

    // A poly-line with no points and bounds at the origin.
    Curve3() : iType(kCurveTypePolyLine) {}

    // Sets the interpolation; any value is stored, and one outside Type evaluates as a poly-line.
    void SetType(Type type) { iType = type; }
    // Returns the interpolation.
    Type GetType() const { return static_cast<Type>(iType); }

    // Appends a point and widens the bounds to it (the first point since clearing sets them); false when the point
    // array cannot grow.
    bool AddPoint(const Vector3& point);
    // Replaces the point at `index` and widens the bounds to it (they are never narrowed, as for a removal);
    // nothing for an index past the end.
    void SetPointAt(u32 index, const Vector3& point);
    // Removes the point at `index` and moves the later ones down; nothing for an index past the end. The bounds stay.
    void RemovePointAt(u32 index);
    // Removes every point (the storage stays) and puts both corners of the bounds at the origin.
    void RemoveAllPoints();

    // Returns the point of the curve at t, t being clamped to [0, 1] (NaN counts as 0); the origin for no points.
    Vector3 Evaluate(float t) const;

    // Returns the number of control points.
    u32 GetPointCount() const { return aPoints.GetCount(); }
    // Returns control point `index`, which must be below the count.
    const Vector3& GetPoint(u32 index) const { return aPoints[index]; }
    // Returns the box around the points added since the curve was last cleared.
    const Box& GetBounds() const { return oBounds; }

private:
    // Lowers min and raises max on each axis where the point lies outside the bounds.
    void WidenBounds(const Vector3& point);
    Vector3 EvaluateGroups(float s, u32 i, bool bezier) const;
    Vector3 EvaluateCatmullRom(float s, u32 i) const;
    Vector3 EvaluatePolyLine(float s, u32 i) const;

    u8 iType;
    Box oBounds;
    Array<Vector3, 0> aPoints;
};

}  // namespace EngineCore
}  // namespace Veltane
