#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Scene;

// The music of one scene. It plays no musics yet: its frame has nothing to
// advance, and its section of the scene file is kept as read and written back.
class SceneSoundManager : public CategoryAllocated<20> {
public:
    // A manager without scene or music.
    SceneSoundManager();
    // Stops and releases what the manager holds.
    virtual ~SceneSoundManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Stops the music and forgets the scene's musics.
    virtual void Clear();
    // Advances the music and its fades by `frameTime` seconds.
    virtual void RunOneFrame(float frameTime);
    // Starts the scene's music again for a new run of the game.
    virtual void Reinit();
    // Keeps the content of the scene file's section (the caller opened it) until a fuller reader exists; false
    // when it cannot be held.
    virtual bool Load(File& file);
    // Writes back what Load kept, inside the section the caller opened; false when a write was lost.
    virtual bool Save(File& file);
    // Appends the musics of that type (Resource::kTypeAll: any) the scene plays, each once; true when anything
    // was appended. The kept music list names none yet.
    bool SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified) const;

    SceneSectionBytes oSectionBytes;  // the section as read, written back unchanged; Clear drops it

    Scene* pScene;  // the owning scene; not held

private:
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
