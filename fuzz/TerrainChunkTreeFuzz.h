#pragma once

// The terrain that the chunk tree seeds are written over and that the chunk
// tree target reads its sections against: 4 × 4 chunks 32 wide with small
// geometry maps and a small mesh resolution, so that each input builds its
// meshes quickly. The object and resource factories are installed once.

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace TerrainChunkTreeFuzz {

using namespace Veltane::EngineCore;

const u32 kSide = 4;
const float kChunkWidth = 32.0f;

// A terrain of kSide × kSide chunks, its tree built; kept for the whole run.
inline Terrain& Fixture() {
    static Terrain* terrain = nullptr;
    if (terrain) return *terrain;
    Crc32::Init();
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->pObjectFactory) kernel->pObjectFactory = new ObjectFactory;
    if (!kernel->pResourceFactory) kernel->pResourceFactory = new ResourceFactory;
    terrain = new Terrain;
    terrain->SetChunkSize(4);
    for (u32 row = 0; row < kSide; ++row) {
        for (u32 column = 0; column < kSide; ++column) {
            u32 index = 0;
            if (!terrain->AddChunk(index)) continue;
            TerrainGeometryMap& map = terrain->GetChunkAt(index).oGeometryMap;
            map.SetSize(3);
            map.Clear(static_cast<float>(row + column), Vector3(0.0f, 1.0f, 0.0f));
            const Vector3 low(column * kChunkWidth, 0.0f, row * kChunkWidth);
            terrain->SetChunkBoundingBoxAt(index, Box(low, low + Vector3(kChunkWidth, 8.0f, kChunkWidth)));
            terrain->SetChunkPositionAt(index, low + Vector3(kChunkWidth / 2, 0.0f, kChunkWidth / 2));
            terrain->SetChunkLightMapNameAt(index, String("light"));
        }
    }
    terrain->RebuildChunkTree();
    return *terrain;
}

}  // namespace TerrainChunkTreeFuzz
