/*
 * Checks the growable array: its capacity steps, its memory accounting, and how it inserts,
 * removes and copies elements. Elements that change place are moved without constructor,
 * assignment or destructor calls, which the counters in Tracked make visible. Those counters are
 * static and shared by the tests, so a test resets them after building its arrays and before the
 * call it measures. AllocTotals measures allocations from the point where it is created, and
 * ScopedHeap changes how the heap behaves for the length of a scope.
 */
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using ContainerTest::Tracked;

namespace {

// Needs 16-byte alignment, more than the other element types here ask for by their declaration,
// and is large enough for a byte size to overflow 32 bits at a big count.
struct alignas(16) Vec16 {
    float f[4];
};

template <class T, u8 C>
std::vector<int> Values(const Array<T, C>& array) {
    std::vector<int> values;
    for (u32 i = 0; i < array.GetCount(); ++i) values.push_back(array[i].iValue);
    return values;
}

// Adds the values one by one, so capacity follows the default steps: three or four values give 4,
// five give 8. Several tests rely on four values filling the block exactly.
Array<Tracked> MakeTracked(std::initializer_list<int> values) {
    Array<Tracked> array;
    for (int v : values) array.Add(Tracked(v));
    return array;
}

}  // namespace

TEST(Array, AppendingFollowsTheDefaultGrowthSteps) {
    Array<u32> array;
    std::vector<u32> capacities;
    // One more than 4096, so the last append forces the step to 5120.
    for (u32 i = 0; i < 4097; ++i) {
        ASSERT_EQ(array.Add(i), i);
        if (capacities.empty() || capacities.back() != array.GetCapacity()) capacities.push_back(array.GetCapacity());
    }
    const std::vector<u32> expected = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096, 5120};
    EXPECT_EQ(capacities, expected);
    for (u32 i = 0; i < array.GetCount(); ++i) ASSERT_EQ(array[i], i);
}

TEST(Array, GrowSteps) {
    struct Case {
        u32 start;
        u32 grow;
        u32 expected;
    };
    // A grow of 0 asks for the default step: 4 from nothing, double up to 2048, then 1024 more.
    // Any other value is added exactly, as in 4 + 3 = 7. From 1023 the result is 2046, so doubling
    // does not round to a power of two.
    const Case cases[] = {
        {0, 0, 4}, {1023, 0, 2046}, {1024, 0, 2048}, {2048, 0, 3072}, {4, 3, 7},
    };
    for (const Case& c : cases) {
        Array<u32> array;
        // Grow(0) would already take the default step to 4, so the empty case must skip this call.
        if (c.start) {
            ASSERT_TRUE(array.Grow(c.start));
        }
        ASSERT_TRUE(array.Grow(c.grow));
        EXPECT_EQ(array.GetCapacity(), c.expected) << "from " << c.start << " by " << c.grow;
    }
}

TEST(Array, BlocksAreBookedAndFreedWithTheirExactSize) {
    AllocTotals start;
    {
        Array<u32, 11> array;
        array.Add(1);
        EXPECT_EQ(start.CountDelta(), 1u);
        EXPECT_EQ(start.SizeDelta(), 4 * sizeof(u32) + Memory::kBlockHeaderSize);
        // The fifth element moves the array from 4 slots to 8. The count of blocks stays 1 because
        // the old one is freed.
        for (u32 i = 0; i < 4; ++i) array.Add(i);
        EXPECT_EQ(start.CountDelta(), 1u);
        EXPECT_EQ(start.SizeDelta(), 8 * sizeof(u32) + Memory::kBlockHeaderSize);
        array.RemoveAll(true);
        EXPECT_EQ(array.GetData(), nullptr);
        EXPECT_EQ(array.GetCapacity(), 0u);
        EXPECT_EQ(start.CountDelta(), 0u);
        EXPECT_EQ(start.SizeDelta(), 0u);
        // Sixteen slots become 19. This block and the aligned one below are left to the
        // destructors, which must bring both totals back to zero.
        array.AddEmpty(10, false);
        ASSERT_TRUE(array.Grow(3));
        Array<Vec16> wide;
        wide.AddEmpty(5, true);
    }
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(Array, InsertAtShiftsWithoutTouchingMovedElements) {
    Array<Tracked> array = MakeTracked({1, 2});
    Tracked::Reset();
    ASSERT_TRUE(array.InsertAt(0, Tracked(9)));
    EXPECT_EQ(Values(array), (std::vector<int>{9, 1, 2}));
    // One for the argument, one for the slot; one assignment; only the argument is destroyed.
    EXPECT_EQ(Tracked::iConstructions, 2);
    EXPECT_EQ(Tracked::iAssignments, 1);
    EXPECT_EQ(Tracked::iDestructions, 1);

    // An index equal to the count is valid and appends.
    ASSERT_TRUE(array.InsertAt(3, Tracked(7)));
    EXPECT_EQ(Values(array), (std::vector<int>{9, 1, 2, 7}));
    ASSERT_TRUE(array.InsertAt(2, Tracked(5)));  // full: grows, then shifts
    EXPECT_EQ(Values(array), (std::vector<int>{9, 1, 5, 2, 7}));
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_FALSE(array.InsertAt(6, Tracked(0)));  // past the count
    EXPECT_EQ(array.GetCount(), 5u);
}

TEST(Array, RemoveAtDestroysTheRangeInOrderOrNothing) {
    Array<Tracked> array = MakeTracked({1, 2, 3, 4});
    Tracked::Reset();
    array.RemoveAt(1, 2);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 4}));
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{2, 3}));
    // The 4 slides down to index 1 without being constructed or assigned again.
    EXPECT_EQ(Tracked::iConstructions + Tracked::iAssignments, 0);

    array = MakeTracked({1, 2, 3, 4});
    Tracked::Reset();
    // Ranges that are empty or reach past the end. The last two wrap in 32 bits: 2 + 0xFFFFFFFF
    // gives 1, which a check on the plain sum would accept.
    const u32 ignored[][2] = {{3, 2}, {0, 0}, {2, 0}, {4, 1}, {0xFFFFFFFFu, 2}, {2, 0xFFFFFFFFu}};
    for (const auto& range : ignored) {
        array.RemoveAt(range[0], range[1]);
        EXPECT_EQ(array.GetCount(), 4u) << range[0] << "," << range[1];
    }
    // A range that runs over the end is refused whole, not cut short: {3, 2} leaves element 3
    // alone.
    EXPECT_EQ(Tracked::iDestructions, 0);
    array.RemoveAt(3, 1);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
}

