/*
 * Hands out scenes and keeps a list in which named scenes are looked up by a linear search. A
 * request by name first tries the list, then falls through to creation, which names and flags the
 * new scene before adding it. Naming and listing are separate steps, and temporary scenes go
 * through neither. Callers receive one reference with each scene returned, while the list counts
 * none.
 */
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

SceneFactory::SceneFactory() : oFolder(kScenesFolder) {}

SceneFactory::~SceneFactory() {
    oFolder.Empty();
    aScenes.RemoveAll(true);
}

Scene* SceneFactory::FindScene(const String& name) const {
    for (u32 i = 0; i < aScenes.GetCount(); ++i) {
        if (aScenes[i]->oName == name) return aScenes[i];
    }
    return nullptr;
}

Scene* SceneFactory::GetScene(const String& name) {
    Scene* scene = FindScene(name);
    // A new scene already carries the caller's reference, so AddRef is needed just for one found
    // in the list.
    if (!scene) return CreatePersistantScene(name);
    scene->AddRef();
    return scene;
}

Scene* SceneFactory::CreatePersistantScene(const String& name) {
    Scene* scene = new Scene;
    if (!scene) return nullptr;
    // Naming runs first because it rejects a duplicate name before the list is touched. On either
    // failure Release gives up the sole reference.
    if (!SetScenePersistant(scene, name) || aScenes.Add(scene) == Array<Scene*>::kInvalidIndex) {
        scene->Release();
        return nullptr;
    }
    return scene;
}

Scene* SceneFactory::CreateTemporaryScene() { return new Scene; }

bool SceneFactory::SetScenePersistant(Scene* scene, const String& name) {
    if (!scene || FindScene(name)) return false;
    scene->oName = name;
    scene->iID = name.IsEmpty() ? 0 : Crc32::Compute(name);
    scene->iFlags |= Scene::kFlagPersistent;
    return true;
}

bool SceneFactory::RemoveScene(Scene* scene) {
    for (u32 i = 0; i < aScenes.GetCount(); ++i) {
        if (aScenes[i] != scene) continue;
        // Returning at once means the shifted indices are never used.
        aScenes.RemoveAt(i, 1);
        return true;
    }
    return false;
}

void SceneFactory::DumpContent() const {
    const char* const separator = "========================";
    Log::Message(kLogCategoryNone, separator);
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, separator);
    Log::MessageF(kLogCategoryNone, "Scenes (%d) :", static_cast<int>(aScenes.GetCount()));
    for (u32 i = 0; i < aScenes.GetCount(); ++i) {
        const Scene* scene = aScenes[i];
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", scene->oName.IsEmpty() ? "Unknown" : scene->oName.CStr(),
                      static_cast<int>(scene->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, separator);
}

}  // namespace EngineCore
}  // namespace Veltane
