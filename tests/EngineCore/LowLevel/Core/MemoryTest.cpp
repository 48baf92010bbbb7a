/*
 * Checks the raw allocation calls of Memory and the running totals of blocks and bytes they keep.
 * The callers pass a block's size again when they free or resize it, so the totals come back to
 * their start only if the sizes match. Because the totals are shared by the whole process, the
 * tests note them first and compare differences. Failures are made by swapping the heap function,
 * which must be put back before the next real allocation. The last test runs the same accounting
 * from several threads.
 */
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Veltane::EngineCore;

namespace {
// Has the signature of a heap function and refuses any size.
void* FailingAlloc(size_t) { return nullptr; }
}  // namespace

TEST(Memory, TotalsReturnToStartAfterMatchedFrees) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    void* a = Memory::OptimizedMalloc(10, 0, __FILE__, __LINE__);
    void* b = Memory::OptimizedMalloc(0, 21, __FILE__, __LINE__);
    void* c = Memory::OptimizedMallocWithHeader(100, 7, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    // A request for 0 bytes may return null, and then it is not counted. Its size adds 0 either
    // way, so only the block count depends on b.
    EXPECT_EQ(Memory::GetAllocCount(), count + (b ? 3u : 2u));
    EXPECT_EQ(Memory::GetAllocSize(), size + 10 + 100 + Memory::kBlockHeaderSize);
    EXPECT_EQ(Memory::GetHeaderWord(c), 7u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
    Memory::OptimizedFree(a, 10);
    if (b) Memory::OptimizedFree(b, 0);
    Memory::OptimizedFreeWithHeader(c, 100);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(Memory, FailedAllocationReturnsNullAndKeepsTotals) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    // SetHeapFunctions hands back the allocation function it replaces, which is kept to restore it
    // below.
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    EXPECT_EQ(Memory::OptimizedMalloc(32, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(Memory::OptimizedMallocWithHeader(32, 1, 0, __FILE__, __LINE__), nullptr);
    Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

// The queries answer 0 or null even while a category is registered and a block of 64 bytes in it
// is live.
TEST(Memory, CategoryQueriesKeepNothing) {
    Memory::RegisterCategory(11, "AI");
    void* a = Memory::OptimizedMalloc(64, 11, __FILE__, __LINE__);
    EXPECT_EQ(Memory::GetMaxAllocCount(), 0u);
    EXPECT_EQ(Memory::GetMaxAllocSize(), 0u);
    EXPECT_EQ(Memory::GetCategoryCount(), 0u);
    EXPECT_EQ(Memory::GetCategoryName(11), nullptr);
    EXPECT_EQ(Memory::GetCategoryAllocSize(11), 0u);
    EXPECT_EQ(Memory::GetCategoryAllocCount(11), 0u);
    Memory::OptimizedFree(a, 64);
}

TEST(Memory, ReallocKeepsBytesAndTotalsAndRefusesCleanly) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    u8* block = static_cast<u8*>(Memory::OptimizedMallocWithHeader(8, 2, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    for (u8 i = 0; i < 8; ++i) block[i] = i;

    // Growing from 8 bytes to 1 MiB may move the block, so block must not be used after this. The
    // header word changes from 2 to 9 in the same call.
    u8* grown = static_cast<u8*>(Memory::OptimizedReallocWithHeader(block, 8, 1 << 20, 9, 0, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(Memory::GetHeaderWord(grown), 9u);
    for (u8 i = 0; i < 8; ++i) EXPECT_EQ(grown[i], i);
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    // The new size replaces the old 8 bytes in the total, while the header counts once as before.
    EXPECT_EQ(Memory::GetAllocSize(), size + (1u << 20) + Memory::kBlockHeaderSize);

    // A refused resize leaves the old block where it was, with its bytes.
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    EXPECT_EQ(Memory::OptimizedReallocWithHeader(grown, 1 << 20, 2 << 20, 1, 0, __FILE__, __LINE__), nullptr);
    Memory::SetHeapFunctions(previous, nullptr);
    // The header must still be 9, not the 1 that the refused call asked for.
    EXPECT_EQ(Memory::GetHeaderWord(grown), 9u);
    EXPECT_EQ(grown[7], 7);
    EXPECT_EQ(Memory::GetAllocSize(), size + (1u << 20) + Memory::kBlockHeaderSize);

    Memory::OptimizedFreeWithHeader(grown, 1 << 20);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(MemoryThreads, TotalsStayExactWhenThreadsAllocateFreeAndEnd) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    const u32 kThreads = 4;
    const u32 kBlocks = 2000;
    std::atomic<bool> done{false};
    // Reads while the totals change must be safe.
    std::thread reader([&] {
        // Spins through both rounds, so the reads overlap with allocations, frees and the ending
        // of threads.
        while (!done.load()) {
            (void)Memory::GetAllocCount();
            (void)Memory::GetAllocSize();
        }
    });
    // Two rounds: threads that end make room for new ones, which may reuse their storage.
    std::vector<std::vector<void*>> kept(2 * kThreads);
    u32 keptBytes = 0;
    for (u32 round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (u32 t = round * kThreads; t < (round + 1) * kThreads; ++t) {
            // t is captured by value because the loop goes on changing it. Each thread appends
            // only to its own kept[t], and the outer vector is never resized, so no lock is
            // needed.
            threads.emplace_back([&kept, t] {
                for (u32 i = 0; i < kBlocks; ++i) {
                    void* block = Memory::OptimizedMalloc(24 + t, 0, __FILE__, __LINE__);
                    // Odd rounds of i free at once and even ones keep, which leaves 1000 of 2000
                    // blocks per thread.
                    if (i % 2) Memory::OptimizedFree(block, 24 + t);
                    else kept[t].push_back(block);
                }
            });
            // Round 0 keeps (24 + 25 + 26 + 27) * 1000 = 102000 bytes, round 1 adds (28 + 29 + 30
            // + 31) * 1000 = 118000.
            keptBytes += (24 + t) * kBlocks / 2;
        }
        // The join makes the totals final for this round; without it the exact comparisons below
        // would race.
        for (std::thread& thread : threads) thread.join();
        // The threads have ended; what they still hold is counted.
        EXPECT_EQ(Memory::GetAllocCount(), count + (round + 1) * kThreads * kBlocks / 2);
        EXPECT_EQ(Memory::GetAllocSize(), size + keptBytes);
    }
    // Must be set before the join, as the reader ends only when it sees the flag.
    done = true;
    reader.join();

    // Freed on another thread than the one that allocated them.
    for (u32 t = 0; t < kept.size(); ++t)
        for (void* block : kept[t]) Memory::OptimizedFree(block, 24 + t);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}
