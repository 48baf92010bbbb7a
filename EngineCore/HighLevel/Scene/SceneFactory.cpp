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

void SceneFactory::OnSceneDestroyed(Scene* scene) {
    u32 index;
    if (oScenes.SearchIndex(scene->iID, index) && oScenes.GetValueAt(index) == scene) oScenes.RemoveAt(index);
}

}  // namespace EngineCore
}  // namespace Veltane
