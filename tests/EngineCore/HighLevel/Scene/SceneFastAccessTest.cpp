/*
 * Checks the scene's tables of objects by block and controller kind, and the iterator that walks
 * them. Creating or destroying a block or controller on an object in the scene moves it in or out
 * of the matching table at once, and leaving the scene takes it out of them all. The iterator
 * either walks one such table or goes through every object and filters by mask. The last test
 * reads the collider state from a second thread while the first one changes it.
 */
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using namespace SceneTest;
typedef Scene::ObjectFastAccessCache Cache;

// The tables that hold the object, as table numbers.
std::vector<u32> TablesOf(const Scene& scene, const Object* object) {
    // Asks each table in turn, with the object's address as the key, so the result is in rising
    // table order and expected lists must be too.
    std::vector<u32> tables;
    const u64 key = static_cast<u64>(reinterpret_cast<uintptr_t>(object));
    for (u32 t = 0; t < Cache::kTableCount; ++t) {
        const Object* const* found = scene.oFastAccessCache.GetTable(static_cast<Cache::Table>(t)).Get(key);
        if (found) {
            EXPECT_EQ(*found, object);
            tables.push_back(t);
        }
    }
    return tables;
}

// Collects a whole walk, then asks once more: a finished iterator must keep returning null.
std::vector<Object*> Walk(Scene* scene, u32 mask) {
    std::vector<Object*> found;
    SceneObjectIterator it(scene, mask);
    while (Object* object = it.GetNextObject()) found.push_back(object);
    EXPECT_EQ(it.GetNextObject(), nullptr) << "none stays none";
    return found;
}

TEST(SceneFastAccessTest, TablesFollowEveryBlockAndControllerChange) {
    SceneWorld w;
    Object* object = w.Add(Object::kTypeShape | Object::kTypeSensor);
    EXPECT_EQ(TablesOf(*w.pScene, object), (std::vector<u32>{Cache::kShapes, Cache::kSensors}));
    w.pScene->UpdateFastAccessCacheForObject(object);
    EXPECT_EQ(TablesOf(*w.pScene, object), (std::vector<u32>{Cache::kShapes, Cache::kSensors})) << "twice: no change";

    struct Case {
        const char* sName;
        std::function<void()> fCreate, fDestroy;
        u32 iTable;
    };
    const Case cases[] = {
        {"AI", [&] { object->CreateAIController(); }, [&] { object->DestroyAIController(); }, Cache::kAIControllers},
        {"animation", [&] { object->CreateAnimController(); }, [&] { object->DestroyAnimController(); },
         Cache::kAnimControllers},
        {"dynamics before navigation", [&] { object->CreateDYNController(); }, [&] { object->DestroyDYNController(); },
         Cache::kDYNControllers},
        {"navigation", [&] { object->CreateNAVController(); }, [&] { object->DestroyNAVController(); },
         Cache::kNAVControllers},
        {"sound", [&] { object->CreateSoundController(); }, [&] { object->DestroySoundController(); },
         Cache::kSoundControllers},
        {"camera block", [&] { object->CreateAttributes(Object::kTypeCamera); },
         [&] { object->DestroyAttributes(Object::kTypeCamera); }, Cache::kCameras},
        {"projector block", [&] { object->CreateAttributes(Object::kTypeProjector); },
         [&] { object->DestroyAttributes(Object::kTypeProjector); }, Cache::kProjectors},
    };
    // Each case undoes what it created, so the next one starts again from the shape and sensor
    // tables alone.
    for (const Case& c : cases) {
        c.fCreate();
        std::vector<u32> expected{Cache::kShapes, Cache::kSensors};
        expected.push_back(c.iTable);
        // TablesOf answers in table order, and the case's table may come before the other two.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TablesOf(*w.pScene, object), expected) << c.sName;
        c.fDestroy();
        EXPECT_EQ(TablesOf(*w.pScene, object), (std::vector<u32>{Cache::kShapes, Cache::kSensors})) << c.sName;
    }

    // Colliders are published for the particle thread.
    EXPECT_FALSE(w.pScene->oFastAccessCache.HasColliders());
    object->CreateAttributes(Object::kTypeCollider);
    EXPECT_TRUE(w.pScene->oFastAccessCache.HasColliders());
    // Dropping one block takes out only its own entry; the sensor and collider tables keep the
    // object.
    object->DestroyAttributes(Object::kTypeShape);
    EXPECT_EQ(TablesOf(*w.pScene, object), (std::vector<u32>{Cache::kSensors, Cache::kColliders}));

    // Keeps the object alive once the scene lets go of it, so it can still be looked up and
    // changed; the Release at the end gives this reference back.
    object->AddRef();
    w.pScene->RemoveObject(object, true);
    EXPECT_TRUE(TablesOf(*w.pScene, object).empty()) << "an object outside the scene is in no table";
    EXPECT_FALSE(w.pScene->oFastAccessCache.HasColliders());
    // A controller made outside the scene must not bring the object back into a table.
    object->CreateAIController();
    EXPECT_TRUE(TablesOf(*w.pScene, object).empty());
    object->Release();
}

