#pragma once

namespace Veltane {
namespace EngineCore {

// The space a transform operation takes its argument in. The script packages
// expose these values as kGlobalSpace, kParentSpace and kLocalSpace.
enum Space {
    kGlobalSpace = 0,
    kParentSpace = 1,
    kLocalSpace = 2
};

}  // namespace EngineCore
}  // namespace Veltane
