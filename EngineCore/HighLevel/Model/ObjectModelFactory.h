#pragma once

namespace Veltane {
namespace EngineCore {

// The kernel's registry of object models.
class ObjectModelFactory {
public:
    // Folder under the work path that holds the object model files.
    static constexpr const char* kModelsFolder = "Models/";
};

}  // namespace EngineCore
}  // namespace Veltane
