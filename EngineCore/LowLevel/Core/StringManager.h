#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Pool.h"

namespace Veltane {
namespace EngineCore {

namespace StringManagerDetail {

const u32 kSizeClassCount = 3;
// A thread parks at most this many free blocks per size class, and moves
// half of that between its cache and the pool at a time.
const u32 kCacheCapacity = 32;

// One thread's parked blocks. Plain data, zero for every new thread, so that
// reaching it from the inline fast paths costs no initialisation check.
struct ThreadCache {
    char* aBlocks[kSizeClassCount][kCacheCapacity];
    u32 aCount[kSizeClassCount];
    // How many blocks a class may park: 0 until the thread's flusher is
    // registered, and 0 again once the thread is ending.
    u32 iLimit;
    bool bClosed;
};
extern __thread ThreadCache tThreadCache;

// Returns the size class serving `size` bytes (0: 16-byte pool, 1: 32, 2: 64), or -1 above 64.
inline int SizeClass(u32 size) { return size <= 16 ? 0 : size <= 32 ? 1 : size <= 64 ? 2 : -1; }

}  // namespace StringManagerDetail

// Hands out the character buffers of every String: up to 64 bytes from three
// pools of fixed-size blocks, above that (or when a pool is exhausted) from a
// heap block with its size stored in front.
//
// The main thread and the workers build strings at once. Each thread parks a
// few free blocks of every size class in a cache of its own, so that taking
// and giving back a block needs no lock; the pools themselves are reached
// under a lock, a batch of blocks at a time.
class StringManager {
public:
    // Memory category of every string buffer.
    static const u8 kCategory = 21;
    // The source path heap buffers are booked under.
    static constexpr const char* kHeapSourceFile = "EngineCore/LowLevel/Core/StringManager";

    // Built at compile time, so strings made by other static objects find it ready.
    constexpr StringManager() = default;
    // Forgets the pools that free their arrays at exit.
    ~StringManager();

    // Returns the one string manager.
    static StringManager* GetInstance();

    // Returns a buffer of at least `size` bytes (counting the NUL), or null.
    char* GetBuffer(u32 size) {
        using namespace StringManagerDetail;
        const int sizeClass = SizeClass(size);
        if (sizeClass < 0) {
            return static_cast<char*>(Memory::OptimizedMallocWithHeader(size, size, kCategory, kHeapSourceFile, __LINE__));
        }
        ThreadCache& cache = tThreadCache;
        u32& count = cache.aCount[sizeClass];
        if (count) return cache.aBlocks[sizeClass][--count];
        return GetBufferFromPool(size, sizeClass);
    }

    // Gives a buffer back (size at most the size it was obtained with) and sets `buffer` to null.
    void ReleaseBuffer(u32 size, char*& buffer) {
        using namespace StringManagerDetail;
        if (size == 0 || !buffer) return;
        const int sizeClass = SizeClass(size);
        if (sizeClass < 0) {
            // Sizes only shrink in place, so a size above every pool's blocks
            // means a heap block.
            Memory::OptimizedFreeWithHeader(buffer, Memory::GetHeaderWord(buffer));
            buffer = nullptr;
            return;
        }
        if (InPool(sizeClass, buffer)) {
            ThreadCache& cache = tThreadCache;
            u32& count = cache.aCount[sizeClass];
            if (count < cache.iLimit) {
                cache.aBlocks[sizeClass][count++] = buffer;
                buffer = nullptr;
                return;
            }
        }
        ReleaseBufferToPool(buffer);
    }
    // Does nothing; called at kernel shutdown.
    void DumpStatistics();

    // Returns the blocks this thread keeps parked to their pools.
    void FlushThreadCache();
    // Returns the number of blocks out of the pool serving `size`, parked ones included.
    u32 GetPoolUsedCount(u32 size);
    // Returns the number of blocks in the pool serving `size` (0 until its first request).
    u32 GetPoolBlockCount(u32 size);

private:
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    // Takes up to `count` blocks of a size class into `blocks`; returns how many.
    u32 TakeBlocks(u32 sizeClass, char** blocks, u32 count);
    // Gives `count` blocks of a size class back to its pool.
    void GiveBlocks(u32 sizeClass, char* const* blocks, u32 count);
    // Returns the size class whose pool array holds `buffer`, or -1.
    int FindOwner(const char* buffer) const;
    // Returns whether the pool of a size class holds `buffer`.
    bool InPool(int sizeClass, const char* buffer) const {
        static constexpr u32 kArrayBytes[StringManagerDetail::kSizeClassCount] = {
            Pool<16, 8192>::GetArrayBytes(), Pool<32, 4096>::GetArrayBytes(), Pool<64, 2048>::GetArrayBytes()};
        const char* start = aPoolStart[sizeClass].load(std::memory_order_acquire);
        return start && buffer >= start && buffer < start + kArrayBytes[sizeClass];
    }
    // GetBuffer of a pooled size when this thread has no parked block: refills from the pool, else the heap.
    char* GetBufferFromPool(u32 size, int sizeClass);
    // ReleaseBuffer when the block cannot be parked: to its pool (found by address), else to the heap.
    void ReleaseBufferToPool(char*& buffer);

    // Calls `function` with the pool of a size class (0: 16 bytes, 1: 32, 2: 64).
    template <typename Function>
    u32 VisitPool(u32 sizeClass, Function function) {
        if (sizeClass == 0) return function(oPool16);
        if (sizeClass == 1) return function(oPool32);
        return function(oPool64);
    }

    void Lock();
    void Unlock();

    Pool<16, 8192> oPool16;
    Pool<32, 4096> oPool32;
    Pool<64, 2048> oPool64;
    // Block array starts, readable without the lock by any releasing thread.
    std::atomic<const char*> aPoolStart[3] = {};
    std::atomic_flag bLock = ATOMIC_FLAG_INIT;
};

// The one string manager, built at compile time.
extern StringManager oTheStringManager;

inline StringManager* StringManager::GetInstance() { return &oTheStringManager; }

}  // namespace EngineCore
}  // namespace Veltane
