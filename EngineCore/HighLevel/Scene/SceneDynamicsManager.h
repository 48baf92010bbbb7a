#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Scene;

// The rigid-body world of one scene, stepped once per scene frame before any
// object. It simulates no body yet; the dynamics library itself is started
// and closed once for the whole program.
class SceneDynamicsManager : public CategoryAllocated<13> {
public:
    // Starts the dynamics library for the whole program; the kernel calls it once at start-up.
    static void Init();
    // Closes the dynamics library; the kernel calls it once at shut-down.
    static void Shutdown();

    // A world without scene or body.
    SceneDynamicsManager();
    // Frees the world.
    virtual ~SceneDynamicsManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Empties the world.
    virtual void Clear();
    // Steps the world by `frameTime` seconds.
    virtual void RunOneFrame(float frameTime);
    // Rebuilds the world's terrain geometry after the scene was reset.
    virtual void Reinit();

    Scene* pScene;  // the owning scene; not held

private:
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
