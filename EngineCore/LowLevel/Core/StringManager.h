#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Pool.h"

namespace Veltane {
namespace EngineCore {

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

    // Built at compile time, so strings made by other static objects find it ready.
    constexpr StringManager() = default;

    // Returns the one string manager.
    static StringManager* GetInstance();

    // Returns a buffer of at least `size` bytes (counting the NUL), or null.
    char* GetBuffer(u32 size);
    // Gives a buffer back (size at most the size it was obtained with) and sets `buffer` to null.
    void ReleaseBuffer(u32 size, char*& buffer);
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
    bool InPool(int sizeClass, const char* buffer) const;
    // GetBuffer when this thread has no parked block: refills from the pool, else the heap.
    __attribute__((noinline)) char* GetBufferFromPool(u32 size, int sizeClass);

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

}  // namespace EngineCore
}  // namespace Veltane
