/*
 * Keeps a texture filled with the latest captured image. CaptureGetTexture is the centre: it has
 * CaptureCheckTexture fit the texture and pixel buffer to the image, lets the thread copy the
 * image into the buffer, then uploads that corner. Starting, stopping and reading images are
 * passed on to the thread, while the reference count here decides when the capture ends.
 */
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "VIDDevice.cpp";

// The smallest power of two strictly above the side, and 2 for a side of 0 or 1.
u32 PowerOfTwoAbove(u32 side) {
    // Starting at 2 and doubling while not above the side, 320 gives 512, and 512 itself gives
    // 1024.
    u32 power = 2;
    while (power <= side) power <<= 1;
    return power;
}

}  // namespace

VIDDevice::VIDDevice()
    : bInitialized(1), bCapturing(0), pTexture(nullptr), pPixelBuffer(nullptr), iPixelBufferSize(0),
      iCaptureRefCount(0) {}

VIDDevice::~VIDDevice() { Shutdown(); }

bool VIDDevice::Init() {
    bInitialized = 1;
    return true;
}

bool VIDDevice::Shutdown() {
    if (bInitialized) CaptureStop();
    return true;
}

bool VIDDevice::CaptureStart() {
    if (bInitialized && !bCapturing) bCapturing = oThread.CaptureStart();
    return bCapturing != 0;
}

void VIDDevice::CaptureStop() {
    bCapturing = 0;
    FreeTexture();
    oThread.CaptureStop();
}

bool VIDDevice::CaptureAddRef() {
    if (!bInitialized) return false;
    // The count rises only once the capture runs, so a failed call must not be paired with a
    // release.
    if (!bCapturing && !CaptureStart()) return false;
    ++iCaptureRefCount;
    return true;
}

void VIDDevice::CaptureRelease() {
    // A count of 0 takes the same path as 1, so an extra release stops the capture instead of
    // wrapping the unsigned count.
    if (iCaptureRefCount > 1) {
        --iCaptureRefCount;
        return;
    }
    iCaptureRefCount = 0;
    CaptureStop();
}

bool VIDDevice::CaptureGetImageSize(unsigned short& width, unsigned short& height) const {
    if (bInitialized && bCapturing) return oThread.CaptureGetImageSize(width, height);
    width = 0;
    height = 0;
    return false;
}

bool VIDDevice::CaptureGetImageData(unsigned char* data) {
    return bInitialized && bCapturing && oThread.CaptureGetImageData(data);
}

void VIDDevice::FreeTexture() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
    // The allocator is given the block's size, so the size is cleared only after this call.
    if (pPixelBuffer) Memory::OptimizedFree(pPixelBuffer, iPixelBufferSize);
    pPixelBuffer = nullptr;
    iPixelBufferSize = 0;
}

bool VIDDevice::CaptureCheckTexture() {
    unsigned short width = 0, height = 0;
    if (!bCapturing || !bInitialized || !oThread.CaptureGetImageSize(width, height)) {
        FreeTexture();
        return false;
    }
    const u32 haveWidth = pTexture ? pTexture->GetWidth() : 0, haveHeight = pTexture ? pTexture->GetHeight() : 0;
    // The texture grows but never shrinks while capturing: a 320 x 240 image gets 512 x 256, a
    // later 500 x 200 one reuses it, and 600 x 200 forces 1024 x 256.
    if (width <= haveWidth && height <= haveHeight) return pTexture != nullptr;

    FreeTexture();
    const u32 textureWidth = PowerOfTwoAbove(width), textureHeight = PowerOfTwoAbove(height);
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    // The sides are passed on as 16-bit values, so an image side of 32768 or more, which rounds up
    // to 65536, is refused.
    if (!factory || textureWidth > 0xFFFF || textureHeight > 0xFFFF) return false;
    pTexture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture));
    if (!pTexture) return false;
    if (!pTexture->CreateColor32(u16(textureWidth), u16(textureHeight), GFXTexture::kUsageStreamed, 0, nullptr, 0,
                                 false)) {
        FreeTexture();
        return false;
    }
    // Computed in 64 bits because 32768 x 32768 x 4 is exactly 2^32, which would wrap to 0 in 32
    // bits.
    const u64 bytes = u64(textureWidth) * textureHeight * pTexture->GetTexelSize();
    if (bytes == 0 || bytes > UINT32_MAX) {
        FreeTexture();
        return false;
    }
    pPixelBuffer = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes), 0, kSourceFile, __LINE__));
    if (!pPixelBuffer) {
        FreeTexture();
        return false;
    }
    iPixelBufferSize = u32(bytes);
    std::memset(pPixelBuffer, 0, iPixelBufferSize);
    return true;
}

GFXTexture* VIDDevice::CaptureGetTexture() {
    if (!CaptureCheckTexture()) return pTexture;
    unsigned short width = 0, height = 0;
    // The size is read again after the check; an image that has outgrown the texture meanwhile is
    // not copied, and the texture keeps its previous content.
    if (bInitialized && bCapturing && oThread.CaptureGetImageSize(width, height) && bInitialized && bCapturing &&
        width <= pTexture->GetWidth() && height <= pTexture->GetHeight()) {
        const u32 texelSize = pTexture->GetTexelSize();
        // Rows are spaced by the texture's width, not the image's: 2048 bytes for a 512-wide
        // texture with 4-byte texels.
        if (oThread.CaptureGetImageData(pPixelBuffer, width, height, texelSize * pTexture->GetWidth(), texelSize))
            pTexture->UpdateData(pPixelBuffer, 0, 0, width, height);
    }
    return pTexture;
}

}  // namespace EngineCore
}  // namespace Veltane
