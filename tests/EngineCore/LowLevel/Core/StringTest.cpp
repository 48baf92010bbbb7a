#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

using namespace Veltane::EngineCore;

namespace {
const u32 kNone = String::kNotFound;

std::string Text(const String& s) { return std::string(s.CStr(), s.GetLength()); }
}  // namespace

TEST(String, EmptyForms) {
    const String a, b(""), c(static_cast<const char*>(nullptr));
    for (const String* s : {&a, &b, &c}) {
        EXPECT_EQ(s->GetSize(), 0u);
        EXPECT_EQ(s->GetBuffer(), nullptr);
        EXPECT_TRUE(*s == "");
        EXPECT_TRUE(*s == static_cast<const char*>(nullptr));
    }
    const u32 heap = Memory::GetAllocSize();
    String big(std::string(100, 'x').c_str());
    EXPECT_GT(Memory::GetAllocSize(), heap);
    big = "";
    EXPECT_EQ(big.GetSize(), 0u);
    EXPECT_EQ(big.GetBuffer(), nullptr);
    EXPECT_EQ(Memory::GetAllocSize(), heap);  // the buffer went back
}

TEST(String, NumberConstructors) {
    EXPECT_EQ(Text(String(0u, 10)), "0");
    EXPECT_EQ(Text(String(4294967295u, 10)), "4294967295");
    EXPECT_EQ(Text(String(255u, 16)), "ff");
    EXPECT_EQ(Text(String(-17)), "-17");
    EXPECT_EQ(Text(String(static_cast<int>(0x80000000u))), "-2147483648");
    EXPECT_EQ(Text(String(1.5f)), "1.500000");
    EXPECT_EQ(Text(String(5u, 2)), "101");  // small bases do not overrun the buffer
}

TEST(String, AppendingAndEditing) {
    String s;
    s += 'a';
    EXPECT_EQ(s.GetSize(), 2u);
    const char* buffer = s.GetBuffer();
    s += "";
    s += String();
    s.AddData(0, "zz");
    s.AddData(3, "");
    EXPECT_EQ(s.GetBuffer(), buffer);  // nothing appended, buffer kept

    s = "abc";
    s += s;  // self-append reads the live text
    EXPECT_EQ(Text(s), "abcabc");
    s.AddData(2, "xyz");
    EXPECT_EQ(Text(s), "abcabcxy");
    EXPECT_EQ(s.GetSize(), 9u);

    s = "hello";
    s.InsertData(String("--"), 2);
    EXPECT_EQ(Text(s), "he--llo");
    s.InsertData(s, 0);
    EXPECT_EQ(Text(s), "he--llohe--llo");
    s = "abc";
    s.InsertData(String("!"), 3);
    EXPECT_EQ(Text(s), "abc!");
    s.InsertData(String("?"), 99);  // past the end: refused
    EXPECT_EQ(Text(s), "abc!");

    s = "abcdef";
    s.RemoveData(1, 2);
    EXPECT_EQ(Text(s), "adef");
    s.RemoveData(2, 100);  // clamped to the text
    EXPECT_EQ(Text(s), "ad");
    s.RemoveData(9, 1);  // past the end: refused
    EXPECT_EQ(Text(s), "ad");
    s.RemoveData(0, 2);
    EXPECT_EQ(s.GetSize(), 1u);
    EXPECT_TRUE(s == "");
    s.Empty();
    EXPECT_EQ(s.GetBuffer(), nullptr);

    s = "a.b.c";
    s.Replace('.', '/');
    EXPECT_EQ(Text(s), "a/b/c");
    s.Reverse();
    EXPECT_EQ(Text(s), "c/b/a");
    EXPECT_EQ(Text(s.Left(2)), "c/");
    EXPECT_EQ(s.Left(0).GetSize(), 0u);
    EXPECT_EQ(Text(s.Left(50)), "c/b/a");
    EXPECT_EQ(Text(String("ab") + String("cd")), "abcd");

    s = "ab \t \t";
    s.TrimRight(" \t");
    EXPECT_EQ(Text(s), "ab");
    s = "xxx";
    s.TrimLeft("x");
    EXPECT_EQ(s.GetSize(), 0u);
    s = "xxab";
    s.TrimLeft("x");
    EXPECT_EQ(Text(s), "ab");
    s.TrimLeft(nullptr);
    EXPECT_EQ(Text(s), "ab");

    s.Format("%d-%s", 42, "x");
    EXPECT_EQ(Text(s), "42-x");
    s.Format("%s", std::string(3000, 'y').c_str());
    EXPECT_EQ(s.GetLength(), String::kFormatBufferSize - 1);  // cut, never overrun
    s.Format("%s", "");
    EXPECT_EQ(s.GetSize(), 0u);
}

