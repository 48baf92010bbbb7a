#pragma once
// What the terrain benchmarks share: a terrain and a camera object in the kernel, with its factories made when
// missing, a grid of flat chunks and the camera placed by its position.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace TerrainBenchSupport {

using namespace Veltane::EngineCore;

// The camera's aspect ratio in every terrain benchmark.
const float kAspect = 1.333f;

struct TerrainWorld {
    TerrainWorld() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        if (!kernel->pObjectFactory) kernel->pObjectFactory = new ObjectFactory;
        if (!kernel->pResourceFactory) kernel->pResourceFactory = new ResourceFactory;
        pTerrain = new Terrain;
        pCamera = kernel->pObjectFactory->CreateObject(Object::kTypeCamera, 0);
    }
    ~TerrainWorld() {
        delete pTerrain;
        pCamera->Release();
    }
    TerrainWorld(const TerrainWorld&) = delete;
    TerrainWorld& operator=(const TerrainWorld&) = delete;

    // Adds the chunk at (row, column) of a grid of chunks `width` wide: a flat map at `height`, a box `boxHeight`
    // tall, the position at the box's centre on the ground. Returns its index.
    u32 AddFlatChunk(u32 row, u32 column, float width, float height, float boxHeight) {
        u32 index = 0;
        pTerrain->AddChunk(index);
        TerrainGeometryMap& map = pTerrain->GetChunkAt(index).oGeometryMap;
        map.SetSize(2);
        map.Clear(height, Vector3(0.0f, 1.0f, 0.0f));
        const Vector3 low(column * width, 0.0f, row * width);
        pTerrain->SetChunkBoundingBoxAt(index, Box(low, low + Vector3(width, boxHeight, width)));
        pTerrain->SetChunkPositionAt(index, low + Vector3(width / 2, 0.0f, width / 2));
        return index;
    }
    // Moves the camera there and computes its matrices.
    void Place(const Vector3& at) {
        pCamera->oTransform.SetTranslation(at, kGlobalSpace);
        pCamera->Update(true);
        Camera().ComputeMatrices(kAspect, 0);
    }
    ObjectCameraAttributes& Camera() {
        return *static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    }

    Terrain* pTerrain;
    Object* pCamera;
};

}  // namespace TerrainBenchSupport
