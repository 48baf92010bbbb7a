// Terrain sections of scene files: arbitrary bytes read by Terrain::Load into a
// new terrain. Whatever the bytes, the reader stays inside the data and leaves
// a terrain whose chunk tree covers only existing chunks, whose layers name
// only loaded chunks (the chunk tables following them) and whose height
// queries answer; a terrain it read whole and could save reads its own
// section back whole, and any saved terrain reads back with the same chunks,
// modifiers and flags. A frame from a camera over it fills the vegetation
// instance lists from the anchors read: never more instances than anchors.
// The seeds in fuzz/corpus/terrain_section are written by Terrain::Save
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

void CheckLeaves(const Terrain& terrain) {
    const TerrainChunkTree& tree = terrain.oChunkTree;
    for (u32 n = 0; n < tree.GetNodeCount(); ++n) {
        const u32 chunk = tree.GetNodeAt(n).iChunkIndex;
        Check(chunk == TerrainChunkTree::kNoNode || chunk < terrain.GetChunkCount());
    }
}

// Every layer's chunks are loaded chunks, each with its mask; the chunk tables name only existing layers.
void CheckLayers(const Terrain& terrain) {
    for (u32 l = 0; l < terrain.aMaterialLayers.GetCount(); ++l) {
        const TerrainMaterialLayer& layer = terrain.aMaterialLayers[l];
        Check(layer.oMasks.GetCount() == layer.aChunks.GetCount());
        for (u32 e = 0; e < layer.aChunks.GetCount(); ++e) {
            Check(layer.aChunks[e] < terrain.GetChunkCount());
            Check(terrain.GetChunkAt(layer.aChunks[e]).oMaterialTable.Get(l) != nullptr);
        }
    }
    for (u32 l = 0; l < terrain.aVegetationLayers.GetCount(); ++l) {
        const TerrainVegetationLayer& layer = terrain.aVegetationLayers[l];
        Check(layer.oMasks.GetCount() == layer.aChunks.GetCount());
        for (u32 e = 0; e < layer.aChunks.GetCount(); ++e) {
            Check(layer.aChunks[e] < terrain.GetChunkCount());
            Check(terrain.GetChunkAt(layer.aChunks[e]).oVegetationTable.Get(l) != nullptr);
        }
    }
    for (u32 c = 0; c < terrain.GetChunkCount(); ++c) {
        const TerrainChunk& chunk = terrain.GetChunkAt(c);
        for (u32 e = 0; e < chunk.oMaterialTable.GetCount(); ++e)
            Check(chunk.oMaterialTable.GetKeyAt(e) < terrain.aMaterialLayers.GetCount());
        for (u32 e = 0; e < chunk.oVegetationTable.GetCount(); ++e)
            Check(chunk.oVegetationTable.GetKeyAt(e) < terrain.aVegetationLayers.GetCount());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static bool installed = false;
    if (!installed) {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        if (!kernel->pObjectFactory) kernel->pObjectFactory = new ObjectFactory;
        if (!kernel->pResourceFactory) kernel->pResourceFactory = new ResourceFactory;
        installed = true;
    }
    FuzzFile file(data, static_cast<u32>(size));
    Terrain* terrain = new Terrain;
    const bool whole = terrain->Load(file);
    Check(file.GetCursor() <= size);
    CheckLeaves(*terrain);
    CheckLayers(*terrain);
    float height = 0.0f;
    Vector3 normal;
    const Box& box = terrain->oBoundingBox;
    terrain->GetHeight((box.min.x + box.max.x) * 0.5f, box.min.z, height);
    terrain->GetHeightAndNormal(box.max.x, box.max.z, height, normal);
    static Object* camera = Kernel::GetInstance()->pObjectFactory->CreateObject(Object::kTypeCamera, 0);
    camera->oTransform.SetTranslation(box.GetCentre() + Vector3(0.0f, 10.0f, 0.0f), kGlobalSpace);
    terrain->Update(camera);
    u64 anchors = 0, instances = 0;
    for (u32 c = 0; c < terrain->GetChunkCount(); ++c)
        for (u32 e = 0; e < terrain->GetChunkAt(c).oVegetationTable.GetCount(); ++e)
            anchors += terrain->GetChunkAt(c).oVegetationTable.GetValueAt(e).aAnchors.GetCount();
    for (u32 l = 0; l < terrain->aVegetationLayers.GetCount(); ++l) instances += terrain->aVegetationLayers[l].aInstances.GetCount();
    Check(instances <= anchors);

    FuzzFile saved;
    if (terrain->Save(saved)) {
        saved.Rewind();
        Terrain* again = new Terrain;
        Check(again->Load(saved) || !whole);
        Check(again->GetChunkCount() == terrain->GetChunkCount());
        Check(again->aGeometryModifiers.GetCount() == terrain->aGeometryModifiers.GetCount());
        Check(again->iFlags == terrain->iFlags);
        Check(again->oChunkTree.GetNodeCount() == terrain->oChunkTree.GetNodeCount());
        Check(again->aMaterialLayers.GetCount() == terrain->aMaterialLayers.GetCount());
        Check(again->aVegetationLayers.GetCount() == terrain->aVegetationLayers.GetCount());
        Check(again->aRoadLayers.GetCount() == terrain->aRoadLayers.GetCount());
        CheckLeaves(*again);
        CheckLayers(*again);
        delete again;
    }
    delete terrain;
    return 0;
}
