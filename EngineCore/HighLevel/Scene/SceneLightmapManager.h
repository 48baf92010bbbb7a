#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The lightmaps of one scene's objects. It keeps none yet.
class SceneLightmapManager : public CategoryAllocated<0> {
public:
    // A manager without scene or lightmap.
    SceneLightmapManager();
    // Frees the lightmaps.
    virtual ~SceneLightmapManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Forgets every lightmap.
    virtual void Clear();

    Scene* pScene;  // the owning scene; not held

private:
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
