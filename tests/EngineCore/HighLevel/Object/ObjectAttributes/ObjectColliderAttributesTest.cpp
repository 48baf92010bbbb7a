/*
 * Checks that a collider block writes only an empty section to an object's record and treats its
 * static geometry ids as runtime state. The record test feeds it sections of several lengths and
 * watches the file cursor, because a reader that stops at the wrong byte would misread whatever
 * follows. The second test covers the box, the id list and copying. Objects are reference counted,
 * so each test releases what it creates.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace ColliderAttributesTest {

using namespace Veltane::EngineCore;

ObjectColliderAttributes* ColliderOf(Object* object) {
    return static_cast<ObjectColliderAttributes*>(object->GetAttributes(Object::kTypeCollider));
}

TEST(ObjectColliderAttributes, ItsRecordIsAnEmptySectionAndContentIsSkipped) {
    Object* object = ObjectTest::NewObject(Object::kTypeCollider);
    ObjectColliderAttributes* collider = ColliderOf(object);
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(collider->Save(file));
    EXPECT_EQ(file.Bytes(), (std::vector<u8>{0, 0, 0, 0})) << "a section of length 0";

    // The id is planted before the loads and the same block serves all the cases, so a load that
    // cleared or added ids would show up in the count.
    collider->AddSceneStaticGeomID(7);
    // The cursor must end at 4 plus the section length: a length of 3 gives 7, and the 0xEE behind
    // it stays unread. When the data runs out, the cursor stops at its end, 5 or 2 here.
    const struct {
        const char* sCase;
        std::vector<u8> aBytes;
        bool bLoaded;
        u32 iCursor;
    } cases[] = {
        {"empty", {0, 0, 0, 0, 0xEE}, true, 4},
        {"with content, skipped whole", {3, 0, 0, 0, 1, 2, 3, 0xEE}, true, 7},
        {"cut short", {9, 0, 0, 0, 1}, false, 5},
        {"no length", {1, 0}, false, 2},
    };
    for (const auto& c : cases) {
        file.Load(c.aBytes);
        EXPECT_EQ(collider->Load(file, Object::kRecordVersion), c.bLoaded) << c.sCase;
        EXPECT_EQ(file.GetCursor(), c.iCursor) << c.sCase;
        ASSERT_EQ(collider->GetSceneStaticGeomIDCount(), 1u) << c.sCase << ": the ids are left alone";
        EXPECT_EQ(collider->GetSceneStaticGeomIDAt(0), 7u);
    }

    // A whole record with content in the collider's section reads back as the saved one.
    Object* source = ObjectTest::NewObject(Object::kTypeCollider);
    FileTest::MemoryFile record(true);
    ASSERT_TRUE(source->Save(record));
    std::vector<u8> bytes = record.Bytes();
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_EQ(std::vector<u8>(bytes.end() - 4, bytes.end()), (std::vector<u8>{0, 0, 0, 0})) << "the last section";
    bytes.back() = 0;
    // The length is little-endian, so its low byte is the first of the last four. Setting it to 2
    // announces the two bytes pushed next.
    bytes[bytes.size() - 4] = 2;
    bytes.push_back(0xAB);
    bytes.push_back(0xCD);
    record.Load(bytes);
    // Created with no type, so the collider block found later can only come from the record.
    Object* loaded = ObjectTest::NewObject(0);
    EXPECT_TRUE(loaded->Load(record));
    EXPECT_EQ(record.GetCursor(), bytes.size());
    EXPECT_TRUE(loaded->IsKindOf(Object::kTypeCollider));
    EXPECT_EQ(ColliderOf(loaded)->GetSceneStaticGeomIDCount(), 0u);
    for (Object* o : {object, source, loaded}) o->Release();
}

TEST(ObjectColliderAttributes, ItHasNoBoxCopiesNothingAndKeepsEachIDOnce) {
    Object* object = ObjectTest::NewObject(Object::kTypeCollider);
    ObjectColliderAttributes* collider = ColliderOf(object);
    // Starts with non-zero corners, so the zeros expected below must have been written by the
    // call.
    Box box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_TRUE(collider->ComputeBoundingBox(box));
    EXPECT_EQ(box.min, Vector3());
    EXPECT_EQ(box.max, Vector3());

    // The second 5 is dropped, leaving 5, 9, 3. Removing the unknown 4 changes nothing, and
    // removing 9 leaves 5, 3.
    for (u32 id : {5u, 9u, 5u, 3u}) collider->AddSceneStaticGeomID(id);
    collider->RemoveSceneStaticGeomID(4);
    collider->RemoveSceneStaticGeomID(9);
    ASSERT_EQ(collider->GetSceneStaticGeomIDCount(), 2u);
    EXPECT_EQ(collider->GetSceneStaticGeomIDAt(0), 5u);
    EXPECT_EQ(collider->GetSceneStaticGeomIDAt(1), 3u) << "the gap is closed in order";

    Object* copy = ObjectTest::NewObject(Object::kTypeCollider);
    EXPECT_TRUE(ColliderOf(copy)->Copy(*object));
    EXPECT_EQ(ColliderOf(copy)->GetSceneStaticGeomIDCount(), 0u) << "geometry is made per scene, never copied";
    // Outside a scene, the ids are the block's own: destroying it asks no manager.
    copy->Release();
    object->Release();
}

}  // namespace ColliderAttributesTest
