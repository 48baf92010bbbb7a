#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXTexture::GFXTexture()
    : Resource(kTypeTexture), iGLName(0), iWidth(0), iHeight(0), eFormat(0), bRectangle(false) {}

bool GFXTexture::CreateEmpty(GFXTexture*& resource) {
    resource = new GFXTexture;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
