#pragma once

namespace Veltane {
namespace EngineCore {

// The kernel's registry of scenes.
class SceneFactory {
public:
    // Folder under the work path that holds the scene files.
    static constexpr const char* kScenesFolder = "Scenes/";
};

}  // namespace EngineCore
}  // namespace Veltane
