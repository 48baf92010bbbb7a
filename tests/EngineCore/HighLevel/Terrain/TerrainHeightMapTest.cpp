#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ResourceTestSupport::ResourceWorld;

namespace {

TerrainHeightMap* NewMap(const char* name = "heights") {
    TerrainHeightMap* map = nullptr;
    EXPECT_TRUE(TerrainHeightMap::Create(map));
    map->SetName(String(name));
    return map;
}

std::string Path(const ResourceWorld& world, const char* name) {
    return world.sWork + "Resources/HeightMaps/" + name + ".hmp";
}

}  // namespace

TEST(TerrainHeightMap, LookupsClampToTheGrid) {
    TerrainHeightMap* map = NewMap();
    EXPECT_EQ(map->GetWidth(), 0);
    EXPECT_EQ(map->GetHeight(), 0);
    EXPECT_EQ(map->GetUnitSize(), 1);
    EXPECT_EQ(map->GetInterpolatedValue(0.3f, 0.7f), 1.0f);
    float low = 0.0f, high = 0.0f;
    map->FindValueRange(low, high);
    EXPECT_EQ(low, 3.4028235e38f);
    EXPECT_EQ(high, 1.1754944e-38f);

    ASSERT_TRUE(map->SetSize(4, 1));
    const float values[] = {10, 20, 30, 40};
    for (u16 x = 0; x < 4; ++x) map->SetValue(x, 0, values[x]);
    const struct {
        float u, expected;
    } cases[] = {{0.5f, 30}, {0.625f, 35}, {0.875f, 40}, {1.0f, 40}, {0.0f, 10}, {-0.5f, 10}, {7.0f, 40}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(map->GetInterpolatedValue(c.u, 0.0f), c.expected) << c.u;
    map->FindValueRange(low, high);
    EXPECT_EQ(low, 10.0f);
    EXPECT_EQ(high, 40.0f);
    // Between rows: each corner weighs by its own distances in x and in y (unequal here, so that a weight taken
    // from the wrong corner shows). Corners 0, 10 (x 1), 100 (y 1), 1000.
    ASSERT_TRUE(map->SetSize(2, 2));
    const float corners[] = {0, 10, 100, 1000};
    for (u16 i = 0; i < 4; ++i) map->SetValue(i % 2, i / 2, corners[i]);
    const struct {
        float u, v, expected;
    } between[] = {
        {0.125f, 0.375f, 10 * 0.25f * 0.25f + 100 * 0.75f * 0.75f + 1000 * 0.25f * 0.75f},
        {0.375f, 0.125f, 10 * 0.75f * 0.75f + 100 * 0.25f * 0.25f + 1000 * 0.75f * 0.25f},
        {0.25f, 0.75f, 100 * 0.5f + 1000 * 0.5f},  // the last row has no row after it
    };
    for (const auto& c : between) {
        EXPECT_FLOAT_EQ(map->GetInterpolatedValue(c.u, c.v), c.expected) << c.u << ", " << c.v;
    }
    ASSERT_TRUE(map->SetSize(4, 1));
    for (u16 x = 0; x < 4; ++x) map->SetValue(x, 0, values[x]);
    map->SetValue(4, 0, 99.0f);  // outside: nothing
    ASSERT_TRUE(map->SetSize(4, 1));
    EXPECT_EQ(map->GetValue(3, 0), 40.0f) << "the same size keeps the values";

    // A map 2 wide and 4 high: each axis scales by its own size. Value 10 y + x, so that the bilinear value is
    // 10 (4 v) + 2 u within the grid.
    ASSERT_TRUE(map->SetSize(2, 4));
    for (u16 y = 0; y < 4; ++y)
        for (u16 x = 0; x < 2; ++x) map->SetValue(x, y, 10.0f * y + x);
    const struct {
        float u, v, expected;
    } tall[] = {{0.0f, 0.625f, 25.0f}, {0.25f, 0.25f, 10.5f}, {0.25f, 0.0f, 0.5f}, {0.5f, 0.5f, 21.0f},
                {1.0f, 1.0f, 31.0f}};
    for (const auto& c : tall)
        EXPECT_FLOAT_EQ(map->GetInterpolatedValue(c.u, c.v), c.expected) << "2 x 4 at " << c.u << ", " << c.v;

    // One side 0 counts as sized but holds nothing: it answers as an unsized map.
    ASSERT_TRUE(map->SetSize(0, 5));
    map->SetValue(0, 0, 3.0f);
    EXPECT_EQ(map->GetInterpolatedValue(0.5f, 0.5f), 1.0f);
    map->Release();
}

TEST(TerrainHeightMap, FileRoundTripReloadAndDamagedFiles) {
    ResourceWorld world;
    TerrainHeightMap* map = NewMap("saved");
    ASSERT_TRUE(map->SetSize(3, 2));
    for (u16 e = 0; e < 6; ++e) map->SetValue(e % 3, e / 3, 0.1f * e - 0.25f);
    map->SetUnitSize(7);
    map->iFirstOption = 0xA5;
    map->iSecondOption = 0x5A;
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(Path(world, "saved"), "old"));  // saving needs the folder
    ASSERT_TRUE(map->Save());
    const std::string bytes = FileManagerTestSupport::ReadFile(Path(world, "saved"));
    ASSERT_EQ(bytes.size(), 44u);
    u32 count = 0;
    std::memcpy(&count, bytes.data() + 16, 4);
    EXPECT_EQ(count, 6u);

    TerrainHeightMap* loaded = NewMap("saved");
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(loaded->GetWidth(), 3);
    EXPECT_EQ(loaded->GetHeight(), 2);
    EXPECT_EQ(loaded->GetUnitSize(), 7);
    EXPECT_EQ(loaded->iFirstOption, 0xA5);
    EXPECT_EQ(loaded->iSecondOption, 0x5A);
    for (u16 e = 0; e < 6; ++e) EXPECT_EQ(loaded->GetValue(e % 3, e / 3), map->GetValue(e % 3, e / 3)) << e;
    loaded->SetValue(1, 1, 1000.0f);
    ASSERT_TRUE(loaded->Reload());
    EXPECT_EQ(loaded->GetValues().GetCount(), 6u);
    EXPECT_EQ(loaded->GetValue(1, 1), map->GetValue(1, 1)) << "reload restores the file's values";

    // A count that is not width × height, or that runs past the file, fails before anything is reserved for it.
    const struct {
        const char* name;
        u32 count;
        size_t cut;
    } damaged[] = {{"a 20-byte file asking for 4 G values", 0xFFFFFFFFu, 20},
                   {"count not width x height", 5, bytes.size()},
                   {"values cut short", 6, bytes.size() - 3}};
    for (const auto& d : damaged) {
        std::string broken = bytes.substr(0, d.cut);
        std::memcpy(&broken[16], &d.count, 4);
        ASSERT_TRUE(FileManagerTestSupport::WriteFile(Path(world, "broken"), broken));
        TerrainHeightMap* bad = NewMap("broken");
        EXPECT_FALSE(bad->Load()) << d.name;
        EXPECT_EQ(bad->GetValues().GetCount(), 0u) << d.name;
        EXPECT_EQ(bad->GetInterpolatedValue(0.5f, 0.5f), 1.0f) << d.name;
        bad->Release();
    }
    map->Release();
    loaded->Release();
}
