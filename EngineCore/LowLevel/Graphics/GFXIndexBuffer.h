#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferData.h"
#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"

namespace Veltane {
namespace EngineCore {

class File;

// The vertex indices of an indexed mesh, 16 or 32 bits each, with a system
// copy that is the master and an optional hardware mirror that every write
// lock uploads into. A static buffer also keeps the smallest and largest
// index it holds, so that the device can issue a ranged draw.
class GFXIndexBuffer : public RefCounter {
public:
    // What the current lock is for; unlocking a lock that may have written uploads its range.
    enum LockMode : u8 {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3
    };
    // How often the indices change: the device's static or stream hint, and whether unlocking rescans the range.
    enum Usage : u8 {
        kUsageStatic = 0,
        kUsageDynamic = 1
    };
    // Passed to the device's upload; kLockOptionDiscard lets it drop the mirror's old content first.
    enum LockOption : u8 {
        kLockOptionNone = 0,
        kLockOptionDiscard = 1,
        kLockOptionNoOverwrite = 2
    };
    // The index sizes in bytes.
    static constexpr u8 kIndexSize16 = 2;
    static constexpr u8 kIndexSize32 = 4;
    // The maximum index that stands for no known range.
    static constexpr u32 kNoRange = 0xFFFFFFFF;

    // Allocates a buffer with no indices, index size 4; false, with a null pointer, when memory is short.
    static bool CreateEmpty(GFXIndexBuffer*& buffer);
    // Creates a buffer of `count` zeroed indices of `indexSize` bytes (2 or 4). The buffer is handed out even when
    // its data could not be made (the result is then false): the caller releases it.
    static bool Create(u32 indexSize, u32 usage, u32 count, GFXIndexBuffer*& buffer);

    // Frees the data and the mirror.
    ~GFXIndexBuffer() override;

    // Locks `count` indices from `first` (0: every index from `first` on); false when the range is empty, lies
    // outside the indices or the buffer has no data. A second lock replaces the first.
    bool Lock(u32 mode, u32 first, u32 count, u32 option);
    // Uploads the locked range when the lock may have written and, with `recompute`, rescans the index range.
    void Unlock(bool recompute);
    // Unlock that rescans the index range of a static buffer only.
    void Unlock();

    // Changes the index count, keeping the leading indices and zeroing new ones; 0 empties the buffer. False,
    // with the buffer unchanged, when the new data cannot be allocated.
    bool Resize(u32 count);
    // Copies `count` indices (0: none, both buffers being locked whole) of `source` from `sourceFirst` to `first`,
    // adding `*offset` to each when given; a 16-bit destination keeps the low 16 bits of each sum.
    bool CopyRange(GFXIndexBuffer* source, u32 sourceFirst, u32 first, u32 count, const u32* offset);
    // Narrows a 32-bit buffer to 16 bits when every index fits; false, with the buffer unchanged, when the
    // narrowed data cannot be allocated.
    bool Optimize();

    // Writes the index-buffer block; false, writing nothing, for a buffer without indices or data.
    bool Save(File& file);
    // Reads an index-buffer block (the marked form or the older one), replacing the data and the mirror.
    bool Load(File& file);

    // Allocates index count x index size zeroed bytes and asks the device for a mirror.
    bool AllocIndexData();
    // Frees the data and the mirror.
    void FreeIndexData();
    // Asks the device for a mirror of the data's size; false when it gives none.
    bool AllocDeviceData();
    // Destroys the mirror.
    void FreeDeviceData();
    // Uploads the current lock range as Unlock does, keeping the lock.
    bool UpdateDeviceData();

    // Returns the number of indices allocated.
    u32 GetIndexCount() const { return iIndexCount; }
    // Returns the number of indices a draw uses.
    u32 GetUsedIndexCount() const { return iUsedIndexCount; }
    // Sets the number of indices a draw uses, at most the index count.
    void SetUsedIndexCount(u32 count) {
        iUsedIndexCount = count < iIndexCount ? count : iIndexCount;
        oData.iChangeStamp = GFXChangeStamp::Take();
    }
    // Returns the GFXChangeStamp of the last time the indices drawn may have changed.
    u64 GetChangeStamp() const { return oData.iChangeStamp; }
    // Returns the smallest index held (valid after a recomputing unlock).
    u32 GetMinIndex() const { return iMinIndex; }
    // Returns the largest index held, kNoRange when unknown.
    u32 GetMaxIndex() const { return iMaxIndex; }
    // Returns 2 or 4.
    u8 GetIndexSize() const { return iIndexSize; }
    // Returns the usage.
    u8 GetUsage() const { return iUsage; }
    // Returns the system copy, null without data.
    u8* GetIndexData() const { return oData.pData; }
    // Returns the first locked byte, null when unlocked.
    u8* GetLockPointer() const { return oData.pLockPointer; }
    // Returns the mode of the current lock.
    u8 GetLockMode() const { return oData.iLockMode; }
    // Returns the device handle of the mirror, 0 without one.
    u32 GetHardwareBuffer() const { return oData.iHardwareBuffer; }

private:
    // Gives the buffer a system copy for its indices, cleared unless a read is about to fill it.
    bool AllocSystemData(bool cleared);
    GFXIndexBuffer();

    // The byte size of the data: index count x index size.
    u64 GetDataSize() const { return u64(iIndexCount) * iIndexSize; }
    // Returns index i of the system copy.
    u32 GetIndex(u32 i) const;
    // Rescans the smallest and largest index over the whole buffer.
    void ComputeIndexRange();
    // Reads the block header; false, with a logged error, for a block that cannot be held.
    bool ReadBlockHeader(File& file, u32& count, u8& indexSize);

    u32 iIndexCount;
    u32 iUsedIndexCount;
    u32 iMinIndex;
    u32 iMaxIndex;
    u8 iIndexSize;
    u8 iUsage;
    GFXBufferData oData;  // index data, lock and mirror
};

}  // namespace EngineCore
}  // namespace Veltane
