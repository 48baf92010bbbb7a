/*
 * Checks associative tables that hold keys and values in two parallel arrays, an entry having the
 * same position in both. The plain table appends in arrival order, while the integer and string
 * tables insert each new key at its sorted place and shift the rest up. Cases fill a table, act on
 * it, then read back positions, values, capacities, destructor runs and allocation totals. Tracked
 * keeps its counters in static members shared by all its objects, so a test must reset them right
 * before the step it measures. Allocation totals are differences from the moment their object is
 * made, so that object must come before the work it covers.
 */
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;
using ContainerTest::Tracked;

namespace {

// Stands in for a script handle entry: both words zero when new and when destroyed.
struct Handle {
    Handle() : iType(0), pObject(nullptr) {}
    ~Handle() {
        iType = 0;
        pObject = nullptr;
    }
    u32 iType;
    void* pObject;
};

// Stands in for a record that holds strings and a table of its own, copied member by member.
struct Server {
    String sName;
    u32 iFlags = 0;
    IntegerHashTable<String> oSessions;
};

// The key type is taken from what GetKeyAt returns, with reference and const stripped, because a
// vector cannot hold references. The calls inside decltype are never run, so an empty table is
// fine and gives an empty vector.
template <class Table>
std::vector<typename std::decay<decltype(std::declval<Table>().GetKeyAt(0))>::type> Keys(const Table& table) {
    std::vector<typename std::decay<decltype(table.GetKeyAt(0))>::type> keys;
    for (u32 i = 0; i < table.GetCount(); ++i) keys.push_back(table.GetKeyAt(i));
    return keys;
}

// Goes through CStr, which stops at the terminator, so a key of size 0 and a key holding an empty
// text both come out as "". Tests that must tell the two apart compare GetSize instead.
std::vector<std::string> Names(const StringHashTable<u32>& table) {
    std::vector<std::string> names;
    for (u32 i = 0; i < table.GetCount(); ++i) names.push_back(table.GetKeyAt(i).CStr());
    return names;
}

// The key order of string tables, written independently: size first, then unsigned bytes.
bool KeyBefore(const std::string& a, const std::string& b) {
    // Size decides before any byte is looked at, so "zz" comes before "aaa". The casts matter
    // where char is signed: byte 0x81 would otherwise be negative and sort before 0x01.
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// Every key is found at its position, with its own value.
template <class Table, class Key>
void ExpectEveryKeyFound(const Table& table, const std::vector<Key>& keys) {
    // An ASSERT in a helper returns from the helper only, so the calling test goes on after a key
    // is missed here.
    for (const Key& key : keys) {
        // Preset to a position far beyond these small tables, so that a search reporting success
        // without storing an index does not pass by luck on entry 0.
        u32 index = 0xABCDu;
        ASSERT_TRUE(table.SearchIndex(key, index));
        EXPECT_TRUE(HashTableKey<Key>::Equal(table.GetKeyAt(index), key));
    }
}

}  // namespace

// The orders mix keys on both sides of 0x80000000, since a signed comparison would put 0x80000000
// and 0xFFFFFFFF before 0. Ascending, descending and shuffled arrivals all have to end in the same
// unsigned order.
TEST(IntegerHashTable, KeysStayAscendingWhateverTheInsertionOrder) {
    const std::vector<std::vector<u32>> orders = {
        {5, 1, 9, 3, 7},
        {0xFFFFFFFFu, 0, 0x80000000u, 0x7FFFFFFFu},
        {0, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 1, 0},
    };
    for (const auto& order : orders) {
        IntegerHashTable<u32> table;
        // The value is derived from its key and differs for each one, so a value that lands beside
        // the wrong key shows up; key 0, for instance, must carry 0x5A5A5A5A.
        for (u32 key : order) ASSERT_TRUE(table.Add(key, key ^ 0x5A5A5A5Au));
        std::vector<u32> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Keys(table), sorted);
        for (u32 key : order) EXPECT_EQ(*table.Get(key), key ^ 0x5A5A5A5Au);
        ExpectEveryKeyFound(table, order);
    }

