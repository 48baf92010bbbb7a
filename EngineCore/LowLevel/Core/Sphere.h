#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A bounding sphere: centre then radius (16 bytes), copied bit for bit.
class Sphere {
public:
    // Builds the sphere of radius 0 at the origin.
    constexpr Sphere() : centre(), radius(0.0f) {}
    // Builds the sphere of the given centre and radius.
    constexpr Sphere(const Vector3& vCentre, float fRadius) : centre(vCentre), radius(fRadius) {}

    // True when centre and radius are exactly equal.
    bool operator==(const Sphere& s) const { return centre == s.centre && radius == s.radius; }
    // True when centre or radius differ.
    bool operator!=(const Sphere& s) const { return !(*this == s); }

    Vector3 centre;
    float radius;
};

}  // namespace EngineCore
}  // namespace Veltane
