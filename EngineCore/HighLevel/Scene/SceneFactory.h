#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// Creates scenes and keeps the list of persistent ones, the scenes that have a
// name and can be found by it. The list holds no reference: a scene leaves it
// when its last reference goes and it is destroyed.
class SceneFactory {
public:
    // Folder of the scene files inside a pack, in front of a scene's name.
    static constexpr const char* kScenesFolder = "Scenes/";

    // An empty list, the folder "Scenes/".
    SceneFactory();
    // Forgets the listed scenes without releasing them (their holders do).
    ~SceneFactory();

    // Returns the listed scene of that name (compared case-sensitively) with one more reference, or a new, empty,
    // persistent scene of that name with one reference; null when it cannot be made.
    Scene* GetScene(const String& name);
    // Makes and lists an empty persistent scene of that name, its one reference the caller's; null when the name
    // is listed already or the scene cannot be made.
    Scene* CreatePersistantScene(const String& name);
    // Makes an empty, nameless, unlisted scene with ID 0, its one reference the caller's; null when it cannot.
    Scene* CreateTemporaryScene();
    // Names the scene, sets its ID to the name's CRC-32 and marks it persistent; false, nothing changed, when a
    // listed scene has that name. Does not list the scene.
    bool SetScenePersistant(Scene* scene, const String& name);
    // Takes the scene off the list; false when it is not listed.
    bool RemoveScene(Scene* scene);
    // Does nothing: listed scenes go with their last reference.
    void RemoveAllScenes() {}
    // Writes the listed scenes, each with its reference count, to the log.
    void DumpContent() const;
    // Returns the folder of the scene files.
    const String& GetFolder() const { return oFolder; }

private:
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // Returns the listed scene of that name, or null.
    Scene* FindScene(const String& name) const;

    Array<Scene*> aScenes;  // persistent scenes in creation order; no reference
    String oFolder;         // kScenesFolder
};

}  // namespace EngineCore
}  // namespace Veltane
