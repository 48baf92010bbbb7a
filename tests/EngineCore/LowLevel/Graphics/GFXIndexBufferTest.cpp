/*
 * Exercises an index buffer through its whole life: creation, locking, saving and loading, range
 * copies, narrowing and resizing. Most tests build a buffer from a short list of indices, run one
 * operation, then compare the indices, the cached minimum and maximum, and the logged text. Saved
 * data is checked byte for byte against hand-written blocks in two layouts, one with a leading
 * marker and one without. Failure paths matter as much as results: a refused load leaves the
 * buffer empty, while a refused copy, narrowing or resize leaves its indices as they were.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::BufferTestSupport;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using Veltane::EngineCore::ResourceTestSupport::LogRecorder;

namespace {

typedef GFXIndexBuffer IB;


// The marked block of the 16-bit indices (7, 3, 9).
const std::vector<u8> kGolden16 = {0xff, 0xff, 0xff, 0xff, 1, 3, 0, 0, 0, 2, 7, 0, 3, 0, 9, 0};
// The older block (no marker) of the 16-bit indices (1, 2, 0x302).
const std::vector<u8> kOlder16 = {3, 0, 0, 0, 2, 1, 0, 2, 0, 2, 3};

TEST(GFXIndexBufferTest, ANewBufferHasNoRange) {
    IB* raw = nullptr;
    ASSERT_TRUE(IB::CreateEmpty(raw));
    IndexBufferPtr buffer(raw);
    EXPECT_EQ(4, buffer->GetIndexSize());
    EXPECT_EQ(0u, buffer->GetMinIndex());
    EXPECT_EQ(IB::kNoRange, buffer->GetMaxIndex());
    LogRecorder log;
    // A buffer fresh from CreateEmpty is a valid object with nothing to lock, so the call must
    // return false and log rather than hand out a null pointer as success.
    EXPECT_FALSE(buffer->Lock(IB::kLockModeRead, 0, 0, 0));
    EXPECT_TRUE(log.Has("1 Locking an empty index buffer"));

    // Only 16 and 32 bits address indices: another size leaves the buffer empty.
    IB* odd = nullptr;
    EXPECT_FALSE(IB::Create(3, IB::kUsageStatic, 4, odd));
    // Create returns false here but still sets the out pointer, so the caller owns an object even
    // after a failure and has to take hold of it to release it.
    IndexBufferPtr oddBuffer(odd);
    ASSERT_NE(nullptr, oddBuffer);
    EXPECT_EQ(0u, oddBuffer->GetIndexCount());
    EXPECT_EQ(nullptr, oddBuffer->GetIndexData());
}

TEST(GFXIndexBufferTest, StaticBuffersRescanTheirRangeDynamicOnesKeepIt) {
    for (u32 size : {2u, 4u}) {
        SCOPED_TRACE(size);
        IndexBufferPtr fixed = MakeIndexBuffer(size, {7, 3, 9});
        EXPECT_EQ(3u, fixed->GetMinIndex());
        EXPECT_EQ(9u, fixed->GetMaxIndex());
        // The rescan covers the whole buffer, not just the written range.
        ASSERT_TRUE(fixed->Lock(IB::kLockModeWrite, 2, 1, 0));
        // Zeroing only the last index turns 7, 3, 9 into 7, 3, 0. The maximum must then drop from
        // 9 to 7, which can only be found by looking at the two indices that were not locked.
        std::memset(fixed->GetLockPointer(), 0, size);
        fixed->Unlock();
        EXPECT_EQ(0u, fixed->GetMinIndex());
        EXPECT_EQ(7u, fixed->GetMaxIndex());
        // A read unlock rescans nothing.
        ASSERT_TRUE(fixed->Lock(IB::kLockModeRead, 0, 0, 0));
        // This really changes the data under a read lock, so the maximum staying at 7 shows that
        // no scan took place; a rescan would have given 0.
        std::memset(fixed->GetLockPointer(), 0, 3 * size);
        fixed->Unlock();
        EXPECT_EQ(7u, fixed->GetMaxIndex());

        IndexBufferPtr dynamic = MakeIndexBuffer(size, {7, 3, 9}, IB::kUsageDynamic);
        // Until a scan is asked for, a dynamic buffer reports the widest range, 0 to kNoRange.
        // Passing true to Unlock forces the scan that yields 3 and 9.
        EXPECT_EQ(0u, dynamic->GetMinIndex());
        EXPECT_EQ(IB::kNoRange, dynamic->GetMaxIndex());
        ASSERT_TRUE(dynamic->Lock(IB::kLockModeWrite, 0, 0, 0));
        dynamic->Unlock(true);
        EXPECT_EQ(3u, dynamic->GetMinIndex());
        EXPECT_EQ(9u, dynamic->GetMaxIndex());
    }
}

TEST(GFXIndexBufferTest, LockRefusesRangesOutsideTheIndices) {
    IndexBufferPtr buffer = MakeIndexBuffer(4, {1, 2, 3});
    ASSERT_TRUE(buffer->Lock(IB::kLockModeRead, 2, 0, 0));
    // The first index is counted in indices, not bytes: index 2 of a 4-byte buffer starts at byte
    // 8. A count of 0 means everything from there to the end.
    EXPECT_EQ(buffer->GetIndexData() + 8, buffer->GetLockPointer());
    buffer->Unlock();
    for (u32 first : {3u, 4u, 0xFFFFFFFFu}) EXPECT_FALSE(buffer->Lock(IB::kLockModeWrite, first, 0, 0)) << first;
    // From index 1 only two indices remain, so a count of 3 is one too many. With 0xFFFFFFFF, the
    // 32-bit sum 1 + count wraps to 0, so a plain check of first + count against the size would
    // let it through.
    EXPECT_FALSE(buffer->Lock(IB::kLockModeWrite, 1, 3, 0));
    EXPECT_FALSE(buffer->Lock(IB::kLockModeWrite, 1, 0xFFFFFFFF, 0));
    EXPECT_EQ(nullptr, buffer->GetLockPointer());
}

TEST(GFXIndexBufferTest, BlocksSaveLoadAndSaveAlike) {
    IndexBufferPtr buffer = MakeIndexBuffer(2, {7, 3, 9});
    EXPECT_EQ(kGolden16, SaveBlock(*buffer));
    for (u32 size : {2u, 4u}) {
        // 0xFFFF is treated as an ordinary index here, even at 16 bits, so it has to show up as
        // the maximum after loading.
        IndexBufferPtr original = MakeIndexBuffer(size, {0, 0xFFFF, 12345, 1, 0xFFFF});
        const std::vector<u8> first = SaveBlock(*original);
        IndexBufferPtr loaded = LoadBlock<IB>(first);
        EXPECT_EQ(size, loaded->GetIndexSize());
        EXPECT_EQ(5u, loaded->GetUsedIndexCount());
        EXPECT_EQ(0u, loaded->GetMinIndex());
        EXPECT_EQ(0xFFFFu, loaded->GetMaxIndex());
        EXPECT_EQ(first, SaveBlock(*loaded));
    }
    IndexBufferPtr wide = MakeIndexBuffer(4, {0x12345678});
    // Bytes are stored lowest first, so 0x12345678 must appear as 78 56 34 12 whatever the 16-bit
    // case shows.
    EXPECT_EQ((std::vector<u8>{0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 4, 0x78, 0x56, 0x34, 0x12}), SaveBlock(*wide));

    IndexBufferPtr older = LoadBlock<IB>(kOlder16);
    EXPECT_EQ(2, older->GetIndexSize());
    EXPECT_EQ((std::vector<u32>{1, 2, 0x302}), IndicesOf(*older));

    // Both layouts may state a count of 0. Loading then gives an empty buffer, and saving it fails
    // at the lock, before a single byte reaches the file.
    for (const std::vector<u8>& block : {std::vector<u8>{0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 2},
                                         std::vector<u8>{0, 0, 0, 0, 4}}) {
        IndexBufferPtr empty = LoadBlock<IB>(block);
        EXPECT_EQ(0u, empty->GetIndexCount());
        LogRecorder log;
        BlockFile file;
        EXPECT_FALSE(empty->Save(file));
        EXPECT_TRUE(file.Bytes().empty());
        EXPECT_TRUE(log.Has("3 Could not lock index buffer data while attempting to save it"));
    }
}

// Cut anywhere, a block is refused with nothing held, and nothing past the file is read.
TEST(GFXIndexBufferTest, EveryTruncationIsRefused) {
    for (const std::vector<u8>* golden : {&kGolden16, &kOlder16}) {
        // Sizes run from 0, an empty file, to one byte short of the full block. The recorder is
        // created anew for each cut, so an earlier cut's message cannot satisfy the log check.
        for (size_t size = 0; size < golden->size(); ++size) {
            SCOPED_TRACE(size);
            LogRecorder log;
            const std::vector<u8> cut(golden->begin(), golden->begin() + size);
            IndexBufferPtr buffer = LoadBlock<IB>(cut, false);
            EXPECT_EQ(0u, buffer->GetIndexCount());
            EXPECT_EQ(nullptr, buffer->GetIndexData());
            EXPECT_FALSE(log.Lines().empty());
        }
    }
}

TEST(GFXIndexBufferTest, RefusesBlocksItCannotHold) {
    // The oversized counts probe 32-bit arithmetic: 2^31 indices of 4 bytes make 2^33 bytes, which
    // wraps to 0. In contrast, 0x3FFFFFFF * 4 = 4294967292 still fits, so that block gets past the
    // size limit and must be caught by comparing it with the 4 bytes left.
    const struct {
        const char* pName;
        std::vector<u8> aBytes;
        const char* pError;
    } kBlocks[] = {
        {"index size 3", {0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 3, 1, 2, 3},
         "3 Index buffer block has unsupported index size 3"},
        {"older index size 0", {1, 0, 0, 0, 0}, "3 Index buffer block has unsupported index size 0"},
        {"count of 2^32 - 1", {0xff, 0xff, 0xff, 0xff, 1, 0xff, 0xff, 0xff, 0xff, 2},
         "3 Index buffer block of 4294967295 indices of 2 bytes is too large"},
        {"older count of 2^31", {0, 0, 0, 0x80, 4}, "3 Index buffer block of 2147483648 indices of 4 bytes is too large"},
        {"cut inside the header", {0xff, 0xff, 0xff, 0xff, 1}, "3 Index buffer block is cut inside its header"},
        // The count is weighed against the bytes left before anything is reserved.
        {"count 0x3FFFFFFF, 4 bytes behind", {0xff, 0xff, 0xff, 0xff, 1, 0xff, 0xff, 0xff, 0x3f, 4, 1, 2, 3, 4},
         "3 Index buffer block of 1073741823 indices of 4 bytes is longer than the 4 bytes left"},
        {"older count one above its data", {3, 0, 0, 0, 2, 1, 0, 2, 0},
         "3 Index buffer block of 3 indices of 2 bytes is longer than the 4 bytes left"},
    };
    for (const auto& block : kBlocks) {
        SCOPED_TRACE(block.pName);
        // The buffer starts with two indices so that a count of 0 afterwards proves the failed
        // load dropped the old contents.
        IndexBufferPtr buffer = MakeIndexBuffer(4, {1, 2});
        LogRecorder log;
        BlockFile file(block.aBytes);
        const AllocTotals before;
        EXPECT_FALSE(buffer->Load(file));
        EXPECT_TRUE(log.Has(block.pError));
        EXPECT_EQ(0u, buffer->GetIndexCount());
        EXPECT_EQ(nullptr, buffer->GetIndexData());
        // The totals were taken once the buffer and file existed, so exactly one allocation fewer
        // means the old index data was freed and nothing new was kept.
        EXPECT_EQ(before.iCount - 1, Memory::GetAllocCount());
    }
}

TEST(GFXIndexBufferTest, CopyRangeAddsTheOffsetInTheTargetSize) {
    IndexBufferPtr source = MakeIndexBuffer(2, {0, 1, 2, 65500});
    const u32 offset = 100;
    IndexBufferPtr wide = MakeIndexBuffer(4, {5, 5, 5, 5});
    // The arguments run source start, target start, count: three indices from source 0 land at
    // target 1, leaving the 5 in slot 0 untouched.
    ASSERT_TRUE(wide->CopyRange(source.get(), 0, 1, 3, &offset));
    EXPECT_EQ((std::vector<u32>{5, 100, 101, 102}), IndicesOf(*wide));
    // The destination's range is rescanned even for a dynamic buffer.
    EXPECT_EQ(5u, wide->GetMinIndex());
    EXPECT_EQ(102u, wide->GetMaxIndex());

    IndexBufferPtr narrow = MakeIndexBuffer(2, {0, 0, 0, 0}, IB::kUsageDynamic);
    ASSERT_TRUE(narrow->CopyRange(source.get(), 0, 0, 4, &offset));
    // The sum is cut to the target's 16 bits: 65500 + 100 = 65600, which leaves 64. That wrapped
    // value also becomes the new minimum.
    EXPECT_EQ((std::vector<u32>{100, 101, 102, (65500 + 100) & 0xFFFF}), IndicesOf(*narrow));
    EXPECT_EQ(64u, narrow->GetMinIndex());

    // Without an offset, equal sizes copy the bytes as they are; unequal ones convert each index.
    IndexBufferPtr same = MakeIndexBuffer(2, {9, 9, 9, 9});
    ASSERT_TRUE(same->CopyRange(source.get(), 2, 0, 2, nullptr));
    EXPECT_EQ((std::vector<u32>{2, 65500, 9, 9}), IndicesOf(*same));
    ASSERT_TRUE(wide->CopyRange(source.get(), 0, 0, 4, nullptr));
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 65500}), IndicesOf(*wide));

    EXPECT_FALSE(wide->CopyRange(nullptr, 0, 0, 1, nullptr));
    // Each side is checked against its own four indices: source 2 + 3 and, in the next call,
    // target 3 + 2 both reach 5.
    EXPECT_FALSE(wide->CopyRange(source.get(), 2, 0, 3, nullptr));
    EXPECT_FALSE(wide->CopyRange(source.get(), 0, 3, 2, nullptr));
    // A copy refused because of its target range must not leave the source locked.
    EXPECT_EQ(nullptr, source->GetLockPointer());
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 65500}), IndicesOf(*wide));
}

TEST(GFXIndexBufferTest, OptimizeNarrowsWhenEveryIndexFitsSixteenBits) {
    // 65535 is the largest index that fits 16 bits, so this buffer narrows. The 65536 used further
    // down is one too many, and Optimize then succeeds without changing anything.
    IndexBufferPtr fits = MakeIndexBuffer(4, {65535, 0, 7});
    ASSERT_TRUE(fits->Optimize());
    EXPECT_EQ(2, fits->GetIndexSize());
    EXPECT_EQ((std::vector<u32>{65535, 0, 7}), IndicesOf(*fits));
    EXPECT_EQ(0u, fits->GetMinIndex());
    EXPECT_EQ(65535u, fits->GetMaxIndex());

    IndexBufferPtr wide = MakeIndexBuffer(4, {65536, 0, 7});
    ASSERT_TRUE(wide->Optimize());
    EXPECT_EQ(4, wide->GetIndexSize());
    EXPECT_EQ((std::vector<u32>{65536, 0, 7}), IndicesOf(*wide));

    // A heap that refuses the narrowed data leaves the buffer as it was.
    IndexBufferPtr refused = MakeIndexBuffer(4, {1, 2, 3});
    {
        // The failing heap lasts only for this inner block, so the checks after it run on the
        // normal heap.
        ScopedHeap heap = ScopedHeap::Failing(0);
        LogRecorder log;
        EXPECT_FALSE(refused->Optimize());
        EXPECT_TRUE(log.Has("0 Not enougth memory to allocate Index buffer data"));
    }
    EXPECT_EQ(4, refused->GetIndexSize());
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), IndicesOf(*refused));
}

TEST(GFXIndexBufferTest, ResizeKeepsZeroFillsEmptiesAndSurvivesARefusedHeap) {
    IndexBufferPtr buffer = MakeIndexBuffer(2, {4, 5, 6});
    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        LogRecorder log;
        EXPECT_FALSE(buffer->Resize(8));
        EXPECT_TRUE(log.Has("0 Not enougth memory to allocate Index buffer data"));
    }
    EXPECT_EQ((std::vector<u32>{4, 5, 6}), IndicesOf(*buffer));
    // Growing from 3 to 5 keeps 4, 5, 6 and appends two zeros. The new slots count as used and
    // pull the minimum from 4 down to 0.
    ASSERT_TRUE(buffer->Resize(5));
    EXPECT_EQ(5u, buffer->GetUsedIndexCount());
    EXPECT_EQ((std::vector<u32>{4, 5, 6, 0, 0}), IndicesOf(*buffer));
    EXPECT_EQ(0u, buffer->GetMinIndex());
    ASSERT_TRUE(buffer->Resize(2));
    EXPECT_EQ((std::vector<u32>{4, 5}), IndicesOf(*buffer));
    // Resizing to 0 counts as a success and drops the data pointer, rather than being refused as
    // an invalid size.
    ASSERT_TRUE(buffer->Resize(0));
    EXPECT_EQ(0u, buffer->GetIndexCount());
    EXPECT_EQ(nullptr, buffer->GetIndexData());
}

}  // namespace
