#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Pool.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u8 kCategoryAI = 11;
const u32 kPoolBlockCount = 8192;
const char* const kSourcePath = "EngineCore/External/LUA/LUAMemoryWrapper";

Pool<16, kPoolBlockCount> aLUAMemoryPool16;
Pool<32, kPoolBlockCount> aLUAMemoryPool32;
Pool<96, kPoolBlockCount> aLUAMemoryPool96;
bool bLUAMemoryPoolInitialized = false;
u64 iLUAMemoryLimit = kLUAMemoryDefaultLimit;

void* ObtainBlock(u32 size) {
    void* block = nullptr;
    if (size <= 16) block = aLUAMemoryPool16.Take();
    else if (size <= 32) block = aLUAMemoryPool32.Take();
    else if (size <= 96) block = aLUAMemoryPool96.Take();
    if (block) return block;
    if (size == 0) return nullptr;
    return Memory::OptimizedMallocWithHeader(size, size, kCategoryAI, kSourcePath, __LINE__);
}

// The size only says where the search starts: a block that a full pool sent
// to the heap is recognised by its address and freed with its own size.
void GiveBackBlock(void* block, u32 size) {
    if (!block) return;
    if (size <= 16 && aLUAMemoryPool16.Owns(block)) {
        aLUAMemoryPool16.Give(block);
        return;
    }
    if (size <= 32 && aLUAMemoryPool32.Owns(block)) {
        aLUAMemoryPool32.Give(block);
        return;
    }
    if (size <= 96 && aLUAMemoryPool96.Owns(block)) {
        aLUAMemoryPool96.Give(block);
        return;
    }
    Memory::OptimizedFreeWithHeader(block, Memory::GetHeaderWord(block));
}

}  // namespace

void LUAMemoryWrapper_Init() {
    if (bLUAMemoryPoolInitialized) return;
    // A pool whose array cannot be had stays unset and simply serves nothing.
    aLUAMemoryPool16.Init(kCategoryAI);
    aLUAMemoryPool32.Init(kCategoryAI);
    aLUAMemoryPool96.Init(kCategoryAI);
    bLUAMemoryPoolInitialized = true;
}

void LUAMemoryWrapper_Shutdown() {
    if (!bLUAMemoryPoolInitialized) return;
    // A pool whose blocks an interpreter still holds keeps its array: freeing
    // it would turn that interpreter's later frees into frees of foreign memory.
    const u32 used = aLUAMemoryPool16.GetUsedCount() + aLUAMemoryPool32.GetUsedCount() + aLUAMemoryPool96.GetUsedCount();
    if (used) {
        Log::ErrorF(kLogCategoryScripting, "LUAMemoryWrapper: %u blocks still in use at shutdown, pools kept", used);
        return;
    }
    aLUAMemoryPool16.Shutdown();
    aLUAMemoryPool32.Shutdown();
    aLUAMemoryPool96.Shutdown();
    bLUAMemoryPoolInitialized = false;
}

void* LUAMemoryWrapper_realloc(void* block, u32 oldSize, u32 newSize) {
    // The block always moves, even to the same size: a pool block never grows in place.
    void* newBlock = ObtainBlock(newSize);
    if (!newBlock) return nullptr;
    if (!block) return newBlock;
    const u32 copySize = oldSize < newSize ? oldSize : newSize;
    if (copySize) std::memcpy(newBlock, block, copySize);
    GiveBackBlock(block, oldSize);
    return newBlock;
}

void LUAMemoryWrapper_free(void* block, u32 size) { GiveBackBlock(block, size); }

bool LUAMemoryLimitScope::bEnforced = false;
bool LUAMemoryLimitScope::bRefused = false;
u64 LUAMemoryLimitScope::iHeld = 0;
u64 LUAMemoryLimitScope::iHeldAtCallStart = 0;

u64 LUAMemoryLimitScope::GetCeiling() {
    // A call that begins with nearly all taken may still take the reserve: the interpreter needs a little to start
    // a call at all, and a handler must be able to run and let go of what an earlier one took.
    const u64 reserved = iHeldAtCallStart + kLUAMemoryCallReserve;
    if (reserved <= iLUAMemoryLimit) return iLUAMemoryLimit;
    return reserved < iLUAMemoryLimit + kLUAMemoryCallReserve ? reserved : iLUAMemoryLimit + kLUAMemoryCallReserve;
}

void* LUAMemoryWrapper_alloc(void*, void* block, size_t oldSize, size_t newSize) {
    // A new block comes with an old size of 0; any other would be counted out without ever having been in.
    if (!block) oldSize = 0;
    if (newSize == 0) {
        LUAMemoryWrapper_free(block, static_cast<u32>(oldSize));
        LUAMemoryLimitScope::iHeld -= oldSize;
        return nullptr;
    }
    // Sizes are 32-bit words in the blocks' headers; the interpreter sees a
    // larger request fail as out of memory rather than get a shorter block.
    if (newSize > UINT32_MAX || oldSize > UINT32_MAX) return nullptr;
    u64& held = LUAMemoryLimitScope::iHeld;
    // The ceiling is worked out only when the limit itself would be passed.
    if (newSize > oldSize && LUAMemoryLimitScope::IsEnforced() && held + (newSize - oldSize) > iLUAMemoryLimit &&
        held + (newSize - oldSize) > LUAMemoryLimitScope::GetCeiling()) {
        LUAMemoryLimitScope::bRefused = true;
        return nullptr;
    }
    void* newBlock = LUAMemoryWrapper_realloc(block, static_cast<u32>(oldSize), static_cast<u32>(newSize));
    // The interpreter counts on a shrink never failing. The old block is big
    // enough, and giving it back later with the smaller size still finds it:
    // the size only says where the search starts.
    if (!newBlock && block && newSize <= oldSize) newBlock = block;
    if (newBlock) held = held - oldSize + newSize;
    return newBlock;
}

void LUAMemoryWrapper_SetLimit(u64 bytes) { iLUAMemoryLimit = bytes ? bytes : kLUAMemoryDefaultLimit; }

u64 LUAMemoryWrapper_GetLimit() { return iLUAMemoryLimit; }

u64 LUAMemoryWrapper_GetHeldBytes() { return LUAMemoryLimitScope::iHeld; }

bool LUAMemoryWrapper_IsInitialized() { return bLUAMemoryPoolInitialized; }

u32 LUAMemoryWrapper_GetPoolUsedCount(u32 payloadSize) {
    switch (payloadSize) {
        case 16: return aLUAMemoryPool16.GetUsedCount();
        case 32: return aLUAMemoryPool32.GetUsedCount();
        case 96: return aLUAMemoryPool96.GetUsedCount();
        default: return 0;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
