#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class Renderer;

// The renderer's screen effects: the fade over the whole frame and the mask
// bars drawn after the HUD.
class RendererEffectManager : public CategoryAllocated<0> {
public:
    // Fade modes: 0 none, 1 fading (the frame is drawn, then blended with the fade colour); any other mode
    // leaves the frame undrawn.
    enum FadeMode : u32 { kFadeModeNone = 0, kFadeModeFading = 1, kFadeModeFadedOut = 2 };

    // No fade and no mask.
    RendererEffectManager();
    // Nothing to free.
    virtual ~RendererEffectManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Draws the mask bars over the frame; true.
    virtual bool DrawMask();

    Renderer* pRenderer;   // not held
    u32 eFadeMode;         // FadeMode
    u32 eMaskMode;         // 0: no mask
    GFXColor oFadeColor;   // blended over the frame while fading
    float fFadeFactor;     // 0 to 1: how much of the fade colour covers the frame

private:
    RendererEffectManager(const RendererEffectManager&) = delete;
    RendererEffectManager& operator=(const RendererEffectManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
