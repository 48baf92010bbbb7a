// The passes a camera draw runs. Each draws what its kind of geometry has in
// the render lists; those whose geometry the engine cannot draw yet do nothing
// and report success, so that the camera draw keeps its order around them.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

namespace Veltane {
namespace EngineCore {

// Renderer::PrepareRenderMaps lives with the off-screen views (Renderer_RenderMaps.cpp).

// Renderer::PrepareShadows lives with the shadow manager's lists (RendererShadowManager_Lists.cpp); the terrain
// and ocean passes with their drawing (Renderer_Terrain.cpp).

bool Renderer::DrawEditionHelpers(Object* camera) {
    if (!pScene || !pScene->pEditionManager || !pEditionManager) return false;
    pEditionManager->Draw(pScene, camera);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
