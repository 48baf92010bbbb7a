#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;
class Object;
class Renderer;
class Scene;

// The renderer's screen effects: the fade over the whole frame and the mask
// bars drawn after the HUD. Nothing in the engine sets them: the setters are
// there for whoever would.
class RendererEffectManager : public CategoryAllocated<0> {
public:
    // Fade modes: 0 none, 1 fading (the frame is drawn, then blended with the fade colour); any other mode
    // leaves the frame undrawn.
    enum FadeMode : u32 { kFadeModeNone = 0, kFadeModeFading = 1, kFadeModeFadedOut = 2 };
    // Mask modes: 0 none, 1 bars at the top and the bottom, 2 bars at the left and the right; any other mode
    // draws nothing.
    enum MaskMode : u32 { kMaskModeNone = 0, kMaskModeHorizontal = 1, kMaskModeVertical = 2 };

    // No fade, no mask, a fade colour of 0.
    RendererEffectManager();
    // Nothing to free.
    virtual ~RendererEffectManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Store the value unchanged; true.
    bool SetFadeMode(FadeMode mode);
    bool SetFadeFactor(float factor);
    bool SetFadeColor(GFXColor colour);
    bool SetMaskMode(MaskMode mode);
    // Store nothing: the fades that would use them are not drawn by this player. True.
    bool SetFadeTexture(GFXTexture*) { return true; }
    bool SetFadeCamera(Object*) { return true; }
    bool SetFadeScene(Scene*) { return true; }
    bool SetMaskFactor(float) { return true; }
    // Draws the black bars of the mask mode over the frame (nothing when 2D drawing cannot begin); true.
    virtual bool DrawMask();

    Renderer* pRenderer;   // not held
    u32 eFadeMode;         // FadeMode
    u32 eMaskMode;         // MaskMode
    GFXColor oFadeColor;   // blended over the frame while fading
    float fFadeFactor;     // 0 to 1: how much of the fade colour covers the frame

private:
    RendererEffectManager(const RendererEffectManager&) = delete;
    RendererEffectManager& operator=(const RendererEffectManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
