/*
 * Checks the Lua allocator from the outside, through three sets of numbers: the used counts of its
 * 16, 32 and 96 byte pools, the block count and size kept by Memory, and the bytes it reports as
 * held. Most tests run on a fixture that sets the pools up afresh and compares these numbers with
 * their starting values at the end, so a block left out fails the test that took it. Later tests
 * put a real interpreter on the allocator and then bound its growth with limit scopes. Pools, heap
 * functions and limit are global state, so a test that changes one puts it back.
 */
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <lua5.1/lua.hpp>

#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

// Every test starts with fresh pools and must give back everything it took.
class LUAMemoryWrapperTest : public ::testing::Test {
protected:
    // The shutdown comes first because a second Init on pools that are already set up takes
    // nothing new. The starting numbers are read after Init, so they include the pool arrays
    // themselves.
    void SetUp() override {
        LUAMemoryWrapper_Shutdown();
        LUAMemoryWrapper_Init();
        iStartCount = Memory::GetAllocCount();
        iStartSize = Memory::GetAllocSize();
    }
    // The comparison has to come before the shutdown: the starting numbers include the pool
    // arrays, which Shutdown gives back. Shutdown also keeps the pools while a block is still out,
    // so the used counts must be zero for the next test to start fresh.
    void TearDown() override {
        EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 0u);
        EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(32), 0u);
        EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(96), 0u);
        EXPECT_EQ(Memory::GetAllocCount(), iStartCount);
        EXPECT_EQ(Memory::GetAllocSize(), iStartSize);
        LUAMemoryWrapper_Shutdown();
    }
    u32 iStartCount = 0;
    u32 iStartSize = 0;
};

struct UsedCounts {
    u32 a16, a32, a96;
};
UsedCounts GetUsedCounts() {
    return {LUAMemoryWrapper_GetPoolUsedCount(16), LUAMemoryWrapper_GetPoolUsedCount(32),
            LUAMemoryWrapper_GetPoolUsedCount(96)};
}

// Stands in for the heap's allocation function and refuses each size, which makes an out-of-memory
// case repeatable.
void* FailingAlloc(size_t) { return nullptr; }

}  // namespace

TEST_F(LUAMemoryWrapperTest, SizeChoosesPoolOrHeap) {
    struct Case {
        u32 iSize;
        u32 iPool16, iPool32, iPool96;  // expected used counts while the block is out
        bool bHeap;
    };
    // The sizes sit on both sides of each pool's edge: 16 still fits the first pool and 17 goes to
    // the second, 32 and 33 part the second from the third, and 97 is the first size for the heap.
    // Size 0 still takes a 16-byte block, so it returns a real pointer.
    const Case cases[] = {
        {0, 1, 0, 0, false},  {1, 1, 0, 0, false},  {16, 1, 0, 0, false}, {17, 0, 1, 0, false},  {32, 0, 1, 0, false},
        {33, 0, 0, 1, false}, {96, 0, 0, 1, false}, {97, 0, 0, 0, true},   {4000, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iSize);
        const u32 heapCount = Memory::GetAllocCount();
        void* block = LUAMemoryWrapper_realloc(nullptr, 0, c.iSize);
        ASSERT_NE(block, nullptr);
        const UsedCounts used = GetUsedCounts();
        EXPECT_EQ(used.a16, c.iPool16);
        EXPECT_EQ(used.a32, c.iPool32);
        EXPECT_EQ(used.a96, c.iPool96);
        EXPECT_EQ(Memory::GetAllocCount(), heapCount + (c.bHeap ? 1u : 0u));
        // A heap block carries its requested size in the header word in front of it. The check is
        // limited to heap blocks, the only ones for which the table expects a heap allocation.
        if (c.bHeap) {
            EXPECT_EQ(Memory::GetHeaderWord(block), c.iSize);
        }
        // Writes each requested byte, so a block shorter than asked for would damage its
        // neighbours.
        std::memset(block, 0xAB, c.iSize);
        LUAMemoryWrapper_free(block, c.iSize);
        EXPECT_EQ(Memory::GetAllocCount(), heapCount);
    }
}

