/*
 * Keeps the vertex indices of a mesh in memory, gives locked access to them and moves them to and
 * from files. Storage, the lock and the hardware mirror live in oData; the code here adds the
 * index count, the index size and the smallest and largest index. Data changes run through a lock
 * and its unlock, which uploads what was written and can rescan the range, while Resize and
 * Optimize replace the whole data block instead. Count and size have to be set before data is
 * allocated or scanned, since both steps work from them.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"

#include <cstring>

// Indices are kept in file byte order: they are copied between files and memory as they stand.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index blocks are read and written as stored");

namespace Veltane {
namespace EngineCore {

namespace {

// The first word of a marked block; an older block starts with its index count instead.
const u32 kBlockMarker = 0xFFFFFFFF;
const u8 kBlockHeaderByte = 1;
// Bytes of the two block headers after the first word.
const u32 kMarkedHeaderRest = 4 + 1 + 1;
const u32 kOlderHeaderRest = 1;
// The largest index a 16-bit buffer holds.
const u32 kMaxIndex16 = 0xFFFF;

bool IsSupportedIndexSize(u32 size) { return size == GFXIndexBuffer::kIndexSize16 || size == GFXIndexBuffer::kIndexSize32; }

}  // namespace

bool GFXIndexBuffer::CreateEmpty(GFXIndexBuffer*& buffer) {
    buffer = new GFXIndexBuffer();
    if (buffer) return true;
    Log::Error(kLogCategoryNone, "Not enougth memory to allocate index buffer");
    return false;
}

bool GFXIndexBuffer::Create(u32 indexSize, u32 usage, u32 count, GFXIndexBuffer*& buffer) {
    if (!CreateEmpty(buffer)) return false;
    buffer->iUsage = u8(usage);
    if (!IsSupportedIndexSize(indexSize)) {
        // The buffer stays empty: there is no way to address indices of another size.
        Log::ErrorF(kLogCategoryNone, "Unsupported index size %u", indexSize);
        return false;
    }
    // Narrowed to a byte only after the check: a size of 258 would otherwise turn into 2 and pass
    // as a 16-bit buffer.
    buffer->iIndexSize = u8(indexSize);
    buffer->iIndexCount = count;
    buffer->iUsedIndexCount = count;
    return buffer->AllocIndexData();
}

// A minimum of 0 with a maximum of kNoRange means the range is unknown. Create leaves it so, even
// for zeroed indices, until something rescans.
GFXIndexBuffer::GFXIndexBuffer()
    : iIndexCount(0),
      iUsedIndexCount(0),
      iMinIndex(0),
      iMaxIndex(kNoRange),
      iIndexSize(kIndexSize32),
      iUsage(kUsageStatic),
      oData(GFXBufferData::kTargetIndices) {}

GFXIndexBuffer::~GFXIndexBuffer() { FreeIndexData(); }

bool GFXIndexBuffer::AllocIndexData() { return AllocSystemData(true); }

bool GFXIndexBuffer::AllocSystemData(bool cleared) {
    if (cleared ? oData.Alloc(GetDataSize(), iIndexSize, iUsage) : oData.AllocForFill(GetDataSize(), iIndexSize, iUsage))
        return true;
    Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
    return false;
}

void GFXIndexBuffer::FreeIndexData() { oData.Free(); }

bool GFXIndexBuffer::AllocDeviceData() { return oData.AllocDevice(iIndexSize, iUsage); }

void GFXIndexBuffer::FreeDeviceData() { oData.FreeDevice(); }

bool GFXIndexBuffer::UpdateDeviceData() { return oData.Upload(); }

bool GFXIndexBuffer::Lock(u32 mode, u32 first, u32 count, u32 option) {
    return oData.Lock(iIndexCount, iIndexSize, first, count, mode, option, "index");
}

void GFXIndexBuffer::Unlock(bool recompute) {
    // Read before oData.Unlock(), which ends the lock and takes its pointer and mode with it. A
    // read lock, or an unlock without a lock, never causes a rescan.
    const bool written = oData.pLockPointer && oData.iLockMode != kLockModeRead;
    oData.Unlock();
    if (written && recompute && oData.pData) ComputeIndexRange();
}

// Dynamic buffers are refilled every frame: they skip the rescan.
void GFXIndexBuffer::Unlock() { Unlock(iUsage == kUsageStatic); }

u32 GFXIndexBuffer::GetIndex(u32 i) const { return GFXVertexAccess::GetIndex(oData.pData, iIndexSize, i); }

void GFXIndexBuffer::ComputeIndexRange() {
    if (!IsSupportedIndexSize(iIndexSize)) {
        iMinIndex = 0;
        iMaxIndex = kNoRange;
        return;
    }
    // The starting values are the extremes, so the first index replaces the minimum and raises the
    // maximum: 7, 3, 9 ends as 3 and 9.
    u32 minimum = 0xFFFFFFFF;
    u32 maximum = 0;
    for (u32 i = 0; i < iIndexCount; ++i) {
        const u32 index = GetIndex(i);
        if (index < minimum) minimum = index;
        if (index > maximum) maximum = index;
    }
    iMinIndex = minimum;
    iMaxIndex = maximum;
}

bool GFXIndexBuffer::Resize(u32 count) {
    // An equal count also leaves the used index count alone, while a real resize sets it to the
    // new count.
    if (count == iIndexCount) return true;
    if (count == 0) {
        FreeIndexData();
        iIndexCount = 0;
        iUsedIndexCount = 0;
        return true;
    }
    const u64 size = u64(count) * iIndexSize;
    if (!oData.Reallocate(size, iIndexSize, iUsage)) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    // Changed only once the new data exists, and before the rescan, which loops over iIndexCount.
    // Growing 5, 6, 7 to four indices adds a zero, so the range becomes 0 to 7.
    iIndexCount = count;
    iUsedIndexCount = count;
    if (iUsage == kUsageStatic) ComputeIndexRange();
    return true;
}

bool GFXIndexBuffer::CopyRange(GFXIndexBuffer* source, u32 sourceFirst, u32 first, u32 count, const u32* offset) {
    if (!source) return false;
    if (!source->Lock(kLockModeRead, sourceFirst, count, kLockOptionNone)) return false;
    // Pointer and size are taken before the destination is locked: when both are the same buffer,
    // the second lock replaces this one.
    const u8* from = source->oData.pLockPointer;
    const u8 fromSize = source->iIndexSize;
    if (!Lock(kLockModeWrite, first, count, kLockOptionNone)) {
        source->Unlock();
        return false;
    }
    u8* to = oData.pLockPointer;
    if (count != 0) {
        // Equal sizes without an offset are copied as bytes, and memmove allows the two ranges to
        // overlap within one buffer.
        if (!offset && fromSize == iIndexSize) {
            std::memmove(to, from, size_t(count) * iIndexSize);
        } else {
            // Sums are made in 32 bits and cut on storing: 65530 plus 10 is 65540, which a 16-bit
            // destination keeps as 4.
            const u32 added = offset ? *offset : 0;
            for (u32 i = 0; i < count; ++i)
                GFXVertexAccess::SetIndex(to, iIndexSize, i, GFXVertexAccess::GetIndex(from, fromSize, i) + added);
        }
    }
    // Rescans even a dynamic destination, unlike the plain Unlock.
    Unlock(true);
    source->Unlock();
    return true;
}

// The narrowed indices go straight into the new data, made before the old is
// let go: a refusal leaves the buffer as it was.
bool GFXIndexBuffer::Optimize() {
    if (iIndexCount == 0 || iIndexSize == kIndexSize16) return true;
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) return false;
    // One index above 65535 ends the attempt as a success, with the buffer still at 32 bits.
    for (u32 i = 0; i < iIndexCount; ++i) {
        if (GetIndex(i) <= kMaxIndex16) continue;
        Unlock();
        return true;
    }
    u8* narrowed = GFXBufferData::AllocBlock(u64(iIndexCount) * kIndexSize16);
    if (!narrowed) {
        Unlock();
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    for (u32 i = 0; i < iIndexCount; ++i) GFXVertexAccess::SetIndex(narrowed, kIndexSize16, i, GetIndex(i));
    Unlock();
    // Set after the last GetIndex on the old data, which reads by this size, and before the
    // rescan, which must read the new data as 16-bit.
    iIndexSize = kIndexSize16;
    oData.Adopt(narrowed, iIndexCount * kIndexSize16, iIndexSize, iUsage, true);
    if (iUsage == kUsageStatic) ComputeIndexRange();
    return true;
}

bool GFXIndexBuffer::Save(File& file) {
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    // Ten header bytes come before the indices: marker 4, header byte 1, count 4, size 1. Six
    // 16-bit indices make a block of 22 bytes.
    file << kBlockMarker << kBlockHeaderByte << iIndexCount << iIndexSize;
    file.WriteBuffer(oData.pLockPointer, 1, oData.iLockSize);
    Unlock();
    return true;
}

bool GFXIndexBuffer::ReadBlockHeader(File& file, u32& count, u8& indexSize) {
    if (file.GetReadableSize() < 4) {
        Log::Error(kLogCategoryLoadSave, "Index buffer block is cut inside its header");
        return false;
    }
    u32 first = 0;
    file >> first;
    const bool marked = first == kBlockMarker;
    // The rest of the header depends on the first word: six more bytes after a marker, otherwise
    // just the size byte, the count being already read.
    if (file.GetReadableSize() < (marked ? kMarkedHeaderRest : kOlderHeaderRest)) {
        Log::Error(kLogCategoryLoadSave, "Index buffer block is cut inside its header");
        return false;
    }
    if (marked) {
        u8 header = 0;
        file >> header >> count >> indexSize;
    } else {
        count = first;
        file >> indexSize;
    }
    if (!IsSupportedIndexSize(indexSize)) {
        Log::ErrorF(kLogCategoryLoadSave, "Index buffer block has unsupported index size %u", indexSize);
        return false;
    }
    // Multiplied in 64 bits so that the limit can be tested: 1073741824 indices of 4 bytes give
    // 4294967296, one past the limit, where 32 bits would wrap to 0.
    const u64 dataSize = u64(count) * indexSize;
    if (dataSize > UINT32_MAX) {
        Log::ErrorF(kLogCategoryLoadSave, "Index buffer block of %u indices of %u bytes is too large", count,
                    indexSize);
        return false;
    }
    // Checked before anything is reserved: a forged count must not make a short file reserve gigabytes.
    if (dataSize > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Index buffer block of %u indices of %u bytes is longer than the %u bytes left",
                    count, indexSize, file.GetReadableSize());
        return false;
    }
    return true;
}

bool GFXIndexBuffer::Load(File& file) {
    // The old content goes first, so a refused header leaves an empty buffer. The header is read
    // into locals, and the members change only once it is accepted.
    FreeIndexData();
    iIndexCount = 0;
    iUsedIndexCount = 0;
    u32 count = 0;
    u8 indexSize = kIndexSize32;
    if (!ReadBlockHeader(file, count, indexSize)) return false;
    iIndexSize = indexSize;
    iIndexCount = count;
    iUsedIndexCount = count;
    if (count == 0) return true;
    if (!AllocSystemData(false)) return false;
    if (!Lock(kLockModeWrite, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    oData.ReadLocked(file);
    Unlock();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