TEST(String, AssigningOwnTextIsSafe) {
    String s("path/to/file");
    s = s.CStr() + 5;
    EXPECT_EQ(Text(s), "to/file");
    s = s;
    EXPECT_EQ(Text(s), "to/file");
}

TEST(String, BeginsAndEnds) {
    struct Case {
        const char *text, *part;
        bool begins, ends;
    };
    const Case cases[] = {{"", "", true, true},         {"abc", "", true, true},     {"", "a", false, false},
                          {"abc", "abc", true, true},   {"abc", "abd", false, false}, {"abc", "ab", true, false},
                          {"abc", "bc", false, true},   {"ab", "abc", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "|" + c.part);
        EXPECT_EQ(String(c.text).BeginsBy(String(c.part)), c.begins);
        EXPECT_EQ(String(c.text).EndsBy(String(c.part)), c.ends);
    }
}

TEST(String, CompareUsesUnsignedByteOrder) {
    struct Case {
        const char *a, *b;
        bool caseSensitive;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", true, 0},   {"abc", "abd", true, -1},   {"b", "a", true, 1},       {"", "a", true, -1},
        {"ab", "abc", true, -1},   {"ABC", "abc", false, 0},   {"abc", "ABD", false, -1}, {"abcd", "ABC", false, 1},
        // Bytes 128 apart: a low-byte difference would call them equal.
        {"\x81", "\x01", true, 1}, {"\x01", "\x81", true, -1}, {"\xE9", "e", true, 1},    {"\xE9", "e", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        const int order = String(c.a).Compare(String(c.b), c.caseSensitive);
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
    }
}

TEST(String, Match) {
    struct Case {
        const char* text;
        const char* pattern;
        u32 position;
        bool caseSensitive, matches;
    };
    const Case cases[] = {
        {"abc", "a*c", 0, true, true},  {"abc", "a*b", 0, true, false}, {"abc", "*", 0, true, true},
        {"", "*", 0, true, false},      {"ABC", "a*", 0, false, true},  {"ABC", "a*", 0, true, false},
        {"abc", "abcd", 0, true, false}, {"abc", "bc", 1, true, true},  {"abc", "**", 3, true, true},
        {"abc", "c", 3, true, false},   {"abc", "", 0, true, false},    {"abc", "*", 7, true, false},
        {"a.b.c", "*.c", 0, true, true}, {"aXbXc", "*X*X*", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "|" + c.pattern);
        EXPECT_EQ(String(c.text).Match(c.pattern, c.position, c.caseSensitive), c.matches);
    }
    EXPECT_FALSE(String("abc").Match(nullptr, 0, true));
}

namespace {

// The matcher as it was first written, backtracking by recursion: exponential
// on patterns of many stars, kept here only as the definition to compare with.
unsigned char FoldForOracle(char c, bool caseSensitive) {
    const unsigned char u = static_cast<unsigned char>(c);
    return caseSensitive ? u : static_cast<unsigned char>(std::toupper(u));
}

bool RecursiveMatch(const std::string& text, const char* pattern, size_t position, bool caseSensitive) {
    if (!pattern || !*pattern || text.empty()) return false;
    const size_t length = text.size();
    if (position > length) return false;
    if (position == length) {
        while (*pattern == '*') ++pattern;
        return *pattern == '\0';
    }
    while (*pattern != '*') {
        if (position >= length || FoldForOracle(text[position], caseSensitive) != FoldForOracle(*pattern, caseSensitive))
            return false;
        ++pattern;
        ++position;
        if (!*pattern) return position == length;
    }
    while (*pattern == '*') ++pattern;
    if (!*pattern) return true;
    const unsigned char next = FoldForOracle(*pattern, caseSensitive);
    for (size_t q = position; q < length; ++q)
        if (FoldForOracle(text[q], caseSensitive) == next && RecursiveMatch(text, pattern, q, caseSensitive)) return true;
    return false;
}

}  // namespace

TEST(String, MatchGivesTheAnswersOfTheRecursiveDefinition) {
    // Small alphabets make stars, repeats and near misses common.
    std::mt19937 random(9);
    const char kTextLetters[] = "aAbB.";
    const char kPatternLetters[] = "aAbB.***";
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text, pattern;
        for (size_t n = random() % 9; n > 0; --n) text += kTextLetters[random() % 5];
        for (size_t n = 1 + random() % 7; n > 0; --n) pattern += kPatternLetters[random() % 8];
        const u32 position = text.empty() ? 0 : static_cast<u32>(random() % (text.size() + 2));
        const bool caseSensitive = random() % 2;
        const bool expected = RecursiveMatch(text, pattern.c_str(), position, caseSensitive);
        ASSERT_EQ(String(text.c_str()).Match(pattern.c_str(), position, caseSensitive), expected)
            << "text \"" << text << "\" pattern \"" << pattern << "\" from " << position
            << (caseSensitive ? "" : " folded");
        matches += expected;
    }
    EXPECT_GT(matches, 1000);  // both answers are well represented
}

