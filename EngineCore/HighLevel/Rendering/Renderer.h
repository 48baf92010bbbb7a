#pragma once

#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Veltane {
namespace EngineCore {

// The main renderer: draws the frame's scene and HUD on the current render
// target. The kernel creates it once the graphics device is initialised.
class Renderer {
public:
    // A renderer with nothing queued.
    Renderer();
    // Releases what the renderer holds.
    ~Renderer();

    // Returns the dynamic shadow settings.
    RendererShadowManager* GetShadowManager() { return &oShadowManager; }
    // Returns the occlusion query settings.
    RendererOcclusionManager* GetOcclusionManager() { return &oOcclusionManager; }

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    RendererShadowManager oShadowManager;
    RendererOcclusionManager oOcclusionManager;
};

}  // namespace EngineCore
}  // namespace Veltane
