/*
 * Holds a block of 3- or 4-byte pixels in heap memory and hands out pointers into it. Creation
 * maps the format to a pixel size, builds the object, then allocates the pixels, so an object can
 * exist without any. A lock computes an address inside the block, and unlocking forgets it. Pixel
 * count and pixel size stay fixed after construction, and both allocation and release derive the
 * byte size from them.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategoryDefault = 0;
const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXPixelBuffer";

// Bytes of one pixel of a format, 0 for a format that does not exist.
u32 BytesPerPixelOf(u32 format) {
    switch (format) {
        case GFXPixelBuffer::kPixelFormatRGB:
        case GFXPixelBuffer::kPixelFormatBGR:
            return 3;
        case GFXPixelBuffer::kPixelFormatRGBA:
        case GFXPixelBuffer::kPixelFormatBGRA:
            return 4;
        default:
            return 0;
    }
}
}  // namespace

bool GFXPixelBuffer::Create(u32 pixelCount, u32 format, GFXPixelBuffer*& buffer) {
    buffer = nullptr;
    const u32 bytesPerPixel = BytesPerPixelOf(format);
    // A buffer whose pixel size is unknown could hand out no sound lock: it is refused.
    if (bytesPerPixel == 0) {
        Log::Error(kLogCategoryNone, "Unknown pixel buffer pixel format");
        return false;
    }
    buffer = new GFXPixelBuffer(pixelCount, format, bytesPerPixel);
    if (!buffer) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel buffer");
        return false;
    }
    return buffer->AllocPixelData();
}

GFXPixelBuffer::GFXPixelBuffer(u32 pixelCount, u32 format, u32 bytesPerPixel)
    : iPixelCount(pixelCount),
      iBytesPerPixel(bytesPerPixel),
      iPixelFormat(format),
      iLockMode(kLockModeNone),
      pPixelData(nullptr),
      pLockedData(nullptr) {}

GFXPixelBuffer::~GFXPixelBuffer() { FreePixelData(); }

bool GFXPixelBuffer::AllocPixelData() {
    // Dropping the old block first keeps a repeated call from leaking it, and leaves the pointer
    // null for the failure test below.
    FreePixelData();
    // The product needs 64 bits: 1073741824 pixels of 4 bytes make 4294967296, which would wrap to
    // 0 in 32 bits and pass as an empty buffer. Here it exceeds UINT32_MAX, skips the allocation
    // and ends in the error.
    const u64 size = u64(iPixelCount) * iBytesPerPixel;
    if (size == 0) return true;
    if (size <= UINT32_MAX) {
        pPixelData = static_cast<u8*>(Memory::OptimizedMalloc(u32(size), kCategoryDefault, kSourcePath, __LINE__));
    }
    if (!pPixelData) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel buffer data");
        return false;
    }
    return true;
}

void GFXPixelBuffer::FreePixelData() {
    if (!pPixelData) return;
    Memory::OptimizedFree(pPixelData, u32(u64(iPixelCount) * iBytesPerPixel));
    pPixelData = nullptr;
    // A locked pointer aims into the block just freed, so it goes too.
    pLockedData = nullptr;
}

bool GFXPixelBuffer::Lock(u32 mode, u32 first, u32 count) {
    if (iPixelCount == 0) Log::Warning(kLogCategoryDebug, "Locking an empty pixel buffer");
    if (count == 0) count = iPixelCount;
    if (u64(count) * iBytesPerPixel == 0) {
        pLockedData = nullptr;
        return false;
    }
    iLockMode = mode;
    // The offset counts bytes: `first` = 10 with 4-byte pixels starts 40 bytes in.
    pLockedData = pPixelData ? pPixelData + u64(first) * iBytesPerPixel : nullptr;
    return pLockedData != nullptr;
}

void GFXPixelBuffer::Unlock() {
    pLockedData = nullptr;
    iLockMode = kLockModeNone;
}

}  // namespace EngineCore
}  // namespace Veltane