    std::mt19937 random(7);
    // The four extremes are joined by 300 draws from a generator with a fixed seed, so the key set
    // is the same on each run. The size check below counts on these keys being distinct, as a
    // repeated one would be refused by Add.
    std::vector<u32> keys = {0, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 300; ++i) keys.push_back(random());
    for (int round = 0; round < 10; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        IntegerHashTable<u32> table;
        for (u32 key : keys) table.Add(key, ~key);
        const std::vector<u32> stored = Keys(table);
        ASSERT_EQ(stored.size(), keys.size());
        ASSERT_TRUE(std::is_sorted(stored.begin(), stored.end()));
        for (u32 key : keys) ASSERT_EQ(*table.Get(key), ~key);
    }
}

// Covers tables of one, two and three entries, with the key landing before, between, after or on
// the present ones. For {10, 20} and 15 the new entry takes index 1, the count becomes 3 and its
// value is -7; for {10, 20, 30} and 20 the add is refused and index 1 still holds the value 20.
TEST(IntegerHashTable, NewKeysGoToTheirPlaceAndPresentKeysAreRefused) {
    struct Case {
        std::vector<u32> start;
        u32 key;
        bool added;
        u32 index;
    };
    const Case cases[] = {
        {{10, 20}, 5, true, 0},          {{10, 20}, 15, true, 1},         {{10, 20}, 25, true, 2},
        {{10}, 5, true, 0},              {{10}, 15, true, 1},             {{10}, 10, false, 0},
        {{10, 20, 30}, 5, true, 0},      {{10, 20, 30}, 35, true, 3},     {{10, 20, 30}, 25, true, 2},
        {{10, 20, 30}, 10, false, 0},    {{10, 20, 30}, 20, false, 1},    {{10, 20, 30}, 30, false, 2},
        {{0, 5, 0xFFFFFFFFu}, 0, false, 0}, {{0, 5, 0xFFFFFFFFu}, 0xFFFFFFFFu, false, 2},
    };
    for (const Case& c : cases) {
        IntegerHashTable<Tracked> table;
        for (u32 key : c.start) table.Add(key, Tracked(static_cast<int>(key)));
        // Drops what filling the table has counted, so the construction count below covers the one
        // Add under test.
        Tracked::Reset();
        EXPECT_EQ(table.Add(c.key, Tracked(-7)), c.added) << c.key;
        u32 index = 0;
        ASSERT_TRUE(table.SearchIndex(c.key, index));
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(table.GetCount(), c.start.size() + (c.added ? 1 : 0));
        // A refused Add must not overwrite: the old value, equal to the key, has to be there
        // still. For key 0xFFFFFFFF both sides go through the same cast to int.
        EXPECT_EQ(table.GetValueAt(index).iValue, c.added ? -7 : static_cast<int>(c.key)) << c.key;
        if (!c.added) {
            EXPECT_EQ(Tracked::iConstructions, 1);  // the argument only
            EXPECT_FALSE(table.AddEmpty(c.key));
        }
    }
}

