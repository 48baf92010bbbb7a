/*
 * Holds vertex or index bytes in a system block and mirrors them in a device buffer. New blocks go
 * through Adopt, which frees the old pair and asks for a mirror. Writers then call Lock, fill the
 * bytes at pLockPointer and call Unlock, which uploads that range alone. Without a mirror the
 * system copy stays usable, and an upload merely synchronises the data cache.
 */
#include "EngineCore/LowLevel/Graphics/GFXBufferData.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourcePath = "EngineCore/LowLevel/Graphics/GFXBufferData";
const u8 kCategoryMeshes = 14;

// May give null, in which case the callers go on without a mirror.
GFXDevice* GetDevice() { return Kernel::GetInstance()->pGFXDevice; }

}  // namespace

GFXBufferData::GFXBufferData(Target target)
    : pData(nullptr),
      iSize(0),
      pLockPointer(nullptr),
      iLockOffset(0),
      iLockSize(0),
      iLockMode(0),
      iLockOption(0),
      iHardwareBuffer(0),
      eTarget(target),
      iChangeStamp(GFXChangeStamp::Take()) {}

GFXBufferData::~GFXBufferData() { Free(); }

u8* GFXBufferData::AllocBlock(u64 size) { return AllocRawBlock(size, true); }

u8* GFXBufferData::AllocRawBlock(u64 size, bool zeroed) {
    // Sizes are counts times element sizes read from files: what does not fit the allocator is refused, not cut.
    if (size == 0 || size > UINT32_MAX) return nullptr;
    u8* block = static_cast<u8*>(Memory::OptimizedMalloc(u32(size), kCategoryMeshes, kSourcePath, __LINE__));
    if (block && zeroed) std::memset(block, 0, size_t(size));
    return block;
}

bool GFXBufferData::Alloc(u64 size, u32 layout, u8 usage) { return AllocData(size, layout, usage, true); }

bool GFXBufferData::AllocForFill(u64 size, u32 layout, u8 usage) { return AllocData(size, layout, usage, false); }

bool GFXBufferData::AllocData(u64 size, u32 layout, u8 usage, bool zeroed) {
    // The old block goes first, so both never occupy the heap together. Reallocate works the other
    // way round because it still needs the old bytes.
    Free();
    if (size == 0) return true;
    u8* block = AllocRawBlock(size, zeroed);
    if (!block) return false;
    // No upload here: the mirror gets its bytes from a later lock, once there is something to
    // send.
    Adopt(block, u32(size), layout, usage, false);
    return true;
}

// The new data is made before the old is let go, so that a refusal leaves the buffer whole.
bool GFXBufferData::Reallocate(u64 size, u32 layout, u8 usage) {
    // A size of 0 is refused here and keeps the old data, whereas Alloc with 0 empties the buffer
    // and succeeds.
    u8* block = AllocBlock(size);
    if (!block) return false;
    // Growing from 100 to 160 bytes copies 100 and leaves 60 zeros from AllocBlock; shrinking from
    // 160 to 100 copies just the first 100.
    if (pData) std::memcpy(block, pData, size_t(iSize < size ? iSize : size));
    Adopt(block, u32(size), layout, usage, true);
    return true;
}

void GFXBufferData::Adopt(u8* block, u32 size, u32 layout, u8 usage, bool upload) {
    Free();
    pData = block;
    iSize = block ? size : 0;
    // A missing mirror is not reported to the caller: the block is already owned and stays in use
    // without one.
    if (!AllocDevice(layout, usage) || !upload) return;
    // Upload works on the locked range, so the whole block is presented as one. Offset and option
    // are already 0, because Free has cleared the lock.
    pLockPointer = pData;
    iLockSize = iSize;
    Upload();
    ClearLock();
}

void GFXBufferData::Free() {
    // The lock points into the block about to be freed, so it must end first.
    ClearLock();
    iChangeStamp = GFXChangeStamp::Take();
    // Must run while iSize still holds the old size, which FreeDevice subtracts from the device
    // memory count.
    FreeDevice();
    if (!pData) return;
    Memory::OptimizedFree(pData, iSize);
    pData = nullptr;
    iSize = 0;
}

