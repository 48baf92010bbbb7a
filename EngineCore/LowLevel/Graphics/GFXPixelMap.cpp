#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXPixelMap::GFXPixelMap() : Resource(kTypePixelMap) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXPixelMap::Create(GFXPixelMap*& resource) {
    resource = new GFXPixelMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
