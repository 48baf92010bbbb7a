#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"

namespace Veltane {
namespace EngineCore {

namespace {
const GFXColor kOpaqueBlack = 0x000000FFu;
}  // namespace

RendererEffectManager::RendererEffectManager()
    : pRenderer(nullptr), eFadeMode(kFadeModeNone), eMaskMode(0), oFadeColor(kOpaqueBlack), fFadeFactor(0.0f) {}

RendererEffectManager::~RendererEffectManager() {}

bool RendererEffectManager::DrawMask() {
    // The bars are drawn once the mask settings exist; nothing sets a mask mode before then.
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
