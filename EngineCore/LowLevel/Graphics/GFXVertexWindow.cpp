#include "EngineCore/LowLevel/Graphics/GFXVertexWindow.h"

#include <algorithm>

namespace Veltane {
namespace EngineCore {

bool GFXVertexWindow::Build(const Vector3* positions, u32 count, const Vector3& reference) {
    aSorted.RemoveAll(false);
    aDistances.RemoveAll(false);
    if (count == 0) return true;
    if (aSorted.AddEmpty(count, false) == Array<Record, 0>::kInvalidIndex ||
        aDistances.AddEmpty(count, false) == Array<float, 0>::kInvalidIndex)
        return false;
    for (u32 p = 0; p < count; ++p) {
        const float distance = (positions[p] - reference).GetLength();
        aSorted[p].iPoint = p;
        aSorted[p].fDistance = distance;
        aSorted[p].oPosition = positions[p];
        aDistances[p] = distance;
    }
    // The order of GFXMeshSubsetIndexDistArray_SortFunc (ties left in any order), without a call per comparison.
    std::sort(aSorted.GetData(), aSorted.GetData() + count,
              [](const Record& a, const Record& b) { return a.fDistance < b.fDistance; });
    return true;
}

u32 GFXVertexWindow::FindWindowStart(float distance) const {
    const float low = distance - kHalfWidth;
    // The first record not below `low`; the one before it, when there is one, is the last below.
    u32 first = 0;
    u32 last = aSorted.GetCount();
    while (first < last) {
        const u32 middle = first + (last - first) / 2;
        if (aSorted[middle].fDistance < low) {
            first = middle + 1;
        } else {
            last = middle;
        }
    }
    return first > 0 ? first - 1 : 0;
}

}  // namespace EngineCore
}  // namespace Veltane
