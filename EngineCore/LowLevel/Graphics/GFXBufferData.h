#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// What vertex and index buffers share: the system copy, the lock over a range
// of it and the hardware mirror that the device keeps of it. Unlocking a lock
// that may have written uploads exactly the locked bytes into the mirror.
class GFXBufferData {
public:
    // Which of the device's hardware buffers mirrors the data.
    enum Target : u8 {
        kTargetVertices = 0,
        kTargetIndices = 1
    };
    // The lock mode that uploads nothing when it ends.
    static constexpr u8 kLockModeRead = 1;

    // No data, no lock, no mirror.
    explicit GFXBufferData(Target target);
    // Frees the data and the mirror.
    ~GFXBufferData();
    GFXBufferData(const GFXBufferData&) = delete;
    GFXBufferData& operator=(const GFXBufferData&) = delete;

    // Returns a zeroed block of `size` bytes for the data, or null (with nothing logged) when it cannot be had.
    static u8* AllocBlock(u64 size);
    // Replaces the data by `size` zeroed bytes (none for 0) and a new mirror that holds nothing yet; false, with
    // the buffer left without data, when the heap refuses.
    bool Alloc(u64 size, u32 layout, u8 usage);
    // Replaces the data as Alloc does but leaves the bytes as the heap gives them, for a caller that sets every one
    // before any is read (ReadLocked does): a block about to be filled from a file is not cleared first.
    bool AllocForFill(u64 size, u32 layout, u8 usage);
    // Replaces the data by `size` bytes that keep the leading old bytes and zero the rest, and a new mirror that
    // receives them; false, with the buffer unchanged, when the heap refuses.
    bool Reallocate(u64 size, u32 layout, u8 usage);
    // Frees the data and the mirror, then takes `block` of `size` bytes as the data and asks for a mirror of the
    // layout (vertex format or index size) and usage; a new mirror receives the whole data.
    void Adopt(u8* block, u32 size, u32 layout, u8 usage, bool upload);
    // Frees the data and the mirror.
    void Free();
    // Asks the device for a mirror of the data's size; false when it gives none.
    bool AllocDevice(u32 layout, u8 usage);
    // Destroys the mirror.
    void FreeDevice();

    // Locks `count` elements of `elementSize` bytes from `first` out of `elementCount` (count 0: every element from
    // `first` on); false, with a warning naming the buffer kind, for an empty buffer or a range outside it, and
    // false for an empty range or no data.
    bool Lock(u32 elementCount, u32 elementSize, u32 first, u32 count, u32 mode, u32 option, const char* kind);
    // Uploads the locked range when the lock may have written, then ends the lock.
    void Unlock();
    // Uploads the locked range into the mirror (or makes it visible without one), keeping the lock.
    bool Upload();
    // Ends the lock without uploading.
    void ClearLock();
    // Fills the locked range from the file's cursor; bytes the file lacks are zeroed (the read error says so).
    void ReadLocked(File& file);

    u8* pData;           // the system copy, null without data
    u32 iSize;           // its byte size
    u8* pLockPointer;    // the first locked byte, null when unlocked
    u32 iLockOffset;     // byte offset of the locked range
    u32 iLockSize;       // byte size of the locked range
    u8 iLockMode;        // mode of the current lock, 0 when unlocked
    u8 iLockOption;      // option handed to the device's upload
    u32 iHardwareBuffer; // device handle of the mirror, 0 without one
    Target eTarget;
    u64 iChangeStamp;    // GFXChangeStamp of the last time the data may have changed: made, freed or locked to write

private:
    // Returns a block of `size` bytes, zeroed when asked, or null when it cannot be had.
    static u8* AllocRawBlock(u64 size, bool zeroed);
    // The allocation shared by Alloc and AllocForFill.
    bool AllocData(u64 size, u32 layout, u8 usage, bool zeroed);
};

}  // namespace EngineCore
}  // namespace Veltane
