#include "EngineCore/LowLevel/Core/StringManager.h"

#include <immintrin.h>

namespace Veltane {
namespace EngineCore {

namespace {

StringManager oTheStringManager;
const char* const kSourceFile = "EngineCore/LowLevel/Core/StringManager";

const u32 kSizeClassCount = 3;
const u32 kClassPayload[kSizeClassCount] = {16, 32, 64};
// A thread parks at most this many free blocks per size class, and moves
// half of that between its cache and the pool at a time.
const u32 kCacheCapacity = 32;
const u32 kCacheBatch = kCacheCapacity / 2;

// Plain data, zero for every new thread: reaching it costs no guard.
struct ThreadCache {
    char* aBlocks[kSizeClassCount][kCacheCapacity];
    u32 aCount[kSizeClassCount];
    // How many blocks a class may park: 0 until the flusher below is
    // registered for the thread, and 0 again once the thread is ending.
    u32 iLimit;
    bool bClosed;
};
thread_local ThreadCache tCache;

// Gives a thread's parked blocks back when the thread ends (for the main
// thread, at exit, before static strings are destroyed).
struct ThreadCacheFlusher {
    ~ThreadCacheFlusher() {
        tCache.iLimit = 0;
        tCache.bClosed = true;
        oTheStringManager.FlushThreadCache();
    }
};
thread_local ThreadCacheFlusher tFlusher;

int SizeClass(u32 size) {
    if (size <= 16) return 0;
    if (size <= 32) return 1;
    if (size <= 64) return 2;
    return -1;
}

}  // namespace

StringManager* StringManager::GetInstance() { return &oTheStringManager; }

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

bool StringManager::InPool(int sizeClass, const char* buffer) const {
    static const u32 kArrayBytes[kSizeClassCount] = {Pool<16, 8192>::GetArrayBytes(), Pool<32, 4096>::GetArrayBytes(),
                                                     Pool<64, 2048>::GetArrayBytes()};
    const char* start = aPoolStart[sizeClass].load(std::memory_order_acquire);
    return start && buffer >= start && buffer < start + kArrayBytes[sizeClass];
}

int StringManager::FindOwner(const char* buffer) const {
    for (int c = 0; c < static_cast<int>(kSizeClassCount); ++c)
        if (InPool(c, buffer)) return c;
    return -1;
}

char* StringManager::GetBuffer(u32 size) {
    const int sizeClass = SizeClass(size);
    if (sizeClass >= 0) {
        ThreadCache& cache = tCache;
        u32& count = cache.aCount[sizeClass];
        if (count) return cache.aBlocks[sizeClass][--count];
    }
    return GetBufferFromPool(size, sizeClass);
}

char* StringManager::GetBufferFromPool(u32 size, int sizeClass) {
    if (sizeClass >= 0) {
        ThreadCache& cache = tCache;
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
    }
    if (size == 0) return nullptr;
    return static_cast<char*>(Memory::OptimizedMallocWithHeader(size, size, kCategory, kSourceFile, __LINE__));
}

void StringManager::ReleaseBuffer(u32 size, char*& buffer) {
    if (size == 0 || !buffer) return;
    // Ownership is decided by address, not by the size: a string may have
    // shrunk without moving its buffer, and a block pushed to the heap by a
    // full pool carries its own stored size. The size only says which pool
    // to ask first.
    int sizeClass = SizeClass(size);
    if (sizeClass < 0 || !InPool(sizeClass, buffer)) sizeClass = FindOwner(buffer);
    if (sizeClass >= 0) {
        ThreadCache& cache = tCache;
        u32& count = cache.aCount[sizeClass];
        if (count < cache.iLimit) {
            cache.aBlocks[sizeClass][count++] = buffer;
        } else if (cache.bClosed || !cache.iLimit) {
            GiveBlocks(sizeClass, &buffer, 1);
        } else {
            count -= kCacheBatch;
            GiveBlocks(sizeClass, cache.aBlocks[sizeClass] + count, kCacheBatch);
            cache.aBlocks[sizeClass][count++] = buffer;
        }
    } else {
        Memory::OptimizedFreeWithHeader(buffer, Memory::GetHeaderWord(buffer));
    }
    buffer = nullptr;
}

void StringManager::FlushThreadCache() {
    ThreadCache& cache = tCache;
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
