#pragma once

// Terrains made of flat chunks in a row, for the sector tree and the
// visibility sets that the ground shapes.

#include "EngineCore/HighLevel/Scene/Scene.h"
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

}  // namespace SectorTerrainTest
