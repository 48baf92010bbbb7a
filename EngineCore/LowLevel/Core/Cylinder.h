#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A closed cylinder around the axis from its first end to its second: the
// height is their distance and the centre their midpoint. Frustums and rays
// test against it, and sensors can offer their volume as one.
class Cylinder {
public:
    // Builds the cylinder of radius 0 with both ends at the origin.
    constexpr Cylinder() : end1(), end2(), radius(0.0f) {}
    // Builds the cylinder around the axis from e1 to e2.
    constexpr Cylinder(const Vector3& e1, const Vector3& e2, float fRadius) : end1(e1), end2(e2), radius(fRadius) {}

    // Returns the midpoint of the axis.
    Vector3 GetCentre() const { return (end1 + end2) * 0.5f; }

    Vector3 end1;  // first end of the axis
    Vector3 end2;  // second end of the axis
    float radius;  // radius around the axis
};

}  // namespace EngineCore
}  // namespace Veltane
