/*
 * Checks the terrain's coverage mask, a square grid of byte cells, through its sizing, its
 * sampling and its stored record. A record is one byte for the side, then side × side cells; size
 * 0 stands for a full mask, which samples as 1. Saved writes a map into a memory file and returns
 * the bytes, and that save can collapse the map itself.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

std::vector<u8> Saved(TerrainMaskMap& map) {
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(map.Save(file));
    return file.Bytes();
}

}  // namespace

TEST(TerrainMaskMap, FullMapsCollapseAndResizedMapsStartBlank) {
    TerrainMaskMap map;
    EXPECT_EQ(map.GetInterpolatedValue(0.3f, 0.9f), 1.0f);
    EXPECT_EQ(Saved(map), std::vector<u8>{0});

    ASSERT_TRUE(map.SetSize(4));
    std::memset(map.GetValues(), 255, 16);
    // Copied before the save, which drops the cells of a full map.
    TerrainMaskMap oneShort = map;
    oneShort.GetValues()[5] = 254;
    EXPECT_EQ(Saved(map), std::vector<u8>{0}) << "a full map is stored as size 0";
    EXPECT_EQ(map.GetSize(), 0) << "and collapses in memory";
    const std::vector<u8> kept = Saved(oneShort);
    ASSERT_EQ(kept.size(), 17u);
    EXPECT_EQ(kept[0], 4);
    // Cell 5 sits at byte 6, after the size byte.
    EXPECT_EQ(kept[6], 254);

    ASSERT_TRUE(oneShort.SetSize(4));
    EXPECT_EQ(oneShort.GetValues()[5], 254) << "the same size keeps the cells";
    ASSERT_TRUE(oneShort.SetSize(8));
    EXPECT_EQ(std::vector<u8>(oneShort.GetValues(), oneShort.GetValues() + 64), std::vector<u8>(64, 0));

    TerrainMaskMap largest;
    ASSERT_TRUE(largest.SetSize(255));
    EXPECT_EQ(Saved(largest).size(), 1u + 65025);
}

TEST(TerrainMaskMap, SamplesCellsAtTheirStartAndClamps) {
    TerrainMaskMap map;
    ASSERT_TRUE(map.SetSize(2));
    const u8 cells[] = {0, 255, 0, 255};
    std::memcpy(map.GetValues(), cells, 4);
    // At side 2, u = 0.25 gives 0.5, halfway between 0 and 255; u = 0.75 gives 1.5, whose right
    // neighbour clamps to cell 1.
    const struct {
        float u, v, expected;
    } cases[] = {{0.25f, 0, 0.5f}, {0.75f, 0, 1.0f}, {1, 1, 1.0f}, {0, 0, 0.0f}, {-0.5f, 0, 0.0f}, {-3, -3, 0.0f},
                 {5, 5, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(map.GetInterpolatedValue(c.u, c.v), c.expected) << c.u << ", " << c.v;

    TerrainMaskMap one;
    ASSERT_TRUE(one.SetSize(1));
    one.GetValues()[0] = 51;
    // 51 / 255 is 0.2, and one cell covers the whole range.
    EXPECT_FLOAT_EQ(one.GetInterpolatedValue(0.7f, 0.2f), 0.2f);
}

TEST(TerrainMaskMap, RecordsReadBackAndCutRecordsLeaveNoCells) {
    TerrainMaskMap map;
    ASSERT_TRUE(map.SetSize(3));
    for (u8 i = 0; i < 9; ++i) map.GetValues()[i] = static_cast<u8>(i * 20);
    const std::vector<u8> bytes = Saved(map);
    // The full length is included, so the last pass reads a whole record.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        FileTest::MemoryFile file(true);
        file.Load(std::vector<u8>(bytes.begin(), bytes.begin() + cut));
        TerrainMaskMap read;
        const bool whole = cut == bytes.size();
        EXPECT_EQ(read.Load(file), whole) << cut;
        EXPECT_EQ(read.GetSize(), whole ? 3 : 0) << cut;
        if (whole) { EXPECT_EQ(std::vector<u8>(read.GetValues(), read.GetValues() + 9), std::vector<u8>(bytes.begin() + 1, bytes.end())); }
    }
}