TEST(Array, RemoveAllKeepsTheBlockForReuseUnlessAskedToFreeIt) {
    Array<Tracked> array = MakeTracked({1, 2, 3});
    const Tracked* block = array.GetData();
    Tracked::Reset();
    array.RemoveAll(false);
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 4u);
    AllocTotals before;
    // Four values fit the kept capacity of 4, so nothing is allocated.
    for (int v : {5, 6, 7, 8}) array.Add(Tracked(v));
    EXPECT_EQ(before.CountDelta(), 0u);
    EXPECT_EQ(array.GetData(), block);
}

TEST(Array, AddEmptyGrowsByDefaultStepsAndConstructsOnRequest) {
    Array<Tracked> array;
    EXPECT_EQ(array.AddEmpty(0, true), 0u);
    EXPECT_EQ(array.GetData(), nullptr);
    Tracked::Reset();
    EXPECT_EQ(array.AddEmpty(10, true), 0u);
    EXPECT_EQ(array.GetCount(), 10u);
    // The default steps repeat until ten elements fit: 4, 8, 16.
    EXPECT_EQ(array.GetCapacity(), 16u);
    EXPECT_EQ(Tracked::iConstructions, 10);
    EXPECT_EQ(array[9].iValue, -1);

    Array<u32> plain;
    plain.Add(1);
    // The answer is the index of the first new element. The 2001 elements need 2048 slots, reached
    // by doubling from 4.
    EXPECT_EQ(plain.AddEmpty(2000, false), 1u);
    EXPECT_EQ(plain.GetCapacity(), 2048u);
    EXPECT_EQ(plain[0], 1u);
}

TEST(Array, AddIfNotPresentComparesWithEveryElement) {
    Array<Tracked> array = MakeTracked({1, 2});
    EXPECT_FALSE(array.AddIfNotPresent(Tracked(2)));
    EXPECT_TRUE(array.AddIfNotPresent(Tracked(3)));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
}

TEST(Array, CopyKeepsABlockLargeEnoughAndSizesANewOneExactly) {
    Array<Tracked> target = MakeTracked({1, 2, 3});  // capacity 4
    const Tracked* block = target.GetData();
    Array<Tracked> small = MakeTracked({7, 8});
    Tracked::Reset();
    target.Copy(small);
    EXPECT_EQ(Values(target), (std::vector<int>{7, 8}));
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{1, 2, 3}));
    // The old elements are destroyed, then each new slot is constructed and assigned.
    EXPECT_EQ(Tracked::iConstructions, 2);
    EXPECT_EQ(Tracked::iAssignments, 2);

    Array<Tracked> large = MakeTracked({1, 2, 3, 4, 5});
    target.Copy(large);
    // Exactly 5, where appending would have given 8.
    EXPECT_EQ(target.GetCapacity(), 5u);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3, 4, 5}));

    Tracked::Reset();
    // Copying onto itself must do nothing, since destroying the old elements first would destroy
    // the source.
    target.Copy(target);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Tracked::iDestructions, 0);

    Array<Tracked> empty;
    target.Copy(empty);
    EXPECT_EQ(target.GetCount(), 0u);
    EXPECT_EQ(target.GetCapacity(), 5u);
}

