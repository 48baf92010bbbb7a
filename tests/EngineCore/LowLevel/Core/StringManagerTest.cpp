#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

StringManager& Manager() { return *StringManager::GetInstance(); }

// Each pool takes its block array at its first request: take that step out
// of the totals a test compares.
// Blocks parked in this thread's cache count as used by their pool: flush
// them so that the pool counts show what the test did.
void SetUpPools() {
    for (u32 size : {16u, 32u, 64u}) {
        char* buffer = Manager().GetBuffer(size);
        Manager().ReleaseBuffer(size, buffer);
    }
    Manager().FlushThreadCache();
}

// Takes blocks of the class serving `size` until a request goes to the heap;
// returns the pooled ones and hands back the heap block through `overflow`.
std::vector<char*> ExhaustPool(u32 size, char*& overflow) {
    std::vector<char*> taken;
    for (;;) {
        const u32 count = Memory::GetAllocCount();
        char* buffer = Manager().GetBuffer(size);
        if (Memory::GetAllocCount() != count) {
            overflow = buffer;
            return taken;
        }
        taken.push_back(buffer);
    }
}

void ReleaseAll(std::vector<char*>& buffers, u32 size) {
    for (char*& buffer : buffers) Manager().ReleaseBuffer(size, buffer);
    buffers.clear();
}

}  // namespace

TEST(StringManager, SizeClassesChooseTheirPool) {
    struct Case {
        u32 size;
        u32 poolBlocks;  // 0: a heap block
    };
    SetUpPools();
    const Case cases[] = {{1, 8192}, {16, 8192}, {17, 4096}, {32, 4096}, {33, 2048}, {64, 2048}, {65, 0}, {1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const u32 usedBefore = Manager().GetPoolUsedCount(c.size);
        const u32 heapBefore = Memory::GetAllocSize();
        char* buffer = Manager().GetBuffer(c.size);
        ASSERT_NE(buffer, nullptr);
        if (c.poolBlocks) {
            EXPECT_EQ(Manager().GetPoolBlockCount(c.size), c.poolBlocks);
            EXPECT_GT(Manager().GetPoolUsedCount(c.size), usedBefore);  // a batch moved to this thread
            EXPECT_EQ(Memory::GetAllocSize(), heapBefore);
        } else {
            EXPECT_EQ(Memory::GetHeaderWord(buffer), c.size);  // stored size
            EXPECT_EQ(Memory::GetAllocSize(), heapBefore + c.size + Memory::kBlockHeaderSize);
        }
        Manager().ReleaseBuffer(c.size, buffer);
        Manager().FlushThreadCache();
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(Manager().GetPoolUsedCount(c.size), usedBefore);
        EXPECT_EQ(Memory::GetAllocSize(), heapBefore);
    }
}

TEST(StringManager, ShrunkenSizeGoesBackToTheOriginalPool) {
    SetUpPools();
    const u32 used64 = Manager().GetPoolUsedCount(64);
    const u32 used16 = Manager().GetPoolUsedCount(16);
    char* buffer = Manager().GetBuffer(40);
    EXPECT_GT(Manager().GetPoolUsedCount(64), used64);
    Manager().ReleaseBuffer(10, buffer);
    Manager().FlushThreadCache();
    EXPECT_EQ(Manager().GetPoolUsedCount(64), used64);
    EXPECT_EQ(Manager().GetPoolUsedCount(16), used16);
}

TEST(StringManager, ExhaustedPoolFallsBackToHeapAndReleasesIt) {
    SetUpPools();
    // Strings kept for the whole run (tables of engine names made once) may hold blocks already.
    const u32 usedAtStart = Manager().GetPoolUsedCount(16);
    const u32 heapBefore = Memory::GetAllocSize();
    const u32 countBefore = Memory::GetAllocCount();
    char* overflow = nullptr;
    std::vector<char*> taken = ExhaustPool(12, overflow);
    EXPECT_EQ(Manager().GetPoolUsedCount(16), 8192u);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(Memory::GetHeaderWord(overflow), 12u);
    EXPECT_EQ(Memory::GetAllocCount(), countBefore + 1);
    // A zero-byte request is served by the pool only while it has blocks.
    EXPECT_EQ(Manager().GetBuffer(0), nullptr);

    // Released with the size the pool class would serve: no pool owns it, so
    // the heap block is freed with its own stored size.
    Manager().ReleaseBuffer(16, overflow);
    EXPECT_EQ(Memory::GetAllocSize(), heapBefore);
    EXPECT_EQ(Memory::GetAllocCount(), countBefore);

    ReleaseAll(taken, 16);
    Manager().FlushThreadCache();
    EXPECT_EQ(Manager().GetPoolUsedCount(16), usedAtStart);
    char* zero = Manager().GetBuffer(0);
    EXPECT_NE(zero, nullptr);
    Manager().ReleaseBuffer(1, zero);
}

TEST(StringManager, ReleaseOfNothingDoesNothing) {
    char* buffer = Manager().GetBuffer(8);
    char* keep = buffer;
    Manager().ReleaseBuffer(0, buffer);
    EXPECT_EQ(buffer, keep);  // size 0 leaves the pointer alone
    char* none = nullptr;
    Manager().ReleaseBuffer(8, none);
    Manager().ReleaseBuffer(8, buffer);
}

TEST(StringManagerThreads, EndingThreadGivesItsParkedBlocksBack) {
    SetUpPools();
    const u32 used = Manager().GetPoolUsedCount(32);
    char* crossing = nullptr;
    std::thread worker([&crossing] {
        char* kept = Manager().GetBuffer(20);
        Manager().ReleaseBuffer(20, kept);    // parked in the worker's cache
        crossing = Manager().GetBuffer(20);   // released by the main thread below
    });
    worker.join();
    EXPECT_EQ(Manager().GetPoolUsedCount(32), used + 1);
    Manager().ReleaseBuffer(20, crossing);
    Manager().FlushThreadCache();
    EXPECT_EQ(Manager().GetPoolUsedCount(32), used);
}
