#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// Cuts a polygon, given as its corners in order, by a plane, by the six faces
// of a box or by the six planes of a frustum, and keeps the part on the inner
// (positive) side; a corner exactly on a plane counts as outside. The corners
// produced keep the input's winding. The shadow code clips shadow polygons by
// the camera frustum with it.
class Clipper {
public:
    // A polygon: its corners in order.
    typedef Array<Vector3, 0> Polygon;

    // Builds a clipper with an empty scratch polygon.
    Clipper() {}

    // Clips `input` by one plane into `output` (emptied first, its storage kept); true when a corner remains.
    // `input` and `output` may be the same polygon.
    bool ClipPolygon(const Plane& plane, const Polygon& input, Polygon& output);
    // Clips by the box's six faces, inside being the box; true when a corner remains. When a pass leaves nothing,
    // `output` holds the last pass that wrote it (or its earlier content). `input` and `output` may be the same.
    bool ClipPolygon(const Box& box, const Polygon& input, Polygon& output);
    // Clips by the frustum's six planes in order; otherwise as the box clip.
    bool ClipPolygon(const Frustum& frustum, const Polygon& input, Polygon& output);

private:
    bool ClipBySixPlanes(const Plane* planes, const Polygon& input, Polygon& output);
    static bool ClipOnce(const Plane& plane, const Polygon& input, Polygon& output);

    Polygon aScratch;  // every second intermediate result of the six-plane clips
};

}  // namespace EngineCore
}  // namespace Veltane
