#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Stamps that date the changes of drawn geometry: meshes, their subsets and
// their vertex and index buffers take a new one whenever what they draw may
// have changed. Every stamp is newer than every one taken before it, so the
// newest stamp over a mesh and its parts changes with any of them, and a mesh
// made later at a freed address never repeats an earlier mesh's.
class GFXChangeStamp {
public:
    // Returns a stamp newer than every stamp taken before; safe from any thread.
    static u64 Take();
};

}  // namespace EngineCore
}  // namespace Veltane
