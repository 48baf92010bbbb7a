/*
 * Exercises the AI script value: changing its type, copying it, assigning to it from its own
 * contents, finding the object it refers to, and saving and loading it as bytes. The helpers build
 * table values and pass them through an in-memory file, so a test can compare exact bytes, or load
 * bytes it wrote by hand and see what comes back. Values with no simple comparison are checked by
 * their dumped text or by saving them a second time. The object test builds a World first, because
 * object values are looked up in the current game.
 */
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "../Game/GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;
using GameWorldTest::Number;
using GameWorldTest::Text;
using GameWorldTest::World;

namespace {

// A table holding the given values.
AIVariable TableOf(const std::vector<AIVariable>& values) {
    // The elements have to be copied on the way into the result: items dies when this returns,
    // while the tests go on reading the table.
    AIVariable::Table items;
    for (const AIVariable& v : values) items.Add(v);
    AIVariable table;
    table.SetTableValue(&items);
    return table;
}

std::vector<u8> Saved(const AIVariable& v) {
    MemoryFile file(true);
    v.Save(file);
    return file.Bytes();
}

// The value comes back even when Load fails, so a test can check what a failed load leaves behind.
// The cursor tells how many bytes the load consumed.
AIVariable Loaded(const std::vector<u8>& bytes, bool* result = nullptr, u32* cursor = nullptr) {
    MemoryFile file(true);
    file.Load(bytes);
    AIVariable v;
    const bool ok = v.Load(file);
    if (result) *result = ok;
    if (cursor) *cursor = file.GetCursor();
    return v;
}

TEST(AIVariable, SetTypeKeepsOrReplacesTheValue) {
    AIVariable table = TableOf({Number(1), Number(2)});
    // Setting the type a value already has must not reset it: both elements are still there.
    table.SetType(AIVariable::kTypeTable);
    ASSERT_EQ(table.GetTableValue()->GetCount(), 2u);

    AIVariable text = Text("hi");
    text.SetType(AIVariable::kTypeString);
    EXPECT_TRUE(text.GetStringValue() == "hi");
    // An empty string is still a string, but its buffer is null, so code reading the buffer must
    // not count on a terminator being there.
    text.SetStringValue(String(""));
    EXPECT_EQ(text.GetType(), AIVariable::kTypeString);
    EXPECT_EQ(text.GetStringValue().GetSize(), 0u);
    EXPECT_EQ(text.GetStringValue().GetBuffer(), nullptr);

    // A real change of type drops the old contents: the boolean starts as false, and the table
    // getter answers null for a value that is no longer a table.
    table.SetType(AIVariable::kTypeBoolean);
    EXPECT_FALSE(table.GetBooleanValue());
    EXPECT_EQ(table.GetTableValue(), nullptr);

    AIVariable xml;
    // A value turned into XML starts with a document that already has content, unlike a new table
    // or hashtable.
    xml.SetType(AIVariable::kTypeXML);
    ASSERT_NE(xml.GetXMLObjectValue(), nullptr);
    EXPECT_FALSE(xml.GetXMLObjectValue()->IsEmpty());
}

TEST(AIVariable, CopiesAreDeep) {
    AIVariable inner = TableOf({Text("a"), Number(3)});
    AIVariable source = TableOf({inner, Text("b")});
    AIVariable copy = source;
    AIVariable::Table& copied = *copy.GetTableValue();
    ASSERT_EQ(copied.GetCount(), 2u);
    ASSERT_EQ(copied[0].GetType(), AIVariable::kTypeTable);
    // Different addresses show that the inner table was copied too, not shared. The writes below
    // go through the copy and must not show in the source.
    EXPECT_NE(copied[0].GetTableValue(), (*source.GetTableValue())[0].GetTableValue());
    (*copied[0].GetTableValue())[0].SetStringValue(String("changed"));
    copied[1].SetNumberValue(9);
    EXPECT_TRUE((*(*source.GetTableValue())[0].GetTableValue())[0].GetStringValue() == "a");
    EXPECT_TRUE((*source.GetTableValue())[1].GetStringValue() == "b");

    // The plain kinds keep their word in a copy.
    AIVariable flag;
    flag.SetBooleanValue(true);
    const AIVariable plain = TableOf({flag, Number(2.5f)});
    const AIVariable plainCopy = plain;
    EXPECT_TRUE((*plainCopy.GetTableValue())[0].GetBooleanValue());
    EXPECT_EQ((*plainCopy.GetTableValue())[1].GetNumberValue(), 2.5f);

    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashtable);
    hash.GetHashTableValue()->Add(String("k"), Text("v"));
    // Hashtable entries are copied as well: turning the copy's entry into a number leaves the
    // source's string "v" alone.
    AIVariable hashCopy = hash;
    hashCopy.GetHashTableValue()->Get(String("k"))->SetNumberValue(1);
    EXPECT_TRUE(hash.GetHashTableValue()->Get(String("k"))->GetStringValue() == "v");
}

