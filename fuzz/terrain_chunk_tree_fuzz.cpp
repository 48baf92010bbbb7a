// Terrain chunk tree sections: arbitrary bytes read as the tree's section over
// a terrain of 4 × 4 chunks. Whatever the bytes, the reader stays inside the
// data and leaves a tree whose links hold (children four in a row, parents
// matching, leaves on existing chunks), either the one read or one built from
// the chunks; that tree runs a frame, is written, and its writing reads back
// as it is. Inputs with the first byte's second bit set run the frame with a
// data URL: the node texture names read become cache names and URL parts,
// which must stay inside the cache folder and reach the URL escaped.
// The seeds in fuzz/corpus/terrain_chunk_tree are written by
// TerrainChunkTree::Save through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/TerrainChunkTreeFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

// The kernel's cache as the tree meets it: nothing cached, every request checked.
float NotCached(const String&, void*) { return -1.0f; }
void CheckRequest(const String& name, const String& url, const String&, bool, void*) {
    Check(FileUtils::StaysInsideFolder(name.CStr()));
    for (u32 i = 0; i < url.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url.CStr()[i]);
        Check(c > ' ' && c < 0x7F && c != '#' && c != '?');
    }
}

void CheckLinks(const TerrainChunkTree& tree, u32 chunks) {
    const u32 count = tree.GetNodeCount();
    Check(count != 0);
    for (u32 n = 0; n < count; ++n) {
        const TerrainChunkTree::Node& node = tree.GetNodeAt(n);
        if (node.IsLeaf()) {
            Check(node.iChunkIndex == TerrainChunkTree::kNoNode || node.iChunkIndex < chunks);
            continue;
        }
        for (u32 c = 0; c < 4; ++c) {
            Check(node.aChildren[c] == node.aChildren[0] + c && node.aChildren[c] < count);
            Check(tree.GetNodeAt(node.aChildren[c]).iParent == n);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static Object* camera = nullptr;
    Terrain& terrain = TerrainChunkTreeFuzz::Fixture();
    if (!camera) {
        camera = Kernel::GetInstance()->pObjectFactory->CreateObject(Object::kTypeCamera, 0);
        Kernel::GetInstance()->SetCacheGetFileStatusCallback(&NotCached, nullptr);
        Kernel::GetInstance()->SetCacheAddFileCallback(&CheckRequest, nullptr);
    }
    terrain.oDatasURL = size && (data[0] & 2) ? String("http://127.0.0.1/d/") : String();
    TerrainChunkTree& tree = terrain.oChunkTree;
    FuzzFile file(data, static_cast<u32>(size));
    // The version byte of the terrain section only gates the light map names: take it from the input.
    const u8 version = size ? (data[0] & 1 ? 17 : 36) : 36;
    tree.Load(file, version, &terrain);
    Check(file.GetCursor() <= size);
    CheckLinks(tree, terrain.GetChunkCount());
    tree.fNodeScreenSizeThreshold = 0.25f;
    camera->oTransform.SetTranslation(Vector3(10.0f, 20.0f, 30.0f), kGlobalSpace);
    tree.Update(camera);
    float height = 0.0f;
    terrain.GetHeight(70.0f, 90.0f, height);

    const u32 nodes = tree.GetNodeCount();
    FuzzFile saved;
    Check(tree.Save(saved));
    saved.Rewind();
    Check(tree.Load(saved, 36, &terrain));
    Check(tree.GetNodeCount() == nodes);
    return 0;
}
