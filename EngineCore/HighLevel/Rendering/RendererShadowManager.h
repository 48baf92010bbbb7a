#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class Object;
class Renderer;

// The renderer's dynamic shadows: whether they are drawn and how, and the
// casters, receivers and lights that the main view's culling hands it.
class RendererShadowManager : public CategoryAllocated<0> {
public:
    // Shadows off, one cascade, hard, unfiltered, 1024-texel maps; no renderer.
    RendererShadowManager();
    // Frees the lists.
    virtual ~RendererShadowManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Prepares the shadow maps of the main view seen from the camera, after its culling; true.
    virtual bool PrepareDraw(Object* camera);
    // Draws the shadow receivers of the main view seen from the camera; nothing is drawn yet. True.
    virtual bool Draw(Object* camera) { (void)camera; return true; }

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

    Renderer* pRenderer;            // not held
    Array<Object*> aShadowCasters;    // this main view's casters, not held
    Array<Object*> aShadowReceivers;  // this main view's receivers, not held
    Array<Object*> aShadowLights;     // this main view's shadow-casting lights, not held
    u32 bDynamicShadows;  // the on/off switch, written directly
    bool bCascadedShadows;
    u16 iCascadeCount;
    bool bSoftShadows;
    u16 iPCFSampleCount;
    u16 iShadowMapSize;
    bool bFixedResolution;

private:
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
