/*
 * Keeps the fade and mask settings as plain state and paints the mask bars itself as black 2D
 * rectangles. The setters only record values, so a new mask mode shows at the next DrawMask, which
 * needs a renderer with a device by then.
 */
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Alpha sits in the low byte: 0xFF there is full opacity, and the three zero bytes above it give
// black.
const GFXColor kOpaqueBlack = 0x000000FFu;
// A bar covers a tenth of the frame's side: from 0.8 to 1 of the half side.
const float kBarInner = 0.8f;

void DrawBar(GFXDevice& device, const Vector2& minCorner, const Vector2& maxCorner) {
    device.Draw2DRectangle(minCorner, maxCorner, 0.0f, true, kOpaqueBlack, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           0.0f, 1.0f, 1.0f, 1, 1, 1);
}

}  // namespace

// Nothing reads the fade factor before a fade mode is set; 0 keeps it defined.
RendererEffectManager::RendererEffectManager()
    : pRenderer(nullptr), eFadeMode(kFadeModeNone), eMaskMode(kMaskModeNone), oFadeColor(0), fFadeFactor(0.0f) {}

RendererEffectManager::~RendererEffectManager() {}

bool RendererEffectManager::SetFadeMode(FadeMode mode) {
    eFadeMode = mode;
    return true;
}

// The factor is not clamped here, so keeping it within 0 to 1 is up to the caller.
bool RendererEffectManager::SetFadeFactor(float factor) {
    fFadeFactor = factor;
    return true;
}

bool RendererEffectManager::SetFadeColor(GFXColor colour) {
    oFadeColor = colour;
    return true;
}

bool RendererEffectManager::SetMaskMode(MaskMode mode) {
    eMaskMode = mode;
    return true;
}

bool RendererEffectManager::DrawMask() {
    GFXDevice* device = pRenderer ? pRenderer->pGFXDevice : nullptr;
    // True comes back even when nothing could be drawn, so the result does not tell whether bars
    // appeared.
    if (!device || !device->Draw2DBegin()) return true;
    if (eMaskMode == kMaskModeHorizontal) {
        // Y grows upwards: this is the top bar, 108 rows of a 1080-row frame (0.2 / 2 x 1080).
        DrawBar(*device, Vector2(-1.0f, kBarInner), Vector2(1.0f, 1.0f));
        DrawBar(*device, Vector2(-1.0f, -1.0f), Vector2(1.0f, -kBarInner));
    } else if (eMaskMode == kMaskModeVertical) {
        DrawBar(*device, Vector2(-1.0f, -1.0f), Vector2(-kBarInner, 1.0f));
        DrawBar(*device, Vector2(kBarInner, -1.0f), Vector2(1.0f, 1.0f));
    }
    // Reached in every mode, even with no bars drawn, so each successful Draw2DBegin gets its end.
    device->Draw2DEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
