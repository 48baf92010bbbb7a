/*
 * Drives the script API's table functions from Lua and compares what they answer with what the
 * engine table then holds. RunOnTable binds the object's table variable to `t` for a script, while
 * ObjectTable gives C++ the same live table, to prepare elements or to look at types, capacity and
 * data pointers. The table outlives a single run, so later snippets on one harness work on what
 * earlier ones left.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Table.h"

#include "EngineCore/LowLevel/Core/Math.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// The object's table variable "tTable".
AIVariable::Table& ObjectTable(Harness& harness) {
    return *Harness::Variable(harness.ObjectInstance(), "tTable")->GetTableValue();
}

// Runs `lua` on the object with `t` bound to its table variable and returns what probe recorded.
std::vector<std::string> RunOnTable(Harness& harness, const std::string& lua) {
    // EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
    // Each probe call yields one string with its arguments joined by ", ", and taking the strings
    // leaves none for the next run.
    EXPECT_TRUE(harness.RunOnObject("local t = ai.set('tTable')\n" + lua)) << lua;
    return harness.TakeProbes();
}

}  // namespace

TEST(AIScriptAPI_Table, StoresEachLuaTypeAndReadsItBack) {
    Harness harness;
    // Seven adds fill indices 0 to 6. Of the three setAt calls only the middle one takes effect:
    // the hash handle leaves 'abc' in place, and index 7 neither writes nor grows the table, so
    // getLast still reads the nil element at 6.
    const auto probes = RunOnTable(harness,
                                   "table.add(t, 1.1) table.add(t, 'abc') table.add(t, true)\n"
                                   "table.add(t, nil) table.add(t, {}) table.add(t, ai.getLinkedObject())\n"
                                   "table.add(t, ai.set('htHash'))\n"
                                   "probe(table.getSize(t), table.getAt(t, 0), table.contains(t, 1.1), table.getAt(t, 1),\n"
                                   "      table.getAt(t, 2), table.getAt(t, 3), table.getAt(t, 4), table.contains(t, nil))\n"
                                   "probe(table.getAt(t, 5), table.getAt(t, 6), table.getAt(t, 7), table.getAt(t, -1))\n"
                                   "table.setAt(t, 1, ai.set('htHash')) table.setAt(t, 0, 'x') table.setAt(t, 7, 1)\n"
                                   "probe(table.getFirst(t), table.getAt(t, 1), table.getLast(t))");
    ASSERT_EQ(probes.size(), 3u);
    // 1.1 is stored in single precision and found again through the same rounding.
    EXPECT_EQ(probes[0], "7, 1.10000002, true, 'abc', true, nil, nil, true");
    // The object reads back as a new handle; a handle of another kind added a nil element.
    EXPECT_THAT(probes[1], MatchesRegex("h2#[0-9]+, nil, nil, nil"));
    EXPECT_EQ(probes[2], "'x', 'abc', nil");
    const AIVariable::Table& table = ObjectTable(harness);
    // A Lua nil is kept as an object-typed element, a refused handle as one of type nil. Scripts
    // read both as nil, so the difference shows only from C++.
    EXPECT_EQ(table[3].GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(table[5].GetObjectID(), Harness::kObjectID);
    EXPECT_EQ(table[6].GetType(), AIVariable::kTypeNil);
}

TEST(AIScriptAPI_Table, NestedValuesAndVanishedObjectsReadAsNil) {
    Harness harness;
    AIVariable::Table& table = ObjectTable(harness);
    table.AddEmpty(3, true);
    table[0].SetType(AIVariable::kTypeTable);
    table[1].SetType(AIVariable::kTypeHashtable);
    table[2].SetObjectValue(0, 999);
    EXPECT_THAT(RunOnTable(harness, "probe(table.getAt(t, 0), table.getAt(t, 1), table.getAt(t, 2), "
                                    "table.contains(t, nil), table.contains(t, ai.getLinkedObject()))"),
                ElementsAre("nil, nil, nil, true, false"));
    // A string matches whole: neither a prefix of an element nor an element that is its prefix.
    EXPECT_THAT(RunOnTable(harness, "table.add(t, 'abc')\n"
                                    "probe(table.contains(t, 'ab'), table.contains(t, 'abcd'), table.contains(t, ''),\n"
                                    "      table.contains(t, 'abc'))"),
                ElementsAre("false, false, false, true"));
}

TEST(AIScriptAPI_Table, InsertsRemovesAndReordersByIndex) {
    Harness harness;
    struct Row {
        const char* pLua;
        const char* pExpected;
    };
    // Rows run in order on one table, each starting from the previous row's result, so they cannot
    // be reordered. An insert at the size appends ('c' at 2), while one beyond it is ignored ('z'
    // at 4 with three elements). Reverse is tried on three and on four elements. Removing at 3
    // from 'd', 'b', 'a' does nothing, nor does removing from an empty table.
    const Row rows[] = {
        {"table.insertAt(t, 0, 'b') table.insertAt(t, 0, 'a') table.insertAt(t, 2, 'c') table.insertAt(t, 4, 'z')",
         "'a', 'b', 'c'"},
        {"table.swap(t, 0, 0) table.swap(t, 0, 3) table.swap(t, -1, 0)", "'a', 'b', 'c'"},
        {"table.swap(t, 0, 2)", "'c', 'b', 'a'"},
        {"table.reverse(t)", "'a', 'b', 'c'"},
        {"table.add(t, 'd') table.reverse(t)", "'d', 'c', 'b', 'a'"},
        {"table.removeAt(t, 1) table.removeAt(t, 3)", "'d', 'b', 'a'"},
        {"table.removeFirst(t) table.removeLast(t)", "'b'"},
        {"table.removeLast(t) table.removeLast(t) table.removeFirst(t)", ""},
    };
    for (const Row& row : rows) {
        // Packing with #v relies on no element being nil. With an empty table probe gets no
        // arguments and records one empty string, hence "" in the last row.
        const auto probes = RunOnTable(
            harness, std::string(row.pLua) + "\nlocal v = {} for i = 0, table.getSize(t) - 1 do v[#v + 1] = "
                                             "table.getAt(t, i) end probe(unpack(v))");
        EXPECT_THAT(probes, ElementsAre(row.pExpected)) << row.pLua;
    }
    EXPECT_THAT(RunOnTable(harness, "probe(table.isEmpty(t), table.getFirst(t), table.getLast(t))"),
                ElementsAre("true, nil, nil"));
}

TEST(AIScriptAPI_Table, ShuffleDrawsOncePerElement) {
    Harness harness;
    for (u32 count : {0u, 1u, 5u}) {
        AIVariable::Table& table = ObjectTable(harness);
        table.RemoveAll(false);
        for (u32 i = 0; i < count; ++i) table[table.AddEmpty(1, true)].SetNumberValue(static_cast<float>(i));
        Math::SetRandomSeed(11);
        // Drawing count numbers by hand makes `next` the draw that must follow a shuffle from the
        // same seed. With 5 elements that is the sixth; with 0 it is the first, so an empty table
        // must draw nothing.
        for (u32 i = 0; i < count; ++i) Math::Rand();
        const float next = Math::Rand();
        Math::SetRandomSeed(11);
        RunOnTable(harness, "table.shuffle(t)");
        EXPECT_EQ(Math::Rand(), next) << count;
        // Still a permutation of what it held.
        float sum = 0.0f;
        for (u32 i = 0; i < count; ++i) sum += table[i].GetNumberValue();
        EXPECT_EQ(sum, static_cast<float>(count * (count - (count ? 1 : 0)) / 2));
    }
}

TEST(AIScriptAPI_Table, ReserveTakesExactlyTheRoomAskedOrAnswersFalse) {
    Harness harness;
    AIVariable::Table& table = ObjectTable(harness);
    // Reserve counts room beyond the present size: one element plus 9 gives the capacity of 10
    // checked below. 4294967296 is 2^32, which would wrap to 0 in 32 bits and seem to succeed, so
    // it must be refused before narrowing.
    EXPECT_THAT(RunOnTable(harness, "table.add(t, 'a long enough string') probe(table.reserve(t, 9))\n"
                                    "probe(table.reserve(t, 4294967296), table.reserve(t, 1e300), table.reserve(t, -1))"),
                ElementsAre("true", "false, false, false"));
    EXPECT_EQ(table.GetCapacity(), 10u);
    const AIVariable* block = table.GetData();
    // After empty the memory stays: a reserve within it moves nothing.
    EXPECT_THAT(RunOnTable(harness, "table.removeAt(t, 0) table.add(t, 1) table.empty(t)\n"
                                    "probe(table.getSize(t), table.reserve(t, 10), table.reserve(t, 0))"),
                ElementsAre("0, true, true"));
    EXPECT_EQ(table.GetData(), block);
    EXPECT_EQ(table.GetCapacity(), 10u);
}

TEST(AIScriptAPI_Table, OnlyATableHandleResolves) {
    Harness harness;
    // On a hash handle the size is nil, not 0, and contains is false even for nil. The final
    // isEmpty(t) shows that the writes through `h` did not land in the real table either.
    EXPECT_THAT(RunOnTable(harness, "local h = ai.set('htHash')\n"
                                    "table.add(h, 1) table.insertAt(h, 0, 1)\n"
                                    "probe(table.getSize(h), table.isEmpty(h), table.getAt(h, 0), table.contains(h, nil),\n"
                                    "      table.reserve(h, 1), table.getSize(nil), table.isEmpty(t))"),
                ElementsAre("nil, true, nil, false, false, nil, true"));
    EXPECT_EQ(Harness::Variable(harness.ObjectInstance(), "htHash")->GetHashTableValue()->GetCount(), 0u);
}

TEST(AIScriptAPI_Table, TheSweepFindsNoBrokenRule) {
    Harness harness;
    EXPECT_THAT(harness.Sweep(), IsEmpty());
}
