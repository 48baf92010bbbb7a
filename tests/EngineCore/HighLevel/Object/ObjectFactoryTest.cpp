/*
 * Checks how the object factory hands out, takes back and numbers objects. Each test builds a
 * factory of its own, so the used counts and the order of reuse depend on that test alone. Objects
 * come from a pool of 4096 first and from the allocator once the pool is spent; two tests fill the
 * pool, go past it and compare the allocator's totals before and after. Objects are reference
 * counted, so a test has to release all it created before those totals can match again.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using ObjectTest::LogLines;
using ObjectTest::OwnFactory;

void* RefuseAll(size_t) { return nullptr; }

TEST(ObjectFactoryTest, TheLastFreedNodeIsHandedOutNext) {
    OwnFactory factory;
    Object* a = factory->CreateObject(Object::kTypeShape, 1);
    Object* b = factory->CreateObject(0u, 0);
    Object* c = factory->CreateObject(0u, 0);
    EXPECT_EQ(b->GetID(), 0u) << "an ID of 0 leaves the object unnumbered";
    // Free nodes come back in reverse order of release: a goes first and c second, so d receives c
    // and e receives a. b stays in use throughout, which makes the used count 3 with b, d and e.
    a->Release();
    c->Release();
    Object* d = factory->CreateObject(0u, 0);
    Object* e = factory->CreateObject(0u, 0);
    EXPECT_EQ(d, c);
    EXPECT_EQ(e, a);
    EXPECT_EQ(e->iType, 0u) << "rebuilt when it came back";
    EXPECT_EQ(factory->GetUsedCount(), 3u);
    for (Object* object : {b, d, e}) object->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST(ObjectFactoryTest, NullModelsAndSourcesGiveADummyAndNothing) {
    OwnFactory factory;
    // The cast selects the overload that takes a model; a bare nullptr would not say which pointer
    // overload is meant.
    Object* dummy = factory->CreateObject(static_cast<ObjectModel*>(nullptr), 5);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetID(), 5u);
    EXPECT_EQ(dummy->iType, 0u);
    EXPECT_EQ(factory->CreateObject(static_cast<const Object*>(nullptr), 6), nullptr);
    EXPECT_TRUE(factory->RemoveObject(nullptr));
    dummy->Release();
}

TEST(ObjectFactoryTest, BeyondThePoolObjectsComeFromTheAllocatorUnlistedAndTotalsReturn) {
    // Read before the factory exists, so the comparison at the end also covers the blocks the
    // factory itself takes.
    const u32 startCount = Memory::GetAllocCount();
    const u32 startSize = Memory::GetAllocSize();
    {
        OwnFactory factory;
        std::vector<Object*> pooled;
        // Read after the factory is built, so the cost of setting it up is not mistaken for an
        // allocation made by CreateObject.
        const u32 beforePool = Memory::GetAllocCount();
        for (u32 i = 0; i < ObjectFactory::kPoolCapacity; ++i) pooled.push_back(factory->CreateObject(0u, 0));
        EXPECT_EQ(Memory::GetAllocCount(), beforePool) << "no allocator call while the pool has room";

        // With the pool spent and the heap refusing, there is no object to give.
        Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(RefuseAll, std::free);
        Object* refused = factory->CreateObject(0u, 0);
        // The old allocation function must be back before the next CreateObject, which has to
        // reach the allocator and succeed.
        Memory::SetHeapFunctions(previous, std::free);
        EXPECT_EQ(refused, nullptr);

        Object* extra = factory->CreateObject(Object::kTypeShape | Object::kTypeGroup, 4097);
        ASSERT_NE(extra, nullptr);
        EXPECT_GT(Memory::GetAllocCount(), beforePool) << "the 4097th object comes from the allocator";
        // The dump prints each reference count in brackets. Giving both this object and pooled[0]
        // a second reference means that a listed extra object would show up as another "(2)" line.
        extra->AddRef();
        pooled[0]->AddRef();
        {
            LogLines log;
            factory->DumpContent();
            const std::vector<std::string>& lines = LogLines::Lines();
            // Four heading lines, 4096 objects and a closing rule make 4101 lines. The first
            // object made is therefore at index 4099, just before the rule at 4100.
            ASSERT_EQ(lines.size(), 4u + ObjectFactory::kPoolCapacity + 1u);
            EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                        ::testing::ElementsAre("M ========================", "M Dumping Object Factory :",
                                               "M ========================", "M 4096 Objects :"));
            EXPECT_EQ(lines[4], "M     -> '' (1)") << "most recent first";
            EXPECT_EQ(lines[4 + ObjectFactory::kPoolCapacity - 1], "M     -> '' (2)") << "the first one made";
            EXPECT_EQ(lines.back(), "M ========================");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "M     -> '' (2)"), 1) << "the extra one is not listed";
        }
        extra->Release();
        extra->Release();
        pooled[0]->Release();

        for (Object* object : pooled) object->Release();
        EXPECT_EQ(factory->GetUsedCount(), 0u);
    }
    EXPECT_EQ(Memory::GetAllocCount(), startCount);
    EXPECT_EQ(Memory::GetAllocSize(), startSize);
}

TEST(ObjectFactoryTest, ObjectsPastThePoolAreReusedFreshAndOutliveTheirFactory) {
    const u32 startCount = Memory::GetAllocCount();
    const u32 startSize = Memory::GetAllocSize();
    Object* survivor = nullptr;
    {
        OwnFactory factory;
        std::vector<Object*> pooled;
        for (u32 i = 0; i < ObjectFactory::kPoolCapacity; ++i) pooled.push_back(factory->CreateObject(0u, 0));
        Object* first = factory->CreateObject(Object::kTypeGroup, 7);
        Object* second = factory->CreateObject(0u, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first->Release();
        // Read after the release, so only what the next CreateObject does can change the count.
        const u32 afterRelease = Memory::GetAllocCount();
        survivor = factory->CreateObject(0u, 0);
        EXPECT_EQ(survivor, first) << "the last released spare is handed out next";
        EXPECT_EQ(Memory::GetAllocCount(), afterRelease) << "a released spare is reused without the allocator";
        EXPECT_EQ(survivor->iType, 0u);
        EXPECT_EQ(survivor->GetID(), 0u);
        EXPECT_EQ(survivor->GetRefCount(), 1u);
        EXPECT_EQ(factory->GetUsedCount(), u32{ObjectFactory::kPoolCapacity}) << "spares are not counted";
        // From here the survivor is the only object still referenced when the factory is
        // destroyed.
        second->Release();
        for (Object* object : pooled) object->Release();
    }
    // The factory is gone; its spare block stays until the survivor goes.
    EXPECT_GT(Memory::GetAllocCount(), startCount);
    survivor->Release();
    EXPECT_EQ(Memory::GetAllocCount(), startCount);
    EXPECT_EQ(Memory::GetAllocSize(), startSize);
}

TEST(ObjectFactoryTest, RecursivelyAssignIDNumbersDepthFirst) {
    OwnFactory factory;
    Object* group = factory->CreateObject(Object::kTypeGroup, 0);
    Object* a = factory->CreateObject(Object::kTypeGroup, 0);
    Object* b = factory->CreateObject(0u, 0);
    Object* c = factory->CreateObject(0u, 0);
    a->GetGroupAttributes()->AddSubObject(c, false);
    group->GetGroupAttributes()->AddSubObject(a, false);
    group->GetGroupAttributes()->AddSubObject(b, false);
    // The groups hold their own references, so dropping these leaves the tree owned by its root,
    // and releasing the root later brings the used count to 0.
    for (Object* sub : {a, b, c}) sub->Release();

    // An object is numbered before its members, and a member's whole subtree before the next
    // member: group 10, a 11, c 12, b 13. The result, 14, is the next free ID.
    EXPECT_EQ(factory->RecursivelyAssignID(group, 10), 14u);
    EXPECT_EQ(group->GetID(), 10u);
    EXPECT_EQ(a->GetID(), 11u);
    EXPECT_EQ(c->GetID(), 12u);
    EXPECT_EQ(b->GetID(), 13u);
    EXPECT_EQ(factory->RecursivelyAssignID(b, 40), 41u) << "not a group: the ID plus one";
    group->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

}  // namespace
