#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXRenderMap::GFXRenderMap() : Resource(kTypeRenderMap) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXRenderMap::Create(GFXRenderMap*& resource) {
    resource = new GFXRenderMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
