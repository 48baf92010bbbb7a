#pragma once

// Terrains made of flat chunks in a row, for the sector tree and the
// visibility sets that the ground shapes.

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <vector>

namespace SectorTerrainTest {

using namespace Veltane::EngineCore;

// The width and depth of each chunk.
const float kChunkSize = 32.0f;

// Gives the scene a terrain of flat chunks side by side along x, from x = 0 and z = 0 to 32, one per height.
inline void AddFlatChunks(Scene* scene, const std::vector<float>& heights) {
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain& terrain = *scene->pTerrain;
    for (u32 c = 0; c < heights.size(); ++c) {
        u32 index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
        TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
        ASSERT_TRUE(map.SetSize(2));
        map.Clear(heights[c], Vector3(0.0f, 1.0f, 0.0f));
        const float x = float(c) * kChunkSize;
        terrain.SetChunkBoundingBoxAt(index, Box(Vector3(x, 0.0f, 0.0f), Vector3(x + kChunkSize, heights[c], kChunkSize)));
        terrain.SetChunkPositionAt(index, Vector3(x + kChunkSize * 0.5f, 0.0f, kChunkSize * 0.5f));
    }
    terrain.RebuildChunkTree();
}

// Two valleys with a ridge between: chunks 20, 100, 100 and 20 high, and sector settings that halve the root
// (0, -10, 0)-(128, 110, 32) on x twice, then divide each quarter, too narrow for the leaf size, on y: 31 sectors.
// The low ground at either end is cut off from the other by the ridge.
inline void AddTwoValleys(Scene* scene, SceneSectorManager* sectors) {
    AddFlatChunks(scene, {20.0f, 100.0f, 100.0f, 20.0f});
    sectors->SetMinLeafSize(Vector3(32.0f, 1.0f, 20.0f));
    sectors->SetMaxDepth(4);
}

}  // namespace SectorTerrainTest