TEST(SceneFastAccessTest, IteratorMasks) {
    SceneWorld w;
    Object* camera = w.Add(Object::kTypeCamera);
    Object* bare1 = w.Add(0);
    Object* both = w.Add(Object::kTypeShape | Object::kTypeSensor);
    Object* bare2 = w.Add(0);
    Object* sensor = w.Add(Object::kTypeSensor);

    struct Case {
        const char* sName;
        u32 iMask;
        bool bUsesTable;
        std::vector<Object*> aExpected;  // in walk order; a kind table walks in address order
    };
    std::vector<Object*> sensors{both, sensor};
    std::sort(sensors.begin(), sensors.end());
    // A mask of one block type picks that type's table even when it is empty. With two bits, one
    // match is enough: 'sensor' has no shape block but is still expected for shape plus sensor.
    // Mask 0 is no wildcard; it selects the objects without blocks.
    const Case cases[] = {
        {"one block type walks its table", Object::kTypeSensor, true, sensors},
        {"two bits walk every object", Object::kTypeShape | Object::kTypeSensor, false, {both, sensor}},
        {"0: objects without blocks, in ID order", 0, false, {bare1, bare2}},
        {"every object", SceneObjectIterator::kAllObjects, false, {camera, bare1, both, bare2, sensor}},
        {"a kind no object has", Object::kTypeOccluder, true, {}},
    };
    for (const Case& c : cases) {
        SceneObjectIterator it(w.pScene, c.iMask);
        EXPECT_EQ(it.pCache != nullptr, c.bUsesTable) << c.sName;
        EXPECT_EQ(Walk(w.pScene, c.iMask), c.aExpected) << c.sName;
    }

    // The walk follows the table: an object added ahead of the position is still met.
    SceneObjectIterator it(w.pScene, SceneObjectIterator::kAllObjects);
    EXPECT_EQ(it.GetNextObject(), camera);
    // The new object comes last because the full walk goes in ID order and it has the newest ID.
    Object* late = w.Add(0);
    std::vector<Object*> rest;
    while (Object* object = it.GetNextObject()) rest.push_back(object);
    EXPECT_EQ(rest, (std::vector<Object*>{bare1, both, bare2, sensor, late}));
}

// The particle updater thread asks whether the scene has colliders while the main thread files and unfiles them.
TEST(SceneFastAccessThreads, ColliderPresenceIsReadWithoutARace) {
    SceneWorld w;
    Object* object = w.Add(0);
    std::atomic<bool> stop(false);
    std::atomic<u32> seen(0);
    std::thread reader([&] {
        while (!stop.load()) seen += w.pScene->oFastAccessCache.HasColliders() ? 1u : 0u;
    });
    for (int i = 0; i < 2000; ++i) {
        object->CreateAttributes(Object::kTypeCollider);
        object->DestroyAttributes(Object::kTypeCollider);
    }
    // Leaves the collider in place, so the reader is bound to see it in the end; during the loop
    // above it may have met only the moments without one.
    object->CreateAttributes(Object::kTypeCollider);
    while (seen.load() == 0) std::this_thread::yield();
    // The reader uses the world, the flag and the counter by reference, so it must be joined
    // before they go out of scope.
    stop = true;
    reader.join();
    EXPECT_TRUE(w.pScene->oFastAccessCache.HasColliders());
}

}  // namespace
