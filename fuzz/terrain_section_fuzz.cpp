// Terrain sections of scene files: arbitrary bytes read by Terrain::Load into a
// new terrain. Whatever the bytes, the reader stays inside the data and leaves
// a terrain whose chunk tree covers only existing chunks and whose height
// queries answer; a terrain it read whole and could save reads its own
// section back whole, and any saved terrain reads back with the same chunks,
// modifiers and flags.
// The seeds in fuzz/corpus/terrain_section are written by Terrain::Save
// through fuzz/make_fuzz_corpus.cpp.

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
    float height = 0.0f;
    Vector3 normal;
    const Box& box = terrain->oBoundingBox;
    terrain->GetHeight((box.min.x + box.max.x) * 0.5f, box.min.z, height);
    terrain->GetHeightAndNormal(box.max.x, box.max.z, height, normal);

    FuzzFile saved;
    if (terrain->Save(saved)) {
        saved.Rewind();
        Terrain* again = new Terrain;
        Check(again->Load(saved) || !whole);
        Check(again->GetChunkCount() == terrain->GetChunkCount());
        Check(again->aGeometryModifiers.GetCount() == terrain->aGeometryModifiers.GetCount());
        Check(again->iFlags == terrain->iFlags);
        Check(again->oChunkTree.GetNodeCount() == terrain->oChunkTree.GetNodeCount());
        CheckLeaves(*again);
        delete again;
    }
    delete terrain;
    return 0;
}
