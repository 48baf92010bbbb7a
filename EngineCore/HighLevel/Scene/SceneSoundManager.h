#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The music of one scene. It keeps no musics yet: its frame and its clearing
// have nothing to advance or to let go.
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

    Scene* pScene;  // the owning scene; not held

private:
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
