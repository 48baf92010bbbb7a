#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/String.h"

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
    // Sets the URL the chunk textures are downloaded from in place of the pack (empty: the pack).
    void SetDatasURL(const String& url) { oDatasURL = url; }
    // Returns the URL the chunk textures are downloaded from, or an empty text for the pack.
    const String& GetDatasURL() const { return oDatasURL; }

    Scene* pScene;     // the owning scene; not held
    String oDatasURL;  // where node textures come from when not empty

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
