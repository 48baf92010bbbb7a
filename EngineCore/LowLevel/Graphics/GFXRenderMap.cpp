#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The largest power of two not above the side; 0 gives 1.
u16 PowerOfTwoBelow(u16 side) {
    u16 power = 1;
    while (power <= side / 2) power = u16(power * 2);
    return power;
}

bool DeviceHasFramebufferObjects() {
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    return device && device->oCaps.bFramebufferObjects;
}

}  // namespace

GFXRenderMap::GFXRenderMap()
    : Resource(kTypeRenderMap), iDesiredWidth(kDefaultDesiredSide), iDesiredHeight(kDefaultDesiredSide),
      pColorTexture(nullptr), pDepthTexture(nullptr) {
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
    if (!pColorTexture) return false;
    u16 sideX = PowerOfTwoBelow(width);
    u16 sideY = PowerOfTwoBelow(height);
    if (sideX > iDesiredWidth) sideX = iDesiredWidth;
    if (sideY > iDesiredHeight) sideY = iDesiredHeight;
    const u16 side = sideX < sideY ? sideX : sideY;
    if (side == 0) return false;
    if (pColorTexture->GetWidth() == side && pColorTexture->GetHeight() == side) return true;
    if (!pColorTexture->CreateColor32(side, side, GFXTexture::kUsageRenderTarget, 0, nullptr,
                                      GFXTexture::kFormatRGBA, false))
        return false;
    Log::MessageF(kLogCategoryRendering, "Resized RenderMap : %dx%d (desired : %dx%d)", side, side, iDesiredWidth,
                  iDesiredHeight);
    if (!DeviceHasFramebufferObjects()) return true;
    if (!pDepthTexture) {
        ResourceFactory* factory = GetFactory();
        pDepthTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture)) : nullptr;
    }
    if (pDepthTexture && !pDepthTexture->CreateDepth24(side, side, GFXTexture::kUsageRenderBuffer, 0)) {
        pDepthTexture->Release();
        pDepthTexture = nullptr;
    }
    return true;
}

bool GFXRenderMap::Create(GFXRenderMap*& resource) {
    resource = new GFXRenderMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
