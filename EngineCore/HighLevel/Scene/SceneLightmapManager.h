#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class File;
class Scene;

// The lightmaps of one scene's objects. It reads none yet: the scene file's
// lightmap section is kept as read and written back.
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
    // Keeps the content of the scene file's section (the caller opened it) until a fuller reader exists; false
    // when it cannot be held.
    virtual bool Load(File& file);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged; Clear drops it

    Scene* pScene;  // the owning scene; not held

private:
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
