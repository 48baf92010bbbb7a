/*
 * Drives the hashtable script package with Lua snippets run on a harness object and compares what
 * probe records with expected text. RunOnHashTable puts a shared prelude before each snippet and
 * hands back the probes. Where script results can't show enough, the tests read the object's
 * variables from C++: stored types, the key array's capacity, and a plain table that must stay
 * empty. Calls made within one test work on the same stored hash table, so their order matters.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HashTable.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

// Runs `lua` on the object with `h` bound to its hash table variable and returns what probe recorded.
std::vector<std::string> RunOnHashTable(Harness& harness, const std::string& lua) {
    // h and keys are Lua locals, so the test's text must be joined to this prelude in one chunk to
    // see them. keys returns several values through unpack and has to stand last in a probe call,
    // since Lua would cut it to its first value anywhere else.
    EXPECT_TRUE(harness.RunOnObject("local h = ai.set('htHash')\n"
                                    "local function keys() local k = {} for i = 0, hashtable.getSize(h) - 1 do\n"
                                    "  k[#k + 1] = hashtable.getKeyAt(h, i) end return unpack(k) end\n" +
                                    lua))
        << lua;
    return harness.TakeProbes();
}

}  // namespace

TEST(AIScriptAPI_HashTable, KeepsItsKeysInOrderAndNeverReplacesOnAdd) {
    Harness harness;
    // Shorter keys sort first: 'b' comes before 'aa', and the number key 1 becomes '1' at index 0.
    // The second add of 'a' keeps 'one', while set changes 'b' but creates no 'zz', so the size
    // stays 3 and index 3 answers nil.
    EXPECT_THAT(RunOnHashTable(harness,
                               "hashtable.add(h, 'b', 2) hashtable.add(h, 'a', 'one') hashtable.add(h, 'aa', true)\n"
                               "probe(keys())\n"
                               "hashtable.add(h, 'a', 'other') hashtable.set(h, 'zz', 5) hashtable.set(h, 'b', 3)\n"
                               "probe(hashtable.get(h, 'a'), hashtable.get(h, 'b'), hashtable.get(h, 'zz'), "
                               "hashtable.getSize(h))\n"
                               "probe(hashtable.getAt(h, 2), hashtable.getAt(h, 3), hashtable.getKeyAt(h, 3))\n"
                               "hashtable.add(h, 1, 'n') probe(hashtable.get(h, '1'), hashtable.contains(h, 1), keys())\n"
                               "hashtable.remove(h, 'a') hashtable.remove(h, 'q') probe(hashtable.getAt(h, 0), keys())"),
                ElementsAre("'a', 'b', 'aa'", "'one', 3, nil, 3", "true, nil, nil", "'n', true, '1', 'a', 'b', 'aa'",
                            "'n', '1', 'b', 'aa'"));
}

TEST(AIScriptAPI_HashTable, StoresValuesAsTheTablePackageDoes) {
    Harness harness;
    EXPECT_THAT(RunOnHashTable(harness,
                               "hashtable.add(h, 'n', nil) hashtable.add(h, 'o', ai.getLinkedObject())\n"
                               "hashtable.add(h, 't', ai.set('tTable')) hashtable.add(h, '', 1.1)\n"
                               "hashtable.set(h, 'o', ai.set('tTable'))\n"
                               "probe(hashtable.get(h, 'n'), hashtable.get(h, 't'), hashtable.get(h), "
                               "hashtable.getKeyAt(h, 0), hashtable.contains(h, {}))"),
                ElementsAre("nil, nil, 1.10000002, '', true"));
    // The set of 'o' with a table handle must have left the object from the earlier add in place,
    // which script text alone would not show.
    AIVariable::HashTable& table = *Harness::Variable(harness.ObjectInstance(), "htHash")->GetHashTableValue();
    const AIVariable* object = table.Get(String("o"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectID(), Harness::kObjectID);
    // A nested table stored through a table handle would be another kind: it left the entry nil.
    EXPECT_EQ(table.Get(String("t"))->GetType(), AIVariable::kTypeNil);
    // Emptying drops the entries but keeps the key array's storage, so the capacity read here must
    // be unchanged afterwards.
    const u32 capacity = table.GetKeys().GetCapacity();
    EXPECT_THAT(RunOnHashTable(harness, "hashtable.empty(h) probe(hashtable.getSize(h), hashtable.isEmpty(h))"),
                ElementsAre("0, true"));
    EXPECT_EQ(table.GetKeys().GetCapacity(), capacity);
}

TEST(AIScriptAPI_HashTable, OnlyAHashtableHandleResolves) {
    Harness harness;
    EXPECT_THAT(RunOnHashTable(harness, "local t = ai.set('tTable') hashtable.add(t, 'a', 1)\n"
                                        "probe(hashtable.getSize(t), hashtable.isEmpty(t), hashtable.get(t, 'a'),\n"
                                        "      hashtable.contains(nil, 'a'), hashtable.getKeyAt(t, 0))"),
                ElementsAre("nil, true, nil, false, nil"));
    // The add through a plain table handle must not have written into that table either.
    EXPECT_EQ(Harness::Variable(harness.ObjectInstance(), "tTable")->GetTableValue()->GetCount(), 0u);
}
