/*
 * Checks the edition table's file format and its in-memory rules against bytes composed by hand.
 * EdfBytes builds a file, the fixture's LoadBytes writes it into a temporary folder and loads it,
 * and Saved goes the other way, from table to file to raw bytes, so reading and writing are tied
 * to the same layout. The file tests need the kernel started in editor mode, which SetUp does and
 * TearDown undoes. The two plain tests at the end work on tables and entries in memory, without a
 * file: one follows the modified flag, the other the ownership of an entry's value.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;
using ResourceTestSupport::ReadFile;
using ResourceTestSupport::TempFolder;
using ResourceTestSupport::WriteFile;

namespace {

// Little-endian bytes of an edition file, written field by field as the format lays them out.
struct EdfBytes {
    // Grows with each call. The builders return *this, so a whole file can be one chained
    // expression; its bytes must be used or copied before the temporary builder dies at the end of
    // that expression.
    std::string s;
    // Keeps the low 8 bits of v, whatever is passed.
    EdfBytes& U8(u32 v) {
        s += static_cast<char>(v);
        return *this;
    }
    // Low byte first. U32 rests on this one, so 0x04030201 comes out as 01 02 03 04 on a host of
    // either byte order.
    EdfBytes& U16(u32 v) { return U8(v & 0xFF).U8(v >> 8); }
    EdfBytes& U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // A 32-bit length, then the characters with no terminator: "ab" takes 6 bytes, 02 00 00 00 61
    // 62.
    EdfBytes& Text(const std::string& text) {
        U32(static_cast<u32>(text.size()));
        s += text;
        return *this;
    }
    // The magic is itself a length-prefixed text, so the default header takes 4 + 3 + 1 = 8 bytes
    // and the entry count starts at offset 8.
    EdfBytes& Header(const char* magic = "QmX", u32 version = 1) { return Text(magic).U8(version); }
    // One entry section: its size word, then the name, the type code and the value bytes as given.
    EdfBytes& Section(const std::string& name, u32 type, const std::string& value) {
        // The size word does not count itself. It covers the name's length word, the name, the
        // type byte and the value: entry "a" with a one-byte value gives 4 + 1 + 1 + 1 = 7, and
        // the section takes 11 bytes in the file.
        return Sized(static_cast<u32>(4 + name.size() + 1 + value.size()), name, type, value);
    }
    // A section whose size word says `size`, whatever it holds.
    EdfBytes& Sized(u32 size, const std::string& name, u32 type, const std::string& value) {
        // The size is written unchecked, which lets a test claim more or fewer bytes than really
        // follow.
        U32(size).Text(name).U8(type);
        s += value;
        return *this;
    }
};

// Turns bytes into spaced hex pairs, so that a failed comparison prints something readable instead
// of raw binary.
std::string Hex(const std::string& bytes) {
    std::string out;
    // Room for two digits, the space and the terminator.
    char hex[4];
    // The loop variable is unsigned on purpose: a signed char 0xFF would widen to ffffffff and be
    // cut to three wrong characters.
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof(hex), "%02x ", c);
        out += hex;
    }
    return out;
}


// An edition table and a fresh folder for its files; the kernel runs in editing mode, as the editor's does.
class EditionDataThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode must be read before Init replaces it, or TearDown would have nothing to put
        // back.
        iMode = Kernel::GetInstance()->GetMode();
        Kernel::GetInstance()->Init(Kernel::kModeEditor);
    }
    void TearDown() override {
        // Shutdown comes before the mode is restored, so the kernel stops in the mode it was
        // started in.
        Kernel::GetInstance()->Shutdown();
        Kernel::GetInstance()->iMode = iMode;  // a stopped kernel keeps its mode: the next test gets the one it had
    }

    // The engine takes its own String while the test helpers take the folder path; both must lead
    // to the same file.
    String Path(const char* name) const { return String((oFolder / name).c_str()); }
    // Saves and returns the raw file bytes. A successful save also clears the table's modified
    // flag, and a second call with the default name overwrites the first file.
    std::string Saved(EditionData& data, const char* name = "t.edf") {
        EXPECT_TRUE(data.Save(Path(name)));
        return ReadFile(oFolder / name);
    }
    // Loads `bytes` written as a file; the result of Load.
    bool LoadBytes(EditionData& data, const std::string& bytes, const char* name = "in.edf") {
        // A failed write is reported here, so that a false result from this method speaks of the
        // load alone.
        EXPECT_TRUE(WriteFile(oFolder / name, bytes));
        return data.Load(Path(name));
    }

    // The test framework builds a new fixture for each test, so the fixed file names used by
    // several tests do not meet.
    TempFolder oFolder;
    Kernel::Mode iMode = Kernel::kModeRuntime;
};

TEST_F(EditionDataThreads, GoldenBytes) {
    EditionData empty;
    // 8 bytes of header and 4 of count make the 12.
    EXPECT_EQ(Hex(Saved(empty)), Hex(EdfBytes().Header().U32(0).s)) << "12 bytes: the header and a count of 0";
    EXPECT_EQ(Saved(empty).size(), 12u);

    EditionData one;
    ASSERT_TRUE(one.AddEntry("a"));
    ASSERT_TRUE(one.SetEntryValueAsUInt8("a", 0x2A));
    const std::string oneBytes = Saved(one);
    // 12 bytes of header and count, 4 of size word and the 7 it announces.
    EXPECT_EQ(oneBytes.size(), 23u);
    EXPECT_EQ(Hex(oneBytes), Hex(EdfBytes().Header().U32(1).U32(7).Text("a").U8(2).U8(0x2A).s)) << "section word 7";

    EditionData array;
    Array<u16> three;
    for (u16 v : {1, 0x203, 0xFFFF}) three.Add(v);
    ASSERT_TRUE(array.AddEntry("ab"));
    ASSERT_TRUE(array.SetEntryValueAsArrayOfUInt16("ab", three));
    // The section word is 4 + 2 for the name, 1 for the type, 4 for the element count and 3 * 2
    // for the elements, 17 in all.
    EXPECT_EQ(Hex(Saved(array)),
              Hex(EdfBytes().Header().U32(1).U32(17).Text("ab").U8(18).U32(3).U16(1).U16(0x203).U16(0xFFFF).s))
        << "section word 17";

    // Shorter names first, whatever the letters; equal lengths in byte order.
    EditionData order;
    // Added in an order that matches neither plain alphabetical order nor the expected one, so a
    // table that kept insertion order would fail. Plain alphabetical order would put "ab" before
    // "b".
    for (const char* name : {"zz", "b", "ab", "a"}) ASSERT_TRUE(order.AddEntry(name));
    EXPECT_EQ(Hex(Saved(order)), Hex(EdfBytes()
                                         .Header()
                                         .U32(4)
                                         .Section("a", 0, "")
                                         .Section("b", 0, "")
                                         .Section("ab", 0, "")
                                         .Section("zz", 0, "")
                                         .s));

    // The magic read is the magic written back.
    for (const char* magic : {"QmI", "QmP", "QmX"}) {
        EditionData kind;
        ASSERT_TRUE(LoadBytes(kind, EdfBytes().Header(magic).U32(1).Section("k", 4, EdfBytes().U32(0x04030201).s).s));
        // Offset 4 skips the magic's length word, leaving its three letters.
        EXPECT_EQ(Saved(kind).substr(4, 3), magic);
    }
}

TEST_F(EditionDataThreads, EverythingRoundTrips) {
    const float nan = [] {
        // A quiet NaN with a payload in its low bits. Copying the bits in and out with memcpy
        // shows whether they survive, which a comparison cannot, since a NaN is unequal even to
        // itself.
        const u32 bits = 0x7FC12345u;
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }();
    Array<String> strings, noStrings;
    for (const char* text : {"", "one", "a rather longer text that leaves the string pools' small blocks behind"})
        strings.Add(String(text));
    Array<u8> bytes, noBytes;
    for (u8 v : {0, 0x7F, 0xFF}) bytes.Add(v);
    Array<u16> shorts;
    for (u16 v : {0, 0xFFFF}) shorts.Add(v);
    Array<u32> words;
    for (u32 v : {0u, 0xFFFFFFFFu}) words.Add(v);
    Array<s8> signedBytes;
    for (s8 v : {-128, 127, -1}) signedBytes.Add(v);
    Array<s16> signedShorts;
    for (s16 v : {-32768, 32767}) signedShorts.Add(v);
    Array<s32> ints;
    for (s32 v : {std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()}) ints.Add(v);
    Array<float> floats, noFloats;
    for (float v : {-0.0f, nan, std::numeric_limits<float>::infinity(), 1.5f}) floats.Add(v);

    EditionData data;
    // Every entry must be added before its setter runs, because setters refuse an unknown name.
    // "none" gets no value and stays at type 0.
    for (const char* name : {"string", "u8", "u16", "u32", "s8", "s16", "s32", "f32", "strings", "noStrings", "bytes",
                             "noBytes", "shorts", "words", "sbytes", "sshorts", "ints", "floats", "noFloats", "none"})
        ASSERT_TRUE(data.AddEntry(name));
    ASSERT_TRUE(data.SetEntryValueAsString("string", "text"));
    ASSERT_TRUE(data.SetEntryValueAsUInt8("u8", 0xFF));
    ASSERT_TRUE(data.SetEntryValueAsUInt16("u16", 0xFFFF));
    ASSERT_TRUE(data.SetEntryValueAsUInt32("u32", 0xFFFFFFFFu));
    ASSERT_TRUE(data.SetEntryValueAsInt8("s8", -128));
    ASSERT_TRUE(data.SetEntryValueAsInt16("s16", -32768));
    ASSERT_TRUE(data.SetEntryValueAsInt32("s32", std::numeric_limits<s32>::min()));
    ASSERT_TRUE(data.SetEntryValueAsFloat32("f32", nan));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfString("strings", strings));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfString("noStrings", noStrings));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfUInt8("bytes", bytes));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfUInt8("noBytes", noBytes));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfUInt16("shorts", shorts));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfUInt32("words", words));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfInt8("sbytes", signedBytes));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfInt16("sshorts", signedShorts));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfInt32("ints", ints));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfFloat32("floats", floats));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfFloat32("noFloats", noFloats));
    const std::string first = Saved(data);

    EditionData back;
    // Reads the file that Saved wrote under its default name; the second save goes to another name
    // and leaves this one alone.
    ASSERT_TRUE(back.Load(Path("t.edf")));
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(Hex(Saved(back, "again.edf")), Hex(first)) << "a loaded table saves the same bytes";
    ASSERT_EQ(back.GetEntryCount(), 20u);

    // Each variable starts at a value different from the one expected, so a getter that returned
    // true without writing would still fail.
    String s;
    u8 b = 0;
    u16 w = 0;
    u32 d = 0;
    s8 sb = 0;
    s16 sw = 0;
    s32 sd = 0;
    float f = 0;
    EXPECT_TRUE(back.GetEntryValueAsString("string", s) && s == "text");
    EXPECT_TRUE(back.GetEntryValueAsUInt8("u8", b) && b == 0xFF);
    EXPECT_TRUE(back.GetEntryValueAsUInt16("u16", w) && w == 0xFFFF);
    EXPECT_TRUE(back.GetEntryValueAsUInt32("u32", d) && d == 0xFFFFFFFFu);
    EXPECT_TRUE(back.GetEntryValueAsInt8("s8", sb) && sb == -128);
    EXPECT_TRUE(back.GetEntryValueAsInt16("s16", sw) && sw == -32768);
    EXPECT_TRUE(back.GetEntryValueAsInt32("s32", sd) && sd == std::numeric_limits<s32>::min());
    ASSERT_TRUE(back.GetEntryValueAsFloat32("f32", f));
    u32 bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    EXPECT_EQ(bits, 0x7FC12345u) << "NaN keeps its bits";

    Array<String> outStrings;
    // A stale element: were the getter to append, the count below would be 4 instead of 3.
    outStrings.Add(String("left over"));
    ASSERT_TRUE(back.GetEntryValueAsArrayOfString("strings", outStrings));
    ASSERT_EQ(outStrings.GetCount(), 3u) << "the output is emptied first";
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(outStrings[i], strings[i]);
    // The same array still holds three strings here, so this shows that an empty stored array
    // clears the output too.
    ASSERT_TRUE(back.GetEntryValueAsArrayOfString("noStrings", outStrings));
    EXPECT_EQ(outStrings.GetCount(), 0u);
    Array<s8> outSigned;
    ASSERT_TRUE(back.GetEntryValueAsArrayOfInt8("sbytes", outSigned));
    ASSERT_EQ(outSigned.GetCount(), 3u);
    EXPECT_EQ(outSigned[0], -128);
    Array<float> outFloats;
    ASSERT_TRUE(back.GetEntryValueAsArrayOfFloat32("floats", outFloats));
    ASSERT_EQ(outFloats.GetCount(), 4u);
    // -0.0f compares equal to 0.0f, so the sign bit has to be looked at directly.
    EXPECT_TRUE(std::signbit(outFloats[0]));
    EXPECT_TRUE(std::isnan(outFloats[1]));
    EXPECT_TRUE(std::isinf(outFloats[2]));
    // The codes are part of the file format. Scalars run from 1 to 8 and the array of each is its
    // scalar code plus 15: u16 is 3 and its array 18. 0 means no value.
    const struct {
        const char* name;
        u8 type;
    } types[] = {{"string", 1},     {"u8", 2},     {"u16", 3},       {"u32", 4},        {"s8", 5},
                 {"s16", 6},        {"s32", 7},    {"f32", 8},       {"strings", 16},   {"noStrings", 16},
                 {"bytes", 17},     {"noBytes", 17}, {"shorts", 18}, {"words", 19},     {"sbytes", 20},
                 {"sshorts", 21},   {"ints", 22},  {"floats", 23},   {"noFloats", 23},  {"none", 0}};
    for (const auto& c : types) {
        const EditionData::Entry* entry = back.GetEntry(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->GetType(), c.type) << c.name;
    }
    EXPECT_EQ(back.GetEntry("words")->GetValueAsArrayOfUInt32()[1], 0xFFFFFFFFu);
    EXPECT_EQ(back.GetEntry("ints")->GetValueAsArrayOfInt32()[0], std::numeric_limits<s32>::min());
}

TEST_F(EditionDataThreads, FilesThatBendTheFormat) {
    // A repeated name keeps its first entry; codes without a value load as type 0 and save back as code 0;
    // a newer version byte reads the same.
    const std::string file = EdfBytes()
                                 .Header("QmX", 7)
                                 .U32(5)
                                 .Section("x", 4, EdfBytes().U32(1).s)
                                 .Section("x", 4, EdfBytes().U32(2).s)
                                 .Section("n9", 9, "")
                                 .Section("n24", 24, "junk")
                                 .Section("z", 2, "\x05")
                                 .s;
    EditionData data;
    ASSERT_TRUE(LoadBytes(data, file));
    // Five sections give four entries, since the second "x" is dropped.
    EXPECT_EQ(data.GetEntryCount(), 4u);
    EXPECT_EQ(data.GetEntry("x")->GetValueAsUInt32(), 1u);
    EXPECT_EQ(data.GetEntry("n9")->GetType(), 0);
    // The four bytes of "junk" are stepped over by means of the section word; otherwise "z" behind
    // them would be misread.
    EXPECT_EQ(data.GetEntry("n24")->GetType(), 0);
    EXPECT_EQ(data.GetEntry("z")->GetValueAsUInt8(), 5);
    // What is saved is normalised: version 7 becomes 1, the unknown codes become 0, "junk" is
    // gone, and "z" moves ahead of the longer names.
    EXPECT_EQ(Hex(Saved(data)), Hex(EdfBytes()
                                        .Header()
                                        .U32(4)
                                        .Section("x", 4, EdfBytes().U32(1).s)
                                        .Section("z", 2, "\x05")
                                        .Section("n9", 0, "")
                                        .Section("n24", 0, "")
                                        .s));

    // A section word longer than its value: the next entry is read from its own start.
    EditionData padded;
    // The section word is 10 where the name, type and one-byte value need 7; the three bytes of
    // "pad" are the surplus. The explicit length of 4 covers the value byte and the padding.
    EXPECT_TRUE(LoadBytes(padded, EdfBytes().Header().U32(2).Sized(4 + 1 + 1 + 1 + 3, "a", 2, std::string("\x07pad", 4))
                                      .Section("b", 2, "\x08")
                                      .s));
    EXPECT_EQ(padded.GetEntry("a")->GetValueAsUInt8(), 7);
    EXPECT_EQ(padded.GetEntry("b")->GetValueAsUInt8(), 8);

    // A section word shorter than its value: the value is not taken from the next section, which is still read
    // from its own start; the load says the file was damaged.
    EditionData cut;
    LogRecorder log;
    // "a" announces a 32-bit value but its section holds 2 bytes of it. Reading four would swallow
    // the first half of the next size word (10, or 0A 00) and yield 0x000A0201.
    EXPECT_FALSE(LoadBytes(cut, EdfBytes().Header().U32(2).Sized(4 + 1 + 1 + 2, "a", 4, "\x01\x02")
                                    .Section("b", 4, EdfBytes().U32(3).s)
                                    .s));
    ASSERT_EQ(cut.GetEntryCount(), 2u);
    EXPECT_EQ(cut.GetEntry("a")->GetType(), 0) << "no value read across the section's end";
    EXPECT_EQ(cut.GetEntry("b")->GetValueAsUInt32(), 3u);
    // The table no longer matches the file it came from, so it counts as modified.
    EXPECT_TRUE(cut.IsModified());
    EXPECT_TRUE(LogRecorder::Has("3 Edition file"));
}

TEST_F(EditionDataThreads, HostileFiles) {
    EditionData source;
    Array<String> texts;
    texts.Add(String("ab"));
    ASSERT_TRUE(source.AddEntry("a") && source.SetEntryValueAsArrayOfString("a", texts));
    ASSERT_TRUE(source.AddEntry("b") && source.SetEntryValueAsUInt32("b", 9));
    const std::string golden = Saved(source);
    // Header and count 12, then section "a": size word 4, name length 4, name 1, type 1, element
    // count 4, string length 4, "ab" 2. That ends at 32, and the 14 bytes of "b" bring the whole
    // file to 46.
    const size_t firstEntryEnd = 12 + 4 + 4 + 1 + 1 + 4 + 4 + 2;
    ASSERT_GT(golden.size(), firstEntryEnd);

    // Every prefix of a good file: what was read whole stays, and only the whole file loads.
    for (size_t size = 0; size <= golden.size(); ++size) {
        SCOPED_TRACE(size);
        EditionData data;
        // An entry from before the load, to show that even a zero-byte file empties the table.
        ASSERT_TRUE(data.AddEntry("stale"));
        const bool loaded = LoadBytes(data, golden.substr(0, size));
        EXPECT_EQ(loaded, size == golden.size());
        EXPECT_EQ(data.GetEntry("stale"), nullptr) << "the table is emptied first";
        // Sizes 0 to 31 leave no entry, 32 to 45 leave "a", and 46 gives both. A partly read entry
        // is not kept.
        EXPECT_EQ(data.GetEntryCount(), size < firstEntryEnd ? 0u : size < golden.size() ? 1u : 2u);
        EXPECT_EQ(data.IsModified(), !loaded) << "the old entries were dropped";
    }

    // Counts and lengths the bytes cannot hold end the load; nothing is reserved for them.
    EditionData counts;
    {
        // The scope ends the recording before the later loads. The section sizes below are true
        // and the counts inside them false, so the check has to be made against the bytes left,
        // not the section word alone.
        const ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::RecordingLargest();
        EXPECT_FALSE(LoadBytes(counts, EdfBytes()
                                           .Header()
                                           .U32(3)
                                           .Section("a", 19, EdfBytes().U32(0x00FFFFFF).U32(1).s)
                                           .Section("b", 16, EdfBytes().U32(0x00FFFFFF).Text("x").s)
                                           .Section("c", 1, EdfBytes().U32(0x00FFFFFF).s)
                                           .s));
        // The smallest of the three claims, a string of 16,777,215 characters, is already far
        // above the limit of 1,048,576 bytes.
        EXPECT_LT(ContainerTest::LargestRequestHeap::sLargest.load(), 1u << 20) << "nothing reserved for counts of 16 million";
    }
    // A bad value costs the entry its value, not its place: all three names are kept although the
    // load fails.
    EXPECT_EQ(counts.GetEntryCount(), 3u);
    // Both the entry count and the element count are the largest 32-bit number. Four bytes for
    // each element no longer fit in 32 bits, so a check that multiplies in u32 would compare a
    // wrapped size.
    EXPECT_FALSE(LoadBytes(counts, EdfBytes().Header().U32(0xFFFFFFFFu).Section("a", 23, EdfBytes().U32(0xFFFFFFFFu).s).s));
    ASSERT_EQ(counts.GetEntryCount(), 1u);
    EXPECT_EQ(counts.GetEntry("a")->GetType(), 0);
    EXPECT_FALSE(LoadBytes(counts, EdfBytes().Header().U32(1).Section("a", 16, EdfBytes().U32(0x7FFFFFFF).s).s));
    // The section's content starts at offset 16, and 16 + 0xFFFFFFF0 is exactly 2^32: an end
    // computed in 32 bits would wrap to 0 and seem to lie inside the file.
    EXPECT_FALSE(LoadBytes(counts, EdfBytes().Header().U32(1).U32(0xFFFFFFF0u).Text("a").U8(2).s));
    // The section word is true here, 4 bytes of length and 5 of text; it is the name's length that
    // runs past the section.
    EXPECT_FALSE(LoadBytes(counts, EdfBytes().Header().U32(1).U32(9).U32(0xFFFFFF00u).s + "abcde"));
    EXPECT_EQ(counts.GetEntryCount(), 0u);

    // Each is turned away at the magic, before any entry. "QmXX" begins with a valid magic but has
    // length 4, and the plain text has its first letters, "hell", read as the length 0x6C6C6568.
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {{"empty file", ""},
                   {"QmZ", EdfBytes().Header("QmZ").U32(0).s},
                   {"long magic", EdfBytes().Header("QmXX").U32(0).s},
                   {"text", "hello world, not an edition file"}};
    for (const auto& c : refused) {
        EditionData data;
        EXPECT_FALSE(LoadBytes(data, c.bytes)) << c.name;
        EXPECT_EQ(data.GetEntryCount(), 0u) << c.name;
    }

    LogRecorder log;
    EditionData data;
    EXPECT_FALSE(data.Save(String()));
    EXPECT_TRUE(LogRecorder::Has("3 Trying to save an edition file with no file name"));
    EXPECT_FALSE(data.Load(String()));
    EXPECT_TRUE(LogRecorder::Has("3 Trying to load a edition file with an empty name"));
    // Drops the two messages just checked, so the emptiness test below concerns the missing file
    // alone.
    log.Lines().clear();
    EXPECT_FALSE(data.Load(Path("missing.edf")));
    EXPECT_TRUE(log.Lines().empty()) << "a missing side file is not an error";
}

TEST_F(EditionDataThreads, AFailedWriteKeepsTheTableModified) {
    EditionData data;
    ASSERT_TRUE(data.AddEntry("a"));
    // The parent folder does not exist, so the file cannot be created. The flag must survive this,
    // or an editor relying on it would take unsaved changes for saved.
    EXPECT_FALSE(data.Save(Path("no such folder/t.edf")));
    EXPECT_TRUE(data.IsModified());
    EXPECT_TRUE(data.Save(Path("t.edf")));
    EXPECT_FALSE(data.IsModified());
}

// The modified flag after each operation, from a saved (unmodified) table holding "a".
TEST(EditionData, ModifiedFlagPerOperation) {
    // A refused AddEntry or setter leaves the flag alone, but RemoveEntry raises it even for an
    // absent name, and a setter raises it without comparing values. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const struct {
        const char* name;
        void (*change)(EditionData&);
        bool modified;
    } cases[] = {
        {"AddEntry of a new name", [](EditionData& d) { d.AddEntry("b"); }, true},
        {"AddEntry of a present name", [](EditionData& d) { EXPECT_FALSE(d.AddEntry("a")); }, false},
        {"RemoveEntry of the entry", [](EditionData& d) { d.RemoveEntry("a"); }, true},
        {"RemoveEntry of an absent name", [](EditionData& d) { d.RemoveEntry("zz"); }, true},
        {"RemoveAllEntries", [](EditionData& d) { d.RemoveAllEntries(); }, true},
        {"RemoveAllEntries of an empty table",
         [](EditionData& d) {
             // The first call empties the table and raises the flag, so it is cleared again before
             // the call that is really tested.
             d.RemoveAllEntries();
             d.SetModified(false);
             d.RemoveAllEntries();
         },
         false},
        {"a setter of the same value", [](EditionData& d) { EXPECT_TRUE(d.SetEntryValueAsInt32("a", 0)); }, true},
        {"a setter of an absent name", [](EditionData& d) { EXPECT_FALSE(d.SetEntryValueAsInt32("zz", 1)); }, false},
        {"a getter", [](EditionData& d) {
             s32 v = 5;
             EXPECT_TRUE(d.GetEntryValueAsInt32("a", v));
         }, false},
    };
    for (const auto& c : cases) {
        EditionData data;
        ASSERT_TRUE(data.AddEntry("a"));
        // Stores the 0 that the same-value case writes again; the flag is then cleared because
        // both preparing calls raise it.
        data.SetEntryValueAsInt32("a", 0);
        data.SetModified(false);
        c.change(data);
        EXPECT_EQ(data.IsModified(), c.modified) << c.name;
    }
    EditionData data;
    EXPECT_FALSE(data.SetEntryValueAsInt32("a", 1)) << "a setter makes no entry";
    EXPECT_EQ(data.GetEntryCount(), 0u);
    // A getter that fails must leave the caller's variable as it was, so callers can preset a
    // default.
    s32 untouched = 77;
    EXPECT_FALSE(data.GetEntryValueAsInt32("a", untouched));
    EXPECT_EQ(untouched, 77);
}

TEST(EditionData, EntriesOwnTheirValue) {
    EditionData::Entry entry;
    EXPECT_EQ(entry.GetType(), 0);
    // A getter of another type than the one held yields an empty value, never the slot read as something else.
    entry.SetValueAsUInt32(0xDEADBEEFu);
    EXPECT_EQ(entry.GetValueAsString().GetLength(), 0u);
    EXPECT_EQ(entry.GetValueAsArrayOfString().GetCount(), 0u);
    EXPECT_EQ(entry.GetValueAsArrayOfFloat32().GetCount(), 0u);
    EXPECT_EQ(entry.GetValueAsUInt8(), 0);
    EXPECT_EQ(entry.GetValueAsFloat32(), 0.0f);
    EXPECT_EQ(entry.GetValueAsUInt32(), 0xDEADBEEFu);
    entry.SetValueAsString("a");
    EXPECT_EQ(entry.GetValueAsUInt32(), 0u);
    EXPECT_EQ(entry.GetValueAsArrayOfUInt8().GetCount(), 0u);

    // Changing the type releases every string of an array of strings.
    const u32 before = Memory::GetAllocCount();
    Array<String> texts;
    // The text has 64 characters, 65 with its terminator, and so just exceeds a 64-byte block.
    for (int i = 0; i < 3; ++i) texts.Add(String("a text long enough to leave the string pools' blocks of 64 bytes"));
    entry.SetValueAsArrayOfString(texts);
    // Empties the local array, so that whatever is still counted above the starting figure belongs
    // to the entry's own copies.
    texts.RemoveAll(true);
    EXPECT_GT(Memory::GetAllocCount(), before);
    entry.SetValueAsUInt16(5);
    EXPECT_EQ(Memory::GetAllocCount(), before);
    EXPECT_EQ(entry.GetValueAsUInt16(), 5);
    entry.SetType(3);
    EXPECT_EQ(entry.GetValueAsUInt16(), 5) << "setting the type held changes nothing";
    // The slot held 5 as a 16-bit value. If the type changed without clearing it, the 32-bit
    // getter could return that 5.
    entry.SetType(4);
    EXPECT_EQ(entry.GetValueAsUInt32(), 0u) << "a new type starts from a zero slot";
    entry.SetType(12);
    EXPECT_EQ(entry.GetType(), 0) << "a code without a value";

    // Setting an array of the type held keeps its block when it is large enough.
    Array<u8> big, small;
    // Ten elements first and then four, so the second array fits the first one's block. The values
    // differ, 100 to 103 against 0 to 9, which shows that the content was replaced.
    for (u8 i = 0; i < 10; ++i) big.Add(i);
    for (u8 i = 0; i < 4; ++i) small.Add(u8(i + 100));
    entry.SetValueAsArrayOfUInt8(big);
    // Comparing addresses works because the getter gives access to the entry's own array, not to a
    // copy.
    const u8* block = entry.GetValueAsArrayOfUInt8().GetData();
    entry.SetValueAsArrayOfUInt8(small);
    EXPECT_EQ(entry.GetValueAsArrayOfUInt8().GetData(), block);
    ASSERT_EQ(entry.GetValueAsArrayOfUInt8().GetCount(), 4u);
    EXPECT_EQ(entry.GetValueAsArrayOfUInt8()[3], 103);

    // Copies are deep.
    EditionData::Entry copy(entry);
    // Changing the original's type releases its array; a copy that shared the block would now be
    // left without its four elements.
    entry.SetValueAsInt8(-3);
    ASSERT_EQ(copy.GetValueAsArrayOfUInt8().GetCount(), 4u);
    EXPECT_NE(copy.GetValueAsArrayOfUInt8().GetData(), block);
    EXPECT_EQ(entry.GetValueAsInt8(), -3);
}

}  // namespace
