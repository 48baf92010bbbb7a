#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXTextureCube::GFXTextureCube() : Resource(kTypeTextureCube) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXTextureCube::Create(GFXTextureCube*& resource) {
    resource = new GFXTextureCube;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture cube.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
