#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Veltane {
namespace EngineCore {

RendererHUDManager::RendererHUDManager() : pRenderer(nullptr) {}

RendererHUDManager::~RendererHUDManager() { ReleaseQueuedTrees(); }

void RendererHUDManager::DrawTree(HUDTree* tree) {
    if (!tree) return;
    // The reference is taken only once the tree holds its place: a queue that cannot grow must not keep one.
    if (aTrees.Add(tree) == Array<HUDTree*>::kInvalidIndex) return;
    tree->AddRef();
}

bool RendererHUDManager::Draw() {
    // The elements are drawn here once the HUD tree has them; the queue lasts one frame either way.
    ReleaseQueuedTrees();
    return true;
}

bool RendererHUDManager::DrawOffscreenOutputs() {
    // The trees have no off-screen outputs to draw until their elements are drawn.
    return true;
}

bool RendererHUDManager::IsEntireScreenCovered() {
    // Nothing is drawn of the trees yet, so nothing covers the screen.
    return false;
}

void RendererHUDManager::ReleaseQueuedTrees() {
    for (u32 i = 0; i < aTrees.GetCount(); ++i) aTrees[i]->Release();
    aTrees.RemoveAll(false);
}

}  // namespace EngineCore
}  // namespace Veltane
