#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The terrain of a scene, owned by the scene. It has no chunks yet.
class Terrain : public CategoryAllocated<0> {
public:
    // An empty terrain without scene.
    Terrain();
    // Frees the chunks and layers.
    virtual ~Terrain();

    // Links the terrain to its scene.
    void SetScene(Scene* scene) { pScene = scene; }

    Scene* pScene;  // the owning scene; not held

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
