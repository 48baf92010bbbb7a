#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class HUDTree;
class Renderer;

// The renderer's HUD drawing: the trees queued for the frame are drawn over
// the 3D view by the renderer's Draw, then let go.
class RendererHUDManager : public CategoryAllocated<0> {
public:
    // Nothing queued, no renderer.
    RendererHUDManager();
    // Releases the trees still queued.
    virtual ~RendererHUDManager();

    // Gives the manager its renderer.
    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    // Queues a tree for the next Draw, holding a reference to it; a null tree is ignored. A tree queued twice is
    // drawn twice.
    void DrawTree(HUDTree* tree);
    // Draws the queued trees in queue order, releasing each and emptying the queue; true.
    virtual bool Draw();
    // Draws the queued trees' off-screen outputs into their render maps; true.
    virtual bool DrawOffscreenOutputs();
    // Whether an opaque element of a queued tree covers the whole screen, so that no 3D view need be drawn.
    virtual bool IsEntireScreenCovered();
    // Releases every queued tree undrawn and empties the queue: a frame that draws nothing still ends its queue.
    void ReleaseQueuedTrees();
    // Returns how many trees wait for the next Draw.
    u32 GetQueuedTreeCount() const { return aTrees.GetCount(); }

    Renderer* pRenderer;     // not held

private:
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    Array<HUDTree*> aTrees;  // one reference each
};

}  // namespace EngineCore
}  // namespace Veltane
