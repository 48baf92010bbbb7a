/*
 * Exercises the terrain's road layers: editing them by index, searching for the closest road, and
 * refusing to save counts too large for the format. AddRoad builds a layer of one curve through
 * the terrain's own calls, and Find gathers the search's four results into one value. A search
 * that fails must still write its outputs, which ExpectNothing compares with fixed values. The
 * searches run on small hand-placed roads, so the expected answers follow from plain distances.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;

// A namespace of its own: the test sources are built several to a unit.
namespace TerrainRoadLayerTest {

// The largest finite float; a failed search leaves it in all three coordinates of the closest
// point.
const float kLargest = 3.4028235e38f;

// Adds a layer with one curve through the points; returns the layer's index.
u32 AddRoad(Terrain& t, const std::vector<Vector3>& points) {
    u32 layer = 0, curve = 0;
    EXPECT_TRUE(t.AddRoadLayer(layer));
    EXPECT_TRUE(t.AddRoadLayerCurveAt(layer, curve));
    for (const Vector3& p : points) EXPECT_TRUE(t.AddRoadLayerCurvePointAt(layer, curve, p));
    return layer;
}

struct Found {
    bool bFound;
    u32 iLayer, iCurve;
    Vector3 vClosest;
};

Found Find(const Terrain& t, const Vector3& position, float precision, bool horizontalOnly) {
    // The fields start at 0, which differs from what a failed search must write, so outputs left
    // untouched are noticed.
    Found f = {false, 0, 0, Vector3()};
    f.bFound = t.FindClosestRoad(position, f.iLayer, f.iCurve, f.vClosest, precision, horizontalOnly);
    return f;
}

void ExpectNothing(const Found& f, const char* what) {
    EXPECT_FALSE(f.bFound) << what;
    EXPECT_EQ(f.iLayer, Terrain::kNoRoad) << what;
    EXPECT_EQ(f.iCurve, Terrain::kNoRoad) << what;
    EXPECT_EQ(f.vClosest, Vector3(kLargest, kLargest, kLargest)) << what;
}

TEST(TerrainRoadLayers, EditingChecksItsIndices) {
    Terrain t;
    // The 7 is a marker: a refused AddRoadLayerCurveAt must leave the output index as it was.
    u32 layer = 0, curve = 7;
    EXPECT_FALSE(t.AddRoadLayerCurveAt(0, curve)) << "no layer";
    EXPECT_EQ(curve, 7u);
    ASSERT_TRUE(t.AddRoadLayer(layer));
    // Refers to the layer inside the array, so the checks below see each edit without fetching it
    // again.
    const TerrainRoadLayer& r = t.aRoadLayers[0];
    EXPECT_EQ(r.fInnerWidth, 2.0f);
    EXPECT_EQ(r.fOuterWidth, 8.0f);
    EXPECT_EQ(r.iColor, 0xFFFFFFFFu);
    ASSERT_TRUE(t.AddRoadLayerCurveAt(0, curve));
    EXPECT_EQ(r.aCurves[0].GetType(), Curve3::kCurveTypeCatmullRom);
    EXPECT_FALSE(t.AddRoadLayerCurvePointAt(0, 1, Vector3()));
    EXPECT_FALSE(t.AddRoadLayerCurvePointAt(1, 0, Vector3()));
    EXPECT_TRUE(t.AddRoadLayerCurvePointAt(0, 0, Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(t.SetRoadLayerCurvePointAt(0, 0, 1, Vector3()));
    EXPECT_TRUE(t.SetRoadLayerCurvePointAt(0, 0, 0, Vector3(2.0f, 0.0f, 0.0f)));
    EXPECT_EQ(r.aCurves[0].GetPoint(0).x, 2.0f);
    // Each of these three calls has one index out of range, in turn the layer, the curve and the
    // point, so the single point survives.
    t.RemoveRoadLayerCurvePointAt(1, 0, 0);
    t.RemoveRoadLayerCurvePointAt(0, 1, 0);
    t.RemoveRoadLayerCurvePointAt(0, 0, 1);
    EXPECT_EQ(r.aCurves[0].GetPointCount(), 1u);
    t.RemoveRoadLayerCurveAt(1, 0);
    t.RemoveRoadLayerCurveAt(0, 1);
    EXPECT_EQ(r.aCurves.GetCount(), 1u);
    t.RemoveRoadLayerCurveAt(0, 0);
    EXPECT_EQ(r.aCurves.GetCount(), 0u);

    ASSERT_TRUE(t.AddRoadLayer(layer));
    t.SetRoadLayerNameAt(0, String("a"));
    t.SetRoadLayerNameAt(1, String("b"));
    t.SetRoadLayerInnerWidthAt(1, -1.0f);
    // With two layers, index 2 is one past the end and the call must do nothing.
    t.SetRoadLayerOuterWidthAt(2, 5.0f);
    // Swapping a layer with itself or with a bad index leaves the order alone.
    t.SwapRoadLayers(0, 0);
    t.SwapRoadLayers(0, 2);
    EXPECT_STREQ(t.aRoadLayers[0].oName.CStr(), "a");
    t.SwapRoadLayers(0, 1);
    EXPECT_STREQ(t.aRoadLayers[0].oName.CStr(), "b");
    EXPECT_EQ(t.aRoadLayers[0].fInnerWidth, -1.0f);
    // Index 2 is ignored; removing index 0, which is "b" after the swap, moves "a" to the front.
    t.RemoveRoadLayerAt(2);
    t.RemoveRoadLayerAt(0);
    EXPECT_STREQ(t.aRoadLayers[0].oName.CStr(), "a");
    t.RemoveAllRoadLayers();
    EXPECT_EQ(t.aRoadLayers.GetCount(), 0u);
}

TEST(TerrainRoadLayers, ClosestRoad) {
    Terrain t;
    ExpectNothing(Find(t, Vector3(), 0.01f, false), "no layers");
    // A straight road along x at height 0 from 0 to 10, its middle point at (5, 0, 0).
    AddRoad(t, {Vector3(0.0f, 0.0f, 0.0f), Vector3(5.0f, 0.0f, 0.0f), Vector3(10.0f, 0.0f, 0.0f)});
    // A road high up at y = 20, over the same ground, crossing z = 3.
    AddRoad(t, {Vector3(3.0f, 20.0f, 3.0f), Vector3(3.0f, 20.0f, 8.0f)});

    // Over x and z the high road passes through this position, since it runs from z = 3 to 8 at x
    // = 3, while the low road is 3.5 away.
    Found f = Find(t, Vector3(3.0f, 30.0f, 3.5f), 0.01f, true);
    ASSERT_TRUE(f.bFound);
    EXPECT_EQ(f.iLayer, 1u) << "over x and z alone the high road lies right under the position";
    EXPECT_NEAR(f.vClosest.z, 3.5f, 0.01f);
    f = Find(t, Vector3(3.0f, 1.0f, 3.5f), 0.01f, true);
    EXPECT_EQ(f.iLayer, 1u) << "heights are left out, even where they decide";
    // In space the high road is 19 above the position, and the low road is about 3.64 away: the
    // root of 1 + 3.5 × 3.5.
    f = Find(t, Vector3(3.0f, 1.0f, 3.5f), 0.01f, false);
    ASSERT_TRUE(f.bFound);
    EXPECT_EQ(f.iLayer, 0u) << "in space the low road is nearer";
    EXPECT_NEAR(f.vClosest.x, 3.0f, 0.01f);
    EXPECT_NEAR(f.vClosest.z, 0.0f, 1e-4f);

    // A layer flagged 0x02 is never found, even through the position.
    t.aRoadLayers[0].iFlags = TerrainRoadLayer::kFlagNotSearched;
    f = Find(t, Vector3(5.0f, 0.0f, 0.0f), 0.01f, false);
    EXPECT_EQ(f.iLayer, 1u);
    // The extra bit 0x01 shows that the search tests for the flag and does not compare the whole
    // value.
    t.aRoadLayers[1].iFlags = TerrainRoadLayer::kFlagNotSearched | 0x01;
    ExpectNothing(Find(t, Vector3(5.0f, 0.0f, 0.0f), 0.01f, false), "every layer flagged");
    // Both roads can be found again, so the empty results below come from the precision alone.
    t.aRoadLayers[0].iFlags = t.aRoadLayers[1].iFlags = 0;

    // Precision 0 or less finds nothing and returns at once.
    for (float precision : {0.0f, -1.0f, std::nanf("")}) ExpectNothing(Find(t, Vector3(), precision, false), "precision");
}

TEST(TerrainRoadLayers, TiesAndDegenerateRoads) {
    Terrain t;
    // A one-point road is never found, even under the position.
    AddRoad(t, {Vector3(0.0f, 0.0f, 0.0f)});
    ExpectNothing(Find(t, Vector3(), 0.01f, false), "one point");
    // Two equal roads: the first met stays.
    AddRoad(t, {Vector3(-1.0f, 0.0f, 4.0f), Vector3(1.0f, 0.0f, 4.0f)});
    AddRoad(t, {Vector3(-1.0f, 0.0f, 4.0f), Vector3(1.0f, 0.0f, 4.0f)});
    u32 second = 0;
    // A second curve in layer 2 makes three equal candidates; layer 1, curve 0 comes first in
    // order and must win.
    ASSERT_TRUE(t.AddRoadLayerCurveAt(2, second));
    for (float x : {-1.0f, 1.0f}) t.AddRoadLayerCurvePointAt(2, second, Vector3(x, 0.0f, 4.0f));
    Found f = Find(t, Vector3(0.0f, 0.0f, 0.0f), 0.01f, false);
    ASSERT_TRUE(f.bFound);
    EXPECT_EQ(f.iLayer, 1u);
    EXPECT_EQ(f.iCurve, 0u);
    EXPECT_NEAR(f.vClosest.x, 0.0f, 0.01f);

    // A road whose points coincide has no length: it answers its first point.
    Terrain still;
    AddRoad(still, {Vector3(2.0f, 0.0f, 2.0f), Vector3(2.0f, 0.0f, 2.0f), Vector3(2.0f, 0.0f, 2.0f)});
    f = Find(still, Vector3(), 0.01f, false);
    ASSERT_TRUE(f.bFound);
    EXPECT_EQ(f.vClosest, Vector3(2.0f, 0.0f, 2.0f));
    // A road far from the origin, a precision under the float resolution of its length: the search still ends.
    Terrain far;
    // Near 1e7 neighbouring floats are 1 apart, so halving a step down to 1e-30 cannot go on
    // making progress. The check below allows an error of 2 for the same reason.
    AddRoad(far, {Vector3(1e7f, 0.0f, 0.0f), Vector3(1e7f + 64.0f, 0.0f, 0.0f)});
    f = Find(far, Vector3(1e7f + 32.0f, 0.0f, 1.0f), 1e-30f, false);
    ASSERT_TRUE(f.bFound);
    EXPECT_NEAR(f.vClosest.x, 1e7f + 32.0f, 2.0f);
}

TEST(TerrainRoadLayers, CountsPastSixteenBitsRefuseTheSave) {
    Terrain t;
    const u32 layer = AddRoad(t, {Vector3(), Vector3(1.0f, 0.0f, 0.0f)});
    t.aRoadLayers[layer].aIndices.Add(70000u);
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(t.SaveTerrainRoadLayers(file));
    const std::vector<u8> bytes = file.Bytes();
    // The record ends with the index list: a count of 1, then 70000 cut to its low 16 bits,
    // 0x1170, low byte first.
    EXPECT_EQ(std::vector<u8>(bytes.end() - 4, bytes.end()), (std::vector<u8>{1, 0, 0x70, 0x11})) << "4464";

    u32 curve = 0;
    ASSERT_TRUE(t.AddRoadLayerCurveAt(layer, curve));
    // Numbers 0 to 65535 make 65536 points, one more than a 16-bit count can hold.
    for (u32 p = 0; p < 65536; ++p) t.aRoadLayers[layer].aCurves[curve].AddPoint(Vector3(float(p), 0.0f, 0.0f));
    LogRecorder log;
    FileTest::MemoryFile refused(true);
    EXPECT_FALSE(t.SaveTerrainRoadLayers(refused));
    EXPECT_TRUE(log.Has("Terrain road layers cannot be saved: 65536 does not fit in 16 bits"));
}

}  // namespace TerrainRoadLayerTest
