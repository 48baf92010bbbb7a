#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// Points sorted by their distance to one reference point, so that the points
// that may share a position with a given one are found in a narrow window of
// that sorted list instead of by comparing every pair.
class GFXVertexWindow {
public:
    // Half the width of the window: points whose distances differ by this much or more are never candidates.
    static constexpr float kHalfWidth = 0.001f;

    // Sorts `count` points by their distance to the reference; false when the lists cannot be allocated.
    bool Build(const Vector3* positions, u32 count, const Vector3& reference);
    // Calls visit(point, position) for every point whose distance differs from that of `point` by less than the
    // half width, in the order of the sorted list (the point itself among them).
    template <class Visit>
    void ForEachCandidate(u32 point, Visit visit) const {
        const float distance = aDistances[point];
        for (u32 r = FindWindowStart(distance); r < aSorted.GetCount(); ++r) {
            const float other = aSorted[r].fDistance;
            if (!(other < distance + kHalfWidth)) break;
            const float difference = other - distance;
            if (difference < kHalfWidth && -difference < kHalfWidth) visit(aSorted[r].iPoint, aSorted[r].oPosition);
        }
    }

private:
    // One point's record; the position rides along so that a window's candidates are read from one stretch of
    // memory rather than from all over the point list.
    struct Record {
        u32 iPoint;
        float fDistance;
        Vector3 oPosition;
    };

    // Returns the position of the last record whose distance is below distance - half width, or 0.
    u32 FindWindowStart(float distance) const;

    Array<Record, 0> aSorted;    // ascending by distance
    Array<float, 0> aDistances;  // by point number
};

}  // namespace EngineCore
}  // namespace Veltane