TEST_F(LUAMemoryWrapperTest, ReallocMovesContentsBetweenPoolsAndHeap) {
    char* small = static_cast<char*>(LUAMemoryWrapper_realloc(nullptr, 0, 10));
    ASSERT_NE(small, nullptr);
    std::memcpy(small, "0123456789", 10);

    // 40 bytes skip the 32-byte pool and land in the 96-byte one. The 16-byte count falling back
    // to 0 shows that the move also released the old block.
    char* middle = static_cast<char*>(LUAMemoryWrapper_realloc(small, 10, 40));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(std::memcmp(middle, "0123456789", 10), 0);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 0u);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(96), 1u);

    // The same size still moves: a fresh block of the same class.
    char* same = static_cast<char*>(LUAMemoryWrapper_realloc(middle, 40, 40));
    ASSERT_NE(same, nullptr);
    // The new block is taken while the old one is still out, so the two addresses must differ. The
    // count of 1 below shows that the old one was released afterwards.
    EXPECT_NE(same, middle);
    EXPECT_EQ(std::memcmp(same, "0123456789", 10), 0);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(96), 1u);

    // 500 is past the largest pool, so the block moves to the heap and its header holds the new
    // size. Only the 10 bytes written at the start have known contents to compare.
    char* large = static_cast<char*>(LUAMemoryWrapper_realloc(same, 40, 500));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(std::memcmp(large, "0123456789", 10), 0);
    EXPECT_EQ(Memory::GetHeaderWord(large), 500u);

    // Shrinking keeps only the first bytes.
    char* back = static_cast<char*>(LUAMemoryWrapper_realloc(large, 500, 4));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, "0123", 4), 0);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 1u);
    LUAMemoryWrapper_free(back, 4);
    // Freeing null with a nonzero size must change no count, which TearDown then confirms.
    LUAMemoryWrapper_free(nullptr, 8);
}

TEST_F(LUAMemoryWrapperTest, FullPoolSendsRequestsToTheHeap) {
    std::vector<void*> blocks;
    // 8192 blocks are the whole 16-byte pool, so the next request of that size finds it empty.
    for (u32 i = 0; i < 8192; ++i) blocks.push_back(LUAMemoryWrapper_realloc(nullptr, 0, 16));
    ASSERT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 8192u);
    const u32 heapCount = Memory::GetAllocCount();

    // The request does not move up to the 32-byte pool: the heap count rises by one, and the
    // header holds the 16 bytes asked for.
    void* overflow = LUAMemoryWrapper_realloc(nullptr, 0, 16);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), heapCount + 1);
    EXPECT_EQ(Memory::GetHeaderWord(overflow), 16u);
    // A size-0 request has no pool block left and gets nothing.
    EXPECT_EQ(LUAMemoryWrapper_realloc(nullptr, 0, 0), nullptr);

    // The size passed in would suit the 16-byte pool, yet the block came from the heap. The heap
    // count drops and the pool stays at 8192, so the size alone does not decide where a block is
    // returned.
    LUAMemoryWrapper_free(overflow, 16);
    EXPECT_EQ(Memory::GetAllocCount(), heapCount);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 8192u);
    for (void* block : blocks) LUAMemoryWrapper_free(block, 16);
}

TEST_F(LUAMemoryWrapperTest, FailedReallocLeavesTheOldBlock) {
    // Both 200 and the later 300 are above 96, so no pool can serve the request once the heap
    // refuses.
    char* block = static_cast<char*>(LUAMemoryWrapper_realloc(nullptr, 0, 200));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "kept", 5);
    // The call returns the allocation function that was in place, which has to be put back before
    // the test goes on to use the heap normally.
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    EXPECT_EQ(LUAMemoryWrapper_realloc(block, 200, 300), nullptr);
    Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_STREQ(block, "kept");
    EXPECT_EQ(Memory::GetHeaderWord(block), 200u);
    LUAMemoryWrapper_free(block, 200);
}

