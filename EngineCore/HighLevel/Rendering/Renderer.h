#pragma once

#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Veltane {
namespace EngineCore {

class GFXDevice;
class MOVMovie;
class Scene;

// The main renderer: draws the frame's scene and HUD on the current render
// target. The kernel creates it once the graphics device is initialised.
class Renderer {
public:
    // A renderer with nothing queued, drawing through the kernel's graphics device.
    Renderer();
    // Releases what the renderer holds.
    ~Renderer();

    // Draws one frame of the scene (null: none) and then the queued HUD trees on the current render target,
    // clearing it first when `clear` is set; true.
    bool Draw(Scene* scene, bool clear);
    // Draws the overlay movie in place of the scene and the HUD: the black screen, then the movie's picture
    // (none yet for a null movie); true.
    bool DrawOverlayMovie(MOVMovie* movie);

    // Returns the dynamic shadow settings.
    RendererShadowManager* GetShadowManager() { return &oShadowManager; }
    // Returns the occlusion query settings.
    RendererOcclusionManager* GetOcclusionManager() { return &oOcclusionManager; }
    // Returns the HUD drawing, where the frame's HUD trees are queued.
    RendererHUDManager* GetHUDManager() { return &oHUDManager; }

    GFXDevice* pGFXDevice;  // the kernel's device at construction
    Scene* pScene;          // scene of the last frame drawn; null when it had none

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    RendererShadowManager oShadowManager;
    RendererOcclusionManager oOcclusionManager;
    RendererHUDManager oHUDManager;
};

}  // namespace EngineCore
}  // namespace Veltane
