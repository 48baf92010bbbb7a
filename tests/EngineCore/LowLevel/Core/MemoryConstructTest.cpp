/*
 * Checks the typed helpers of Memory that allocate and construct one object or an array. The tests
 * read the allocation totals through AllocTotals and count constructor runs through Tracked, so a
 * leak or an unwanted construction shows up as a number. Failing heaps and an oversized request
 * cover the refusals, which must leave a null pointer and unchanged totals.
 */
#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using ContainerTest::Tracked;

namespace {

struct Joint {
    Joint() : fScale(1.0f) {}
    float fScale;
};

// The 16-byte alignment lets the array test see whether the count in front pushes the elements off
// their boundary.
struct alignas(16) Wide {
    float f[4];
};

}  // namespace

TEST(MemoryConstruct, ConstructObjectRunsTheDefaultConstructor) {
    Memory::ConstructObject<Joint>(nullptr);  // nothing for null
    alignas(Joint) unsigned char storage[sizeof(Joint)];
    Joint* joint = reinterpret_cast<Joint*>(storage);
    Memory::ConstructObject(joint);
    EXPECT_EQ(joint->fScale, 1.0f);
}

TEST(MemoryConstruct, AllocTakesOneObjectAndConstructsOnRequest) {
    AllocTotals start;
    Tracked::Reset();
    Tracked* object = nullptr;
    ASSERT_TRUE(Memory::Alloc(object, true, __FILE__, __LINE__, 0));
    EXPECT_EQ(object->iValue, -1);
    EXPECT_EQ(start.SizeDelta(), sizeof(Tracked));
    // Alloc built the object in raw storage, so it is destroyed by hand before its bytes are given
    // back.
    object->~Tracked();
    Memory::OptimizedFree(object, sizeof(Tracked));
    EXPECT_EQ(Tracked::iConstructions, 1);

    ASSERT_TRUE(Memory::Alloc(object, false, __FILE__, __LINE__, 0));
    EXPECT_EQ(Tracked::iConstructions, 1);
    Memory::OptimizedFree(object, sizeof(Tracked));
    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        // object still holds the freed address here, so the null check below shows that a failed
        // Alloc overwrites it.
        EXPECT_FALSE(Memory::Alloc(object, true, __FILE__, __LINE__, 0));
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(Tracked::iConstructions, 1);
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(MemoryConstruct, AllocArrayCountsItsElementsInFrontOfThem) {
    AllocTotals start;
    // Starts at a non-null address, so the check for null proves that a request for 0 elements
    // writes the pointer.
    u8* bytes = reinterpret_cast<u8*>(1);
    EXPECT_TRUE(Memory::AllocArray(bytes, 0, false, __FILE__, __LINE__, 0));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(start.CountDelta(), 0u);

    Wide* wide = nullptr;
    ASSERT_TRUE(Memory::AllocArray(wide, 5, true, __FILE__, __LINE__, 0));
    EXPECT_EQ(Memory::GetHeaderWord(wide), 5u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 16, 0u);
    EXPECT_EQ(start.SizeDelta(), 5 * sizeof(Wide) + Memory::kBlockHeaderSize);
    // The size passed leaves out the header: 5 elements of 16 bytes give 80.
    Memory::OptimizedFreeWithHeader(wide, Memory::GetHeaderWord(wide) * sizeof(Wide));

    Tracked::Reset();
    Tracked* tracked = nullptr;
    ASSERT_TRUE(Memory::AllocArray(tracked, 3, true, __FILE__, __LINE__, 0));
    EXPECT_EQ(Tracked::iConstructions, 3);
    Memory::OptimizedFreeWithHeader(tracked, 3 * sizeof(Tracked));

    // 0x20000000 elements of 16 bytes are 0x200000000 bytes, whose low 32 bits are 0. A product
    // cut to 32 bits would look like a tiny request.
    EXPECT_FALSE(Memory::AllocArray(wide, 0x20000000u, false, __FILE__, __LINE__, 0));  // size beyond 32 bits
    EXPECT_EQ(wide, nullptr);
    {
        ScopedHeap heap = ScopedHeap::Failing(0);
        EXPECT_FALSE(Memory::AllocArray(bytes, 10, false, __FILE__, __LINE__, 0));
        EXPECT_EQ(bytes, nullptr);
    }
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}