TEST(IntegerHashTable, AbsentKeysLeaveTheCallersIndexAlone) {
    IntegerHashTable<u32> table;
    // Set once and never restored, so a write by any of the five failed searches, the first of
    // them on an empty table, would still show in the last check. The absent keys lie below,
    // between and above the stored ones.
    u32 index = 77;
    EXPECT_FALSE(table.SearchIndex(3, index));
    for (u32 key : {10u, 20u, 30u}) table.Add(key, key);
    for (u32 key : {0u, 15u, 31u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(table.SearchIndex(key, index));
        EXPECT_EQ(table.Get(key), nullptr);
    }
    EXPECT_EQ(index, 77u);
}

// AddEmpty makes room for a key without being given a value. Class types must then have their
// default constructor run in the slot, which for Tracked is recognised by the value -1.
TEST(IntegerHashTable, AddEmptyDefaultConstructsClassValues) {
    IntegerHashTable<Handle, 11> handles;
    ASSERT_TRUE(handles.AddEmpty(4));
    EXPECT_EQ(handles.Get(4)->iType, 0u);
    EXPECT_EQ(handles.Get(4)->pObject, nullptr);

    IntegerHashTable<Tracked> tracked;
    tracked.Add(1, Tracked(1));
    tracked.Add(3, Tracked(3));
    ASSERT_TRUE(tracked.AddEmpty(2));  // in the middle: over the image of the value that moved up
    EXPECT_EQ(tracked.Get(2)->iValue, -1);
    EXPECT_EQ(tracked.Get(3)->iValue, 3);

    // Pointer values are left for the caller to store after finding the slot.
    IntegerHashTable<int*> pointers;
    int target = 5;
    ASSERT_TRUE(pointers.AddEmpty(9));
    // Left unset on purpose of the pattern shown: SearchIndex fills it on success, and the ASSERT
    // ends the test before it could be read after a failure.
    u32 index;
    ASSERT_TRUE(pointers.SearchIndex(9, index));
    // The slot's pointer is written before it is first read, because AddEmpty promises no
    // particular content for pointer values.
    pointers.GetValueAt(index) = &target;
    EXPECT_EQ(*pointers.Get(9), &target);
}

TEST(IntegerHashTable, RemovalKeepsTheOrderAndRunsEachDestructorOnce) {
    Tracked::Reset();
    {
        IntegerHashTable<Tracked> table;
        for (int key : {5, 1, 4, 2, 3}) table.Add(key, Tracked(key * 10));
        // The temporaries passed to Add have been destroyed by now and were counted; a second
        // reset leaves just the removal to be recorded.
        Tracked::Reset();
        table.Remove(3);
        EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{30}));  // before the values behind it moved down
        // Three removals that must change nothing: a key already gone, a key never added, and the
        // index equal to the count, one past the last entry. The destruction count below stays at
        // 1.
        table.Remove(3);
        table.Remove(99);
        table.RemoveAt(table.GetCount());
        EXPECT_EQ(Keys(table), (std::vector<u32>{1, 2, 4, 5}));
        ExpectEveryKeyFound(table, std::vector<u32>{1, 2, 4, 5});
        EXPECT_EQ(Tracked::iDestructions, 1);

        // Handled as a plain table, the derived search still decides.
        HashTable<u32, Tracked>& base = table;
        // Key 0 has to arrive at the front even through the base reference. With the base's own
        // search it would be appended after 5, and the key order checked below would be broken.
        EXPECT_TRUE(base.Add(0, Tracked(0)));
        EXPECT_FALSE(base.Add(4, Tracked(0)));
        base.Remove(5);
        EXPECT_EQ(Keys(table), (std::vector<u32>{0, 1, 2, 4}));
        // Clears the record right before the scope ends, so what follows comes from the table's
        // destructor alone: the four remaining values, once each, from the first position to the
        // last.
        Tracked::Reset();
    }
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{0, 10, 20, 40}));
}

