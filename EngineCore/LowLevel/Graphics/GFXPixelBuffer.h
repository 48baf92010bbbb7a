#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A shared block of pixels in system memory with a lock range; the renderer
// reads render targets back into one (screenshots, scenes drawn into memory).
// Locking only moves a pointer into the pixels: nothing is uploaded or copied.
class GFXPixelBuffer : public RefCounter {
public:
    // Layout of the pixels, 8 bits a channel.
    enum PixelFormat : u32 {
        kPixelFormatRGB = 1,
        kPixelFormatRGBA = 2,
        kPixelFormatBGR = 3,
        kPixelFormatBGRA = 4
    };
    // Purpose of the current lock.
    enum LockMode : u32 {
        kLockModeNone = 0,
        kLockModeRead = 1
    };

    // Creates a buffer of `pixelCount` pixels holding one reference, handed back in `buffer`. False, with
    // `buffer` null, for an unknown format or no memory for the object; false, with the buffer handed back
    // without pixels, when its pixels cannot be allocated.
    static bool Create(u32 pixelCount, u32 format, GFXPixelBuffer*& buffer);

    // Frees the pixels.
    ~GFXPixelBuffer() override;

    // Points the lock at `count` pixels from `first` (0: the whole buffer); false when that range holds no
    // bytes or the buffer has no pixels.
    bool Lock(u32 mode, u32 first, u32 count);
    // Clears the lock.
    void Unlock();
    // Allocates pixelCount × bytesPerPixel bytes of pixels (none for a size of 0); false when the heap refuses.
    bool AllocPixelData();
    // Frees the pixels.
    void FreePixelData();

    // Returns the number of pixels.
    u32 GetPixelCount() const { return iPixelCount; }
    // Returns 3 or 4.
    u32 GetBytesPerPixel() const { return iBytesPerPixel; }
    // Returns the pixel format.
    u32 GetPixelFormat() const { return iPixelFormat; }
    // Returns the mode of the current lock, kLockModeNone when unlocked.
    u32 GetLockMode() const { return iLockMode; }
    // Returns the pixels, null when there are none.
    u8* GetPixelData() const { return pPixelData; }
    // Returns the start of the locked range, null when unlocked.
    u8* GetLockedData() const { return pLockedData; }

private:
    GFXPixelBuffer(u32 pixelCount, u32 format, u32 bytesPerPixel);

    u32 iPixelCount;
    u32 iBytesPerPixel;
    u32 iPixelFormat;
    u32 iLockMode;
    u8* pPixelData;
    u8* pLockedData;
};

}  // namespace EngineCore
}  // namespace Veltane