// Uses no fixture, since it drives Init and Shutdown itself and needs starting numbers that leave
// the pool arrays out.
TEST(LUAMemoryWrapper, InitAndShutdownOwnThePoolArrays) {
    LUAMemoryWrapper_Shutdown();
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    EXPECT_FALSE(LUAMemoryWrapper_IsInitialized());

    // Unset pools serve nothing: every request is a heap block.
    void* block = LUAMemoryWrapper_realloc(nullptr, 0, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    LUAMemoryWrapper_free(block, 8);

    LUAMemoryWrapper_Init();
    EXPECT_TRUE(LUAMemoryWrapper_IsInitialized());
    // Init takes three heap blocks, one for each pool. Their payload alone is 8192 * (16 + 32 +
    // 96) = 1179648 bytes, and the check below asks for more than that.
    EXPECT_EQ(Memory::GetAllocCount(), count + 3);
    EXPECT_GT(Memory::GetAllocSize(), size + 8192u * (16 + 32 + 96));
    LUAMemoryWrapper_Init();  // a second set-up takes nothing more
    EXPECT_EQ(Memory::GetAllocCount(), count + 3);

    LUAMemoryWrapper_Shutdown();
    EXPECT_FALSE(LUAMemoryWrapper_IsInitialized());
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
    LUAMemoryWrapper_Shutdown();  // harmless when already shut down
    EXPECT_EQ(Memory::GetAllocCount(), count);

    // Blocks still held by an interpreter keep the pools alive, so that their
    // later release still finds its pool.
    LUAMemoryWrapper_Init();
    // The 8 bytes come from the 16-byte pool, so the first shutdown finds a block in use and
    // leaves the pools standing. Once the block is back, the second one takes them down.
    block = LUAMemoryWrapper_realloc(nullptr, 0, 8);
    LUAMemoryWrapper_Shutdown();
    EXPECT_TRUE(LUAMemoryWrapper_IsInitialized());
    LUAMemoryWrapper_free(block, 8);
    LUAMemoryWrapper_Shutdown();
    EXPECT_FALSE(LUAMemoryWrapper_IsInitialized());
    EXPECT_EQ(Memory::GetAllocCount(), count);
}

// Uses the argument order of Lua's allocator callback: user data, block, old size, new size. The
// 24 bytes go to the 32-byte pool. 1 << 33 does not fit in 32 bits and would be cut to 0, the very
// value that means free, so it must be refused with the old block still counted.
TEST_F(LUAMemoryWrapperTest, AllocatorFunctionFreesOnZeroAndRefusesHugeSizes) {
    void* block = LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(32), 1u);
    EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, block, 24, size_t(1) << 33), nullptr);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(32), 1u);
    EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, block, 24, 0), nullptr);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(32), 0u);
}

