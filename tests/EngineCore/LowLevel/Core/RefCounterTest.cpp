#include "EngineCore/LowLevel/Core/RefCounter.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;

namespace {

struct Counted : public RefCounter {
    static inline int iDestroyed = 0;
    ~Counted() override { ++iDestroyed; }
};

// A larger object further down the chain: both destructors run, and all of it goes back.
struct Resource : public Counted {
    static inline int iResourceDestroyed = 0;
    ~Resource() override { ++iResourceDestroyed; }
    char aPayload[200];
};

}  // namespace

TEST(RefCounter, NewObjectsHoldOneReference) {
    Counted* object = new Counted;
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->AddRef();
    EXPECT_EQ(object->GetRefCount(), 2u);
    object->Release();
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->Release();
}

TEST(RefCounter, TheLastReleaseDestroysTheWholeObjectOnceAndFreesAllOfIt) {
    AllocTotals start;
    Counted::iDestroyed = 0;
    Resource::iResourceDestroyed = 0;
    RefCounter* object = new Resource;
    EXPECT_EQ(start.CountDelta(), 1u);
    EXPECT_EQ(start.SizeDelta(), sizeof(Resource));
    object->AddRef();
    object->Release();
    EXPECT_EQ(Resource::iResourceDestroyed, 0);
    object->Release();
    EXPECT_EQ(Resource::iResourceDestroyed, 1);
    EXPECT_EQ(Counted::iDestroyed, 1);
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(RefCounter, ObjectsConstructedInPlaceInEngineMemoryAreFreedThroughRelease) {
    AllocTotals start;
    Counted::iDestroyed = 0;
    Counted* object = nullptr;
    ASSERT_TRUE(Memory::Alloc(object, true, __FILE__, __LINE__, 0));
    object->Release();
    EXPECT_EQ(Counted::iDestroyed, 1);
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(RefCounter, CreationFailsWithoutConstructingWhenTheHeapRefuses) {
    Counted::iDestroyed = 0;
    ScopedHeap heap = ScopedHeap::Failing(0);
    Counted* object = new Counted;
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Counted::iDestroyed, 0);
}

TEST(RefCounterThreads, OwnersOnSeveralThreadsReleaseTheObjectExactlyOnce) {
    Counted::iDestroyed = 0;
    for (int round = 0; round < 20; ++round) {
        Counted* object = new Counted;
        const int kThreads = 4;
        for (int i = 0; i < kThreads; ++i) object->AddRef();
        std::vector<std::thread> owners;
        for (int i = 0; i < kThreads; ++i) {
            owners.emplace_back([object]() {
                for (int k = 0; k < 1000; ++k) {
                    object->AddRef();
                    object->Release();
                }
                object->Release();
            });
        }
        for (std::thread& owner : owners) owner.join();
        EXPECT_EQ(object->GetRefCount(), 1u);
        object->Release();
    }
    EXPECT_EQ(Counted::iDestroyed, 20);
}
