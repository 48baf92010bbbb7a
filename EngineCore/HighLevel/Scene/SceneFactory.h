#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The kernel's registry of scenes. It holds no reference: a scene leaves the
// registry when it is destroyed.
class SceneFactory {
public:
    // Folder under the work path that holds the scene files.
    static constexpr const char* kScenesFolder = "Scenes/";

    // An empty registry.
    SceneFactory();
    // Forgets the scenes still registered (their holders release them).
    ~SceneFactory();

    // Returns the scene of that name with one more reference, or a new, empty, persistent scene of that name with
    // one reference; null when it cannot be allocated.
    Scene* GetScene(const String& name);
    // Forgets a scene that is being destroyed.
    void RemoveScene(Scene* scene);
    // Writes the registered scenes, each with its reference count, to the log.
    void DumpContent() const;

private:
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    IntegerHashTable<Scene*> oScenes;  // by scene ID, no reference
};

}  // namespace EngineCore
}  // namespace Veltane