// The interpreter counts on a shrink never failing: with no new block to be
// had, the old one stays in use and is found again under its smaller size.
TEST_F(LUAMemoryWrapperTest, AllocatorFunctionNeverFailsAShrink) {
    char* heapBlock = static_cast<char*>(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 200));
    char* poolBlock = static_cast<char*>(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 40));
    ASSERT_NE(heapBlock, nullptr);
    ASSERT_NE(poolBlock, nullptr);
    std::vector<void*> small;  // the 16-byte pool, exhausted
    // With this pool full, shrinking the 40-byte block to 10 has to turn to the heap, which is
    // about to refuse as well.
    for (u32 i = 0; i < 8192; ++i) small.push_back(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 16));
    ASSERT_EQ(LUAMemoryWrapper_GetPoolUsedCount(16), 8192u);

    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, heapBlock, 200, 300), nullptr);  // growing may fail
    // 150 is still too large for a pool and the heap refuses, so the caller gets the same address
    // back. The 10 bytes below find neither a pool block nor a heap block and end the same way.
    EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, heapBlock, 200, 150), heapBlock);
    EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, poolBlock, 40, 10), poolBlock);
    Memory::SetHeapFunctions(previous, nullptr);

    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(96), 1u);
    // The caller now gives 10 as the size of a block that lies in the 96-byte pool. The release
    // must find that pool all the same, as the count going from 1 to 0 shows; the heap block is
    // likewise released under 150 instead of 200.
    LUAMemoryWrapper_alloc(nullptr, poolBlock, 10, 0);
    LUAMemoryWrapper_alloc(nullptr, heapBlock, 150, 0);
    EXPECT_EQ(LUAMemoryWrapper_GetPoolUsedCount(96), 0u);
    for (void* block : small) LUAMemoryWrapper_alloc(nullptr, block, 16, 0);
}

TEST_F(LUAMemoryWrapperTest, InterpreterRunsOnTheEngineAllocator) {
    lua_State* state = lua_newstate(&LUAMemoryWrapper_alloc, nullptr);
    ASSERT_NE(state, nullptr);
    // Lua 5.1 library openers are to be called through Lua like any C function, not directly from
    // C. The script needs only the base and string libraries.
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    lua_pushcfunction(state, luaopen_string);
    lua_call(state, 0, 0);

    // Builds strings and tables of many sizes, drops each third entry and collects, so blocks are
    // taken, resized and released in mixed order across pools and heap.
    const char* script =
        "local t = {}\n"
        "for i = 1, 20000 do\n"
        "  local s = string.format('key%d', i) .. string.rep('x', i % 50)\n"
        "  t[s] = { i, s, n = i }\n"
        "  if i % 3 == 0 then t[s] = nil end\n"
        "end\n"
        "collectgarbage()\n"
        "local count, total = 0, 0\n"
        "for k, v in pairs(t) do count = count + 1; total = total + v.n end\n"
        "return count, total\n";
    ASSERT_EQ(luaL_loadstring(state, script), 0) << lua_tostring(state, -1);
    ASSERT_EQ(lua_pcall(state, 0, 2, 0), 0) << lua_tostring(state, -1);
    // 20000 entries less the 6666 multiples of 3 leave 13334.
    EXPECT_EQ(lua_tointeger(state, -2), 13334);
    // Sum of 1..20000 without the multiples of 3.
    EXPECT_EQ(lua_tointeger(state, -1), 200010000 - 3 * (6666 * 6667 / 2));
    lua_pop(state, 2);

    // The interpreter's small blocks live in the pools while it runs.
    EXPECT_GT(LUAMemoryWrapper_GetPoolUsedCount(16) + LUAMemoryWrapper_GetPoolUsedCount(32) +
                  LUAMemoryWrapper_GetPoolUsedCount(96),
              0u);
    // Closing the state releases all its blocks, which TearDown's counts depend on.
    lua_close(state);
}

