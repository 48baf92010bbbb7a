#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class File;
class Scene;

// The navigation mesh of one scene. It reads no mesh yet: the scene file's
// navigation section is kept as read and written back.
class SceneNavigationManager : public CategoryAllocated<16> {
public:
    // A manager without scene or mesh.
    SceneNavigationManager();
    // Frees the navigation mesh.
    virtual ~SceneNavigationManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Forgets the navigation mesh.
    virtual void Clear();
    // Keeps the content of the scene file's section (the caller opened it) until a fuller reader exists; false
    // when it cannot be held.
    virtual bool Load(File& file);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged; Clear drops it

    Scene* pScene;  // the owning scene; not held

private:
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
