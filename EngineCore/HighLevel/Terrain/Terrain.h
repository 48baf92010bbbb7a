#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Object;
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
    // Prepares the terrain for a view from the camera (null: none): levels of detail and the active chunks.
    virtual void Update(Object* camera);

    Scene* pScene;  // the owning scene; not held

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
