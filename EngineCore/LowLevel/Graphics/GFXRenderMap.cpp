#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

GFXRenderMap::GFXRenderMap() : Resource(kTypeRenderMap), pColorTexture(nullptr), pDepthTexture(nullptr) {
    SetFlags(kFlagCanBeSaved);
    // The texture stays empty until the renderer sizes it to the frame buffer.
    if (ResourceFactory* factory = GetFactory())
        pColorTexture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture));
}

GFXRenderMap::~GFXRenderMap() {
    if (pColorTexture) pColorTexture->Release();
    if (pDepthTexture) pDepthTexture->Release();
    pColorTexture = nullptr;
    pDepthTexture = nullptr;
}

bool GFXRenderMap::AdjustSizeToFrameBuffer(u16 width, u16 height) {
    if (!pColorTexture || width == 0 || height == 0) return false;
    if (pColorTexture->GetWidth() == width && pColorTexture->GetHeight() == height) return true;
    return pColorTexture->CreateColor32(width, height, GFXTexture::kUsageRenderTarget, 0, nullptr,
                                        GFXTexture::kFormatRGBA, false);
}

bool GFXRenderMap::Create(GFXRenderMap*& resource) {
    resource = new GFXRenderMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
