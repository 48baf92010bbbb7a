#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Veltane {
namespace EngineCore {

class HUDTree;

// The renderer's HUD drawing: the trees queued for the frame are drawn over
// the 3D view by the renderer's Draw, then let go.
class RendererHUDManager {
public:
    // Nothing queued.
    RendererHUDManager();
    // Releases the trees still queued.
    ~RendererHUDManager();

    // Queues a tree for the next Draw, holding a reference to it; a null tree is ignored. A tree queued twice is
    // drawn twice.
    void DrawTree(HUDTree* tree);
    // Draws the queued trees in queue order, releasing each and emptying the queue; true.
    bool Draw();
    // Returns how many trees wait for the next Draw.
    u32 GetQueuedTreeCount() const { return aTrees.GetCount(); }

private:
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    // Releases every queued tree and empties the queue.
    void ReleaseQueuedTrees();

    Array<HUDTree*> aTrees;  // one reference each
};

}  // namespace EngineCore
}  // namespace Veltane