// The count is the interpreter's own, block for block, whatever block serves a request.
TEST_F(LUAMemoryWrapperTest, TheCountIsWhatTheInterpreterHolds) {
    const u64 start = LUAMemoryWrapper_GetHeldBytes();
    lua_State* state = lua_newstate(&LUAMemoryWrapper_alloc, nullptr);
    ASSERT_NE(state, nullptr);
    luaL_openlibs(state);
    const char* const steps[] = {
        "t = {} for i = 1, 5000 do t[i] = string.rep('y', i % 300) .. i end",
        "for i = 1, 5000, 2 do t[i] = nil end collectgarbage()",
        "t = nil collectgarbage()",
    };
    for (const char* step : steps) {
        ASSERT_EQ(luaL_dostring(state, step), 0) << step;
        // Lua reports its total in two parts, whole kilobytes and the remaining bytes, so both are
        // needed for an exact comparison.
        const u64 held = u64(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + u64(lua_gc(state, LUA_GCCOUNTB, 0));
        EXPECT_EQ(LUAMemoryWrapper_GetHeldBytes() - start, held) << step;
    }
    lua_close(state);
    EXPECT_EQ(LUAMemoryWrapper_GetHeldBytes(), start);
}

TEST_F(LUAMemoryWrapperTest, OnlyGrowthInsideALimitScopeIsRefused) {
    const u64 start = LUAMemoryWrapper_GetHeldBytes();
    // The limit is placed relative to what is already held, so earlier use does not shift the
    // numbers below.
    const u64 limit = start + 4 * kLUAMemoryCallReserve;
    LUAMemoryWrapper_SetLimit(limit);
    void* block = LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 600);
    ASSERT_NE(block, nullptr);
    {
        const LUAMemoryLimitScope call(true);
        EXPECT_EQ(LUAMemoryLimitScope::GetCeiling(), limit);
        // What is left reaches the limit exactly; one byte more passes it.
        const u64 left = limit - LUAMemoryWrapper_GetHeldBytes();
        EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, left + 1), nullptr);
        // Only the difference counts as growth: 600 + left + 1 in place of 600 asks for left + 1
        // more bytes, one too many. The refused call leaves the old 600 counted.
        EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, block, 600, 600 + left + 1), nullptr);
        EXPECT_EQ(LUAMemoryWrapper_GetHeldBytes(), start + 600);
        void* rest = LUAMemoryWrapper_alloc(nullptr, nullptr, 0, left);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 1), nullptr);
        {
            // The engine's own steps between calls are let through.
            const LUAMemoryLimitScope engineSteps(false);
            void* step = LUAMemoryWrapper_alloc(nullptr, nullptr, 0, 100);
            ASSERT_NE(step, nullptr);
            // Given back so that the held bytes stand exactly at the limit again when the next
            // scope begins.
            LUAMemoryWrapper_alloc(nullptr, step, 100, 0);
            // A call that begins with all taken has the reserve, and no more.
            const LUAMemoryLimitScope nested(true);
            // The ceiling is worked out from what is held when the scope begins: with the limit
            // already reached, it lies one reserve above it.
            EXPECT_EQ(LUAMemoryLimitScope::GetCeiling(), limit + kLUAMemoryCallReserve);
            EXPECT_EQ(LUAMemoryWrapper_alloc(nullptr, nullptr, 0, kLUAMemoryCallReserve + 1), nullptr);
            void* reserve = LUAMemoryWrapper_alloc(nullptr, nullptr, 0, kLUAMemoryCallReserve);
            ASSERT_NE(reserve, nullptr);
            LUAMemoryWrapper_alloc(nullptr, reserve, kLUAMemoryCallReserve, 0);
        }
        // Both inner scopes have ended, so the outer one's ceiling is in force again.
        EXPECT_EQ(LUAMemoryLimitScope::GetCeiling(), limit);
        // A shrink never fails, and gives back what it lets go.
        rest = LUAMemoryWrapper_alloc(nullptr, rest, left, 20);
        ASSERT_NE(rest, nullptr);
        // 600 from the first block and 20 from the shrunk one.
        EXPECT_EQ(LUAMemoryWrapper_GetHeldBytes(), start + 620);
        LUAMemoryWrapper_alloc(nullptr, rest, 20, 0);
    }
    EXPECT_FALSE(LUAMemoryLimitScope::IsEnforced());
    LUAMemoryWrapper_alloc(nullptr, block, 600, 0);
    EXPECT_EQ(LUAMemoryWrapper_GetHeldBytes(), start);
    // Zero brings back the default limit, so the small one set here does not reach later tests.
    LUAMemoryWrapper_SetLimit(0);
    EXPECT_EQ(LUAMemoryWrapper_GetLimit(), kLUAMemoryDefaultLimit);
}
