/*
 * Checks the typed records that CommandBuffer appends and then reads back through a cursor. Writes
 * extend the data at its end, while a read starts at the cursor and advances it only on success,
 * so values must be read in the order they were written. A string is stored as a u32 length that
 * counts the terminating NUL, then the text and the NUL. Malformed records and failed growth must
 * leave the cursor, the output and the size as they were.
 */
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::ScopedHeap;

namespace {

std::vector<u8> BufferBytes(const Buffer& buffer) {
    return std::vector<u8>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

}  // namespace

TEST(CommandBuffer, NumbersAndStringsAreWrittenLittleEndianByteByByte) {
    CommandBuffer buffer;
    EXPECT_EQ(buffer.GetReadCursor(), 0u);
    ASSERT_TRUE(buffer.Write_u8(0xA1));
    ASSERT_TRUE(buffer.Write_u16(0xB2C3));
    ASSERT_TRUE(buffer.Write_u32(0x01020304));
    ASSERT_TRUE(buffer.Write_float(1.0f));  // 0x3F800000
    ASSERT_TRUE(buffer.Write_string("ab"));
    // "ab" has length 3 because the NUL counts, so its record takes 4 + 3 bytes and the whole
    // buffer 18.
    const std::vector<u8> expected = {0xA1, 0xC3, 0xB2, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80,
                                      0x3F, 0x03, 0x00, 0x00, 0x00, 'a',  'b',  0x00};
    EXPECT_EQ(BufferBytes(buffer), expected);
    EXPECT_EQ(buffer.GetCapacity(), buffer.GetSize());
}

TEST(CommandBuffer, ReadsFollowTheCursor) {
    CommandBuffer buffer;
    buffer.Write_u8(7);
    buffer.Write_u16(0xBEEF);
    buffer.Write_u32(0xDEADBEEF);
    buffer.Write_float(-2.5f);
    buffer.Write_string("Hello");
    buffer.Write_string("");

    u8 byte = 0;
    u16 half = 0;
    u32 word = 0;
    float number = 0;
    const char* text = nullptr;
    ASSERT_TRUE(buffer.Read_u8(byte));
    ASSERT_TRUE(buffer.Read_u16(half));
    ASSERT_TRUE(buffer.Read_u32(word));
    ASSERT_TRUE(buffer.Read_float(number));
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(half, 0xBEEF);
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(number, -2.5f);
    ASSERT_TRUE(buffer.Read_string(text));
    EXPECT_STREQ(text, "Hello");
    ASSERT_TRUE(buffer.Read_string(text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(buffer.GetReadCursor(), buffer.GetSize());
    EXPECT_EQ(buffer.GetRemainingSize(), 0u);

    // Position 1 skips the u8 and lands on the u16. Reading that moves the cursor to 3, where the
    // refused move below leaves it.
    EXPECT_TRUE(buffer.SetReadCursor(1));
    ASSERT_TRUE(buffer.Read_u16(half));
    EXPECT_EQ(half, 0xBEEF);
    EXPECT_FALSE(buffer.SetReadCursor(buffer.GetSize() + 1));
    EXPECT_EQ(buffer.GetReadCursor(), 3u);
}

TEST(CommandBuffer, AReadThatWouldRunPastTheDataFailsAndLeavesTheCursor) {
    CommandBuffer buffer;
    buffer.Write_u8(1);
    buffer.Write_u16(2);  // three bytes in all
    u32 word = 0x55;
    u8 byte = 0;
    char out[8];
    EXPECT_FALSE(buffer.Read_u32(word));
    EXPECT_EQ(word, 0x55u);
    EXPECT_EQ(buffer.GetReadCursor(), 0u);
    EXPECT_FALSE(buffer.Read_data(4, out));
    ASSERT_TRUE(buffer.Read_data(3, out));
    EXPECT_FALSE(buffer.Read_u8(byte));  // at the end: no wrap to the start
    EXPECT_EQ(buffer.GetReadCursor(), 3u);

    struct Case {
        std::vector<u8> bytes;
        const char* why;
    };
    // Even an empty string has length 1, so 0 is malformed. For the huge length, adding the 4
    // prefix bytes in u32 would wrap to 3 and appear to fit.
    const Case bad[] = {
        {{0x05, 0, 0, 0, 'a', 'b', 0}, "length past the data"},
        {{0x03, 0, 0, 0, 'a', 'b', 'c'}, "no terminating NUL"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, "huge length"},
        {{0x00, 0, 0, 0}, "length 0"},
        {{0x01, 0, 0}, "truncated length"},
    };
    for (const Case& c : bad) {
        CommandBuffer record;
        record.AddData(static_cast<u32>(c.bytes.size()), c.bytes.data());
        const char* text = "untouched";
        EXPECT_FALSE(record.Read_string(text)) << c.why;
        EXPECT_STREQ(text, "untouched") << c.why;
        // The cursor must return to the start of the record even when the length itself could be
        // read.
        EXPECT_EQ(record.GetReadCursor(), 0u) << c.why;
    }
}

TEST(CommandBuffer, WriteStringTakesARealTextAndNeverLeavesHalfARecord) {
    CommandBuffer buffer;
    EXPECT_FALSE(buffer.Write_string(nullptr));
    EXPECT_EQ(buffer.GetSize(), 0u);

    buffer.Write_string("Scene");
    {
        ScopedHeap heap = ScopedHeap::Poisoning();
        // The text lives in the buffer itself, which moves while the record is appended.
        ASSERT_TRUE(buffer.Write_string(reinterpret_cast<const char*>(buffer.GetData()) + 4));
    }
    const char* text = nullptr;
    // The first record takes 4 + 6 bytes, so the second begins at 10.
    ASSERT_TRUE(buffer.SetReadCursor(10));
    ASSERT_TRUE(buffer.Read_string(text));
    EXPECT_STREQ(text, "Scene");

    const u32 size = buffer.GetSize();
    ScopedHeap heap = ScopedHeap::Failing(0);
    EXPECT_FALSE(buffer.Write_string("more"));
    // An unchanged size shows that no lone length was left behind without its text.
    EXPECT_EQ(buffer.GetSize(), size);
}
