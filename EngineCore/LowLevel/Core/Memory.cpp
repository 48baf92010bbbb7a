#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {
// Workers allocate as well as the main thread: atomics keep the totals exact.
std::atomic<u32> sAllocCount{0};
std::atomic<u32> sAllocSize{0};
std::atomic<Memory::HeapAllocFunction> sHeapAlloc{&std::malloc};
std::atomic<Memory::HeapFreeFunction> sHeapFree{&std::free};
// Null while replacement heap functions are installed: resizing then goes
// through them so that a test's failing or recording heap sees it.
std::atomic<void* (*)(void*, size_t)> sHeapRealloc{&std::realloc};
}  // namespace

void* Memory::OptimizedMalloc(u32 size, u8, const char*, u32) {
    void* pointer = sHeapAlloc.load(std::memory_order_relaxed)(size);
    if (!pointer) return nullptr;
    sAllocCount.fetch_add(1, std::memory_order_relaxed);
    sAllocSize.fetch_add(size, std::memory_order_relaxed);
    return pointer;
}

void Memory::OptimizedFree(void* pointer, u32 size) {
    sAllocCount.fetch_sub(1, std::memory_order_relaxed);
    sAllocSize.fetch_sub(size, std::memory_order_relaxed);
    sHeapFree.load(std::memory_order_relaxed)(pointer);
}

void* Memory::OptimizedRealloc(void* block, u32 oldSize, u32 newSize, u8 category, const char* sourceFile, u32 line) {
    if (!block) return OptimizedMalloc(newSize, category, sourceFile, line);
    void* (*heapRealloc)(void*, size_t) = sHeapRealloc.load(std::memory_order_relaxed);
    void* resized;
    if (heapRealloc) {
        // The C heap can move a large block by remapping its pages: growing
        // arrays then cost no copy.
        resized = heapRealloc(block, newSize ? newSize : 1);
        if (!resized) return nullptr;
    } else {
        resized = sHeapAlloc.load(std::memory_order_relaxed)(newSize);
        if (!resized) return nullptr;
        std::memcpy(resized, block, oldSize < newSize ? oldSize : newSize);
        sHeapFree.load(std::memory_order_relaxed)(block);
    }
    sAllocSize.fetch_add(newSize - oldSize, std::memory_order_relaxed);
    return resized;
}

void* Memory::OptimizedReallocWithHeader(void* payload, u32 oldPayloadSize, u32 newPayloadSize, u32 word, u8 category,
                                         const char* sourceFile, u32 line) {
    if (!payload) return OptimizedMallocWithHeader(newPayloadSize, word, category, sourceFile, line);
    if (newPayloadSize > UINT32_MAX - kBlockHeaderSize) return nullptr;
    u8* block = static_cast<u8*>(OptimizedRealloc(static_cast<u8*>(payload) - kBlockHeaderSize,
                                                  oldPayloadSize + kBlockHeaderSize, newPayloadSize + kBlockHeaderSize,
                                                  category, sourceFile, line));
    if (!block) return nullptr;
    std::memcpy(block, &word, sizeof(word));
    return block + kBlockHeaderSize;
}

void* Memory::OptimizedMallocWithHeader(u32 payloadSize, u32 word, u8 category, const char* sourceFile, u32 line) {
    if (payloadSize > UINT32_MAX - kBlockHeaderSize) return nullptr;
    u8* block = static_cast<u8*>(OptimizedMalloc(payloadSize + kBlockHeaderSize, category, sourceFile, line));
    if (!block) return nullptr;
    std::memcpy(block, &word, sizeof(word));
    return block + kBlockHeaderSize;
}

u32 Memory::GetHeaderWord(const void* payload) {
    u32 word;
    std::memcpy(&word, static_cast<const u8*>(payload) - kBlockHeaderSize, sizeof(word));
    return word;
}

void Memory::OptimizedFreeWithHeader(void* payload, u32 payloadSize) {
    if (!payload) return;
    OptimizedFree(static_cast<u8*>(payload) - kBlockHeaderSize, payloadSize + kBlockHeaderSize);
}

u32 Memory::GetAllocCount() { return sAllocCount.load(std::memory_order_relaxed); }
u32 Memory::GetAllocSize() { return sAllocSize.load(std::memory_order_relaxed); }
u32 Memory::GetMaxAllocCount() { return 0; }
u32 Memory::GetMaxAllocSize() { return 0; }

void Memory::RegisterCategory(u8, const char*) {}
u32 Memory::GetCategoryCount() { return 0; }
const char* Memory::GetCategoryName(u8) { return nullptr; }
u32 Memory::GetCategoryAllocSize(u8) { return 0; }
u32 Memory::GetCategoryMaxAllocSize(u8) { return 0; }
u32 Memory::GetCategoryAllocCount(u8) { return 0; }
u32 Memory::GetCategoryMaxAllocCount(u8) { return 0; }
void Memory::AddDeviceAlloc(u8, u32) {}
void Memory::RemoveDeviceAlloc(u8, u32) {}
void Memory::DumpMemoryLeaks() {}
void Memory::SynchronizeDataCacheRange(const void*, u32) {}
void Memory::SynchronizeDataCache() {}

Memory::HeapAllocFunction Memory::SetHeapFunctions(HeapAllocFunction allocFunction, HeapFreeFunction freeFunction) {
    if (!allocFunction) allocFunction = &std::malloc;
    if (!freeFunction) freeFunction = &std::free;
    HeapAllocFunction previous = sHeapAlloc.exchange(allocFunction);
    sHeapFree.store(freeFunction);
    const bool cHeap = allocFunction == &std::malloc && freeFunction == &std::free;
    sHeapRealloc.store(cHeap ? &std::realloc : nullptr);
    return previous;
}

}  // namespace EngineCore
}  // namespace Veltane
