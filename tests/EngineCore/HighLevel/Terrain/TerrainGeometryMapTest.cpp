/*
 * Pins down the byte format and sampling rules of TerrainGeometryMap. Small maps are filled from
 * literal heights, saved to an in-memory file and compared with hand-built bytes, and literal or
 * saved bytes are loaded back to check heights and normals. Other cases feed in records that are
 * cut short or inconsistent, and query interpolation, height limits, computed normals and relaxed
 * UVs directly. The helpers share one element order, in which element e is sample (e % n, e / n).
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Fills a map of side n with the heights (element order) and the up normal.
void FillMap(TerrainGeometryMap& map, u8 n, const std::vector<float>& heights) {
    ASSERT_TRUE(map.SetSize(n));
    map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
    // The first index varies fastest: with n = 3, element 5 lands at (2, 1). For n = 0 the height
    // list must be empty, so that the loop never divides by n.
    for (u32 e = 0; e < heights.size(); ++e) map.SetHeight(static_cast<u8>(e % n), static_cast<u8>(e / n), heights[e]);
}

std::vector<u8> SaveMap(TerrainGeometryMap& map) {
    FileTest::MemoryFile file(true);
    map.Save(file);
    return file.Bytes();
}

// Copies the float in the host's byte order, so the expected records match only where that order
// is the file's, low byte first.
std::vector<u8> FloatBytes(float value) {
    u8 bytes[4];
    std::memcpy(bytes, &value, 4);
    return std::vector<u8>(bytes, bytes + 4);
}

std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> all;
    for (const std::vector<u8>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pass keep to go on reading from the same file after the record; otherwise the file ends with
// this call.
bool LoadBytes(TerrainGeometryMap& map, const std::vector<u8>& bytes, FileTest::MemoryFile* keep = nullptr) {
    FileTest::MemoryFile local(true);
    FileTest::MemoryFile& file = keep ? *keep : local;
    file.Load(bytes);
    return map.Load(file);
}

}  // namespace

// Offsets are counted in steps of 0.01 above the lowest height, which is stored once as a float. A
// span of 2 gives 200 and fits a byte; 100 gives 10000, or 0x2710, written low byte first as 0x10,
// 0x27; 1000 would give 100000, too much for 16 bits, so plain floats are written and the base
// height is dropped. The fourth byte names the encoding: 0 for floats, 1 for 8-bit, 2 for 16-bit.
// The sample count follows in two bytes.
TEST(TerrainGeometryMap, RecordsPickTheNarrowestHeightEncoding) {
    const std::vector<u8> up = {0x00, 0x00};  // normal x and z of (0, 127, 0)
    struct Case {
        const char* name;
        u8 n;
        std::vector<float> heights;
        std::vector<u8> expected;
    } cases[] = {
        {"span 2: 8-bit offsets, r = 200", 2, {0.0f, 0.5f, 1.0f, 2.0f},
         Join({{1, 2, 1, 1, 0}, FloatBytes(0.0f), {4, 0}, {0}, up, {50}, up, {100}, up, {200}, up})},
        {"span 100: 16-bit offsets", 2, {0.0f, 0.0f, 0.0f, 100.0f},
         Join({{1, 2, 1, 2, 0}, FloatBytes(0.0f), {4, 0}, {0, 0}, up, {0, 0}, up, {0, 0}, up, {0x10, 0x27}, up})},
        {"span 1000: floats", 2, {0.0f, 0.0f, 0.0f, 1000.0f},
         Join({{1, 2, 1, 0, 0}, {4, 0}, FloatBytes(0.0f), up, FloatBytes(0.0f), up, FloatBytes(0.0f), up,
               FloatBytes(1000.0f), up})},
        {"all -5: the maximum stays at the smallest float, r = 500", 1, {-5.0f},
         Join({{1, 1, 1, 2, 0}, FloatBytes(-5.0f), {1, 0}, {0, 0}, up})},
        {"empty", 0, {}, {1, 0, 1, 0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        TerrainGeometryMap map;
        FillMap(map, c.n, c.heights);
        EXPECT_EQ(SaveMap(map), c.expected) << c.name;
        TerrainGeometryMap loaded;
        // Loads the literal bytes, not the saved ones, so a matching mistake in Save and Load
        // can't cancel out.
        EXPECT_TRUE(LoadBytes(loaded, c.expected)) << c.name;
        ASSERT_EQ(loaded.GetSize(), c.n) << c.name;
        for (u32 e = 0; e < c.heights.size(); ++e)
            EXPECT_NEAR(loaded.GetHeight(static_cast<u8>(e % c.n), static_cast<u8>(e / c.n)), c.heights[e], 1e-5f)
                << c.name << " sample " << e;
    }
}

// Heights snap to 0.01: 0.125 and 0.375 go down to 0.12 and 0.37, while 0.126 goes up to 0.13. The
// offset of 0.37 from 0.12 is 25 steps, but float subtraction can land just below a whole step,
// where truncating would reload the height 0.01 too low.
TEST(TerrainGeometryMap, OffsetsAreRoundedSoQuantisedHeightsReloadExactly) {
    TerrainGeometryMap map;
    FillMap(map, 2, {0.125f, 0.375f, 0.126f, 0.125f});
    const std::vector<u8> bytes = SaveMap(map);
    const float expected[] = {0.12f, 0.37f, 0.13f, 0.12f};
    TerrainGeometryMap loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    for (u32 e = 0; e < 4; ++e) {
        EXPECT_FLOAT_EQ(map.GetHeight(e % 2, e / 2), expected[e]) << "in memory, sample " << e;
        EXPECT_NEAR(loaded.GetHeight(e % 2, e / 2), expected[e], 1e-6f) << "reloaded, sample " << e;
    }
}

TEST(TerrainGeometryMap, NormalBytesFollowTheRecordVersionAndBorderFlag) {
    const std::vector<u8> one = FloatBytes(1.0f);
    TerrainGeometryMap v0;
    // Version 0 stores three normal bytes per sample. Version 1 stores only x and z, and y is
    // rebuilt to give a length of 127, so 0, 0 becomes 127.
    ASSERT_TRUE(LoadBytes(v0, Join({{0, 1, 1, 0, 0, 1, 0}, one, {5, 100, 7}})));
    EXPECT_EQ(v0.GetSamples()[0].aNormal[0], 5);
    EXPECT_EQ(v0.GetSamples()[0].aNormal[1], 100);
    EXPECT_EQ(v0.GetSamples()[0].aNormal[2], 7);
    TerrainGeometryMap v1;
    ASSERT_TRUE(LoadBytes(v1, Join({{1, 1, 1, 0, 0, 1, 0}, one, {0, 0}})));
    EXPECT_EQ(v1.GetSamples()[0].aNormal[1], 127);

    // Border normals are stored as they are; interior ones are rebuilt from the heights.
    TerrainGeometryMap map;
    FillMap(map, 4, {0, 1, 2, 3, 1, 5, 2, 0, 4, 3, 7, 1, 2, 2, 0, 6});
    // Interior samples get this tilted normal too, so the comparison below would expose a load
    // that kept it instead of recomputing.
    for (u8 j = 0; j < 4; ++j)
        for (u8 i = 0; i < 4; ++i) map.SetNormal(i, j, Vector3(0.6f, 0.8f, 0.0f));
    map.SetFlags(TerrainGeometryMap::kFlagBorderNormalsOnly);
    const std::vector<u8> bytes = SaveMap(map);
    EXPECT_EQ(bytes.size(), 5u + 4 + 2 + 16 * 2 + 12 * 2) << "16-bit offsets for 16 samples, normals for the 12 on the border";
    TerrainGeometryMap loaded, expected;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    expected.Copy(map);
    expected.ComputeNormals(true);
    for (u32 e = 0; e < 16; ++e) {
        const bool border = e % 4 == 0 || e % 4 == 3 || e / 4 == 0 || e / 4 == 3;
        const s8* got = loaded.GetSamples()[e].aNormal;
        const s8* want = border ? map.GetSamples()[e].aNormal : expected.GetSamples()[e].aNormal;
        EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(want, want + 3)) << "sample " << e;
    }
}

TEST(TerrainGeometryMap, DamagedRecordsLoadEmptyWithoutReadingPastTheData) {
    // Size 2 but 3 samples: read past, left empty, the next byte is the one after the record.
    const std::vector<u8> sample = Join({FloatBytes(1.0f), {0, 0}});
    FileTest::MemoryFile file(true);
    TerrainGeometryMap wrongCount;
    // Load still returns true here, since the bytes did not run out; callers must look at the size
    // to notice the mismatch.
    EXPECT_TRUE(LoadBytes(wrongCount, Join({{1, 2, 1, 0, 0, 3, 0}, sample, sample, sample, {0xAB}}), &file));
    EXPECT_EQ(wrongCount.GetSize(), 0);
    EXPECT_EQ(wrongCount.GetSamples().GetCount(), 0u);
    u8 next = 0;
    file >> next;
    EXPECT_EQ(next, 0xAB);
    EXPECT_EQ(wrongCount.GetInterpolatedHeight(1.0f, 1.0f), 0.0f);

    // Every cut of a good record fails cleanly and leaves an empty map.
    TerrainGeometryMap map;
    FillMap(map, 2, {0.0f, 1.0f, 2.0f, 3.0f});
    const std::vector<u8> bytes = SaveMap(map);
    // Stops one byte short of the full record, which would load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        TerrainGeometryMap loaded;
        EXPECT_FALSE(LoadBytes(loaded, std::vector<u8>(bytes.begin(), bytes.begin() + cut))) << "cut at " << cut;
        EXPECT_EQ(loaded.GetSize(), 0) << "cut at " << cut;
        EXPECT_EQ(loaded.GetSamples().GetCount(), 0u) << "cut at " << cut;
    }
}

TEST(TerrainGeometryMap, LookupsAndComputedNormals) {
    TerrainGeometryMap map;
    FillMap(map, 3, {0, 1, 2, 10, 11, 12, 20, 21, 22});
    EXPECT_EQ(map.GetInterpolatedHeight(1.0f, 1.0f), map.GetHeight(2, 2));
    EXPECT_EQ(map.GetInterpolatedHeight(0.5f, 0.0f), map.GetHeight(1, 0));
    // Fractions span n - 1 cells, so 0.25 and 0.75 become 0.5 and 1.5. Heights here are i + 10 *
    // j, giving 0.5 + 15 = 15.5.
    EXPECT_FLOAT_EQ(map.GetInterpolatedHeight(0.25f, 0.75f), 15.5f);
    EXPECT_EQ(map.GetInterpolatedHeight(-1.0f, 0.0f), map.GetHeight(0, 0)) << "a negative fraction is taken as 0";
    EXPECT_FLOAT_EQ(map.ComputeMinHeight(), 0.0f);
    EXPECT_FLOAT_EQ(map.ComputeMaxHeight(), 22.0f);

    TerrainGeometryMap negative, empty;
    FillMap(negative, 2, {-1.0f, -2.0f, -3.0f, -4.0f});
    // The maximum starts from the smallest positive normal float, not the lowest value, so
    // negative heights never replace it. The minimum starts from the largest float, which an empty
    // map returns.
    EXPECT_EQ(negative.ComputeMaxHeight(), 1.1754944e-38f);
    EXPECT_EQ(empty.ComputeMinHeight(), 3.4028235e38f);
    EXPECT_EQ(empty.GetInterpolatedNormal(0.5f, 0.5f), Vector3(0.0f, 1.0f, 0.0f));

    TerrainGeometryMap flat, single, slope;
    FillMap(flat, 3, std::vector<float>(9, 4.0f));
    flat.ComputeNormals(false);
    for (u32 e = 0; e < 9; ++e) {
        const s8* n = flat.GetSamples()[e].aNormal;
        EXPECT_EQ(std::vector<int>(n, n + 3), (std::vector<int>{0, 127, 0})) << "flat sample " << e;
    }
    FillMap(single, 1, {3.0f});
    single.ComputeNormals(false);
    EXPECT_EQ(single.GetNormal(0, 0), Vector3());
    // The height grows with the second index, so that index runs along x for normals, and the
    // normal leans back towards -x. In the UVs below, x follows the first index instead.
    FillMap(slope, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2});  // rises along +x
    slope.ComputeNormals(false);
    EXPECT_LT(slope.GetNormal(1, 1).x, 0.0f);
    EXPECT_EQ(slope.GetNormal(1, 1).z, 0.0f);

    // With 0 the UVs are the plain grid, index / (n - 1), hence steps of 0.5 for three samples a
    // side.
    flat.ComputeRelaxedUVs(0);
    ASSERT_EQ(flat.GetRelaxedUVs().GetCount(), 9u);
    for (u32 e = 0; e < 9; ++e) {
        EXPECT_FLOAT_EQ(flat.GetRelaxedUVs()[e].x, (e % 3) * 0.5f) << e;
        EXPECT_FLOAT_EQ(flat.GetRelaxedUVs()[e].y, (e / 3) * 0.5f) << e;
    }
    flat.ComputeRelaxedUVs(3);
    EXPECT_FLOAT_EQ(flat.GetInterpolatedRelaxedUV(0.5f, 0.5f).x, 0.5f) << "flat ground stays put under relaxation";
}
