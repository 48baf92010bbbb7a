#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

// Indices are kept in file byte order: they are copied between files and memory as they stand.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index blocks are read and written as stored");

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXIndexBuffer";
const u8 kCategoryMeshes = 14;

// The first word of a marked block; an older block starts with its index count instead.
const u32 kBlockMarker = 0xFFFFFFFF;
const u8 kBlockHeaderByte = 1;
// Bytes of the two block headers after the first word.
const u32 kMarkedHeaderRest = 4 + 1 + 1;
const u32 kOlderHeaderRest = 1;
// The largest index a 16-bit buffer holds.
const u32 kMaxIndex16 = 0xFFFF;

GFXDevice* GetDevice() { return Kernel::GetInstance()->pGFXDevice; }

bool IsSupportedIndexSize(u32 size) { return size == GFXIndexBuffer::kIndexSize16 || size == GFXIndexBuffer::kIndexSize32; }

// Reads index i of packed indices of `size` bytes; 0xFFFFFFFF for an unsupported size.
u32 ReadIndex(const u8* indices, u32 size, u32 i) {
    if (size == GFXIndexBuffer::kIndexSize16) {
        u16 index;
        std::memcpy(&index, indices + size_t(i) * 2, 2);
        return index;
    }
    if (size == GFXIndexBuffer::kIndexSize32) {
        u32 index;
        std::memcpy(&index, indices + size_t(i) * 4, 4);
        return index;
    }
    return 0xFFFFFFFF;
}

// Stores index i, the low 16 bits in a 16-bit buffer; nothing for an unsupported size.
void WriteIndex(u8* indices, u32 size, u32 i, u32 value) {
    if (size == GFXIndexBuffer::kIndexSize16) {
        const u16 index = u16(value);
        std::memcpy(indices + size_t(i) * 2, &index, 2);
    } else if (size == GFXIndexBuffer::kIndexSize32) {
        std::memcpy(indices + size_t(i) * 4, &value, 4);
    }
}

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
    buffer->iIndexSize = u8(indexSize);
    buffer->iIndexCount = count;
    buffer->iUsedIndexCount = count;
    return buffer->AllocIndexData();
}

GFXIndexBuffer::GFXIndexBuffer()
    : iIndexCount(0),
      iUsedIndexCount(0),
      iMinIndex(0),
      iMaxIndex(kNoRange),
      iIndexSize(kIndexSize32),
      iUsage(kUsageStatic),
      iLockMode(kLockModeNone),
      iLockOption(kLockOptionNone),
      pIndexData(nullptr),
      pLockPointer(nullptr),
      iLockOffset(0),
      iLockSize(0),
      iHardwareBuffer(0) {}

GFXIndexBuffer::~GFXIndexBuffer() { FreeIndexData(); }

bool GFXIndexBuffer::AllocIndexData() {
    FreeIndexData();
    const u64 size = GetDataSize();
    if (size == 0) return true;
    if (size <= UINT32_MAX)
        pIndexData = static_cast<u8*>(Memory::OptimizedMalloc(u32(size), kCategoryMeshes, kSourcePath, __LINE__));
    if (!pIndexData) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    std::memset(pIndexData, 0, size_t(size));
    AllocDeviceData();
    return true;
}

void GFXIndexBuffer::FreeIndexData() {
    ClearLock();
    FreeDeviceData();
    if (!pIndexData) return;
    Memory::OptimizedFree(pIndexData, u32(GetDataSize()));
    pIndexData = nullptr;
}

bool GFXIndexBuffer::AllocDeviceData() {
    if (iHardwareBuffer) return true;
    GFXDevice* device = GetDevice();
    const u32 size = u32(GetDataSize());
    if (!device || !pIndexData || !device->CreateHardwareIndexBuffer(iHardwareBuffer, iIndexSize, size, iUsage)) {
        iHardwareBuffer = 0;
        return false;
    }
    Memory::AddDeviceAlloc(kCategoryMeshes, size);
    return true;
}

void GFXIndexBuffer::FreeDeviceData() {
    if (!iHardwareBuffer) return;
    if (GFXDevice* device = GetDevice()) device->DestroyHardwareIndexBuffer(iHardwareBuffer);
    Memory::RemoveDeviceAlloc(kCategoryMeshes, u32(GetDataSize()));
    iHardwareBuffer = 0;
}

bool GFXIndexBuffer::UpdateDeviceData() {
    if (!pLockPointer) return false;
    if (!iHardwareBuffer) {
        Memory::SynchronizeDataCacheRange(pLockPointer, iLockSize);
        return true;
    }
    GFXDevice* device = GetDevice();
    return device &&
           device->UpdateHardwareIndexBuffer(iHardwareBuffer, iLockOffset, iLockSize, pLockPointer, iLockOption);
}

void GFXIndexBuffer::ClearLock() {
    iLockMode = kLockModeNone;
    iLockOption = kLockOptionNone;
    iLockOffset = 0;
    iLockSize = 0;
    pLockPointer = nullptr;
}

