#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u16 kDefaultShadowMapSize = 1024;
}  // namespace

RendererShadowManager::RendererShadowManager()
    : bDynamicShadows(0),
      bCascadedShadows(false),
      iCascadeCount(1),
      bSoftShadows(false),
      iPCFSampleCount(0),
      iShadowMapSize(kDefaultShadowMapSize),
      bFixedResolution(false) {}

}  // namespace EngineCore
}  // namespace Veltane
