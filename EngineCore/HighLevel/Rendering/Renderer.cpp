#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Veltane {
namespace EngineCore {

namespace {

// What an overlay movie is shown on.
const GFXColor kOverlayBackground = 0x000000FFu;

// Clears colour and depth of the current render target; nothing without a current context.
void ClearCurrentTarget(GFXColor color) {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->Clear(true, true, false, color);
}

}  // namespace

Renderer::Renderer() : pGFXDevice(Kernel::GetInstance()->pGFXDevice), pScene(nullptr) {}

Renderer::~Renderer() {}

bool Renderer::Draw(Scene* scene, bool clear) {
    pScene = scene;
    if (clear && pGFXDevice) ClearCurrentTarget(pGFXDevice->oInputDatas.cClearColor);
    // The scene's 3D view is drawn here once the render passes exist; the HUD always comes over it.
    oHUDManager.Draw();
    return true;
}

bool Renderer::DrawOverlayMovie(MOVMovie*) {
    // The movie's picture is drawn over the black once movies decode into textures.
    ClearCurrentTarget(kOverlayBackground);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
