/*
 * Pins down how File stores and reads values, working on a MemoryFile whose constructor flag picks
 * binary (true) or text (false). One table of encodings feeds three tests: each value alone, all
 * of them chained in one stream, and each cut one byte short. The others cover text output and
 * tokens, size-prefixed sections, zlib-compressed blocks, raw blocks, bounded strings and buffer
 * growth. Most follow one path: write or Load bytes, Rewind if the same file is to be read, read
 * back, then check value, cursor and error flag together. The cursor matters as much as the value,
 * because the next read in a stream starts wherever the last one stopped.
 */
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "ContainerTestSupport.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;

namespace {

typedef std::vector<u8> Bytes;

// Gives the seven fields seven different values, the reserved ones included, so a field that is
// skipped or swapped with another shows up both in the stored bytes and in SameWave.
Wave MakeWave() {
    Wave w;
    w.iType = Wave::kWaveTypeTriangle;
    w.iReserved8 = 0x11;
    w.iReserved16 = 0x2233;
    w.fBase = 1.0f;
    w.fAmplitude = -2.0f;
    w.fPhase = 0.5f;
    w.fFrequency = 4.0f;
    return w;
}

// The eight values all differ, so swapped fields are caught. They are stored as two bytes each,
// low byte first: 2009 is 0x07D9 and becomes D9 07, 999 is 0x03E7 and becomes E7 03.
FileUtils::FileTime MakeTime() { return FileUtils::FileTime{2009, 11, 4, 31, 23, 59, 60, 999}; }

// Exact float comparison is right here: the binary encoding keeps a float's four bytes, so a value
// read back must be identical, not merely close.
bool SameWave(const Wave& a, const Wave& b) {
    return a.iType == b.iType && a.iReserved8 == b.iReserved8 && a.iReserved16 == b.iReserved16 &&
           a.fBase == b.fBase && a.fAmplitude == b.fAmplitude && a.fPhase == b.fPhase && a.fFrequency == b.fFrequency;
}

// Compares raw memory, padding included. If FileTime ever gained padding between its fields, equal
// times could compare unequal here.
bool SameTime(const FileUtils::FileTime& a, const FileUtils::FileTime& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// One value of the stored encoding: how to write it, its exact bytes, and a
// check that reading them back gives it again.
struct EncodingCase {
    const char* name;
    std::function<void(File&)> write;
    // Its size doubles as the expected cursor position after both the write and the read.
    Bytes bytes;
    std::function<bool(File&)> readsBack;
};

// Callers name T explicitly because a literal such as 0xAB would otherwise be deduced as int and
// pick another operator. Both lambdas capture the value by copy, since they run long after the
// argument is gone.
template <class T>
EncodingCase Plain(const char* name, T value, Bytes bytes) {
    return {name, [value](File& f) { f << value; }, bytes, [value](File& f) {
                T read{};
                f >> read;
                return read == value;
            }};
}

// Builds the table afresh on each call. A new row is picked up by all three tests that loop over
// it, so its bytes must be the complete encoding and its reader must consume exactly those bytes.
std::vector<EncodingCase> EncodingCases() {
    return {
        Plain<unsigned char>("u8", 0xAB, {0xAB}),
        Plain<signed char>("s8 -1", -1, {0xFF}),
        Plain<unsigned short>("u16", 0x0102, {0x02, 0x01}),
        Plain<short>("s16 -2", -2, {0xFE, 0xFF}),
        Plain<unsigned int>("u32 258", 258u, {0x02, 0x01, 0x00, 0x00}),
        Plain<int>("s32 -3", -3, {0xFD, 0xFF, 0xFF, 0xFF}),
        Plain<float>("float 1.0", 1.0f, {0x00, 0x00, 0x80, 0x3F}),
        Plain<GFXColor>("colour r1 g2 b3 a4", 0x01020304u, {0x04, 0x03, 0x02, 0x01}),
        Plain<String>("empty string", String(), {0, 0, 0, 0}),
        Plain<String>("string abc", String("abc"), {3, 0, 0, 0, 'a', 'b', 'c'}),
        Plain<Vector2>("Vector2", Vector2(1.0f, -2.0f), {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}),
        Plain<Vector3>("Vector3", Vector3(1.0f, 0.0f, 2.0f), {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40}),
        Plain<Quaternion>("Quaternion", Quaternion(0.0f, 1.0f, 0.0f, -1.0f),
                          {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}),
        {"Wave", [](File& f) { f << MakeWave(); },
         {2, 0x11, 0x33, 0x22, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x40},
         [](File& f) {
             Wave w;
             f >> w;
             return SameWave(w, MakeWave());
         }},
        {"FileTime", [](File& f) { f << MakeTime(); },
         {0xD9, 0x07, 11, 0, 4, 0, 31, 0, 23, 0, 59, 0, 60, 0, 0xE7, 0x03},
         [](File& f) {
             FileUtils::FileTime t{};
             f >> t;
             return SameTime(t, MakeTime());
         }},
    };
}

// Compares the bytes before reading back, since a writer and reader that were wrong in the same
// way would still agree with each other. For example, 258 is 0x102 and must be stored as 02 01 00
// 00.
TEST(FileTest, BinaryEncodingsAreLittleEndianAndReadBack) {
    for (const EncodingCase& c : EncodingCases()) {
        MemoryFile f(true);
        c.write(f);
        EXPECT_EQ(f.Bytes(), c.bytes) << c.name;
        EXPECT_EQ(f.GetCursor(), c.bytes.size()) << c.name;
        f.Rewind();
        EXPECT_TRUE(c.readsBack(f)) << c.name;
        EXPECT_EQ(f.GetCursor(), c.bytes.size()) << c.name;
        EXPECT_FALSE(f.HasReadError()) << c.name;
    }
}

// The values lie back to back with no padding or separator. A reader that takes one byte too many
// or too few shifts everything behind it, which the single-value test could not show.
TEST(FileTest, AllEncodingsChainInOneFile) {
    const std::vector<EncodingCase> cases = EncodingCases();
    MemoryFile f(true);
    Bytes expected;
    for (const EncodingCase& c : cases) {
        c.write(f);
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_EQ(f.Bytes(), expected);
    f.Rewind();
    for (const EncodingCase& c : cases) EXPECT_TRUE(c.readsBack(f)) << c.name;
    EXPECT_EQ(f.GetCursor(), expected.size());
    EXPECT_FALSE(f.HasReadError());
}

// The two integers make 8 bytes. The 2-byte write at cursor 0 changes only the first two, so the
// size stays 8: a write in the middle neither inserts nor cuts off what follows.
TEST(FileTest, WritingOverExistingBytesReplacesThemInPlace) {
    MemoryFile f(true);
    f << 0x11111111u << 0x22222222u;
    f.Rewind();
    f << static_cast<unsigned short>(0xABCD);
    EXPECT_EQ(f.Bytes(), (Bytes{0xCD, 0xAB, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(f.GetCursor(), 2u);
}

// In text mode an unsigned integer is written as the character of its low byte, and a zero low
// byte writes nothing: 0x4142 gives "B", 0x100 gives "". A signed short is printed in decimal and
// floats get three decimals. In the FileTime row 0x141 has low byte 0x41, an "A", and the field
// holding 0 disappears, so eight fields give seven characters.
TEST(FileTest, TextModeWritesThePrintedForms) {
    struct TextCase {
        const char* name;
        std::function<void(File&)> write;
        std::string text;
    };
    const TextCase cases[] = {
        {"u32 with a zero low byte writes nothing", [](File& f) { f << 0x100u; }, ""},
        {"u32 65 is one character", [](File& f) { f << 65u; }, "A"},
        {"u8", [](File& f) { f << static_cast<unsigned char>('x'); }, "x"},
        {"u16 low byte", [](File& f) { f << static_cast<unsigned short>(0x4142); }, "B"},
        {"s16 -5 is decimal", [](File& f) { f << static_cast<short>(-5); }, "-5"},
        {"float 2.5", [](File& f) { f << 2.5f; }, "2.500"},
        {"Vector2", [](File& f) { f << Vector2(1.0f, -0.5f); }, "1.000 -0.500"},
        {"Vector3 (1, 2, 3)", [](File& f) { f << Vector3(1.0f, 2.0f, 3.0f); }, "1.000 2.000 3.000"},
        {"Quaternion", [](File& f) { f << Quaternion(0.0f, 0.0f, 0.0f, 1.0f); }, "0.000 0.000 0.000 1.000"},
        {"empty string", [](File& f) { f << String(); }, ""},
        {"string is its characters", [](File& f) { f << String("abc"); }, "abc"},
        {"colour is its alpha byte", [](File& f) { f << static_cast<GFXColor>(0x11223344u); }, "D"},
        {"Wave: three bytes then floats with nothing between",
         [](File& f) {
             Wave w = MakeWave();
             // Letters replace the three integer fields because each is written as one character,
             // which makes the expected text readable. The floats follow unseparated: -2.000 and
             // 0.500 run together as "-2.0000.500".
             w.iType = 'a';
             w.iReserved8 = 'b';
             w.iReserved16 = 'c';
             f << w;
         },
         "abc1.000-2.0000.5004.000"},
        {"FileTime fields as characters",
         [](File& f) { f << FileUtils::FileTime{0x141, 'B', 0, 'C', 'D', 'E', 'F', 'G'}; }, "ABCDEFG"},
    };
    for (const TextCase& c : cases) {
        MemoryFile f(false);
        c.write(f);
        EXPECT_EQ(f.Text(), c.text) << c.name;
        EXPECT_EQ(f.GetCursor(), c.text.size()) << c.name;
    }
}

TEST(FileTest, TextModeReadsCharactersNumbersAndTokens) {
    MemoryFile f(false);
    f.Load(std::string("xy-12 3.5"));
    unsigned char c = 0;
    signed char s = 0;
    int i = 0;
    float x = 0;
    // The nine characters split as "x", "y", "-12", a space and "3.5". The integer ends at the
    // space and the float gets past it, which leaves the cursor at 9.
    f >> c >> s >> i >> x;
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(s, 'y');
    EXPECT_EQ(i, -12);
    EXPECT_EQ(x, 3.5f);
    EXPECT_EQ(f.GetCursor(), 9u);
    EXPECT_FALSE(f.HasReadError());

    // At the end a byte reads 255 and a signed byte -1, and the cursor stays.
    f >> c >> s;
    EXPECT_EQ(c, 255);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(f.GetCursor(), 9u);
}

TEST(FileTest, TextTokens) {
    struct TokenCase {
        const char* name;
        const char* separators;
        bool skip;
        std::string text;
        // Expected results of successive reads. A closing "" stands for a read at the end of the
        // data, which must give an empty token.
        std::vector<std::string> tokens;
    };
    const TokenCase cases[] = {
        {"no separators: the rest of the data", "", false, "print(1)\nx = 2", {"print(1)\nx = 2", ""}},
        {"a NUL ends the token, the cursor still ends at the end", "", false, std::string("ab\0cd", 5), {"ab", ""}},
        {"separators end tokens and are consumed", " ", false, "ab cd", {"ab", "cd", ""}},
        {"without skipping, two separators make an empty token", " ", false, "ab  cd", {"ab", "", "cd"}},
        {"skipping passes over leading separators", " \n", true, "  ab \n cd", {"ab", "cd", ""}},
    };
    for (const TokenCase& c : cases) {
        MemoryFile f(false);
        f.SetSeparators(c.separators, c.skip);
        f.Load(c.text);
        for (const std::string& expected : c.tokens) {
            // Starts with old content so that a read which leaves the string untouched fails,
            // above all where an empty token is expected.
            String token("stale");
            f >> token;
            EXPECT_EQ(std::string(token.CStr()), expected) << c.name;
        }
        EXPECT_EQ(f.GetCursor(), c.text.size()) << c.name;
    }
}

// A section is a 4-byte size followed by its content, and the size does not count itself. In the
// nested case the outer size is 1 byte for the 7, 4 for the inner size field and 4 for the inner
// content, so 9. Ends close the innermost open section first.
TEST(FileTest, SectionsStoreTheirContentSize) {
    MemoryFile f(true);
    EXPECT_TRUE(f.BeginWriteSection());
    EXPECT_TRUE(f.EndWriteSection());
    EXPECT_EQ(f.Bytes(), (Bytes{0, 0, 0, 0})) << "an empty section is its size alone";

    MemoryFile g(true);
    g.BeginWriteSection();
    g << static_cast<unsigned char>(7);
    g.BeginWriteSection();
    g << 0x01020304u;
    g.EndWriteSection();
    g.EndWriteSection();
    g << static_cast<unsigned char>(9);
    // The outer size counts the inner size field and its content.
    EXPECT_EQ(g.Bytes(), (Bytes{9, 0, 0, 0, 7, 4, 0, 0, 0, 4, 3, 2, 1, 9}));
    EXPECT_EQ(g.GetCursor(), 14u);
    EXPECT_FALSE(g.EndWriteSection()) << "no section is open";
}

// Shows how a reader can skip fields it does not know. The section holds three 4-byte values, so
// it ends at 4 + 12 = 16. The reader takes only the first, stopping at 8, and EndReadSection moves
// the cursor to 16, just before the 0xEE.
TEST(FileTest, EndReadSectionLandsOnTheSectionEnd) {
    MemoryFile f(true);
    f.BeginWriteSection();
    f << 1u << 2u << 3u;
    f.EndWriteSection();
    f << static_cast<unsigned char>(0xEE);

    // A reader that knows only the first field skips the rest.
    f.Rewind();
    unsigned int v = 0;
    EXPECT_TRUE(f.BeginReadSection());
    EXPECT_EQ(f.GetCurrentSectionSize(), 12u);
    f >> v;
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(f.EndReadSection());
    EXPECT_EQ(f.GetCursor(), 16u);

    EXPECT_FALSE(f.HasReadError());
    EXPECT_FALSE(f.EndReadSection()) << "no section is open";
    EXPECT_EQ(f.GetCurrentSectionSize(), 0u);
}

// A section holding 2 bytes, followed inside its holder by 12 bytes that are not its own: a string whose length
// fits the data, a compressed block's length, and so on.
Bytes SectionWithForeignBytesAfterIt() {
    // The outer size 18 covers the inner size field (4), the inner content (2) and the 12 bytes
    // that follow. The inner content occupies offsets 8 and 9, so the inner section ends at offset
    // 10.
    Bytes bytes = {18, 0, 0, 0, 2, 0, 0, 0, 0xA1, 0xA2};
    const Bytes after = {4, 0, 0, 0, 'n', 'e', 'x', 't', 0xB1, 0xB2, 0xB3, 0xB4};
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

// Each case asks for more than the two-byte inner section has left. The foreign bytes behind it
// would satisfy the request, so a limit taken from the whole data instead of the section would go
// unnoticed without these checks. Value readers give zero or empty, while ReadBuffer copies what
// is there and leaves the rest: b[0] gets the last section byte and b[1] keeps its 9.
TEST(FileTest, ReadsInsideASectionStopAtItsEnd) {
    const struct Case {
        const char* name;
        u32 skipped;  // section bytes read first
        std::function<void(File&)> read;
    } cases[] = {
        {"a u32 across the end", 0, [](File& f) { unsigned int v = 1; f >> v; EXPECT_EQ(v, 0u); }},
        {"a byte at the end", 2, [](File& f) { unsigned char v = 1; f >> v; EXPECT_EQ(v, 0u); }},
        {"a string at the end", 2, [](File& f) { String s("x"); f >> s; EXPECT_TRUE(s.IsEmpty()); }},
        {"a bounded string", 2, [](File& f) { String s("x"); f.GetSecureString(s, 64); EXPECT_TRUE(s.IsEmpty()); }},
        {"raw bytes", 1, [](File& f) { u8 b[4] = {9, 9, 9, 9}; f.ReadBuffer(b, 1, 4); EXPECT_EQ(b[1], 9); }},
        {"skipped bytes", 0, [](File& f) { f.SkipBytes(3); }},
        {"a compressed block", 2, [](File& f) { u8 b[4] = {9}; f.ReadCompressedBuffer(b, 1, 4); EXPECT_EQ(b[0], 0); }},
        {"a vector", 0, [](File& f) { Vector3 v(1, 1, 1); f >> v; EXPECT_EQ(v, Vector3(0, 0, 0)); }},
    };
    for (const Case& c : cases) {
        MemoryFile f(true);
        f.Load(SectionWithForeignBytesAfterIt());
        ASSERT_TRUE(f.BeginReadSection()) << c.name;
        ASSERT_TRUE(f.BeginReadSection()) << c.name;
        f.SkipBytes(c.skipped);
        u32 peeked = 0;
        f.PeekBytes(peeked);
        EXPECT_EQ(peeked, 2 - c.skipped) << c.name << ": peeking ends with the section";
        c.read(f);
        EXPECT_TRUE(f.HasReadError()) << c.name;
        EXPECT_EQ(f.GetCursor(), 10u) << c.name << ": the cursor stops at the section's end";
        EXPECT_EQ(f.GetReadableSize(), 0u) << c.name;
        EXPECT_TRUE(f.EndReadSection()) << c.name;
        EXPECT_EQ(f.GetCurrentSectionSize(), 18u) << c.name << ": the holder is innermost again";
        unsigned int length = 0;
        // The error flag is already set, yet this read still works: an error in an inner section
        // does not block the holder. It starts at offset 10 and finds 4, 0, 0, 0.
        f >> length;
        EXPECT_EQ(length, 4u) << c.name << ": the holder reads on after the section";
    }
}

// An inner section that claims too much is cut to what its holder has left. In the first case the
// holder has 6 bytes, 4 go to the size field, so a claim of 3 becomes 2. If the size field itself
// is incomplete, the section has size 0.
TEST(FileTest, ASectionNeverReachesPastTheSectionHoldingIt) {
    // A holder of `holder` bytes whose content is an inner section claiming `inner` bytes, then 4 bytes outside.
    const struct Case {
        const char* name;
        Bytes content;     // the holder's content
        u32 innerSize;     // the inner section's size as cut
    } cases[] = {
        {"claims one byte more than its holder", {3, 0, 0, 0, 1, 2}, 2},
        {"claims its holder's bytes and the 4 after it", {6, 0, 0, 0, 1, 2}, 2},
        {"claims 4 GB", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 2},
        {"its size field cut after 3 bytes", {2, 0, 0}, 0},
        {"its size field cut after 1 byte", {2}, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = {u8(c.content.size()), 0, 0, 0};
        bytes.insert(bytes.end(), c.content.begin(), c.content.end());
        const u32 holderEnd = u32(bytes.size());
        bytes.insert(bytes.end(), {0xC1, 0xC2, 0xC3, 0xC4});
        MemoryFile f(true);
        f.Load(bytes);
        ASSERT_TRUE(f.BeginReadSection()) << c.name;
        // Returns false and sets the error, but the section is still entered at its reduced size.
        // That is why two EndReadSection calls succeed below and a third does not.
        EXPECT_FALSE(f.BeginReadSection()) << c.name;
        EXPECT_TRUE(f.HasReadError()) << c.name;
        EXPECT_EQ(f.GetCurrentSectionSize(), c.innerSize) << c.name;
        // Its content ends where the holder does: nothing after the holder is read as its own.
        std::vector<u8> read(8, 9);
        // Asks for 8 bytes where at most 2 are left, enough to run over the four marker bytes if
        // the limit were not kept.
        f.ReadBuffer(read.data(), 1, 8);
        EXPECT_EQ(f.GetCursor(), holderEnd) << c.name;
        EXPECT_EQ(std::count(read.begin(), read.end(), 0xC1), 0) << c.name;
        EXPECT_TRUE(f.EndReadSection()) << c.name;
        EXPECT_EQ(f.GetCurrentSectionSize(), c.content.size()) << c.name << ": the holder is innermost again";
        EXPECT_TRUE(f.EndReadSection()) << c.name;
        EXPECT_FALSE(f.EndReadSection()) << c.name << ": no section left open";
        unsigned int after = 0;
        f >> after;
        // Reading C1 C2 C3 C4 low byte first gives this number only if the cursor stands exactly
        // at the holder's end.
        EXPECT_EQ(after, 0xC4C3C2C1u) << c.name;
    }
}

TEST(FileTest, ABeginWithoutMemoryForItsSectionLeavesTheHolderToItsOwnEnd) {
    // Nested sections, each holding the next, deeper than the section list's first blocks.
    const u32 kDepth = 64;
    Bytes bytes;
    for (u32 i = 0; i < kDepth; ++i) {
        // Each section holds the size fields of all deeper ones plus the final byte: the outermost
        // is 4 * 63 + 1 = 253, the innermost 1. The data is 64 * 4 + 1 = 257 bytes in all.
        const u32 size = 4 * (kDepth - 1 - i) + 1;
        bytes.insert(bytes.end(), {u8(size), u8(size >> 8), 0, 0});
    }
    bytes.push_back(0x77);
    MemoryFile f(true);
    f.Load(bytes);
    ASSERT_TRUE(f.BeginReadSection());
    // The first section is entered while memory can still be had, so the list already has some
    // room when allocation starts to fail.
    u32 entered = 1;
    {
        ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::Failing(0);
        while (entered < kDepth && f.BeginReadSection()) ++entered;
        // If the list had room for all 64 levels, no begin would be refused and the rest of the
        // test would prove nothing. kDepth must stay above the list's early capacity.
        ASSERT_LT(entered, kDepth) << "the section list never had to grow";
        EXPECT_TRUE(f.HasReadError());
        // A begin inside the one refused is refused too, and the ends of both close nothing.
        EXPECT_FALSE(f.BeginReadSection());
        // Two begins were refused, the one that stopped the loop and the one above. Each needs its
        // own end, which returns false and leaves the entered sections open. If such an end closed
        // a section, callers that pair every begin with an end would leave the holder too early.
        EXPECT_FALSE(f.EndReadSection());
        EXPECT_FALSE(f.EndReadSection());
    }
    // The size formula above with i = entered - 1. With 8 sections entered, for example, it gives
    // 4 * 56 + 1 = 225.
    const u32 innermost = 4 * (kDepth - entered) + 1;
    EXPECT_EQ(f.GetCurrentSectionSize(), innermost) << "the last section entered is innermost still";
    for (u32 i = 0; i < entered; ++i) EXPECT_TRUE(f.EndReadSection()) << i;
    EXPECT_FALSE(f.EndReadSection());
    EXPECT_EQ(f.GetCursor(), bytes.size());

    // The same for sections being written.
    MemoryFile g(true);
    ASSERT_TRUE(g.BeginWriteSection());
    g << 0x01020304u;
    u32 opened = 1;
    {
        ContainerTest::ScopedHeap heap = ContainerTest::ScopedHeap::Failing(0);
        while (opened < kDepth && g.BeginWriteSection()) ++opened;
        ASSERT_LT(opened, kDepth);
        EXPECT_TRUE(g.HasWriteError());
        // Matches the single refused begin and must not close a section that was really opened.
        // The counts below check this: exactly `opened` ends succeed and the next one fails.
        EXPECT_FALSE(g.EndWriteSection());
    }
    for (u32 i = 1; i < opened; ++i) EXPECT_TRUE(g.EndWriteSection());
    EXPECT_TRUE(g.EndWriteSection());
    EXPECT_FALSE(g.EndWriteSection());
}

// Here a false begin is followed by an end that returns true, unlike a begin refused for lack of
// memory, whose end returns false. In both cases the caller calls EndReadSection once for every
// BeginReadSection, whatever the begin returned.
TEST(FileTest, DamagedSectionsStayInsideTheData) {
    // A size field cut short, and a size that claims more than the data holds.
    const Bytes cases[] = {{5, 0}, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}};
    for (const Bytes& bytes : cases) {
        MemoryFile f(true);
        f.Load(bytes);
        EXPECT_FALSE(f.BeginReadSection());
        EXPECT_TRUE(f.HasReadError());
        EXPECT_LE(f.GetCurrentSectionSize(), bytes.size());
        EXPECT_TRUE(f.EndReadSection()) << "the section was still entered, so the pairs stay matched";
        EXPECT_EQ(f.GetCursor(), bytes.size());
    }
}

TEST(FileTest, CompressedBlocksRoundTrip) {
    std::vector<u32> values(5000);
    for (u32 i = 0; i < values.size(); ++i) values[i] = i % 17;
    MemoryFile f(true);
    f.WriteCompressedBuffer(values.data(), sizeof(u32), static_cast<u32>(values.size()));
    // A marker behind the block. Reading it back later proves that the block's reader consumed the
    // length and the stream and nothing more.
    f << 0xCAFEu;
    const Bytes bytes = f.Bytes();
    // The top byte is widened to u32 before the shift, because shifting a promoted int by 24 could
    // run into its sign bit.
    const u32 length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<u32>(bytes[3]) << 24;
    ASSERT_EQ(bytes.size(), 4u + length + 4u);

    // The block is a plain zlib stream of the source bytes.
    std::vector<u32> inflated(values.size());
    // uncompress takes the room in the destination through this variable and replaces it with the
    // number of bytes it produced, so it must be set before the call.
    uLongf size = static_cast<uLongf>(inflated.size() * sizeof(u32));
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, bytes.data() + 4, length), Z_OK);
    EXPECT_EQ(inflated, values);

    f.Rewind();
    std::vector<u32> read(values.size());
    f.ReadCompressedBuffer(read.data(), sizeof(u32), static_cast<u32>(read.size()));
    EXPECT_EQ(read, values);
    unsigned int after = 0;
    f >> after;
    EXPECT_EQ(after, 0xCAFEu);
    EXPECT_FALSE(f.HasReadError());
}

// A zero count, a zero element size and a null source each leave the file untouched, without even
// a length field. An empty section differs: it still stores four zero bytes.
TEST(FileTest, CompressedBlocksWithNothingToWriteWriteNothing) {
    const u8 data[4] = {1, 2, 3, 4};
    MemoryFile f(true);
    f.WriteCompressedBuffer(data, 1, 0);
    f.WriteCompressedBuffer(data, 0, 4);
    f.WriteCompressedBuffer(nullptr, 1, 4);
    EXPECT_TRUE(f.Bytes().empty());
}

// A failed read clears the whole destination instead of leaving a partial result. The inflated
// size must match the request exactly, so asking for 65 or 63 of the 64 stored bytes fails just
// like a corrupt stream.
TEST(FileTest, DamagedCompressedBlocksGiveZerosAndTheError) {
    const u8 source[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryFile writer(true);
    writer.WriteCompressedBuffer(source, 1, sizeof(source));
    const Bytes good = writer.Bytes();

    struct DamageCase {
        const char* name;
        Bytes bytes;
        u32 count;
    };
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes oversized = good;
    // Sets the top byte of the stored length, which turns it into a claim of more than 1 GB.
    oversized[3] = 0x40;
    Bytes corrupt = good;
    // The stream starts at offset 4 behind the length and opens with zlib's two-byte header, so
    // offsets 6 and 7 hit the compressed data itself.
    corrupt[6] ^= 0xFF;
    corrupt[7] ^= 0xFF;
    const DamageCase cases[] = {
        {"length runs past the data", truncated, sizeof(source)},
        {"huge length", oversized, sizeof(source)},
        {"stream does not inflate", corrupt, sizeof(source)},
        {"stream inflates to fewer bytes than asked", good, sizeof(source) + 1},
        {"stream inflates to more bytes than asked", good, sizeof(source) - 1},
        {"a zero length from a failed writer", {0, 0, 0, 0}, sizeof(source)},
        {"no length at all", {}, sizeof(source)},
    };
    for (const DamageCase& c : cases) {
        MemoryFile f(true);
        f.Load(c.bytes);
        // The fill value makes untouched bytes visible: anything not explicitly zeroed stays 0xAA
        // and fails the comparison.
        std::vector<u8> out(c.count, 0xAA);
        f.ReadCompressedBuffer(out.data(), 1, c.count);
        EXPECT_TRUE(f.HasReadError()) << c.name;
        EXPECT_EQ(out, std::vector<u8>(c.count, 0)) << c.name;
        EXPECT_LE(f.GetCursor(), c.bytes.size()) << c.name;
    }
}

TEST(FileTest, ShortReadsYieldZeroAndRaiseTheError) {
    // Every reader, given one byte less than it needs, must yield its empty
    // value rather than bytes from elsewhere (the start of the data included).
    for (const EncodingCase& c : EncodingCases()) {
        // A one-byte value cut by one byte would leave no data at all, so those rows are passed
        // over.
        if (c.bytes.size() < 2) continue;
        MemoryFile f(true);
        f.Load(Bytes(c.bytes.begin(), c.bytes.end() - 1));
        // The result is ignored on purpose: a cut value can still compare equal, as the empty
        // string does when only three of its four zero bytes are there. The error flag is what
        // tells the caller.
        c.readsBack(f);
        EXPECT_TRUE(f.HasReadError()) << c.name;
        EXPECT_EQ(f.GetCursor(), c.bytes.size() - 1) << c.name;
    }

    MemoryFile f(true);
    f.Load(Bytes{0x78, 0x56, 0x34, 0x12});
    unsigned int v = 0;
    // The first read yields 0x12345678 and uses up the data. The second overwrites v with 0, so
    // the earlier value does not survive a failed read.
    f >> v >> v;
    EXPECT_EQ(v, 0u) << "a read at the end does not wrap to the start";
    EXPECT_TRUE(f.HasReadError());
    float x = 1.0f;
    short s = 1;
    String text("kept?");
    f >> x >> s >> text;
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(f.GetCursor(), 4u);
}

// A length is checked against the bytes that remain before it is believed. The first string claims
// 0xFFFFFFFF characters with 2 present, so it comes out empty, the error is set and the cursor
// goes to the end. The later check for no error also relies on Load clearing the flag.
TEST(FileTest, StringLengthsArePolicedAgainstTheData) {
    MemoryFile f(true);
    f.Load(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'});
    String s("old");
    f >> s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(f.HasReadError());
    EXPECT_EQ(f.GetCursor(), 6u);

    // A stored string whose first byte is NUL reads as empty; the cursor passes all of it.
    f.Load(Bytes{3, 0, 0, 0, 0, 'x', 'y', 1, 0, 0, 0, 'z'});
    f >> s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(f.GetCursor(), 7u);
    f >> s;
    EXPECT_EQ(s, "z");
    EXPECT_FALSE(f.HasReadError());
}

// The bound is inclusive: length 3 passes a bound of 3. A length over the bound is not a read
// error, and the cursor stays at 4, in front of the characters, so a caller that reads on gets
// those characters as its next value. Only a length the data cannot supply sets the error.
TEST(FileTest, SecureStringsHonourTheirBound) {
    struct SecureCase {
        const char* name;
        Bytes bytes;
        u32 maxLength;
        const char* expected;
        u32 cursor;
        bool error;
    };
    const SecureCase cases[] = {
        {"within the bound", {3, 0, 0, 0, 'a', 'b', 'c'}, 3, "abc", 7, false},
        {"longer than the bound: empty, past the length only", {3, 0, 0, 0, 'a', 'b', 'c'}, 2, "", 4, false},
        {"zero length", {0, 0, 0, 0, 'a'}, 8, "", 4, false},
        {"within the bound but past the data", {9, 0, 0, 0, 'a'}, 100, "", 5, true},
    };
    for (const SecureCase& c : cases) {
        MemoryFile f(true);
        f.Load(c.bytes);
        String s("stale");
        f.GetSecureString(s, c.maxLength);
        EXPECT_EQ(std::string(s.CStr()), c.expected) << c.name;
        EXPECT_EQ(f.GetCursor(), c.cursor) << c.name;
        EXPECT_EQ(f.HasReadError(), c.error) << c.name;
    }
}

TEST(FileTest, RawBlocksCopyWhatTheDataHolds) {
    MemoryFile f(true);
    const u8 data[6] = {1, 2, 3, 4, 5, 6};
    f.WriteBuffer(data, 2, 3);
    f.WriteBuffer(data, 2, 0);
    f.WriteBuffer(nullptr, 2, 3);
    EXPECT_EQ(f.Bytes(), Bytes(data, data + 6));

    f.Rewind();
    u8 out[8] = {};
    std::memset(out, 0xAA, sizeof(out));
    f.ReadBuffer(out, 1, 4);
    EXPECT_EQ(f.GetCursor(), 4u);
    EXPECT_FALSE(f.HasReadError());
    f.ReadBuffer(out, 4, 1);  // asks 4, 2 remain: the rest of `out` stays
    // The 4-byte element is only half there, and its 2 bytes are copied all the same: 5 and 6
    // replace 1 and 2, while 3 and 4 remain from the first read. Unlike the value readers and
    // ReadCompressedBuffer, ReadBuffer does not zero what it could not fill, so callers must check
    // HasReadError.
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{5, 6, 3, 4}));
    EXPECT_EQ(f.GetCursor(), 6u);
    EXPECT_TRUE(f.HasReadError());
    f.ReadBuffer(out, 1, 4);  // at the end: nothing
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(f.GetCursor(), 6u);
}

// The 100000 writes make 400000 bytes. Doubling from 4 bytes gets there in 17 steps, while exact
// growth would need 100000, so the limit of 40 leaves room for a smaller growth factor. The last
// check bounds the waste: capacity may be at most twice the size.
TEST(FileTest, WritingPastTheCapacityGrowsGeometrically) {
    // Exact growth would reallocate on every write and copy the whole file each time.
    MemoryFile f(true);
    u32 reallocations = 0;
    u32 capacity = 0;
    for (u32 i = 0; i < 100000; ++i) {
        f << i;
        if (f.GetStream().GetCapacity() != capacity) {
            capacity = f.GetStream().GetCapacity();
            ++reallocations;
        }
    }
    EXPECT_EQ(f.GetStream().GetSize(), 400000u);
    EXPECT_LT(reallocations, 40u);
    EXPECT_LE(f.GetStream().GetCapacity(), 2u * f.GetStream().GetSize());
}

// True takes the lock and false gives it back. The second pair shows that the first release left
// the lock free to be taken again.
TEST(FileTest, StreamLockIsAPlainLock) {
    MemoryFile f(true);
    EXPECT_TRUE(f.LockStream(true));
    EXPECT_TRUE(f.LockStream(false));
    EXPECT_TRUE(f.LockStream(true));
    EXPECT_TRUE(f.LockStream(false));
}

}  // namespace
