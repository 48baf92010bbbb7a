// The scenes a game is made of: the table of references by scene ID, their
// loading and unloading, their game file section, and object references.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

// The table keeps the reference GetScene hands out, and it is given back when the insertion fails.
// A scene already listed keeps its old flags, whatever is passed here.
void Game::AddReferencedScene(const String& name, u32 flags) {
    const u32 id = Crc32::Compute(name);
    // A different name with the same ID counts as the same scene: the ID is the key scripts and messages use.
    if (oReferencedScenes.Get(id)) return;
    SceneFactory* factory = Kernel::GetInstance()->pSceneFactory;
    Scene* scene = factory ? factory->GetScene(name) : nullptr;
    if (!scene) return;
    if (!oReferencedScenes.Add(id, SceneRef{scene, flags})) scene->Release();
}

void Game::RemoveReferencedScene(const String& name) {
    u32 index;
    if (oReferencedScenes.SearchIndex(Crc32::Compute(name), index)) RemoveReferencedSceneAt(index);
}

void Game::RemoveReferencedSceneAt(u32 index) {
    if (index >= oReferencedScenes.GetCount()) return;
    Scene* scene = oReferencedScenes.GetValueAt(index).pScene;
    // The entry goes before the Release, so the table does not hold a scene it has given up.
    oReferencedScenes.RemoveAt(index);
    if (scene) scene->Release();
}

void Game::RemoveAllReferencedScenes() {
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        if (oReferencedScenes.GetValueAt(i).pScene) oReferencedScenes.GetValueAt(i).pScene->Release();
    }
    oReferencedScenes.RemoveAll(true);
}

// The name belongs to the scene, so the pointer is good only while that scene lives.
const String* Game::GetReferencedSceneNameAt(u32 index) const {
    if (index >= oReferencedScenes.GetCount()) return nullptr;
    const Scene* scene = oReferencedScenes.GetValueAt(index).pScene;
    return scene ? &scene->oName : nullptr;
}

void Game::SetReferencedSceneExternalAt(u32 index, bool external) {
    if (index >= oReferencedScenes.GetCount()) return;
    u32& flags = oReferencedScenes.GetValueAt(index).iFlags;
    flags = external ? (flags | kSceneRefExternal) : (flags & ~kSceneRefExternal);
}

// A failed load does not stop the loop, so the remaining scenes are still tried. External scenes
// are loaded too, but their failure does not count; runtime ones are passed over.
bool Game::LoadAllReferencedScenes() {
    bool result = true;
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        const SceneRef& ref = oReferencedScenes.GetValueAt(i);
        if (ref.iFlags & kSceneRefRuntime) continue;
        if (!ref.pScene->Load() && !(ref.iFlags & kSceneRefExternal)) result = false;
    }
    return result;
}

void Game::UnloadAllReferencedScenes() {
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        Scene* scene = oReferencedScenes.GetValueAt(i).pScene;
        // Preloading ends before the content is cleared, so it cannot go on filling a scene that
        // is being emptied. The entry itself stays in the table.
        scene->StopPreloading();
        scene->Clear();
    }
}

// The ID is queued once however often it is asked for, and nothing is unloaded during this call.
void Game::UnloadReferencedScene(u32 sceneID) { aSceneUnloadQueue.AddIfNotPresent(sceneID); }

bool Game::LoadReferencedScenes(File& file, u8 version) {
    u32 count = 0;
    file >> count;
    RemoveAllReferencedScenes();
    // Every entry holds at least a string length: a count the data cannot hold is cut to what is there.
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) {
        String name;
        u32 flags = 0;
        file >> name;
        // Older files carry no flags, and reading them anyway would eat into the next entry.
        if (version >= kSceneRefFlagsVersion) file >> flags;
        if (file.HasReadError()) break;
        if (name.GetLength() == 0) {
            Log::Warning(kLogCategoryLoadSave, "Invalid Scene reference, discarding it");
            continue;
        }
        AddReferencedScene(name, flags);
    }
    return true;
}

bool Game::SaveReferencedScenes(File& file) {
    u32 count = 0;
    // The count precedes the entries, so it is worked out first with the same test the writing
    // loop uses. Five scenes of which two are runtime ones give 3; a mismatch would make a reader
    // misplace what follows.
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        if (!(oReferencedScenes.GetValueAt(i).iFlags & kSceneRefRuntime)) ++count;
    }
    file << count;
    for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
        const SceneRef& ref = oReferencedScenes.GetValueAt(i);
        if (ref.iFlags & kSceneRefRuntime) continue;
        file << ref.pScene->oName << ref.iFlags;
    }
    return true;
}

Object* Game::GetObject(u32 objectID, u32 sceneID) const {
    // Scene ID 0 selects the game's own runtime objects. Any other ID must name a referenced scene
    // that is loaded, or the result is null.
    if (sceneID == 0) {
        Object* const* object = oRuntimeObjects.Get(objectID);
        return object ? *object : nullptr;
    }
    const SceneRef* ref = oReferencedScenes.Get(sceneID);
    if (!ref || !ref->pScene || !ref->pScene->IsLoaded()) return nullptr;
    return ref->pScene->GetObject(objectID);
}

}  // namespace EngineCore
}  // namespace Veltane
