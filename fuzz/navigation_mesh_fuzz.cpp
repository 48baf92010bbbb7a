// Reads arbitrary bytes as the navigation mesh section of a scene file, as
// SceneNavigationManager::Load reads the section the scene opened. Whatever
// the bytes, the reader stays inside the data and leaves a mesh whose links,
// slices and clusters name only its nodes: the queries and a path search run
// over it, and the mesh is written, read back and written again to the same
// bytes.
//
// The seeds in fuzz/corpus/navigation_mesh are written by
// SceneNavigationManager::Save through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// Asks what the controllers and scripts ask of a mesh.
void Query(SceneNavigationManager& mesh) {
    const u32 count = mesh.GetNodeCount();
    Check(mesh.CheckIntegrity(false));
    for (u32 k = 0; k < mesh.aClusters.GetCount(); ++k) {
        for (u32 m = 0; m < mesh.aClusters[k].GetCount(); ++m) Check(mesh.aClusters[k][m] < count);
    }
    for (const Vector3& at : {Vector3(), Vector3(-1e6f, 0, -1e6f), Vector3(1e6f, 5, 1e6f)}) {
        const u32 nearest = mesh.FindNearestNode(at);
        Check(nearest == SceneNavigationManager::kNone || nearest < count);
        Vector3 out;
        Check(mesh.FindNearestPoint(at, out) == (nearest != SceneNavigationManager::kNone));
        for (u32 k = 0; k < mesh.aClusters.GetCount() && k < 4; ++k) {
            const u32 member = mesh.FindNearestNodeInCluster(at, k);
            Check(member == SceneNavigationManager::kNone || member < count);
        }
    }
    if (count == 0) return;
    mesh.GetNodeNormalVector(0);
    Array<u32> path;
    if (mesh.FindPath(0, count - 1, path)) {
        for (u32 i = 0; i < path.GetCount(); ++i) Check(path[i] < count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    SceneNavigationManager mesh;
    const bool loaded = mesh.Load(file);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    if (!loaded) {
        Check(mesh.GetNodeCount() == 0);
        return 0;
    }
    Query(mesh);
    FuzzFile first;
    Check(mesh.Save(first));
    first.Rewind();
    SceneNavigationManager copy;
    Check(copy.Load(first));
    FuzzFile second;
    Check(copy.Save(second));
    Check(SameBytes(first, second));
    return 0;
}