// Assigning from the value itself or from inside it reads the source before freeing anything
// (AddressSanitizer reports the read otherwise).
TEST(AIVariable, SelfAssignmentsKeepTheSource) {
    AIVariable v = TableOf({TableOf({Text("deep")}), Number(1)});
    v = v;
    ASSERT_EQ(v.GetTableValue()->GetCount(), 2u);
    // The source is an element of the table being replaced. v goes from {{"deep"}, 1} to {"deep"},
    // so its count drops from 2 to 1.
    v = (*v.GetTableValue())[0];
    ASSERT_EQ(v.GetTableValue()->GetCount(), 1u);
    EXPECT_TRUE((*v.GetTableValue())[0].GetStringValue() == "deep");

    AIVariable w = TableOf({TableOf({Number(5), Number(6)})});
    // The same hazard through a pointer: the inner table belongs to the one being replaced. w goes
    // from one element to the two numbers 5 and 6.
    w.SetTableValue((*w.GetTableValue())[0].GetTableValue());
    ASSERT_EQ(w.GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*w.GetTableValue())[1].GetNumberValue(), 6.0f);
    // Passing a value its own table must leave it whole; clearing before copying would empty it.
    w.SetTableValue(w.GetTableValue());
    EXPECT_EQ(w.GetTableValue()->GetCount(), 2u);

    AIVariable h;
    h.SetType(AIVariable::kTypeHashtable);
    h.GetHashTableValue()->Add(String("k"), Text("kept"));
    // The source is an entry of the hashtable that h gives up by becoming a string.
    h = *h.GetHashTableValue()->Get(String("k"));
    EXPECT_TRUE(h.GetStringValue() == "kept");
}

TEST(AIVariable, ObjectValuesResolveThroughTheCurrentGame) {
    World w;
    Scene* first = w.LoadedScene("First");
    Scene* second = w.LoadedScene("Second");
    Object* placed = w.ObjectWithAI(7, nullptr, first);
    Object* runtime = w.ObjectWithAI(0x80000001u, nullptr);

    AIVariable inScene;
    inScene.SetObjectValue(first->iID, 7);
    EXPECT_EQ(inScene.GetObjectValue(), placed);
    AIVariable atRuntime;
    // This object is in no scene, so it is stored with scene 0 and found by its id alone.
    atRuntime.SetObjectValue(0, 0x80000001u);
    EXPECT_EQ(atRuntime.GetObjectValue(), runtime);

    // A runtime object placed in a scene: a copy records the scene it is in now, and still finds it.
    second->AddObject(runtime);
    AIVariable copy = atRuntime;
    EXPECT_EQ(copy.GetObjectSceneID(), second->iID);
    EXPECT_EQ(copy.GetObjectValue(), runtime);
    second->RemoveObject(runtime, true);

    // Destroyed: no target, and copies of it have none either.
    w.DestroyRuntimeObject(runtime);
    EXPECT_EQ(atRuntime.GetObjectValue(), nullptr);
    // Copying looks the target up again. With the target gone the copy keeps the object type but
    // holds id 0, not the old id.
    AIVariable gone = atRuntime;
    EXPECT_EQ(gone.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(gone.GetObjectID(), 0u);
    EXPECT_EQ(gone.GetObjectValue(), nullptr);
}

TEST(AIVariable, RecordsAreExact) {
    // Three numbers: type, count, and one section per element.
    MemoryFile expected(true);
    // One type byte and a four-byte count, then for each element a four-byte length of 5: its type
    // byte plus a four-byte float. That makes 1 + 4 + 3 * 9 = 32 bytes.
    expected << u8(4) << 3u;
    for (float f : {1.0f, 2.0f, 3.0f}) expected << 5u << u8(1) << f;
    EXPECT_EQ(Saved(TableOf({Number(1), Number(2), Number(3)})), expected.Bytes());

    AIVariable yes;
    yes.SetBooleanValue(true);
    EXPECT_EQ(Saved(yes), (std::vector<u8>{3, 1}));
    // A stored byte other than 1 also reads as true, here 2.
    EXPECT_TRUE(Loaded({3, 2}).GetBooleanValue());

    AIVariable object;
    object.SetObjectValue(3, 4);
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashtable);
    hash.GetHashTableValue()->Add(String("k"), Number(1));
    // Nil, object and hashtable values save their type byte alone. The object's ids and the
    // hashtable's entries are therefore lost in a round trip: they load as id 0 and an empty
    // table.
    for (const AIVariable* v : {new AIVariable, &object, &hash}) {
        const std::vector<u8> bytes = Saved(*v);
        EXPECT_EQ(bytes, std::vector<u8>{v->GetType()});
        const AIVariable back = Loaded(bytes);
        EXPECT_EQ(back.GetType(), v->GetType());
        EXPECT_EQ(back.GetObjectID(), 0u);
        if (back.GetHashTableValue()) {
            EXPECT_EQ(back.GetHashTableValue()->GetCount(), 0u);
        }
        // Only the nil value was made with new; the other two are locals.
        if (v->GetType() == AIVariable::kTypeNil) delete v;
    }

    AIVariable xml;
    xml.SetType(AIVariable::kTypeXML);
    const AIVariable xmlBack = Loaded(Saved(xml));
    ASSERT_NE(xmlBack.GetXMLObjectValue(), nullptr);
    String dump;
    xmlBack.GetXMLObjectValue()->DumpToString(dump);
    String original;
    xml.GetXMLObjectValue()->DumpToString(original);
    EXPECT_TRUE(dump == original);
    EXPECT_NE(std::string(dump.CStr()).find("xml"), std::string::npos);

    AIVariable nested = TableOf({Text("s"), TableOf({Number(2)}), yes});
    const AIVariable nestedBack = Loaded(Saved(nested));
    // Saving the loaded value again compares every level of the nesting at once.
    EXPECT_EQ(Saved(nestedBack), Saved(nested));

    u32 cursor = 0;
    // An unknown type byte is kept as the type and nothing after it is read: the cursor stops at 1
    // of 4 bytes.
    const AIVariable unknown = Loaded({9, 1, 2, 3}, nullptr, &cursor);
    EXPECT_EQ(unknown.GetType(), 9);
    EXPECT_EQ(cursor, 1u);
}