TEST(Array, ElementsOfTheSameArrayCanBeAddedWhileItGrows) {
    // Freed blocks are overwritten, so a copy read from the old block after it was freed shows.
    ScopedHeap heap = ScopedHeap::Poisoning();
    Array<Tracked> array = MakeTracked({1, 2, 3, 4});
    // The array must be full here, or the next Add would not replace the block its argument lies
    // in.
    ASSERT_EQ(array.GetCapacity(), array.GetCount());
    array.Add(array[0]);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 4, 1}));

    array = MakeTracked({1, 2, 3, 4});
    ASSERT_TRUE(array.InsertAt(0, array[2]));
    EXPECT_EQ(Values(array), (std::vector<int>{3, 1, 2, 3, 4}));
    ASSERT_TRUE(array.InsertAt(1, array[4]));  // not full: the source itself shifts up
    EXPECT_EQ(Values(array), (std::vector<int>{3, 4, 1, 2, 3, 4}));
    ASSERT_TRUE(array.InsertAt(3, array[0]));  // source below the insertion point stays put
    EXPECT_EQ(Values(array), (std::vector<int>{3, 4, 1, 3, 2, 3, 4}));

    Array<String> names;
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) names.Add(String(name));
    // The fifth name grows the block from 4 to 8 while its source still lies in the old one.
    names.Add(names[1]);
    EXPECT_STREQ(names[4].CStr(), "beta");
}

TEST(Array, AFailedAllocationLeavesTheArrayAsItWas) {
    Array<Tracked> array = MakeTracked({1, 2, 3, 4});
    const Tracked* block = array.GetData();
    // Built before the heap starts to fail. Its six elements exceed the capacity of 4, so the copy
    // has to allocate.
    Array<Tracked> larger = MakeTracked({1, 2, 3, 4, 5, 6});
    Tracked::Reset();
    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        EXPECT_EQ(array.Add(Tracked(5)), Array<Tracked>::kInvalidIndex);
        EXPECT_FALSE(array.InsertAt(0, Tracked(5)));
        EXPECT_EQ(array.AddEmpty(3, true), Array<Tracked>::kInvalidIndex);
        EXPECT_FALSE(array.Grow(0));
        EXPECT_FALSE(array.AddIfNotPresent(Tracked(5)));
        EXPECT_FALSE(array.Copy(larger));
    }
    EXPECT_EQ(array.GetData(), block);
    EXPECT_EQ(array.GetCapacity(), 4u);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 4}));
    // Only the temporaries of the calls came and went.
    EXPECT_EQ(Tracked::iConstructions, Tracked::iDestructions);
    EXPECT_EQ(Tracked::iAssignments, 0);
}

TEST(Array, OversizedRequestsFailInsteadOfWrapping) {
    Array<Vec16> array;
    // At 16 bytes each this is 0xFFFFFFF00 bytes, which 32 bits would cut to 0xFFFFFF00.
    EXPECT_FALSE(array.Grow(0xFFFFFFF0u));
    EXPECT_EQ(array.AddEmpty(0xFFFFFFFFu, false), Array<Vec16>::kInvalidIndex);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(Array, SixteenByteAlignedElementsStayAligned) {
    Array<Vec16> array;
    for (u32 i = 0; i < 40; ++i) {
        Vec16 v = {{float(i), 0, 0, 0}};
        array.Add(v);
        // Checked after every append, because each growth brings a new block.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(array.GetData()) % 16, 0u);
    }
    Vec16 front = {{-1, 0, 0, 0}};
    array.InsertAt(0, front);
    for (u32 i = 0; i < 40; ++i) ASSERT_EQ(array[i + 1].f[0], float(i));
}

TEST(Array, StringElementsSurviveRelocation) {
    // Runs before the totals are taken, so whatever it allocates stays out of the difference.
    ContainerTest::WarmStringPools();
    AllocTotals start;
    {
        Array<String, 11> names;
        for (int i = 0; i < 100; ++i) names.InsertAt(0, String(i));
        for (int i = 0; i < 100; ++i) ASSERT_EQ(names[i], String(99 - i));
        // Removes indices 10 to 89. The old index 90, which held 99 - 90 = 9, becomes index 10.
        names.RemoveAt(10, 80);
        Array<String, 11> copy(names);
        EXPECT_EQ(copy.GetCount(), 20u);
        EXPECT_EQ(copy[10], String(9));
    }
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}