TEST(IntegerHashTable, RemoveAllAndCopyCapacityRules) {
    IntegerHashTable<u32> table;
    for (u32 key = 1; key <= 5; ++key) table.Add(key, key);
    ASSERT_EQ(table.GetKeys().GetCapacity(), 8u);
    // With false the entries go but both arrays keep their blocks; with true, further down, the
    // blocks are released too and the capacity drops to 0.
    table.RemoveAll(false);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.GetKeys().GetCapacity(), 8u);
    EXPECT_EQ(table.GetValues().GetCapacity(), 8u);
    // Eight entries fit the capacity that was kept, so refilling must leave the allocation count
    // as it is.
    AllocTotals refill;
    for (u32 key = 1; key <= 8; ++key) table.Add(key, key);
    EXPECT_EQ(refill.CountDelta(), 0u);
    table.Remove(1);
    table.RemoveAll(true);
    EXPECT_EQ(table.GetKeys().GetCapacity(), 0u);
    EXPECT_EQ(table.GetValues().GetData(), nullptr);

    IntegerHashTable<u32> five;
    for (u32 key = 1; key <= 5; ++key) five.Add(key, key * 2);
    IntegerHashTable<u32> copy;
    EXPECT_TRUE(copy.Copy(five));
    // The source holds 5 entries in room for 8, and the copy takes room for the 5 entries, not for
    // the source's capacity.
    EXPECT_EQ(copy.GetKeys().GetCapacity(), 5u);
    EXPECT_EQ(copy.GetValues().GetCapacity(), 5u);
    EXPECT_EQ(*copy.Get(4), 8u);

    IntegerHashTable<u32> three;
    for (u32 key : {7u, 8u, 9u}) three.Add(key, key);
    // Three entries fit the five places already there, so the target keeps its larger storage and
    // only its contents are replaced.
    copy = three;  // table assignment
    EXPECT_EQ(Keys(copy), (std::vector<u32>{7, 8, 9}));
    EXPECT_EQ(copy.GetKeys().GetCapacity(), 5u);
    // A copy onto itself must not clear the target first, since that would destroy the source as
    // well.
    EXPECT_TRUE(copy.Copy(copy));
    EXPECT_EQ(Keys(copy), (std::vector<u32>{7, 8, 9}));
    // Copying an empty table empties the target yet leaves its storage in place, like
    // RemoveAll(false).
    EXPECT_TRUE(copy.Copy(IntegerHashTable<u32>()));
    EXPECT_EQ(copy.GetCount(), 0u);
    EXPECT_EQ(copy.GetValues().GetCapacity(), 5u);
}

TEST(IntegerHashTable, AFailedAllocationLeavesBothArraysAsTheyWereAndParallel) {
    IntegerHashTable<Tracked> table;
    // Four entries fill both arrays, so the next add has to grow each of them, which gives two
    // separate allocations that can fail.
    for (int key : {10, 20, 30, 40}) table.Add(key, Tracked(key));
    struct Snapshot {
        const u32* keys;
        const Tracked* values;
        u32 keyCapacity, valueCapacity, count;
    };
    // Captures the table by reference, so each call reads its state at that moment. Comparing the
    // block addresses as well as the counts reveals an array that was moved even though its
    // contents survived.
    auto take = [&table]() {
        return Snapshot{table.GetKeys().GetData(), table.GetValues().GetData(), table.GetKeys().GetCapacity(),
                        table.GetValues().GetCapacity(), table.GetCount()};
    };
    const Snapshot before = take();
    AllocTotals totals;
    for (int allowance : {0, 1}) {  // the key block fails, or the value block after the key block succeeded
        ScopedHeap heap = ScopedHeap::Failing(allowance);
        Tracked::Reset();
        EXPECT_FALSE(table.Add(25, Tracked(25)));
        EXPECT_FALSE(table.AddEmpty(5));
        EXPECT_FALSE(table.Add(50, Tracked(50)));
        EXPECT_EQ(Tracked::iConstructions, 2);  // the arguments only
    }
    const Snapshot after = take();
    EXPECT_EQ(after.keys, before.keys);
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.keyCapacity, before.keyCapacity);
    EXPECT_EQ(after.valueCapacity, before.valueCapacity);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(table.GetValues().GetCount(), table.GetKeys().GetCount());
    // When the key block was obtained and the value block was not, the key block must have been
    // given back, or the totals would differ here.
    EXPECT_EQ(totals.CountDelta(), 0u);
    EXPECT_EQ(totals.SizeDelta(), 0u);
    EXPECT_EQ(Keys(table), (std::vector<u32>{10, 20, 30, 40}));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(table.GetValueAt(i).iValue, static_cast<int>(table.GetKeyAt(i)));

    // Only one array full: its growth alone fails.
    ASSERT_TRUE(table.GetValues().Grow(4));
    {
        // The values now have spare room while the keys are still full at four. The failed key
        // growth must not leave a fifth value behind without a key.
        ScopedHeap heap = ScopedHeap::Failing(0);
        EXPECT_FALSE(table.Add(25, Tracked(25)));
    }
    EXPECT_EQ(table.GetKeys().GetCount(), 4u);
    EXPECT_EQ(table.GetValues().GetCount(), 4u);

    // A copy that cannot get its storage leaves the target as it was.
    IntegerHashTable<Tracked> target;
    target.Add(1, Tracked(1));
    IntegerHashTable<Tracked> larger;
    // Six entries exceed what the one-entry target has room for, so the copy needs new storage for
    // both arrays and fails at the first or at the second.
    for (int key = 1; key <= 6; ++key) larger.Add(key, Tracked(key));
    for (int allowance : {0, 1}) {
        ScopedHeap heap = ScopedHeap::Failing(allowance);
        EXPECT_FALSE(target.Copy(larger));
    }
    EXPECT_EQ(Keys(target), (std::vector<u32>{1}));
    EXPECT_EQ(target.GetValues().GetCount(), 1u);
}

