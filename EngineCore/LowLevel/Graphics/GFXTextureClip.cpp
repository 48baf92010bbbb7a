#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXTextureClip::GFXTextureClip() : Resource(kTypeTextureClip) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXTextureClip::Create(GFXTextureClip*& resource) {
    resource = new GFXTextureClip;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture clip.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
