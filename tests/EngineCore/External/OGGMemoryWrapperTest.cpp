/*
 * Checks the allocation functions handed to the OGG code against the engine heap, using Memory's
 * block count, total size and header word. One test covers empty, overflowing and ordinary
 * requests, the other follows a single block through growing, shrinking, a refused resize and
 * release. Both end with the counts they began with.
 */
#include "EngineCore/External/OGG/OGGMemoryWrapper.h"

#include <cstring>

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {
void* FailingAlloc(size_t) { return nullptr; }
}  // namespace

TEST(OGGMemoryWrapper, MallocAndCallocFollowTheHeapContract) {
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    // Empty requests give null and take no block, which the unchanged count below confirms.
    EXPECT_EQ(OGGMemoryWrapper_malloc(0), nullptr);
    EXPECT_EQ(OGGMemoryWrapper_calloc(0, 4), nullptr);
    EXPECT_EQ(OGGMemoryWrapper_calloc(4, 0), nullptr);
    // Products past 32 bits would wrap to a short block.
    EXPECT_EQ(OGGMemoryWrapper_calloc(0x10000, 0x10000), nullptr);
    // This product is 2^32 and would wrap to 0; 3 * 0x55555556 on the next line is 2^32 + 2 and
    // would wrap to 2 bytes.
    EXPECT_EQ(OGGMemoryWrapper_calloc(0x80000000u, 2), nullptr);
    EXPECT_EQ(OGGMemoryWrapper_calloc(3, 0x55555556u), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);

    void* block = OGGMemoryWrapper_malloc(12);
    ASSERT_NE(block, nullptr);
    // Leaves nonzero bytes behind, so a calloc that got the same memory and did not clear it would
    // be noticed.
    std::memset(block, 0xFF, 12);
    OGGMemoryWrapper_free(block);

    u8* zeros = static_cast<u8*>(OGGMemoryWrapper_calloc(3, 4));
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(Memory::GetHeaderWord(zeros), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(zeros[i], 0) << i;
    OGGMemoryWrapper_free(zeros);
    OGGMemoryWrapper_free(nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(OGGMemoryWrapper, ReallocCopiesFreesAndKeepsTheBlockOnFailure) {
    const u32 count = Memory::GetAllocCount();
    char* block = static_cast<char*>(OGGMemoryWrapper_realloc(nullptr, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetHeaderWord(block), 8u);
    // Eight bytes include the terminator, so the grown block can be compared as a string. After
    // the shrink to 3 it is gone, hence memcmp there.
    std::memcpy(block, "abcdefg", 8);

    char* grown = static_cast<char*>(OGGMemoryWrapper_realloc(block, 100));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abcdefg");
    EXPECT_EQ(Memory::GetHeaderWord(grown), 100u);

    char* shrunk = static_cast<char*>(OGGMemoryWrapper_realloc(grown, 3));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);

    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    EXPECT_EQ(OGGMemoryWrapper_realloc(shrunk, 50), nullptr);
    Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);
    // The refused resize neither released the old block nor left a second one.
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);

    // A new size of 0 releases the block and returns null, so this null is not a failure.
    EXPECT_EQ(OGGMemoryWrapper_realloc(shrunk, 0), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(OGGMemoryWrapper_realloc(nullptr, 0), nullptr);
}
