#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The navigation mesh of one scene. It holds no mesh yet.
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

    Scene* pScene;  // the owning scene; not held

private:
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
