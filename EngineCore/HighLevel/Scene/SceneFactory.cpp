#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

SceneFactory::SceneFactory() {}

SceneFactory::~SceneFactory() { oScenes.RemoveAll(true); }

Scene* SceneFactory::GetScene(const String& name) {
    const u32 id = Crc32::Compute(name);
    Scene** found = oScenes.Get(id);
    if (found) {
        (*found)->AddRef();
        return *found;
    }
    Scene* scene = new Scene;
    if (!scene) {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate a scene");
        return nullptr;
    }
    scene->oName = name;
    scene->iID = id;
    scene->iFlags = Scene::kFlagPersistent;
    if (!oScenes.Add(id, scene)) {
        scene->Release();
        return nullptr;
    }
    return scene;
}

void SceneFactory::RemoveScene(Scene* scene) {
    u32 index;
    if (oScenes.SearchIndex(scene->iID, index) && oScenes.GetValueAt(index) == scene) oScenes.RemoveAt(index);
}

void SceneFactory::DumpContent() const {
    const char* const separator = "========================";
    Log::Message(kLogCategoryNone, separator);
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, separator);
    Log::MessageF(kLogCategoryNone, "Scenes (%u) :", oScenes.GetCount());
    for (u32 i = 0; i < oScenes.GetCount(); ++i) {
        const Scene* scene = oScenes.GetValueAt(i);
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%u)", scene->oName.IsEmpty() ? "Unknown" : scene->oName.CStr(),
                      scene->GetRefCount());
    }
    Log::Message(kLogCategoryNone, separator);
}

}  // namespace EngineCore
}  // namespace Veltane