bool GFXIndexBuffer::Lock(u32 mode, u32 first, u32 count, u32 option) {
    ClearLock();
    if (iIndexCount == 0) {
        Log::Warning(kLogCategoryDebug, "Locking an empty index buffer");
        return false;
    }
    // A range past the last index would hand out, and later upload, bytes outside the data.
    if (first > iIndexCount || u64(first) + count > iIndexCount) {
        Log::WarningF(kLogCategoryDebug, "Locking indices %u to %u of an index buffer of %u", first,
                      u32(u64(first) + count), iIndexCount);
        return false;
    }
    if (count == 0) count = iIndexCount - first;
    if (count == 0 || !pIndexData) return false;
    iLockMode = u8(mode);
    iLockOption = u8(option);
    iLockOffset = first * iIndexSize;
    iLockSize = count * iIndexSize;
    pLockPointer = pIndexData + iLockOffset;
    return true;
}

void GFXIndexBuffer::Unlock(bool recompute) {
    if (pLockPointer && iLockMode != kLockModeRead) {
        UpdateDeviceData();
        if (recompute && pIndexData) ComputeIndexRange();
    }
    ClearLock();
}

// Dynamic buffers are refilled every frame: they skip the rescan.
void GFXIndexBuffer::Unlock() { Unlock(iUsage == kUsageStatic); }

u32 GFXIndexBuffer::GetIndex(u32 i) const { return ReadIndex(pIndexData, iIndexSize, i); }

void GFXIndexBuffer::ComputeIndexRange() {
    if (!IsSupportedIndexSize(iIndexSize)) {
        iMinIndex = 0;
        iMaxIndex = kNoRange;
        return;
    }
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
    if (count == iIndexCount) return true;
    if (count == 0) {
        FreeIndexData();
        iIndexCount = 0;
        iUsedIndexCount = 0;
        return true;
    }
    const u64 oldSize = pIndexData ? GetDataSize() : 0;
    const u64 newSize = u64(count) * iIndexSize;
    // The new data is made before the old is let go, so that a refusal leaves the buffer whole.
    u8* data = nullptr;
    if (newSize <= UINT32_MAX)
        data = static_cast<u8*>(Memory::OptimizedMalloc(u32(newSize), kCategoryMeshes, kSourcePath, __LINE__));
    if (!data) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    const u64 kept = oldSize < newSize ? oldSize : newSize;
    if (kept) std::memcpy(data, pIndexData, size_t(kept));
    std::memset(data + kept, 0, size_t(newSize - kept));
    FreeIndexData();
    pIndexData = data;
    iIndexCount = count;
    iUsedIndexCount = count;
    AllocDeviceData();
    if (Lock(kLockModeWrite, 0, 0, kLockOptionNone)) Unlock();
    return true;
}

bool GFXIndexBuffer::CopyRange(GFXIndexBuffer* source, u32 sourceFirst, u32 first, u32 count, const u32* offset) {
    if (!source) return false;
    if (!source->Lock(kLockModeRead, sourceFirst, count, kLockOptionNone)) return false;
    const u8* from = source->pLockPointer;
    const u8 fromSize = source->iIndexSize;
    if (!Lock(kLockModeWrite, first, count, kLockOptionNone)) {
        source->Unlock();
        return false;
    }
    u8* to = pLockPointer;
    if (count != 0) {
        if (!offset && fromSize == iIndexSize) {
            std::memmove(to, from, size_t(count) * iIndexSize);
        } else {
            const u32 added = offset ? *offset : 0;
            for (u32 i = 0; i < count; ++i) WriteIndex(to, iIndexSize, i, ReadIndex(from, fromSize, i) + added);
        }
    }
    Unlock(true);
    source->Unlock();
    return true;
}

// The narrowed indices go straight into the new data, made before the old is
// let go: a refusal leaves the buffer as it was.
bool GFXIndexBuffer::Optimize() {
    if (iIndexCount == 0 || iIndexSize == kIndexSize16) return true;
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) return false;
    for (u32 i = 0; i < iIndexCount; ++i) {
        if (GetIndex(i) <= kMaxIndex16) continue;
        Unlock();
        return true;
    }
    const u32 size = iIndexCount * kIndexSize16;
    u8* narrowed = static_cast<u8*>(Memory::OptimizedMalloc(size, kCategoryMeshes, kSourcePath, __LINE__));
    if (!narrowed) {
        Unlock();
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    for (u32 i = 0; i < iIndexCount; ++i) WriteIndex(narrowed, kIndexSize16, i, GetIndex(i));
    Unlock();
    FreeIndexData();
    pIndexData = narrowed;
    iIndexSize = kIndexSize16;
    AllocDeviceData();
    if (Lock(kLockModeWrite, 0, 0, kLockOptionNone)) Unlock();
    return true;
}

bool GFXIndexBuffer::Save(File& file) {
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    file << kBlockMarker << kBlockHeaderByte << iIndexCount << iIndexSize;
    file.WriteBuffer(pLockPointer, 1, iLockSize);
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
    if (u64(count) * indexSize > UINT32_MAX) {
        Log::ErrorF(kLogCategoryLoadSave, "Index buffer block of %u indices of %u bytes is too large", count,
                    indexSize);
        return false;
    }
    return true;
}

bool GFXIndexBuffer::Load(File& file) {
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
    if (!AllocIndexData()) return false;
    if (!Lock(kLockModeWrite, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    // What the file lacks stays zero.
    file.ReadBuffer(pLockPointer, 1, iLockSize);
    Unlock();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