bool GFXBufferData::AllocDevice(u32 layout, u8 usage) {
    // An existing mirror is kept whatever layout or usage is asked for; call FreeDevice first to
    // change either.
    if (iHardwareBuffer) return true;
    GFXDevice* device = GetDevice();
    if (!device || !pData) return false;
    const bool created = eTarget == kTargetVertices
                             ? device->CreateHardwareVertexBuffer(iHardwareBuffer, layout, iSize, usage)
                             : device->CreateHardwareIndexBuffer(iHardwareBuffer, layout, iSize, usage);
    if (!created) {
        iHardwareBuffer = 0;
        return false;
    }
    Memory::AddDeviceAlloc(kCategoryMeshes, iSize);
    return true;
}

void GFXBufferData::FreeDevice() {
    if (!iHardwareBuffer) return;
    if (GFXDevice* device = GetDevice()) {
        if (eTarget == kTargetVertices)
            device->DestroyHardwareVertexBuffer(iHardwareBuffer);
        else
            device->DestroyHardwareIndexBuffer(iHardwareBuffer);
    }
    // The count drops by what AllocDevice added, so iSize must not change while a mirror exists.
    Memory::RemoveDeviceAlloc(kCategoryMeshes, iSize);
    iHardwareBuffer = 0;
}

bool GFXBufferData::Lock(u32 elementCount, u32 elementSize, u32 first, u32 count, u32 mode, u32 option,
                         const char* kind) {
    ClearLock();
    if (elementCount == 0) {
        Log::WarningF(kLogCategoryDebug, "Locking an empty %s buffer", kind);
        return false;
    }
    // A range past the last element would hand out, and later upload, bytes outside the data.
    if (first > elementCount || u64(first) + count > elementCount) {
        Log::WarningF(kLogCategoryDebug, "Locking elements %u to %u of a %s buffer of %u", first,
                      u32(u64(first) + count), kind, elementCount);
        return false;
    }
    // With first equal to elementCount, say 10 of 10, the range check passes and count becomes 0;
    // the size test below then refuses the lock.
    if (count == 0) count = elementCount - first;
    // Computed in 64 bits, so a large element index cannot wrap round and pass the size test.
    const u64 offset = u64(first) * elementSize;
    const u64 size = u64(count) * elementSize;
    if (size == 0 || !pData || offset + size > iSize) return false;
    iLockMode = u8(mode);
    iLockOption = u8(option);
    // Stamped when the lock begins, since the caller may write through the pointer at any moment
    // from here on.
    if (iLockMode != kLockModeRead) iChangeStamp = GFXChangeStamp::Take();
    iLockOffset = u32(offset);
    iLockSize = u32(size);
    pLockPointer = pData + offset;
    return true;
}

void GFXBufferData::Unlock() {
    if (pLockPointer && iLockMode != kLockModeRead) Upload();
    ClearLock();
}

bool GFXBufferData::Upload() {
    if (!pLockPointer) return false;
    if (!iHardwareBuffer) {
        Memory::SynchronizeDataCacheRange(pLockPointer, iLockSize);
        return true;
    }
    GFXDevice* device = GetDevice();
    if (!device) return false;
    return eTarget == kTargetVertices
               ? device->UpdateHardwareVertexBuffer(iHardwareBuffer, iLockOffset, iLockSize, pLockPointer, iLockOption)
               : device->UpdateHardwareIndexBuffer(iHardwareBuffer, iLockOffset, iLockSize, pLockPointer, iLockOption);
}

void GFXBufferData::ReadLocked(File& file) {
    if (!pLockPointer) return;
    // Measured before the read, while the cursor still marks its start. With 40 bytes left and 64
    // locked, the last 24 are zeroed.
    const u32 available = file.GetDataSize() > file.GetCursor() ? file.GetDataSize() - file.GetCursor() : 0;
    file.ReadBuffer(pLockPointer, 1, iLockSize);
    // What the file lacks reads as zeros, as in a block that was cleared before the read.
    if (available < iLockSize) std::memset(pLockPointer + available, 0, iLockSize - available);
}

// Mode 0 is not the read mode, so it is the null pointer that keeps a second Unlock from
// uploading.
void GFXBufferData::ClearLock() {
    pLockPointer = nullptr;
    iLockOffset = 0;
    iLockSize = 0;
    iLockMode = 0;
    iLockOption = 0;
}

}  // namespace EngineCore
}  // namespace Veltane
