#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Veltane {
namespace EngineCore {

// The view volume of a camera, projector or shadow-casting light, held as six
// normalised planes whose positive side is inside: right, left, bottom, top,
// far, near. The tests are plane by plane: a volume outside only near an edge
// or corner of the frustum, without lying wholly behind one plane, counts as
// intersecting. They run every frame and stop at the first plane that rejects.
class Frustum {
public:
    // Results of the full tests.
    enum Result { kOutside = 0, kIntersecting = 1, kInside = 2 };

    // Builds a frustum with all six planes (0, 0, 0, 0).
    Frustum() {}

    // Rebuilds the planes from projection × view.
    void Setup(const Matrix44& view, const Matrix44& projection);

    // False when the sphere lies wholly outside one plane (touching from outside counts as outside).
    bool IntersectFast(const Sphere& sphere) const;
    // Returns kOutside, kIntersecting, or kInside when the sphere is farther than its radius inside every plane.
    int Intersect(const Sphere& sphere) const;
    // False when no corner of the box lies strictly inside one plane.
    bool IntersectFast(const Box& box) const;
    // Returns kOutside, kIntersecting, or kInside when all eight corners lie strictly inside every plane.
    int Intersect(const Box& box) const;
    // False when the cylinder lies wholly outside one plane: true when it may be visible.
    bool IntersectFast(const Cylinder& cylinder) const;
    // Same as IntersectFast with a cylinder.
    bool Intersect(const Cylinder& cylinder) const;

    // False when the point lies behind one plane; a point on a plane is inside.
    bool Contains(const Vector3& point) const;

    // Returns plane i (0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near); i must be below 6.
    const Plane& GetPlane(int i) const { return aPlanes[i]; }

    Plane aPlanes[6];  // right, left, bottom, top, far, near; positive inside
};

}  // namespace EngineCore
}  // namespace Veltane
