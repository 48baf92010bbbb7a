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

bool Renderer::PrepareRenderMaps() { return true; }

// Renderer::PrepareShadows lives with the shadow manager's lists (RendererShadowManager_Lists.cpp).

bool Renderer::PrepareFSFX(Object*) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    if (target) target->PrepareFSFX();
    return true;
}

bool Renderer::DrawBackgroundTexture(Object*, bool) { return true; }

bool Renderer::DrawSkyBox(Object*, bool) { return true; }

bool Renderer::DrawTerrainBase(Object*, bool) { return true; }

bool Renderer::DrawTerrainRoads(Object*, bool) { return true; }

// The ocean's surface is not drawn yet.
bool Renderer::DrawOcean(Object*, bool) { return true; }

bool Renderer::DrawTerrainVegetation(Object*, bool) { return true; }

bool Renderer::DrawCurves(Object*, bool) { return true; }

bool Renderer::DrawSfxObjects(Object*, bool) { return true; }

bool Renderer::SortSfxObjects(Object*) {
    aParticleRenderInfos.RemoveAll(false);
    aTrailRenderInfos.RemoveAll(false);
    return true;
}

bool Renderer::DrawEditionHelpers(Object* camera) {
    if (!pScene || !pScene->pEditionManager || !pEditionManager) return false;
    pEditionManager->Draw(pScene, camera);
    return true;
}

// The batches need the shape pass that fills them; no buffer is made before it exists.
bool Renderer::CreateBatchingBuffers() { return true; }

void Renderer::DestroyBatchingBuffers() {}

}  // namespace EngineCore
}  // namespace Veltane
