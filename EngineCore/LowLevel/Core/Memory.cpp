#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Veltane {
namespace EngineCore {

namespace {

// Workers allocate as well as the main thread, and the totals must stay
// exact. Shared atomic totals would cost four locked instructions per
// allocation and free, several times the heap's own work; instead each
// thread keeps its own totals, which only it writes (plain loads and stores),
// and a read sums them with what ended threads left behind. The sums are
// modulo 2^32, so a block freed by another thread than its allocator still
// cancels out.
enum ThreadTotalsState : u8 { kTotalsUnregistered = 0, kTotalsRegistered, kTotalsRetired };

struct ThreadTotals {
    std::atomic<u32> iCount;  // atomic only so that a reading thread may look
    std::atomic<u32> iSize;
    ThreadTotals* pPrevious;
    ThreadTotals* pNext;
    u8 iState;
};

// Plain zeroed data: reaching it costs no initialisation check.
__thread ThreadTotals tTotals;

// Guards the list of live threads' totals and the totals of ended threads.
std::mutex sThreadsLock;
ThreadTotals* pLiveThreads = nullptr;
u32 iRetiredCount = 0;
u32 iRetiredSize = 0;

// Folds this thread's totals into the retired ones when the thread ends (for
// the main thread, at exit); what the thread frees later is counted there too.
struct ThreadTotalsRetirer {
    ~ThreadTotalsRetirer() {
        std::lock_guard<std::mutex> guard(sThreadsLock);
        iRetiredCount += tTotals.iCount.load(std::memory_order_relaxed);
        iRetiredSize += tTotals.iSize.load(std::memory_order_relaxed);
        if (tTotals.pPrevious) tTotals.pPrevious->pNext = tTotals.pNext;
        else pLiveThreads = tTotals.pNext;
        if (tTotals.pNext) tTotals.pNext->pPrevious = tTotals.pPrevious;
        tTotals.iState = kTotalsRetired;
    }
};
thread_local ThreadTotalsRetirer tRetirer;

// The first count of a thread registers its totals; a thread that is ending
// counts straight into the retired totals.
void CountSlowly(u32 count, u32 size) {
    if (tTotals.iState == kTotalsUnregistered) {
        (void)&tRetirer;  // registers the retirer for this thread
        std::lock_guard<std::mutex> guard(sThreadsLock);
        tTotals.pPrevious = nullptr;
        tTotals.pNext = pLiveThreads;
        if (pLiveThreads) pLiveThreads->pPrevious = &tTotals;
        pLiveThreads = &tTotals;
        tTotals.iCount.store(count, std::memory_order_relaxed);
        tTotals.iSize.store(size, std::memory_order_relaxed);
        tTotals.iState = kTotalsRegistered;
        return;
    }
    std::lock_guard<std::mutex> guard(sThreadsLock);
    iRetiredCount += count;
    iRetiredSize += size;
}

// Adds to this thread's totals (a removal passes the two's complement).
inline void Count(u32 count, u32 size) {
    ThreadTotals& totals = tTotals;
    if (totals.iState != kTotalsRegistered) {
        CountSlowly(count, size);
        return;
    }
    totals.iCount.store(totals.iCount.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    totals.iSize.store(totals.iSize.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
}

// Sums one of the totals over the live threads and the ended ones.
u32 SumTotals(std::atomic<u32> ThreadTotals::*total, u32 retired) {
    for (const ThreadTotals* totals = pLiveThreads; totals; totals = totals->pNext)
        retired += (totals->*total).load(std::memory_order_relaxed);
    return retired;
}

std::atomic<Memory::HeapAllocFunction> sHeapAlloc{&std::malloc};
std::atomic<Memory::HeapFreeFunction> sHeapFree{&std::free};
// Null while replacement heap functions are installed: resizing then goes
// through them so that a test's failing or recording heap sees it.
std::atomic<void* (*)(void*, size_t)> sHeapRealloc{&std::realloc};

}  // namespace

void* Memory::OptimizedMalloc(u32 size, u8, const char*, u32) {
    void* pointer = sHeapAlloc.load(std::memory_order_relaxed)(size);
    if (!pointer) return nullptr;
    Count(1, size);
    return pointer;
}

void Memory::OptimizedFree(void* pointer, u32 size) {
    Count(0u - 1u, 0u - size);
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
    Count(0, newSize - oldSize);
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

void Memory::OptimizedFreeWithHeader(void* payload, u32 payloadSize) {
    if (!payload) return;
    OptimizedFree(static_cast<u8*>(payload) - kBlockHeaderSize, payloadSize + kBlockHeaderSize);
}

u32 Memory::GetAllocCount() {
    std::lock_guard<std::mutex> guard(sThreadsLock);
    return SumTotals(&ThreadTotals::iCount, iRetiredCount);
}

u32 Memory::GetAllocSize() {
    std::lock_guard<std::mutex> guard(sThreadsLock);
    return SumTotals(&ThreadTotals::iSize, iRetiredSize);
}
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