// Includes pairs that a wrong word order would swap: 0x00000000FFFFFFFF belongs before
// 0x0000000100000000, though its low word is the larger. Keys with the top bit set must come last,
// as they are unsigned.
TEST(IntegerHashTable64, KeysCompareAsHighWordThenLowWord) {
    const std::vector<u64> keys = {
        0x0000000100000000ull, 0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull, 0x7FFFFFFFFFFFFFFFull,
        0x8000000000000000ull, 0, 0xFFFFFFFFFFFFFFFFull, 0x0000000200000001ull, 0x0000000100000002ull,
    };
    IntegerHashTable64<u32> table;
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(table.Add(keys[i], static_cast<u32>(i)));
    EXPECT_FALSE(table.Add(0x0000000100000000ull, 99));
    std::vector<u64> sorted = keys;
    // Plain unsigned 64-bit order is the same as comparing the high words first and the low words
    // on a tie, so std::sort supplies the expected order.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Keys(table), sorted);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(*table.Get(keys[i]), i);
    // Keys that agree in one word are still told apart.
    EXPECT_EQ(table.Get(0x0000000000000001ull), nullptr);
    // This key shares its high word with 0x0000000200000001 and its low word with
    // 0x0000000100000000, so a search comparing only one of the words would find it.
    EXPECT_EQ(table.Get(0x0000000200000000ull), nullptr);
}

TEST(StringHashTable, KeysAreOrderedBySizeThenBytes) {
    StringHashTable<u32> table;
    for (const char* key : {"b", "aa", "a", "ab"}) ASSERT_TRUE(table.Add(key, 0));
    EXPECT_EQ(Names(table), (std::vector<std::string>{"a", "b", "aa", "ab"}));

    StringHashTable<u32> sized;
    for (const char* key : {"aaa", "zz", "b"}) sized.Add(key, 0);
    EXPECT_EQ(Names(sized), (std::vector<std::string>{"b", "zz", "aaa"}));

    // The empty string (size 0) comes first, and a second one is the same key.
    ASSERT_TRUE(sized.Add(String(), 5));
    EXPECT_EQ(sized.GetKeyAt(0).GetSize(), 0u);
    EXPECT_FALSE(sized.Add(String(""), 6));
    EXPECT_EQ(*sized.Get(String()), 5u);

    // A key holding an empty text (size 1) is another key: after size 0, before every text.
    String emptyText("x");
    // Taking out the single character leaves a string of size 1 that reads as "", whereas a
    // default String has size 0.
    emptyText.RemoveData(0, 1);
    ASSERT_EQ(emptyText.GetSize(), 1u);
    StringHashTable<u32> mixed;
    for (const char* key : {"ab", "b", "aa"}) mixed.Add(key, 0);
    ASSERT_TRUE(mixed.Add(emptyText, 1));
    // Added after the empty text but must go in front of it, since size 0 sorts before size 1.
    ASSERT_TRUE(mixed.Add(String(), 2));
    EXPECT_FALSE(mixed.Add(emptyText, 3));
    EXPECT_EQ(mixed.GetKeyAt(0).GetSize(), 0u);
    EXPECT_EQ(mixed.GetKeyAt(1).GetSize(), 1u);
    EXPECT_EQ(Names(mixed), (std::vector<std::string>{"", "", "b", "aa", "ab"}));
    EXPECT_EQ(*mixed.Get(emptyText), 1u);
    EXPECT_EQ(*mixed.Get(String()), 2u);
    // The plain table, which searches without any ordering, must also tell the two kinds of empty
    // key apart.
    HashTable<String, u32> arrival;
    ASSERT_TRUE(arrival.Add(emptyText, 1));
    ASSERT_TRUE(arrival.Add(String(), 2));
    EXPECT_EQ(*arrival.Get(String()), 2u);
    EXPECT_EQ(*arrival.Get(emptyText), 1u);
}

