#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u16 kDefaultShadowMapSize = 1024;
}  // namespace

RendererShadowManager::RendererShadowManager()
    : pRenderer(nullptr),
      bDynamicShadows(0),
      bCascadedShadows(false),
      iCascadeCount(1),
      bSoftShadows(false),
      iPCFSampleCount(0),
      iShadowMapSize(kDefaultShadowMapSize),
      bFixedResolution(false) {}

RendererShadowManager::~RendererShadowManager() {}

bool RendererShadowManager::PrepareDraw(Object*) {
    // No shadow map is drawn until the shadow passes exist.
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