TEST(String, MatchStaysFastAndShallowOnHostilePatterns) {
    // Eleven "*a" pieces against forty a's followed by a b used to take seconds.
    const String name((std::string(40, 'a') + "b").c_str());
    std::string pieces;
    for (int i = 0; i < 11; ++i) pieces += "*a";
    EXPECT_FALSE(name.Match(pieces.c_str(), 0, true));
    EXPECT_TRUE(name.Match((pieces + "*").c_str(), 0, true));

    // A pattern of 150,000 characters once ran out of stack.
    std::string huge;
    for (int i = 0; i < 75000; ++i) huge += "*a";
    const String text(std::string(200, 'a').c_str());
    EXPECT_FALSE(text.Match(huge.c_str(), 0, true));
    EXPECT_TRUE(String(std::string(75000, 'a').c_str()).Match(huge.c_str(), 0, true));
}

TEST(String, Searches) {
    const String hello("hello world");
    EXPECT_EQ(hello.FindFirst("wor", 0, kNone, true, false), 6u);
    EXPECT_EQ(hello.FindFirst("o w", 0, kNone, true, false), 4u);
    EXPECT_EQ(hello.FindFirst("wor", 0, kNone, true, true), kNone);
    EXPECT_EQ(hello.FindFirst("world", 0, kNone, true, true), 6u);
    EXPECT_EQ(hello.FindFirst("WORLD", 0, kNone, false, false), 6u);
    EXPECT_EQ(hello.FindFirst("o", 5, kNone, true, false), 7u);
    EXPECT_EQ(hello.FindFirst("world", 0, 10, true, false), kNone);  // must end before `end`
    EXPECT_EQ(hello.FindFirst("o", 0, 99, true, false), kNone);      // end past the text
    EXPECT_EQ(hello.FindFirst("o", 12, kNone, true, false), kNone);  // start past the text
    EXPECT_EQ(hello.FindFirst("", 0, kNone, true, false), kNone);
    EXPECT_EQ(String().FindFirst("a", 0, kNone, true, false), kNone);
    EXPECT_EQ(hello.FindLast("o", 0, kNone, true, false), 7u);
    EXPECT_EQ(hello.FindLast("hello", 0, kNone, true, true), 0u);

    const String path("a/b/c");
    EXPECT_EQ(path.FindLast("/", 0, kNone, true, false), 3u);
    EXPECT_EQ(path.FindLastOf("/", 0, kNone, true), 3u);
    EXPECT_EQ(path.FindFirstOf("/", 0, kNone, true), 1u);

    const String abc("abc");
    EXPECT_EQ(abc.FindFirstOf("c", 0, 2, true), kNone);  // end excluded
    EXPECT_EQ(abc.FindLastOf("c", 0, 2, true), 2u);      // end included
    EXPECT_EQ(abc.FindFirstOf("B", 0, kNone, false), 1u);
    EXPECT_EQ(abc.FindFirstOf("B", 0, kNone, true), kNone);
    EXPECT_EQ(String("a").FindLastOf("a", 0, kNone, true), 0u);  // one character is a range
    EXPECT_EQ(abc.FindLastOf(nullptr, 0, kNone, true), kNone);
}

