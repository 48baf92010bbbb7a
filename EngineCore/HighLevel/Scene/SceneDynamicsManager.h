#pragma once

namespace Veltane {
namespace EngineCore {

// The rigid-body world of one scene. For now only its program-wide start and
// stop of the dynamics library exist.
class SceneDynamicsManager {
public:
    // Starts the dynamics library for the whole program; the kernel calls it once at start-up.
    static void Init();
    // Closes the dynamics library; the kernel calls it once at shut-down.
    static void Shutdown();
};

}  // namespace EngineCore
}  // namespace Veltane
