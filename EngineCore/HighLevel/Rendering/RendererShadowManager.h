#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The renderer's dynamic shadows: whether they are drawn and how.
class RendererShadowManager {
public:
    // Shadows off, one cascade, hard, unfiltered, 1024-texel maps.
    RendererShadowManager();

    // Turns the split of the view into several shadow maps on or off.
    void EnableCascadedShadows(bool enable) { bCascadedShadows = enable; }
    // Sets the number of shadow maps the view is split into.
    void SetShadowCascadeCount(u16 count) { iCascadeCount = count; }
    // Turns the screen-space blur of shadows on or off.
    void EnableSoftShadows(bool enable) { bSoftShadows = enable; }
    // Sets the percentage-closer filtering sample count (0 none).
    void SetShadowPCFSampleCount(u16 count) { iPCFSampleCount = count; }
    // Sets the shadow map size in texels.
    void SetShadowMapSize(u16 size) { iShadowMapSize = size; }
    // Turns the fixed shadow resolution (constant sampling) on or off.
    void EnableFixedResolution(bool enable) { bFixedResolution = enable; }

    u32 bDynamicShadows;  // the on/off switch, written directly
    bool bCascadedShadows;
    u16 iCascadeCount;
    bool bSoftShadows;
    u16 iPCFSampleCount;
    u16 iShadowMapSize;
    bool bFixedResolution;
};

}  // namespace EngineCore
}  // namespace Veltane
