#include "EngineCore/LowLevel/Core/Clipper.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
bool Append(Clipper::Polygon& polygon, const Vector3& corner) {
    return polygon.Add(corner) != Clipper::Polygon::kInvalidIndex;
}
}  // namespace

// One Sutherland–Hodgman step. The crossing point is always computed from the
// inside corner towards the outside one, so a corner lying on the plane next
// to an inside corner comes out once, as itself.
bool Clipper::ClipOnce(const Plane& plane, const Polygon& input, Polygon& output) {
    output.RemoveAll(false);
    const u32 count = input.GetCount();
    if (count == 0) return false;
    const Vector3 normal = plane.GetNormal();
    Vector3 previous = input[count - 1];
    float dp = plane.GetDistance(previous);
    bool stored = true;
    for (u32 i = 0; i < count && stored; ++i) {
        const Vector3 current = input[i];
        const float dc = plane.GetDistance(current);
        if (dc > 0.0f) {
            if (dp <= 0.0f) {
                const Vector3 edge = current - previous;
                stored = Append(output, current - edge * (dc / normal.Dot(edge)));
            }
            stored = stored && Append(output, current);
        } else if (dp > 0.0f) {
            const Vector3 edge = previous - current;
            stored = Append(output, previous - edge * (dp / normal.Dot(edge)));
        }
        previous = current;
        dp = dc;
    }
    if (!stored) {
        // A polygon missing corners would be a different shape: give none.
        output.RemoveAll(false);
        Log::Error(kLogCategoryNone, "Clipper: not enough memory for the clipped polygon");
        return false;
    }
    return output.GetCount() > 0;
}

bool Clipper::ClipPolygon(const Plane& plane, const Polygon& input, Polygon& output) {
    if (&input == &output) {
        // The output is emptied before the input is read: clip from a copy.
        const Polygon copy(input);
        if (copy.GetCount() != input.GetCount()) {
            Log::Error(kLogCategoryNone, "Clipper: not enough memory to copy the polygon");
            return false;
        }
        return ClipOnce(plane, copy, output);
    }
    return ClipOnce(plane, input, output);
}

// The passes alternate between the scratch polygon and the output, so the
// input is read by the first pass only and may be the output itself.
bool Clipper::ClipBySixPlanes(const Plane* planes, const Polygon& input, Polygon& output) {
    if (!ClipOnce(planes[0], input, aScratch)) return false;
    if (!ClipOnce(planes[1], aScratch, output)) return false;
    if (!ClipOnce(planes[2], output, aScratch)) return false;
    if (!ClipOnce(planes[3], aScratch, output)) return false;
    if (!ClipOnce(planes[4], output, aScratch)) return false;
    return ClipOnce(planes[5], aScratch, output);
}

bool Clipper::ClipPolygon(const Box& box, const Polygon& input, Polygon& output) {
    Plane planes[6];
    for (unsigned char face = 0; face < 6; ++face) planes[face] = box.GetPlane(face, false);
    return ClipBySixPlanes(planes, input, output);
}

bool Clipper::ClipPolygon(const Frustum& frustum, const Polygon& input, Polygon& output) {
    return ClipBySixPlanes(frustum.aPlanes, input, output);
}

}  // namespace EngineCore
}  // namespace Veltane