// When adding keys to the list, keep a character that is not a hex digit after each escape,
// because a hex escape swallows all the hex digits that follow it. Keys may hold no zero byte
// either, as they are handed over through c_str.
TEST(StringHashTable, NonAsciiKeysAreFoundAfterInsertionInAnyOrder) {
    // Bytes 128 apart, where the low byte of a strcmp difference would give the wrong sign.
    std::vector<std::string> keys = {"\x01", "\x81", "\x41", "\xC1", "\x7F", "\xFF", "\x80",
                                     "a\x01", "a\x81", "\xC3\xA9t\xC3\xA9", "ete", "\xE2\x82\xAC", "abc", "zzz",
                                     // Longer keys that differ only past their first eight bytes, or in the first.
                                     "prefix__\x01z", "prefix__\x81z", "prefix__\xC1z", "prefix__\x41z",
                                     "\x81prefix_abc", "\x01prefix_abc", "prefix_abcdefgh\x01", "prefix_abcdefgh\x81"};
    // std::unique drops only neighbouring duplicates, hence the sort before it. A repeated key
    // would make the ASSERT on Add fail. This order is plain text order, not the table's.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        StringHashTable<u32> table;
        for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(table.Add(keys[i].c_str(), static_cast<u32>(i)));
        for (size_t i = 0; i < keys.size(); ++i) {
            const u32* value = table.Get(keys[i].c_str());
            ASSERT_NE(value, nullptr) << "round " << round << " key " << i;
            EXPECT_EQ(*value, i);
            // A second add of each key must be refused, which also proves that the insertion
            // search finds keys with high bytes.
            EXPECT_FALSE(table.Add(keys[i].c_str(), 0));
        }
        std::vector<std::string> expected = keys;
        std::sort(expected.begin(), expected.end(), KeyBefore);
        ASSERT_EQ(Names(table), expected);
    }
}

