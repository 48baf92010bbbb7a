/*
 * Checks a queue of fixed capacity whose slots form a ring and stay constructed whether occupied
 * or not. The tests compare slot addresses to show where a push lands, and count constructions,
 * destructions and allocations to show what popping, emptying and resizing do to slots and
 * storage. A queue needs SetCapacity before it can take a value, and setting a capacity discards
 * what it held.
 */
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using ContainerTest::Tracked;

namespace {

// GetAt counts from the oldest value, not from the first slot, so the result is in arrival order
// even when the queue has wrapped.
std::vector<int> Contents(Queue<int>& queue) {
    std::vector<int> values;
    for (u32 i = 0; i < queue.GetCount(); ++i) values.push_back(*queue.GetAt(i));
    return values;
}

}  // namespace

TEST(Queue, PushWrapsIntoTheFirstSlotAndRefusesWhenFull) {
    Queue<int> queue;
    EXPECT_FALSE(queue.Push(1));  // no storage yet
    EXPECT_EQ(queue.GetFront(), nullptr);
    queue.SetCapacity(4);
    for (int v : {1, 2, 3, 4}) ASSERT_TRUE(queue.Push(v));
    // Nothing has been popped yet, so index and slot number agree. These addresses identify slots
    // 0 and 3 later, when they no longer do.
    int* firstSlot = queue.GetAt(0);
    int* lastSlot = queue.GetAt(3);

    EXPECT_FALSE(queue.Push(5));
    EXPECT_EQ(Contents(queue), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.GetFront(), firstSlot);

    queue.Pop();
    queue.Pop();
    // After two pops 3 and 4 remain in slots 2 and 3. The 5 wraps to slot 0, so index 1 is the
    // last slot and index 2 the first.
    ASSERT_TRUE(queue.Push(5));  // the newest sits in the last slot: this one goes to slot 0
    EXPECT_EQ(queue.GetAt(1), lastSlot);
    EXPECT_EQ(queue.GetAt(2), firstSlot);
    EXPECT_EQ(Contents(queue), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(queue.GetAt(3), nullptr);  // i equal to the count
    EXPECT_EQ(*queue.GetFront(), 3);
}

TEST(Queue, EmptyRebuildsBothRunsOfAWrappedQueue) {
    Queue<Tracked> queue;
    queue.SetCapacity(4);
    for (int v : {1, 2, 3, 4}) queue.Push(Tracked(v));
    queue.Pop();
    queue.Pop();
    queue.Push(Tracked(5));
    queue.Push(Tracked(6));  // occupied: slots 2, 3, then 0, 1
    // Reset after the pushes, so that their temporaries and copies stay out of the counts for
    // Empty.
    Tracked::Reset();
    queue.Empty();
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{3, 4, 5, 6}));
    // Each of the four destroyed slots is constructed again at once, which keeps every slot a live
    // object for later pushes.
    EXPECT_EQ(Tracked::iConstructions, 4);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.GetFront(), nullptr);
    queue.Push(Tracked(7));
    Tracked* first = queue.GetFront();
    queue.Pop();
    queue.Push(Tracked(8));
    EXPECT_EQ(queue.GetFront(), first + 1);  // head went back to 0 on Empty
}

TEST(Queue, PopLeavesAnEmptyStringInTheSlot) {
    Queue<String> queue;
    queue.SetCapacity(2);
    queue.Push(String("Scenes/intro.scn"));
    String* slot = queue.GetFront();
    queue.Pop();
    // The slot may still be read after the pop because it holds a live String; the null buffer
    // shows that the text was let go at the pop, not at the next push.
    EXPECT_EQ(slot->GetSize(), 0u);
    EXPECT_EQ(slot->GetBuffer(), nullptr);
}

TEST(Queue, SetCapacityWithTheSameSizeOnlyEmpties) {
    Queue<int> queue;
    queue.SetCapacity(3);
    queue.Push(1);
    int* slot = queue.GetFront();
    AllocTotals before;
    queue.SetCapacity(3);
    EXPECT_EQ(queue.GetCount(), 0u);
    // No change in the allocation count, and the same slot address below, show that the block was
    // kept.
    EXPECT_EQ(before.CountDelta(), 0u);
    queue.Push(2);
    EXPECT_EQ(queue.GetFront(), slot);
}

TEST(Queue, EverySlotIsConstructedOnceAndDestroyedOnceAndTheBlockFreedExactly) {
    AllocTotals start;
    Tracked::Reset();
    {
        Queue<Tracked> queue;
        queue.SetCapacity(8);
        // All eight slots are constructed by SetCapacity, before a single push.
        EXPECT_EQ(Tracked::iConstructions, 8);
        EXPECT_EQ(start.SizeDelta(), 8 * sizeof(Tracked) + Memory::kBlockHeaderSize);
        queue.SetCapacity(3);  // replaces the block
        queue.Push(Tracked(1));
    }
    // Counted after the scope, so it includes the slots of both blocks and the pushed temporary.
    EXPECT_EQ(Tracked::iConstructions, Tracked::iDestructions);
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(Queue, ABlockThatCannotBeHadLeavesAQueueWithoutStorage) {
    Queue<int> queue;
    queue.SetCapacity(4);
    queue.Push(1);
    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        queue.SetCapacity(16);
    }
    // The old block of 4 is not kept as a fallback: after the failed request the capacity is 0 and
    // the queued 1 is gone.
    EXPECT_EQ(queue.GetCapacity(), 0u);
    EXPECT_FALSE(queue.Push(1));
    EXPECT_EQ(queue.GetFront(), nullptr);
    queue.Pop();  // nothing to do
}
