#include "EngineCore/LowLevel/Core/StringManager.h"

#include <immintrin.h>

namespace Veltane {
namespace EngineCore {

StringManager oTheStringManager;

namespace {

using namespace StringManagerDetail;

const u32 kCacheBatch = kCacheCapacity / 2;

// Gives a thread's parked blocks back when the thread ends (for the main
// thread, at exit, before static strings are destroyed).
struct ThreadCacheFlusher {
    ~ThreadCacheFlusher() {
        tThreadCache.iLimit = 0;
        tThreadCache.bClosed = true;
        oTheStringManager.FlushThreadCache();
    }
};
thread_local ThreadCacheFlusher tFlusher;

}  // namespace

__thread ThreadCache StringManagerDetail::tThreadCache;

// A pool with no block out frees its array right after this; forget where it
// was, so that a heap buffer released later at exit is never taken for one of
// its blocks. Pools with blocks out keep their arrays and their starts.
StringManager::~StringManager() {
    Lock();
    for (u32 c = 0; c < kSizeClassCount; ++c) {
        if (!VisitPool(c, [](auto& pool) { return pool.GetUsedCount(); }))
            aPoolStart[c].store(nullptr, std::memory_order_release);
    }
    Unlock();
}

// The critical sections move a handful of pointers: a spin lock is cheaper
// than a sleeping mutex for them.
void StringManager::Lock() {
    while (bLock.test_and_set(std::memory_order_acquire)) _mm_pause();
}

void StringManager::Unlock() { bLock.clear(std::memory_order_release); }

u32 StringManager::TakeBlocks(u32 sizeClass, char** blocks, u32 count) {
    Lock();
    const u32 taken = VisitPool(sizeClass, [&](auto& pool) -> u32 {
        if (!pool.Init(kCategory)) return 0;
        aPoolStart[sizeClass].store(static_cast<const char*>(pool.GetArrayStart()), std::memory_order_release);
        u32 n = 0;
        while (n < count && (blocks[n] = static_cast<char*>(pool.Take()))) ++n;
        return n;
    });
    Unlock();
    return taken;
}

void StringManager::GiveBlocks(u32 sizeClass, char* const* blocks, u32 count) {
    Lock();
    VisitPool(sizeClass, [&](auto& pool) -> u32 {
        for (u32 i = 0; i < count; ++i) pool.Give(blocks[i]);
        return 0;
    });
    Unlock();
}

int StringManager::FindOwner(const char* buffer) const {
    for (int c = 0; c < static_cast<int>(kSizeClassCount); ++c)
        if (InPool(c, buffer)) return c;
    return -1;
}

char* StringManager::GetBufferFromPool(u32 size, int sizeClass) {
    ThreadCache& cache = tThreadCache;
    if (cache.bClosed) {
        char* block = nullptr;
        if (TakeBlocks(sizeClass, &block, 1)) return block;
    } else {
        if (!cache.iLimit) {
            (void)&tFlusher;  // registers the flusher for this thread
            cache.iLimit = kCacheCapacity;
        }
        u32& count = cache.aCount[sizeClass];
        count = TakeBlocks(sizeClass, cache.aBlocks[sizeClass], kCacheBatch);
        if (count) return cache.aBlocks[sizeClass][--count];
    }
    // An exhausted pool hands out heap blocks of the size asked for.
    if (size == 0) return nullptr;
    return static_cast<char*>(Memory::OptimizedMallocWithHeader(size, size, kCategory, kHeapSourceFile, __LINE__));
}

void StringManager::ReleaseBufferToPool(char*& buffer) {
    // Ownership is decided by address, not by the size: a string may have
    // shrunk without moving its buffer, and a block pushed to the heap by a
    // full pool carries its own stored size.
    const int sizeClass = FindOwner(buffer);
    if (sizeClass < 0) {
        Memory::OptimizedFreeWithHeader(buffer, Memory::GetHeaderWord(buffer));
    } else {
        ThreadCache& cache = tThreadCache;
        u32& count = cache.aCount[sizeClass];
        if (cache.bClosed || !cache.iLimit) {
            GiveBlocks(sizeClass, &buffer, 1);
        } else {
            if (count == cache.iLimit) {
                count -= kCacheBatch;
                GiveBlocks(sizeClass, cache.aBlocks[sizeClass] + count, kCacheBatch);
            }
            cache.aBlocks[sizeClass][count++] = buffer;
        }
    }
    buffer = nullptr;
}

void StringManager::FlushThreadCache() {
    ThreadCache& cache = tThreadCache;
    for (u32 c = 0; c < kSizeClassCount; ++c) {
        if (cache.aCount[c]) GiveBlocks(c, cache.aBlocks[c], cache.aCount[c]);
        cache.aCount[c] = 0;
    }
}

void StringManager::DumpStatistics() {}

u32 StringManager::GetPoolUsedCount(u32 size) {
    const int sizeClass = SizeClass(size);
    if (sizeClass < 0) return 0;
    Lock();
    const u32 used = VisitPool(sizeClass, [](auto& pool) { return pool.GetUsedCount(); });
    Unlock();
    return used;
}

u32 StringManager::GetPoolBlockCount(u32 size) {
    const int sizeClass = SizeClass(size);
    if (sizeClass < 0) return 0;
    Lock();
    const u32 blocks = VisitPool(sizeClass, [](auto& pool) { return pool.GetBlockCount(); });
    Unlock();
    return blocks;
}

}  // namespace EngineCore
}  // namespace Veltane
