// Reads arbitrary bytes as the content of a scene file's edition section, into
// the edition manager of an editing-mode scene of six objects, as
// Scene::LoadEditionData hands it over: the filters, grid, prelighting and the
// layers with their objects' IDs, each count checked against the bytes left.
// Whatever the bytes, the reader stays inside the data, every object of a
// layer is listed once in the layer its record names, and the default layer
// exists; the state it read is written, read back into a cleared manager and
// gives the same layers, members and default. Clear then leaves one layer.
//
// The seeds in fuzz/corpus/scene_edition are written by
// SceneEditionManager::Save through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

namespace {

const u32 kObjectCount = 6;

// The scene, made once: its objects have IDs 1 to 6.
Scene* EditedScene() {
    static Scene* scene = nullptr;
    if (scene) return scene;
    // Before the world: the factory builds its pooled objects in the mode the kernel has then.
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    ObjectRecordFuzz::InstallWorld();
    scene = new Scene;
    for (u32 i = 0; i < kObjectCount; ++i) scene->CreateObject(i % 2 ? u32(Object::kTypeLight) : 0u);
    return scene;
}

// Checks the layer lists against the records; returns the members' IDs, layer by layer.
std::vector<std::vector<u32>> CheckLayers(const SceneEditionManager& edition, const Scene& scene) {
    std::vector<std::vector<u32>> members(edition.GetLayerCount());
    u32 listed = 0;
    for (u16 l = 0; l < edition.GetLayerCount(); ++l) {
        for (u32 i = 0; i < edition.GetLayerObjectCount(l); ++i) {
            const Object* object = edition.GetLayerObjectAt(l, i);
            Check(object && object->pEditionData && object->pEditionData->iLayer == l);
            members[l].push_back(object->GetID());
            ++listed;
        }
    }
    u32 filed = 0;
    for (u32 i = 0; i < scene.oObjects.GetCount(); ++i) {
        const u16 layer = scene.oObjects.GetValueAt(i)->pEditionData->iLayer;
        Check(layer < edition.GetLayerCount() || layer == SceneEditionManager::kNoLayer);
        if (layer != SceneEditionManager::kNoLayer) ++filed;
    }
    // Every filed object is listed, and listed once.
    Check(listed == filed);
    Check(edition.GetDefaultLayer() < edition.GetLayerCount());
    return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Scene* scene = EditedScene();
    SceneEditionManager& edition = *scene->GetEditionManager();
    edition.Clear();
    FuzzFile file(data, static_cast<u32>(size));
    edition.Load(file);
    Check(file.GetCursor() <= size && !file.HasReadError());
    const std::vector<std::vector<u32>> members = CheckLayers(edition, *scene);
    const u16 defaultLayer = edition.GetDefaultLayer();

    FuzzFile saved;
    Check(edition.Save(saved));
    saved.Rewind();
    edition.Clear();
    Check(edition.Load(saved));
    // Colours may move again (a colour pulled back from white can still be too light), the rest may not.
    Check(CheckLayers(edition, *scene) == members);
    Check(edition.GetDefaultLayer() == defaultLayer);
    edition.Clear();
    Check(edition.GetLayerCount() == 1 && edition.GetLayerObjectCount(0) == kObjectCount);
    return 0;
}
