/*
 * Tests an occluder block's triangles, the local box it keeps for them, its record and its
 * copying. Adding a triangle does not refresh that box; an explicit computation or a successful
 * load does, and the object's box is then derived from it through the transform. A local box of
 * zero size counts as no box. Loading appends to the triangles already present, copying replaces
 * them, and a bad record must leave both triangles and box untouched.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "tests/EngineCore/HighLevel/AI/AIStackTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OccluderAttributesTest {

using namespace Veltane::EngineCore;

ObjectOccluderAttributes* OccluderOf(Object* object) {
    return static_cast<ObjectOccluderAttributes*>(object->GetAttributes(Object::kTypeOccluder));
}

// Compares exactly, without tolerance, which works because the expected corners are small whole
// numbers that floats hold precisely.
bool IsBox(const Box& box, const Vector3& min, const Vector3& max) { return box.min == min && box.max == max; }

// An occluder object at a place, with no rotation or scale.
Object* NewOccluder(const Vector3& position = Vector3()) {
    Object* object = ObjectTest::NewObject(Object::kTypeOccluder);
    object->oTransform.SetTranslation(position, kParentSpace);
    // The update brings the object's transform up to date with the new translation, which the box
    // tests rely on.
    object->Update(true);
    return object;
}

// One triangle (0,0,0), (1,0,0), (0,2,0) as the block writes it: the section's length, the count, nine floats.
const std::vector<u8> kOneTriangle = {40, 0, 0, 0, 1, 0, 0, 0,                                  // length, count
                                      0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0,                    // (0, 0, 0)
                                      0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,                 // (1, 0, 0)
                                      0, 0, 0, 0,    0, 0, 0, 0x40, 0, 0, 0, 0};                // (0, 2, 0)

TEST(ObjectOccluderAttributes, TheBoxFollowsTheTrianglesOnlyWhenComputed) {
    Object* object = NewOccluder(Vector3(5, 5, 5));
    ObjectOccluderAttributes* occluder = OccluderOf(object);
    // Non-zero corners make it visible that a failed computation resets the box and does not
    // merely leave it alone.
    Box box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_FALSE(occluder->ComputeBoundingBox(box)) << "no triangles";
    EXPECT_TRUE(IsBox(box, Vector3(), Vector3()));

    occluder->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0));
    EXPECT_TRUE(IsBox(occluder->GetLocalBoundingBox(), Vector3(), Vector3())) << "AddTriangle leaves the box";
    // There is a triangle by now, but the stored local box is still zero, and the result depends
    // on that box.
    EXPECT_FALSE(occluder->ComputeBoundingBox(box));

    occluder->ComputeLocalBoundingBox();
    EXPECT_TRUE(IsBox(occluder->GetLocalBoundingBox(), Vector3(0, 0, 0), Vector3(1, 2, 0)));
    ASSERT_TRUE(occluder->ComputeBoundingBox(box));
    EXPECT_TRUE(IsBox(box, Vector3(5, 5, 5), Vector3(6, 7, 5))) << "moved with the object";

    // A scale takes all eight corners through the transform.
    object->oTransform.scale = Vector3(2, 2, 2);
    // The scale is written straight into the field, so the flags that announce a scale and a
    // pending change are set by hand before the update. The local corner (1, 2, 0) then becomes
    // (2, 4, 0) and lands at (7, 9, 5).
    object->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
    object->Update(true);
    ASSERT_TRUE(occluder->ComputeBoundingBox(box));
    EXPECT_TRUE(IsBox(box, Vector3(5, 5, 5), Vector3(7, 9, 5)));

    // Triangles all at the origin have a zero box, and so no box at all.
    Object* flat = NewOccluder(Vector3(5, 5, 5));
    OccluderOf(flat)->AddTriangle(Vector3(), Vector3(), Vector3());
    OccluderOf(flat)->ComputeLocalBoundingBox();
    EXPECT_EQ(OccluderOf(flat)->GetTriangleCount(), 1u);
    EXPECT_FALSE(OccluderOf(flat)->ComputeBoundingBox(box));
    EXPECT_TRUE(IsBox(box, Vector3(), Vector3()));
    flat->Release();
    object->Release();
}

TEST(ObjectOccluderAttributes, TheRecordIsTheCountAndTheVerticesAndLoadingAppends) {
    Object* object = NewOccluder();
    ObjectOccluderAttributes* occluder = OccluderOf(object);
    occluder->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0));
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(occluder->Save(file));
    // The local box was never computed here, so the bytes also show that saving does not need it.
    // The length of 40 is 4 bytes of count plus 36 bytes for nine floats.
    EXPECT_EQ(file.Bytes(), kOneTriangle);

    // Loading appends behind the triangles there are and computes the box of them all.
    Object* loaded = NewOccluder();
    ObjectOccluderAttributes* target = OccluderOf(loaded);
    // This triangle reaches below the loaded one, so the combined box, from (-1, -1, -1) to (1, 2,
    // 0), matches neither triangle alone.
    target->AddTriangle(Vector3(-1, -1, -1), Vector3(-1, 0, 0), Vector3(0, -1, 0));
    // Saving left the cursor at the end, so loading needs it back at the start.
    file.Rewind();
    ASSERT_TRUE(target->Load(file, Object::kRecordVersion));
    EXPECT_EQ(file.GetCursor(), kOneTriangle.size());
    ASSERT_EQ(target->GetTriangleCount(), 2u);
    EXPECT_EQ(target->GetTriangleAt(0).aVertices[0], Vector3(-1, -1, -1)) << "the old triangle stays in front";
    EXPECT_EQ(target->GetTriangleAt(1).aVertices[2], Vector3(0, 2, 0));
    EXPECT_TRUE(IsBox(target->GetLocalBoundingBox(), Vector3(-1, -1, -1), Vector3(1, 2, 0)));

    // Saved again and read into an empty block, the two triangles come back as they were.
    FileTest::MemoryFile again(true);
    ASSERT_TRUE(target->Save(again));
    Object* round = NewOccluder();
    again.Rewind();
    ASSERT_TRUE(OccluderOf(round)->Load(again, Object::kRecordVersion));
    FileTest::MemoryFile third(true);
    ASSERT_TRUE(OccluderOf(round)->Save(third));
    EXPECT_EQ(third.Bytes(), again.Bytes());

    // A copy takes the source's box as it stands, even one not computed since triangles were added.
    target->AddTriangle(Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9));
    Object* copy = NewOccluder();
    OccluderOf(copy)->AddTriangle(Vector3(), Vector3(1, 1, 1), Vector3());
    ASSERT_TRUE(OccluderOf(copy)->Copy(*loaded));
    // Three is the source's two triangles plus the late one. Appending, as loading does, would
    // have given four.
    EXPECT_EQ(OccluderOf(copy)->GetTriangleCount(), 3u) << "the copy's own triangles are replaced";
    EXPECT_TRUE(IsBox(OccluderOf(copy)->GetLocalBoundingBox(), Vector3(-1, -1, -1), Vector3(1, 2, 0)));
    for (Object* o : {object, loaded, round, copy}) o->Release();
}

TEST(ObjectOccluderAttributes, ACountBeyondTheSectionLoadsNothing) {
    // Cuts the good record to its first bytes, then overwrites the little-endian count at offset 4
    // and the low byte of the section length. The cut must keep at least the 8 header bytes, and
    // the length must stay below 256 because its upper bytes are left at zero.
    auto withCount = [](u32 count, size_t keep) {
        std::vector<u8> bytes(kOneTriangle.begin(), kOneTriangle.begin() + keep);
        for (int i = 0; i < 4; ++i) bytes[4 + i] = u8(count >> (8 * i));
        bytes[0] = u8(keep - 4);
        return bytes;
    };
    // Each count has to be checked against the room in the section. Two triangles need 76 bytes
    // where 40 are there, and the half record leaves 18 of the 36 bytes for one. The wrapping
    // count times 36 is 2^36 + 8, which is just 8 in 32 bits, so a check on a 32-bit product would
    // let it pass.
    const struct {
        const char* sCase;
        std::vector<u8> aBytes;
    } cases[] = {
        {"two counted, one there", withCount(2, kOneTriangle.size())},
        {"one counted, half there", withCount(1, kOneTriangle.size() - 18)},
        {"a huge count", withCount(0xFFFFFFFFu, kOneTriangle.size())},
        {"a count that wraps at 36 bytes", withCount(0x71C71C72u, kOneTriangle.size())},
        {"the section longer than the data", std::vector<u8>{200, 0, 0, 0, 1, 0, 0, 0}},
        {"no count", std::vector<u8>{2, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        Object* object = NewOccluder();
        ObjectOccluderAttributes* occluder = OccluderOf(object);
        // Gives the block a triangle and a computed box beforehand, so that a load which clears or
        // recomputes before failing is caught.
        occluder->AddTriangle(Vector3(), Vector3(1, 1, 1), Vector3());
        occluder->ComputeLocalBoundingBox();
        FileTest::MemoryFile file(true);
        file.Load(c.aBytes);
        AIStackTest::LogLines log;
        EXPECT_FALSE(occluder->Load(file, Object::kRecordVersion)) << c.sCase;
        u32 errors = 0;
        // Error lines are recognised by their "E " prefix, so lines of other kinds do not affect
        // the count.
        for (const std::string& line : log.Lines()) errors += line.compare(0, 2, "E ") == 0 ? 1 : 0;
        EXPECT_EQ(errors, 1u) << c.sCase << ": one logged error";
        EXPECT_LE(file.GetCursor(), c.aBytes.size()) << c.sCase;
        EXPECT_EQ(occluder->GetTriangleCount(), 1u) << c.sCase << ": nothing appended";
        EXPECT_TRUE(IsBox(occluder->GetLocalBoundingBox(), Vector3(), Vector3(1, 1, 1))) << c.sCase;
        object->Release();
    }
}

}  // namespace OccluderAttributesTest