// The result is true when the key is absent, and only then is the index written. With b, d, bb, dd
// stored, "cc" belongs at 3, between bb and dd, and "abc" at 4, since three letters come after all
// keys of two.
TEST(StringHashTable, SearchInsertionIndexTellsWhereAKeyBelongs) {
    StringHashTable<u32> table;
    u32 index = 99;
    EXPECT_TRUE(table.SearchInsertionIndex("m", index));
    EXPECT_EQ(index, 0u);
    for (const char* key : {"b", "d", "bb", "dd"}) table.Add(key, 0);
    struct Case {
        const char* key;
        bool absent;
        u32 index;
    };
    const Case cases[] = {{"a", true, 0}, {"c", true, 1}, {"e", true, 2}, {"cc", true, 3},
                          {"zz", true, 4}, {"abc", true, 4}, {"d", false, 99}, {"bb", false, 99}};
    for (const Case& c : cases) {
        // Restored for each case, so that 99 afterwards means the call for a present key left it
        // untouched.
        index = 99;
        EXPECT_EQ(table.SearchInsertionIndex(c.key, index), c.absent) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    // A caller may place the entry itself at that index, keeping both arrays parallel.
    ASSERT_TRUE(table.SearchInsertionIndex("c", index));
    // Index 1 puts "c" between b and d. The value has to go in at the same index, because position
    // is all that ties a value to its key.
    ASSERT_TRUE(table.GetKeys().InsertAt(index, String("c")));
    ASSERT_TRUE(table.GetValues().InsertAt(index, 7u));
    EXPECT_EQ(*table.Get("c"), 7u);
}

TEST(StringHashTable, StringValuesAreCopiedEmptiedAndFreedExactly) {
    // Must run before the totals are captured, so that whatever it allocates is not counted
    // against the table.
    ContainerTest::WarmStringPools();
    AllocTotals start;
    {
        StringHashTable<String, 11> table;
        ASSERT_TRUE(table.AddEmpty("empty"));
        EXPECT_EQ(table.Get("empty")->GetSize(), 0u);
        const String longText("a value long enough to need a heap buffer of its own, beyond every pool block size");
        for (int i = 0; i < 40; ++i) table.Add(String(i), longText);
        EXPECT_EQ(*table.Get("17"), longText);
        table.Remove("17");
        EXPECT_EQ(table.Get("17"), nullptr);
        StringHashTable<String, 11> copy;
        // The source then gives up all its storage, so the text read from the copy afterwards must
        // be the copy's own.
        copy.Copy(table);
        table.RemoveAll(true);
        EXPECT_EQ(*copy.Get("39"), longText);
    }
    // Read after the inner scope has closed, when both tables and the long text are destroyed;
    // anything still held would leave a difference.
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(StringHashTable, EntriesOfTheSameTableCanBeAddedWhileItGrows) {
    ScopedHeap heap = ScopedHeap::Poisoning();
    StringHashTable<String> table;
    // Four entries leave no spare capacity, as the next check confirms, so the following add must
    // replace the arrays while its value argument still refers into the old one.
    for (const char* key : {"b", "d", "f", "h"}) table.Add(key, String(key) + "-value");
    ASSERT_EQ(table.GetKeys().GetCapacity(), table.GetCount());
    ASSERT_TRUE(table.Add("a", table.GetValueAt(2)));  // full, and the value shifts up
    EXPECT_EQ(*table.Get("a"), String("f-value"));
    // The entries are now a, b, d, f, h, so the key is a's value "f-value" and the value is h's
    // "h-value". Being longer than the other keys, the new one goes last.
    ASSERT_TRUE(table.Add(table.GetValueAt(0), table.GetValueAt(4)));  // a value as the key
    EXPECT_EQ(*table.Get("f-value"), String("h-value"));
    EXPECT_EQ(*table.Get("h"), String("h-value"));
}

TEST(StringHashTable, EntriesOfTheSameTableCanBeAddedWhileItHasRoom) {
    // With room to spare nothing is reallocated: the arguments themselves move
    // when the entries from the insertion place shift up, from either array.
    // Keys of two letters, values of one, so that a value used as a key goes first.
    const struct {
        const char* name;
        bool keyFromValues;  // else the literal "a", which goes first too
        u32 keyIndex;
        bool valueFromKeys;
        u32 valueIndex;
        const char* key;
        const char* value;
    } cases[] = {
        {"value of a shifted entry", false, 0, false, 2, "a", "g"},
        {"key of a shifted entry as the value", false, 0, true, 3, "a", "hh"},
        {"shifted value as the key, another as the value", true, 1, false, 0, "e", "c"},
        {"shifted value as the key, a shifted key as the value", true, 4, true, 4, "k", "jj"},
    };
    // In the third case the key refers to value slot 1, "e", and the new entry goes to index 0.
    // Once the values have shifted up, slot 1 holds "c", so an Add that read its key argument
    // after the shift would store the wrong text.
    for (const auto& c : cases) {
        StringHashTable<String> table;
        const char* const keys[] = {"bb", "dd", "ff", "hh", "jj"};
        const char* const values[] = {"c", "e", "g", "i", "k"};
        for (int i = 0; i < 5; ++i) table.Add(keys[i], values[i]);
        ASSERT_GT(table.GetKeys().GetCapacity(), table.GetCount()) << c.name;
        ASSERT_GT(table.GetValues().GetCapacity(), table.GetCount()) << c.name;
        const String literal(c.key);
        // Both branches are existing String objects, so the reference binds to the table's own
        // slot and no temporary copy hides the aliasing. The same holds for the value below.
        const String& key = c.keyFromValues ? table.GetValueAt(c.keyIndex) : literal;
        const String& value = c.valueFromKeys ? table.GetKeyAt(c.valueIndex) : table.GetValueAt(c.valueIndex);
        ASSERT_TRUE(table.Add(key, value)) << c.name;
        // Compared with the case's literals, not with key and value, since those references may
        // now name slots holding other entries.
        EXPECT_EQ(table.GetKeyAt(0), String(c.key)) << c.name;
        EXPECT_EQ(table.GetValueAt(0), String(c.value)) << c.name;
        EXPECT_EQ(table.GetCount(), 6u) << c.name;
    }
}

TEST(HashTable, TheBaseKeepsArrivalOrderAndSearchesLinearly) {
    HashTable<String, Tracked> table;
    for (const char* key : {"c", "a", "b"}) ASSERT_TRUE(table.Add(key, Tracked(key[0])));
    EXPECT_FALSE(table.Add("a", Tracked(0)));
    EXPECT_EQ(table.GetKeyAt(0), String("c"));
    EXPECT_EQ(table.Get("a")->iValue, 'a');
    Tracked::Reset();
    // Removing the middle entry destroys 'a' alone and moves b down to index 1 together with its
    // value.
    table.RemoveAt(1);
    EXPECT_EQ(Tracked::aDestroyed, (std::vector<int>{'a'}));
    EXPECT_EQ(table.GetKeyAt(1), String("b"));
    EXPECT_EQ(table.GetValueAt(1).iValue, 'b');
    // The index equals the count here, so nothing may be removed.
    table.RemoveAt(2);
    EXPECT_EQ(table.GetCount(), 2u);
    ASSERT_TRUE(table.AddEmpty(String()));
    EXPECT_EQ(table.GetValueAt(2).iValue, -1);
    EXPECT_FALSE(table.AddEmpty(String()));
}

TEST(HashTable, TablesHeldByValueAreCopiedAndDestroyedWithTheirOwner) {
    ContainerTest::WarmStringPools();
    AllocTotals start;
    {
        IntegerHashTable<Server> servers;
        ASSERT_TRUE(servers.AddEmpty(1));
        // Points into the table's value array, so it is good only until the table grows or shifts
        // its entries; later lines look the entry up again.
        Server* first = servers.Get(1);
        EXPECT_EQ(first->sName.GetSize(), 0u);
        EXPECT_EQ(first->oSessions.GetCount(), 0u);
        first->sName = "first";
        first->oSessions.Add(10, "lobby");
        first->oSessions.Add(11, "arena");

        // A member-by-member copy with a session table of its own, already holding 10 and 11. The
        // add below brings it to three sessions without touching the first record.
        Server second = *servers.Get(1);
        second.sName = "second";
        second.oSessions.Add(12, "dungeon");
        for (u32 key = 2; key < 12; ++key) servers.Add(key, second);  // grows: the inner tables move bitwise

        IntegerHashTable<Server> copy;
        copy.Copy(servers);
        // Taken from the original after copying, so the copy must still find session 10.
        servers.Get(1)->oSessions.Remove(10);
        EXPECT_EQ(*copy.Get(1)->oSessions.Get(10), String("lobby"));
        EXPECT_EQ(*copy.Get(7)->oSessions.Get(12), String("dungeon"));
        EXPECT_EQ(copy.Get(7)->sName, String("second"));
        servers.Remove(5);
        // Removing 5 moved the later records down one place; the inner table of 6 must arrive
        // whole, with sessions 10, 11 and 12.
        EXPECT_EQ(servers.Get(6)->oSessions.GetCount(), 3u);

        IntegerHashTable<IntegerHashTable<String>> languages;
        languages.AddEmpty(0xC0FFEEu);
        languages.Get(0xC0FFEEu)->Add(1, "bonjour");
        IntegerHashTable<IntegerHashTable<String>> languagesCopy(languages);
        // The outer storage stays, but the inner tables in it are destroyed, so the copy must own
        // its strings.
        languages.RemoveAll(false);
        EXPECT_EQ(*languagesCopy.Get(0xC0FFEEu)->Get(1), String("bonjour"));
    }
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}