TEST(String, IntegerTests) {
    struct Case {
        const char* text;
        bool isInt;
        bool isUint;
        unsigned int value;
    };
    const Case cases[] = {
        {"0x1F", true, true, 31},        {"0x1D", true, true, 29},          {"0x1f", false, false, 0},
        {"12a", false, false, 0},        {"0x", false, false, 0},           {"-12", true, false, 4294967284u},
        {"-", true, false, 0},           {"+1", false, false, 0},           {"", false, false, 0},
        {"4294967295", true, true, 4294967295u}, {"99999999999", true, true, 4294967295u},
        {"-5", true, false, 4294967291u}, {"007", true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const String s(c.text);
        unsigned int value = 12345;
        EXPECT_EQ(s.IsInt(&value), c.isInt);
        if (c.isInt) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(s.IsInt(nullptr), c.isInt);
        value = 12345;
        EXPECT_EQ(s.IsUint(&value), c.isUint);
        if (c.isUint) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(String, FloatAndBooleanTests) {
    struct Case {
        const char* text;
        bool parses;
        float value;
    };
    const Case cases[] = {{"1.5e2", true, 150.0f}, {"-.5", true, -0.5f},   {"1.2.3", true, 1.5f}, {"0-3", true, -3.0f},
                          {"1-3", false, 0.0f},    {"e", true, 0.0f},      {"12", true, 12.0f},   {"2.5E-1", true, 0.25f},
                          {"1x", false, 0.0f},     {"", false, 0.0f},      {"+7", true, 7.0f},
                          {"1e99999999999", true, INFINITY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 99.0f;
        EXPECT_EQ(String(c.text).IsFloat(&value), c.parses);
        EXPECT_FLOAT_EQ(value, c.parses ? c.value : 99.0f);
    }
    EXPECT_TRUE(String("1-2-3").IsFloat(nullptr));
    float unused;
    EXPECT_FALSE(String("1-2-3").IsFloat(&unused));

    bool b = false;
    EXPECT_TRUE(String("true").IsBoolean(&b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(String("false").IsBoolean(&b));
    EXPECT_FALSE(b);
    b = true;
    EXPECT_FALSE(String("True").IsBoolean(&b));
    EXPECT_FALSE(String("").IsBoolean(&b));
    EXPECT_TRUE(b);
}

TEST(String, SlashSplitting) {
    String directory("keep"), file("keep");
    EXPECT_TRUE(String("path/to/file.ext").SplitAfterLastSlash(directory, file, false));
    EXPECT_EQ(Text(directory), "path/to/");
    EXPECT_EQ(Text(file), "file.ext");
    EXPECT_TRUE(String("path/to/file.ext").SplitAfterLastSlash(directory, file, true));
    EXPECT_EQ(Text(directory), "path/to");
    EXPECT_TRUE(String("dir/").SplitAfterLastSlash(directory, file, false));
    EXPECT_EQ(file.GetSize(), 0u);
    directory = "keep";
    file = "keep";
    EXPECT_FALSE(String("file.ext").SplitAfterLastSlash(directory, file, false));
    EXPECT_EQ(Text(directory), "keep");
    EXPECT_EQ(Text(file), "keep");

    EXPECT_EQ(Text(String("a/b/c").TrimAfterLastSlash(false, true)), "a/b/");
    EXPECT_EQ(Text(String("a/b/c").TrimAfterLastSlash(true, true)), "a/b");
    EXPECT_EQ(String("abc").TrimAfterLastSlash(false, true).GetSize(), 0u);
    EXPECT_EQ(Text(String("abc").TrimAfterLastSlash(false, false)), "abc");
}

TEST(String, MovesBitwise) {
    // Containers relocate strings with memcpy: the copy must own the buffer.
    alignas(String) unsigned char storage[sizeof(String)];
    String* original = new (storage) String("relocated text that is long enough for the heap .........");
    alignas(String) unsigned char moved[sizeof(String)];
    std::memcpy(moved, storage, sizeof(String));
    String* relocated = reinterpret_cast<String*>(moved);
    (void)original;
    EXPECT_EQ(Text(*relocated).substr(0, 9), "relocated");
    relocated->~String();
}

TEST(String, ShortAndLongTextsCrossTheirBoundary) {
    // Eleven characters (twelve bytes) stay inside the object; twelve take a pool buffer.
    const std::string shortText(String::kInlineSize - 1, 's');
    const std::string longText(String::kInlineSize, 'l');
    const auto inside = [](const String& s) {
        const char* object = reinterpret_cast<const char*>(&s);
        return s.GetBuffer() >= object && s.GetBuffer() < object + sizeof(String);
    };
    const String a(shortText.c_str());
    const String b(longText.c_str());
    EXPECT_TRUE(inside(a));
    EXPECT_FALSE(inside(b));
    EXPECT_EQ(sizeof(String), 16u);

    struct Case {
        const char* sName;
        std::function<void(String&)> fEdit;
        std::string sExpected;
    };
    const std::string base = "abcdefghijklmnop";  // 16 characters: a pool buffer
    const std::vector<Case> cases = {
        {"remove down to short", [](String& s) { s.RemoveData(3, 10); }, "abcnop"},
        {"remove down to one", [](String& s) { s.RemoveData(1, 15); }, "a"},
        {"trim right to short", [](String& s) { s.TrimRight("ghijklmnop"); }, "abcdef"},
        {"trim left to short", [](String& s) { s.TrimLeft("abcdefgh"); }, "ijklmnop"},
        {"short grows long by appending itself", [](String& s) { s.RemoveData(8, 8); s += s; },
         "abcdefghabcdefgh"},
        {"short stays short appending itself", [](String& s) { s.RemoveData(4, 12); s += s; }, "abcdabcd"},
        {"insert into short crossing the boundary",
         [](String& s) {
             s.RemoveData(6, 10);
             s.InsertData(String("XYZ12"), 3);
         },
         "abcXYZ12def"},
        {"insert into short to long",
         [](String& s) {
             s.RemoveData(6, 10);
             s.InsertData(String("XYZ123"), 3);
         },
         "abcXYZ123def"},
        {"assign own short tail", [](String& s) { s.RemoveData(6, 10); s = s.GetBuffer() + 2; }, "cdef"},
        {"assign own long tail", [](String& s) { s = s.GetBuffer() + 1; }, "bcdefghijklmnop"},
    };
    for (const Case& c : cases) {
        String s(base.c_str());
        c.fEdit(s);
        EXPECT_EQ(Text(s), c.sExpected) << c.sName;
        EXPECT_EQ(s.GetSize(), c.sExpected.size() + 1) << c.sName;
        // A copy, moved bit for bit as containers do, still reads the same text.
        Array<String> strings;
        strings.Add(s);
        for (int i = 0; i < 40; ++i) strings.Add(String("x"));
        EXPECT_EQ(Text(strings[0]), c.sExpected) << c.sName;
        EXPECT_EQ(inside(s), s.GetSize() <= String::kInlineSize) << c.sName;
    }
}

TEST(StringThreads, BuildAndReleaseConcurrently) {
    for (u32 size : {16u, 32u, 64u}) {
        char* buffer = StringManager::GetInstance()->GetBuffer(size);
        StringManager::GetInstance()->ReleaseBuffer(size, buffer);
    }
    const u32 countBefore = Memory::GetAllocCount();
    auto work = [](int seed) {
        for (int i = 0; i < 20000; ++i) {
            String a(String(static_cast<unsigned int>(i * seed), 10));
            a += "-suffix-that-grows";
            a += a;
            String b;
            b.Format("%s/%d", a.CStr(), i);
            if (!b.BeginsBy(a)) std::abort();
        }
    };
    std::thread t1(work, 3), t2(work, 7), t3(work, 11);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(Memory::GetAllocCount(), countBefore);
}