// An empty table's count is the last word of the record: nothing is left to read after it, and nothing need be.
TEST(AIVariable, EmptyTablesEndingTheRecordLoad) {
    const AIVariable cases[] = {
        TableOf({}),
        TableOf({Number(1), TableOf({})}),
        TableOf({Text("s"), TableOf({TableOf({})})}),
    };
    for (const AIVariable& table : cases) {
        const std::vector<u8> bytes = Saved(table);
        bool ok = false;
        u32 cursor = 0;
        const AIVariable back = Loaded(bytes, &ok, &cursor);
        EXPECT_TRUE(ok) << bytes.size();
        ASSERT_EQ(back.GetType(), AIVariable::kTypeTable) << bytes.size();
        EXPECT_EQ(back.GetTableValue()->GetCount(), table.GetTableValue()->GetCount()) << bytes.size();
        EXPECT_EQ(Saved(back), bytes);
        // The load must consume the record exactly. An empty table alone is 5 bytes, a type byte
        // and a zero count.
        EXPECT_EQ(cursor, bytes.size());
    }
}

TEST(AIVariable, DamagedRecordsFailCleanly) {
    bool ok = true;
    // A count far beyond the bytes that follow reserves nothing.
    AIVariable huge = Loaded({4, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, &ok);
    // The count reads as 0x7FFFFFFF with four bytes left, so the load fails and the value ends as
    // nil, not as a partial table.
    EXPECT_FALSE(ok);
    EXPECT_EQ(huge.GetType(), AIVariable::kTypeNil);

    // A table truncated inside its elements keeps the whole ones.
    std::vector<u8> truncated = Saved(TableOf({Number(1), Number(2)}));
    // The record is 1 + 4 + 2 * 9 = 23 bytes. Cutting 3 leaves the second number with one of its
    // four float bytes, so it is dropped, yet the load still reports success.
    truncated.resize(truncated.size() - 3);
    const AIVariable shorter = Loaded(truncated, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(shorter.GetType(), AIVariable::kTypeTable);
    EXPECT_EQ(shorter.GetTableValue()->GetCount(), 1u);

    // A document that does not parse loads as the default one, which saves as it was.
    MemoryFile broken(true);
    broken << u8(7) << String("<xml/");
    AIVariable fresh;
    fresh.SetType(AIVariable::kTypeXML);
    const AIVariable brokenBack = Loaded(broken.Bytes(), &ok);
    EXPECT_EQ(Saved(brokenBack), Saved(fresh));

    // Tables nested past the bound load as nil; just within it they load.
    for (u32 levels : {AIVariable::kMaxLoadDepth, AIVariable::kMaxLoadDepth + 1}) {
        AIVariable deep = Number(1);
        // Each pass wraps the value in one more table, so levels is the number of tables around
        // the number. One table too many turns the whole value into nil, not just the innermost
        // part.
        for (u32 i = 0; i < levels; ++i) deep = TableOf({deep});
        const AIVariable back = Loaded(Saved(deep), &ok);
        EXPECT_EQ(ok, levels <= AIVariable::kMaxLoadDepth) << levels;
        EXPECT_EQ(back.GetType(), ok ? AIVariable::kTypeTable : AIVariable::kTypeNil) << levels;
    }
}

}  // namespace
