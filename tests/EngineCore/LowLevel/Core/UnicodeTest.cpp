#include "EngineCore/LowLevel/Core/Unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Veltane::EngineCore;

TEST(Unicode, DecodesSequencesOfOneToSixBytes) {
    const struct {
        std::vector<unsigned char> bytes;
        unsigned int length, value;
    } cases[] = {
        {{0x41}, 1, 0x41},
        {{0x00}, 1, 0},
        {{0xC3, 0xA9}, 2, 0xE9},
        {{0xE2, 0x82, 0xAC}, 3, 0x20AC},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
        {{0xC0, 0x80}, 2, 0},             // overlong forms decode as they stand
        {{0xED, 0xA0, 0x80}, 3, 0xD800},  // so do surrogates
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0x4000000},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},
        // Malformed: a continuation or 0xFE/0xFF first, a missing continuation, a NUL inside.
        {{0x80}, 0, 0},
        {{0xBF}, 0, 0},
        {{0xFE}, 0, 0},
        {{0xFF}, 0, 0},
        {{0xC3, 0x41}, 0, 0},
        {{0xC3, 0xC3}, 0, 0},  // a lead byte where a continuation belongs
        {{0xC3, 0x00}, 0, 0},
        {{0xF0, 0x9F, 0x00}, 0, 0},
    };
    for (const auto& c : cases) {
        // Exact-size heap copies: a decoder reading past a NUL or the sequence is caught by the sanitizer.
        std::unique_ptr<unsigned char[]> text(new unsigned char[c.bytes.size()]);
        memcpy(text.get(), c.bytes.data(), c.bytes.size());
        unsigned int value = 0xDEAD;
        EXPECT_EQ(Unicode::UTF8toUCS4(text.get(), &value), c.length) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(value, c.value) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(Unicode::UTF8toUCS4(text.get()), c.value);
        EXPECT_EQ(Unicode::UTF8toUCS2(text.get()), static_cast<unsigned short>(c.value & 0xFFFF));
        unsigned short shortValue = 0xBEEF;
        EXPECT_EQ(Unicode::UTF8toUCS2(text.get(), &shortValue), c.length);
        EXPECT_EQ(shortValue, static_cast<unsigned short>(c.value & 0xFFFF));
    }
}

TEST(Unicode, EncodesAtEachRangeBoundaryAndDecodesBack) {
    const struct {
        unsigned int value, length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xD800, 3},
                 {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}, {0x1FFFFF, 4}};
    for (const auto& c : cases) {
        unsigned char bytes[8] = {0};
        ASSERT_EQ(Unicode::UCS4toUTF8(c.value, bytes), c.length) << std::hex << c.value;
        unsigned int decoded = 0;
        EXPECT_EQ(Unicode::UTF8toUCS4(bytes, &decoded), c.length);
        EXPECT_EQ(decoded, c.value);
        if (c.value <= 0xFFFF) {
            unsigned char shortBytes[8] = {0};
            ASSERT_EQ(Unicode::UCS2toUTF8(static_cast<unsigned short>(c.value), shortBytes), c.length);
            EXPECT_EQ(memcmp(bytes, shortBytes, c.length), 0);
        }
    }
    unsigned char euro[4];
    ASSERT_EQ(Unicode::UCS2toUTF8(0x20AC, euro), 3u);
    EXPECT_EQ(euro[0], 0xE2);
    EXPECT_EQ(euro[1], 0x82);
    EXPECT_EQ(euro[2], 0xAC);
}

TEST(Unicode, ValuesBeyondFourBytesBecomeTheReplacementCharacter) {
    // What the five- and six-byte forms decode to cannot be written back in
    // four bytes; it must never come out as another character (0x200000 and
    // 0x4000000 once became an overlong NUL).
    for (unsigned int value : {0x200000u, 0x3FFFFFu, 0x4000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        unsigned char bytes[8] = {0};
        ASSERT_EQ(Unicode::UCS4toUTF8(value, bytes), 3u) << std::hex << value;
        EXPECT_EQ(Unicode::UTF8toUCS4(bytes), 0xFFFDu) << std::hex << value;
    }
    const unsigned char sixBytes[] = {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0};
    unsigned char bytes[8] = {0};
    ASSERT_EQ(Unicode::UCS4toUTF8(Unicode::UTF8toUCS4(sixBytes), bytes), 3u);
    EXPECT_EQ(memcmp(bytes, "\xEF\xBF\xBD", 3), 0);
}

TEST(Unicode, CountsCharactersWithoutValidating) {
    const struct {
        const char* text;
        unsigned int count;
    } cases[] = {{"", 0}, {"abc", 3}, {"a\xC3\xA9" "b", 3}, {"\xF0\x9F\x98\x80", 1}, {"\x80\x80", 0}, {"\xFF" "a", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::UTF8StringCharCount(reinterpret_cast<const unsigned char*>(c.text)), c.count) << c.text;
    }
    EXPECT_EQ(Unicode::UTF8StringCharCount(nullptr), 0u);
}
