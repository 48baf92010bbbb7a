/*
 * Edits road layers, their curves and the control points of those curves by index, and finds the
 * point of a road nearest to a position. Road layers are added, removed and swapped in their array
 * alone, with no chunk table to renumber, unlike material and vegetation layers. The search
 * samples each eligible curve coarsely, then again in ever smaller windows with half the step,
 * while one best distance is carried across all layers and curves.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Veltane {
namespace EngineCore {

// The road layers of the terrain: their editing and the search for the road point nearest a position.

namespace {

// The largest finite float: as the starting best distance it gives way to any smaller one, and in
// `closest` it marks that no road was found.
const float kLargestFloat = 3.4028235e38f;

// Squared distances order points just as distances do, so no square root is needed. The horizontal
// form leaves out y, the height.
float SquaredDistance(const Vector3& a, const Vector3& b, bool horizontalOnly) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return horizontalOnly ? dx * dx + dz * dz : dx * dx + dy * dy + dz * dz;
}

// The length of the curve's control polygon.
float ControlPolygonLength(const Curve3& road) {
    // Starting at the second point leaves the length at 0 for a curve of one point or none.
    float length = 0.0f;
    for (u32 p = 1; p < road.GetPointCount(); ++p) length += (road.GetPoint(p) - road.GetPoint(p - 1)).GetLength();
    return length;
}

}  // namespace

bool Terrain::AddRoadLayer(u32& index) {
    const u32 added = aRoadLayers.AddEmpty(1, true);
    if (added == Array<TerrainRoadLayer, 22>::kInvalidIndex) return false;
    index = added;
    return true;
}

void Terrain::RemoveRoadLayerAt(u32 index) {
    if (index < aRoadLayers.GetCount()) aRoadLayers.RemoveAt(index, 1);
}

void Terrain::RemoveAllRoadLayers() {
    for (u32 i = aRoadLayers.GetCount(); i-- > 0;) RemoveRoadLayerAt(i);
}

void Terrain::SwapRoadLayers(u32 a, u32 b) {
    // SwapElements copies raw bytes without checks of its own, so equal or invalid indices have to
    // be stopped here.
    if (a != b && a < aRoadLayers.GetCount() && b < aRoadLayers.GetCount()) SwapElements(aRoadLayers, a, b);
}

void Terrain::SetRoadLayerNameAt(u32 index, const String& name) {
    SetField(aRoadLayers, index, &TerrainRoadLayer::oName, name);
}

void Terrain::SetRoadLayerInnerWidthAt(u32 index, float width) {
    SetField(aRoadLayers, index, &TerrainRoadLayer::fInnerWidth, width);
}

void Terrain::SetRoadLayerOuterWidthAt(u32 index, float width) {
    SetField(aRoadLayers, index, &TerrainRoadLayer::fOuterWidth, width);
}

bool Terrain::AddRoadLayerCurveAt(u32 layer, u32& curve) {
    if (layer >= aRoadLayers.GetCount()) return false;
    Array<Curve3, 22>& curves = aRoadLayers[layer].aCurves;
    const u32 added = curves.AddEmpty(1, true);
    if (added == Array<Curve3, 22>::kInvalidIndex) return false;
    // Curves created here are Catmull-Rom, a spline that passes through its control points. The
    // type is set before the caller gets the index and can add points.
    curves[added].SetType(Curve3::kCurveTypeCatmullRom);
    curve = added;
    return true;
}

void Terrain::RemoveRoadLayerCurveAt(u32 layer, u32 curve) {
    if (layer < aRoadLayers.GetCount()) aRoadLayers[layer].aCurves.RemoveAt(curve, 1);
}

bool Terrain::AddRoadLayerCurvePointAt(u32 layer, u32 curve, const Vector3& point) {
    if (layer >= aRoadLayers.GetCount() || curve >= aRoadLayers[layer].aCurves.GetCount()) return false;
    return aRoadLayers[layer].aCurves[curve].AddPoint(point);
}

bool Terrain::SetRoadLayerCurvePointAt(u32 layer, u32 curve, u32 point, const Vector3& position) {
    if (layer >= aRoadLayers.GetCount() || curve >= aRoadLayers[layer].aCurves.GetCount()) return false;
    Curve3& road = aRoadLayers[layer].aCurves[curve];
    // Setting a point does not extend the curve: an index at or past the point count is refused,
    // and new points come from AddRoadLayerCurvePointAt.
    if (point >= road.GetPointCount()) return false;
    road.SetPointAt(point, position);
    return true;
}

void Terrain::RemoveRoadLayerCurvePointAt(u32 layer, u32 curve, u32 point) {
    if (layer < aRoadLayers.GetCount() && curve < aRoadLayers[layer].aCurves.GetCount())
        aRoadLayers[layer].aCurves[curve].RemovePointAt(point);
}

bool Terrain::FindClosestRoad(const Vector3& position, u32& layer, u32& curve, Vector3& closest, float precision,
                              bool horizontalOnly) const {
    // The outputs are reset before any test, so a false result leaves kNoRoad in both indices.
    layer = curve = kNoRoad;
    closest = Vector3(kLargestFloat, kLargestFloat, kLargestFloat);
    // The refinement halves its step until it is at most half the precision: without a positive one it never ends.
    if (!(precision > 0.0f)) return false;
    const float halfPrecision = precision * 0.5f;
    float best = kLargestFloat;
    for (u32 i = 0; i < aRoadLayers.GetCount(); ++i) {
        if (aRoadLayers[i].iFlags & TerrainRoadLayer::kFlagNotSearched) continue;
        const Array<Curve3, 22>& curves = aRoadLayers[i].aCurves;
        for (u32 j = 0; j < curves.GetCount(); ++j) {
            const Curve3& road = curves[j];
            const u32 n = road.GetPointCount();
            if (n < 2) continue;
            // The parameter runs along the control polygon's length; a road whose points coincide has none, and
            // answers its first point.
            const float length = ControlPolygonLength(road);
            if (!(length > 0.0f)) {
                const float d = SquaredDistance(road.GetPoint(0), position, horizontalOnly);
                if (d < best) best = d, layer = i, curve = j, closest = road.GetPoint(0);
                continue;
            }
            // `t` runs from 0 to `length`. With 5 points and a precision of 0.1 the step starts at
            // 0.25 and the passes use 0.25, 0.125 and 0.0625; the next, 0.03125, is not above 0.05
            // and ends the loop.
            float step = 1.0f / static_cast<float>(n - 1);
            // A step raised to the precision gives a single pass, as its half is not above
            // halfPrecision.
            if (step < precision) step = precision;
            float start = 0.0f, end = length, around = 0.0f;
            bool advancing = true;
            while (advancing) {
                for (float t = start; t <= end;) {
                    // Evaluate takes the position as a fraction of the road, hence the division.
                    const Vector3 q = road.Evaluate(t / length);
                    const float d = SquaredDistance(q, position, horizontalOnly);
                    // Only a strictly nearer point replaces the best: of equal roads the first met stays.
                    if (d < best) best = d, layer = i, curve = j, closest = q, around = t;
                    // Past the float resolution of t the pass would not move on: the refinement ends here.
                    const float next = t + step;
                    // For example, at t = 1048576 neighbouring floats are 0.125 apart, so adding
                    // 0.05 rounds back to t and the inner loop would never end.
                    if (!(next > t)) {
                        advancing = false;
                        break;
                    }
                    t = next;
                }
                // The next window reaches one step to each side of `around`, cut to the road's
                // ends; it must be set before the step is halved.
                end = around + step < length ? around + step : length;
                start = around - step > 0.0f ? around - step : 0.0f;
                step *= 0.5f;
                advancing = advancing && step > halfPrecision;
            }
        }
    }
    return layer != kNoRoad;
}

}  // namespace EngineCore
}  // namespace Veltane
