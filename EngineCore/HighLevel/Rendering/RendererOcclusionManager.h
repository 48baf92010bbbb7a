#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The renderer's hardware occlusion queries.
class RendererOcclusionManager {
public:
    // Queries enabled.
    RendererOcclusionManager() : bEnabled(1) {}

    u32 bEnabled;  // the on/off switch, written directly
};

}  // namespace EngineCore
}  // namespace Veltane
