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

bool GFXPixelMap::SetSize(u16 width, u16 height) {
    aPixels.RemoveAll(true);
    iWidth = 0;
    iHeight = 0;
    const u32 count = u32(width) * height;
    if (aPixels.AddEmpty(count, false) == Array<GFXColor, 0>::kInvalidIndex) return false;
    for (u32 i = 0; i < count; ++i) aPixels[i] = 0;
    iWidth = width;
    iHeight = height;
    return true;
}

bool GFXPixelMap::Lock() {
    bLocked = true;
    return true;
}

bool GFXPixelMap::GetPixel(u16 x, u16 y, GFXColor& colour) const {
    if (x >= iWidth || y >= iHeight) return false;
    colour = aPixels[u32(y) * iWidth + x];
    return true;
}

bool GFXPixelMap::SetPixel(u16 x, u16 y, GFXColor colour) {
    if (!bLocked || x >= iWidth || y >= iHeight) return false;
    aPixels[u32(y) * iWidth + x] = colour;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
