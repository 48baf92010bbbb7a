/*
 * Checks how an object's editor-only data is saved, loaded, copied and skipped, mostly by
 * comparing exact bytes. The shape settings go through a memory file on their own first; then the
 * whole edition record goes through the object's saver and loader, as the last section of a
 * dummy's record built by DummyRecord. Tests that make objects start the kernel through
 * EditionKernel first, because its mode decides whether an object has a pEditionData at all. They
 * release their objects before that kernel is shut down at the end of its scope.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"

#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/Object/ObjectRecordTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"

using namespace Veltane::EngineCore;
using ObjectRecordTest::ByteVector;
using ObjectRecordTest::Bytes;

namespace {

// The kernel started in a mode for one test, as the editor (or the player) starts it.
class EditionKernel {
public:
    // The mode is read in the initialiser list, before Init replaces it, so that the destructor
    // can put it back.
    explicit EditionKernel(Kernel::Mode mode) : iPrevious(Kernel::GetInstance()->GetMode()) {
        Kernel::GetInstance()->Init(mode);
    }
    ~EditionKernel() {
        Kernel::GetInstance()->Shutdown();
        Kernel::GetInstance()->iMode = iPrevious;  // a stopped kernel keeps its mode
    }

private:
    Kernel::Mode iPrevious;
};

ByteVector SavedShape(const ObjectShapeEditionData& shape) {
    FileTest::MemoryFile file(true);
    shape.Save(file);
    return file.Bytes();
}

// Reads `bytes` into the record; the result of Load, with the file's cursor in `end`.
bool LoadShape(ObjectShapeEditionData& shape, const ByteVector& bytes, u32* end = nullptr) {
    FileTest::MemoryFile file(true);
    file.Load(bytes);
    const bool loaded = shape.Load(file);
    if (end) *end = file.GetCursor();
    return loaded;
}

// A dummy's whole record (version 40) with `edition` as the content of its edition section.
ByteVector DummyRecord(const ByteVector& edition) {
    ByteVector record = ObjectRecordTest::RecordBytes(ObjectRecordTest::RecordFields());
    // An empty section is 4 bytes long, so cutting 4 bytes drops it and Section puts the filled
    // one in its place; the fields before it stay untouched.
    record.resize(record.size() - 4);  // a dummy's record ends with its empty edition section
    return Bytes().Raw(record).Section(edition).v;
}

// The layout checked here is a version byte (3), a level count byte, a screen size and a factor
// byte for each level, then 4 bytes of flags and 2 each for the lightmap width and height. That is
// 10 bytes plus 2 a level, so 16 for three levels.
TEST(ObjectShapeEditionData, LevelsFlagsAndBytes) {
    ObjectShapeEditionData shape;
    EXPECT_EQ(SavedShape(shape), (ByteVector{3, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "10 bytes for a new record";

    shape.SetLODCount(3);
    ASSERT_EQ(shape.GetLODCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(shape.GetLODScreenSizeAt(i), 127);
        EXPECT_EQ(shape.GetLODFactorAt(i), 127);
    }
    shape.SetLODScreenSizeAt(0, 40);
    shape.SetLODFactorAt(1, 9);
    shape.SetLODFactorAt(5, 1);
    shape.SetLODScreenSizeAt(3, 1);
    // The pairs in order are (40, 127), (127, 9) and (127, 127): the writes at 5 and 3 left no
    // trace, and neither made the list longer.
    EXPECT_EQ(SavedShape(shape), (ByteVector{3, 3, 40, 127, 127, 9, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "an index at or past the count changes nothing";
    shape.SetLODCount(1);
    ASSERT_EQ(shape.GetLODCount(), 1u);
    EXPECT_EQ(shape.GetLODScreenSizeAt(0), 40);

    shape.SetCustomLightmapTexCoords(true);
    shape.SetCustomLightmapWidth(0x1234);
    shape.SetCustomLightmapHeight(0xFFFF);
    EXPECT_TRUE(shape.UseCustomLightmapTexCoords());
    // Numbers are stored low byte first: 0x1234 becomes 0x34, 0x12. The 1 after the level pair is
    // the custom coordinates bit, bit 0 of the flags.
    EXPECT_EQ(SavedShape(shape), (ByteVector{3, 1, 40, 127, 1, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF}));

    // Other flag bits are kept; the custom coordinates bit comes and goes alone.
    ObjectShapeEditionData flags;
    ASSERT_TRUE(LoadShape(flags, {3, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_FALSE(flags.UseCustomLightmapTexCoords());
    flags.SetCustomLightmapTexCoords(true);
    EXPECT_EQ(flags.GetFlags(), 0xFFFFFFFFu);
    flags.SetCustomLightmapTexCoords(false);
    EXPECT_EQ(flags.GetFlags(), 0xFFFFFFFEu);

    // A copy takes the other's levels, whatever it held.
    ObjectShapeEditionData two, four;
    two.SetLODCount(2);
    two.SetLODFactorAt(1, 5);
    four.SetLODCount(4);
    EXPECT_TRUE(four.Copy(two));
    ASSERT_EQ(four.GetLODCount(), 2u);
    EXPECT_EQ(four.GetLODFactorAt(1), 5);
    EXPECT_EQ(SavedShape(four), SavedShape(two));
}

// The shape starts with one level and a width of 77, so each case shows what Load left alone as
// well as what it read. A field that a version lacks keeps its held value, and a refused record
// changes neither the levels nor the width.
TEST(ObjectShapeEditionData, LoadsEachVersion) {
    // The levels are taken as one block, and so are the 8 bytes after them: each cut case stops
    // with the cursor at 2, in front of the block that is too short. In the first, 2 levels need 4
    // bytes and 3 are left; in the second, 8 are needed and 5 are left.
    const struct {
        const char* name;
        ByteVector bytes;
        bool loaded;
        u32 end;      // bytes read
        u32 levels;   // after one level already held
        u16 width;
    } cases[] = {
        {"version 1: nothing after the version", {1, 2, 9, 9, 9, 9}, true, 1, 1, 77},
        {"version 2: the levels only", {2, 1, 20, 21, 1, 0, 0, 0}, true, 4, 2, 77},
        {"version 3", {3, 1, 20, 21, 1, 0, 0, 0, 8, 0, 4, 0}, true, 12, 2, 8},
        {"version 4 read as 3", {4, 1, 20, 21, 1, 0, 0, 0, 8, 0, 4, 0}, true, 12, 2, 8},
        {"cut in the levels", {3, 2, 20, 21, 22}, false, 2, 1, 77},
        {"cut in the lightmap size", {3, 0, 1, 0, 0, 0, 8}, false, 2, 1, 77},
        {"empty", {}, false, 0, 1, 77},
    };
    for (const auto& c : cases) {
        ObjectShapeEditionData shape;
        shape.SetLODCount(1);
        shape.SetCustomLightmapWidth(77);
        u32 end = 0;
        EXPECT_EQ(LoadShape(shape, c.bytes, &end), c.loaded) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(shape.GetLODCount(), c.levels) << c.name << ": the levels read follow those held";
        EXPECT_EQ(shape.GetCustomLightmapWidth(), c.width) << c.name;
        if (c.levels == 2) {
            // Index 0 is the level set before loading, so the first level from the bytes is at
            // index 1.
            EXPECT_EQ(shape.GetLODScreenSizeAt(1), 20) << c.name;
        }
    }

    // Levels are appended up to 255 in all, so that the count byte always says what follows.
    ObjectShapeEditionData full;
    // With 200 levels held, only 55 of the record's 100 fit. The last one kept is number 54 of the
    // record, whose screen size is its own index, hence the 54 at index 254. The load still
    // succeeds.
    full.SetLODCount(200);
    Bytes record;
    record.U8(3).U8(100);
    for (u32 i = 0; i < 100; ++i) record.U8(u8(i)).U8(1);
    record.U32(0).U16(0).U16(0);
    ASSERT_TRUE(LoadShape(full, record.v));
    ASSERT_EQ(full.GetLODCount(), 255u);
    EXPECT_EQ(full.GetLODScreenSizeAt(254), 54);
    const ByteVector saved = SavedShape(full);
    EXPECT_EQ(saved.size(), 10u + 2 * 255);
    EXPECT_EQ(saved[1], 255);
    ObjectShapeEditionData back;
    u32 end = 0;
    ASSERT_TRUE(LoadShape(back, saved, &end));
    EXPECT_EQ(end, saved.size());
    EXPECT_EQ(back.GetLODCount(), 255u);
}

// The source mixes the three bits that Copy drops with others it must keep: 0xF0000000 and 0x8
// come through as 0xF0000008. The name, layer, axis mask and shape levels are copied as they are.
TEST(ObjectEditionData, CopyClearsTheSelectionAndImportBits) {
    ObjectEditionData source;
    source.iToolAxisMask = 0x1C7;
    source.SetLayer(3);
    source.iFlags = 0xF0000000u | ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagGroupSelected |
                    ObjectEditionData::kFlagImported | 0x8;
    source.oName = "Crate";
    source.oShapeEditionData.SetLODCount(2);
    ObjectEditionData copy;
    EXPECT_EQ(copy.iLayer, ObjectEditionData::kNoLayer);
    EXPECT_EQ(copy.oName, "Unknown");
    EXPECT_TRUE(copy.Copy(source));
    EXPECT_EQ(copy.iFlags, 0xF0000008u);
    EXPECT_EQ(copy.iLayer, 3);
    EXPECT_EQ(copy.iToolAxisMask, 0x1C7);
    EXPECT_EQ(copy.oName, "Crate");
    EXPECT_EQ(copy.oShapeEditionData.GetLODCount(), 2u);
}

// Objects read and written through the object's own saver and loader, the kernel in editing mode.
TEST(ObjectEditionDataThreads, RecordsThroughTheObjectSaver) {
    // The kernel must run in editor mode before NewObject, or the object gets no edition record.
    EditionKernel kernel(Kernel::kModeEditor);
    Object* object = ObjectTest::NewObject(0, 7);
    ASSERT_NE(object->pEditionData, nullptr);
    ObjectEditionData& record = *object->pEditionData;
    EXPECT_EQ(record.iFlags, 0u) << "a new object is neither selected nor imported";
    EXPECT_EQ(record.iToolAxisMask, ObjectEditionData::kToolAxisAll);
    EXPECT_EQ(record.iLayer, ObjectEditionData::kNoLayer);

    object->iStatusFlags = Object::kStatusVisible;  // the fields RecordBytes writes by default
    object->oTransform.translation = Vector3(1.0f, 0.0f, 0.0f);
    record.iFlags = 0xA5A5A5A5u;
    record.oName = "Lamp";
    record.oShapeEditionData.SetLODCount(1);
    record.oShapeEditionData.SetCustomLightmapWidth(64);
    const ByteVector saved = ObjectRecordTest::Saved(object);
    // Saving keeps all 32 flag bits as they are, unlike Copy, which clears some. The tool axis
    // mask and the layer are not in the section, so a loaded object starts with the default mask.
    const ByteVector edition =
        Bytes().U8(3).U32(0xA5A5A5A5u).Str("Lamp").U8(3).U8(1).U8(127).U8(127).U32(0).U16(64).U16(0).v;
    EXPECT_EQ(saved, DummyRecord(edition));
    object->Release();

    // In a failing case the fields read before the cut stay: with the name cut the flags are
    // already 1, while two of the four flag bytes leave them at 0. A name length of 4 with two
    // characters in the section is refused, and the name stays the default.
    const struct {
        const char* name;
        ByteVector edition;
        bool loaded;
        u32 flags;
        const char* objectName;
        u32 levels;
    } cases[] = {
        {"version 3", edition, true, 0xA5A5A5A5u, "Lamp", 1},
        {"version 2: no shape settings", Bytes().U8(2).U32(0xFFFFFFFFu).Str("Old").v, true, 0xFFFFFFFFu, "Old", 0},
        {"version 1: the flags only", Bytes().U8(1).U32(5).v, true, 5, "Unknown", 0},
        {"empty section: the defaults", {}, true, 0, "Unknown", 0},
        {"name cut by the section", Bytes().U8(2).U32(1).U32(50).v, false, 1, "Unknown", 0},
        {"name 2 bytes past the section", Bytes().U8(2).U32(1).U32(4).U8('a').U8('b').v, false, 1, "Unknown", 0},
        {"flags cut by the section", {3, 1, 2}, false, 0, "Unknown", 0},
    };
    for (const auto& c : cases) {
        bool loaded = false;
        Object* back = ObjectRecordTest::Loaded(DummyRecord(c.edition), &loaded);
        EXPECT_EQ(loaded, c.loaded) << c.name;
        ASSERT_NE(back->pEditionData, nullptr);
        EXPECT_EQ(back->pEditionData->iFlags, c.flags) << c.name;
        EXPECT_EQ(back->pEditionData->oName, c.objectName) << c.name;
        EXPECT_EQ(back->pEditionData->oShapeEditionData.GetLODCount(), c.levels) << c.name;
        EXPECT_EQ(back->pEditionData->iToolAxisMask, ObjectEditionData::kToolAxisAll) << c.name;
        if (c.loaded) {
            EXPECT_EQ(back->GetID(), 7u) << c.name << ": the rest of the record is read in step";
        }
        back->Release();
    }

    // Object::Copy copies the record, less the selection and import bits.
    Object* source = ObjectTest::NewObject(0, 1);
    source->pEditionData->iFlags = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagImported | 0x100;
    source->pEditionData->oName = "Source";
    source->pEditionData->SetLayer(2);
    Object* copy = ObjectTest::NewObject(0, 2);
    copy->Copy(*source, false);
    EXPECT_EQ(copy->pEditionData->iFlags, 0x100u);
    EXPECT_EQ(copy->pEditionData->oName, "Source");
    EXPECT_EQ(copy->pEditionData->iLayer, 2);
    source->Release();
    copy->Release();
}

// A new object in a scene is not taken for an imported one.
TEST(ObjectEditionDataThreads, NewObjectsSurviveTheRemovalOfImportedOnes) {
    EditionKernel kernel(Kernel::kModeEditor);
    Scene* scene = Kernel::GetInstance()->pSceneFactory->CreateTemporaryScene();
    ASSERT_NE(scene, nullptr);
    Object* made = ObjectTest::NewObject(0, 0);
    Object* imported = ObjectTest::NewObject(0, 0);
    imported->pEditionData->iFlags |= ObjectEditionData::kFlagImported;
    ASSERT_TRUE(scene->AddObject(made, true));
    ASSERT_TRUE(scene->AddObject(imported, true));
    scene->RemoveAllImportedObjects();
    EXPECT_EQ(made->pScene, scene);
    // The test still holds its own reference, so the object can be read after the scene has
    // dropped it.
    EXPECT_EQ(imported->pScene, nullptr);
    made->Release();
    imported->Release();
    scene->Release();
}

// The player's objects have no record: the section is skipped whatever it holds and written empty, which an
// editor reads as the defaults.
TEST(ObjectEditionDataThreads, ThePlayerSkipsTheSection) {
    ByteVector playerSaved;
    {
        // The inner scope shuts the player's kernel down before the editor's one is started on the
        // same instance.
        EditionKernel kernel(Kernel::kModeRuntime);
        // One well-formed section, one of 2 bytes and one of 300 bytes of filler: the player has
        // to step over them by their length, without parsing them.
        for (const ByteVector& edition : {Bytes().U8(3).U32(1).Str("Lamp").U8(3).U8(0).U32(0).U32(0).v,
                                          ByteVector{0xFF, 0xFF}, ByteVector(300, 0xEE)}) {
            bool loaded = false;
            Object* object = ObjectRecordTest::Loaded(DummyRecord(edition), &loaded);
            EXPECT_TRUE(loaded);
            EXPECT_EQ(object->pEditionData, nullptr);
            EXPECT_EQ(object->GetID(), 7u);
            playerSaved = ObjectRecordTest::Saved(object);
            EXPECT_EQ(playerSaved, DummyRecord({})) << "an empty section";
            object->Release();
        }
    }
    EditionKernel kernel(Kernel::kModeEditor);
    bool loaded = false;
    Object* object = ObjectRecordTest::Loaded(playerSaved, &loaded);
    EXPECT_TRUE(loaded);
    ASSERT_NE(object->pEditionData, nullptr);
    EXPECT_EQ(object->pEditionData->oName, "Unknown");
    EXPECT_EQ(object->pEditionData->iFlags, 0u);
    object->Release();
}

}  // namespace
