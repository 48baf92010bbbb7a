#pragma once

namespace Veltane {
namespace EngineCore {

// The space a transform operation takes its argument in. The script packages
// expose these values as kGlobalSpace, kParentSpace and kLocalSpace. Scripts
// may hand on any other number, which the operations treat as local space (or
// ignore); the fixed underlying type makes every such value a valid Space.
enum Space : int {
    kGlobalSpace = 0,
    kParentSpace = 1,
    kLocalSpace = 2
};

}  // namespace EngineCore
}  // namespace Veltane
