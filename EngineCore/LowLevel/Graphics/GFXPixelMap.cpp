#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

GFXPixelMap::GFXPixelMap() : Resource(kTypePixelMap), pTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
    // The texture stays empty until the map is given a size.
    if (ResourceFactory* factory = GetFactory())
        pTexture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture));
}

GFXPixelMap::~GFXPixelMap() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

bool GFXPixelMap::Create(GFXPixelMap*& resource) {
    resource = new GFXPixelMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
