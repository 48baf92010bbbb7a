#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Messaging/MessageBuilder.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::u64;
using Veltane::EngineCore::u8;

namespace {

// An AI message record as the message manager lays it out: size, kind, target, then for a message for one user
// the model name and the values, the first being the handler's name.
std::string QueryRecord(u8 kind, u32 target, const std::string& model, const std::string& handler) {
    std::string body(1, char(kind));
    auto word = [&body](u32 value) {
        for (int i = 0; i < 4; ++i) body += char((value >> (8 * i)) & 0xFF);
    };
    word(target);
    if (kind == MessageBuilder::kRecordForUser) {
        word(u32(model.size() + 1));
        body += model + '\0';
        body += char(2);  // value count
        body += char(2);  // a string value: tag, length, text
        word(u32(handler.size() + 1));
        body += handler + '\0';
        body += "rest";
    }
    return std::string(1, char(body.size() & 0xFF)) + char(body.size() >> 8) + body;
}

// The record with its handler name's length replaced (it stands after size, kind, target, model length, "Model",
// the count and the tag).
std::string HandlerLengthOf(std::string record, u32 length) {
    for (int i = 0; i < 4; ++i) record[19 + i] = char((length >> (8 * i)) & 0xFF);
    return record;
}

TEST(MessageBuilderQueries, DistantMessagesAndEventNames) {
    const u32 local = 12;
    const struct {
        const char* name;
        std::string record;
        bool distant;
        u32 target;
        const char* event;  // "" when GetEventName answers 0
    } cases[] = {
        {"for this user", QueryRecord(0x11, local, "Model", "onHit"), false, local, "ModelonHit"},
        {"for another user", QueryRecord(0x11, 30, "Model", "onHit"), true, 30, "ModelonHit"},
        {"for a scene", QueryRecord(0x22, 4, "", ""), true, 4, ""},
        {"another kind", QueryRecord(0x05, 30, "", ""), false, local, ""},
        {"short record", std::string("\x01\x00\x11", 3), false, local, ""},
        // A model name stated longer than the record: nothing is read past it.
        {"name past its record", QueryRecord(0x11, 30, "Model", "onHit").substr(0, 12), true, 30, ""},
        {"handler past its record", HandlerLengthOf(QueryRecord(0x11, 30, "Model", "onHit"), 1000), true, 30, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandBuffer records;
        records.AddData(u32(c.record.size()), c.record.data());
        u32 target = local;
        EXPECT_EQ(MessageBuilder::IsDistantAIMetaMessage(&records, target), c.distant);
        EXPECT_EQ(target, c.target);
        Veltane::EngineCore::String name;
        u8 count = 0;
        const u32 after = MessageBuilder::GetEventName(&records, name, count);
        if (*c.event) {
            EXPECT_STREQ(name.CStr(), c.event);
            EXPECT_EQ(count, 2);
            EXPECT_EQ(c.record.substr(after), "rest");
        } else {
            EXPECT_EQ(after, 0u);
        }
        EXPECT_EQ(records.GetReadCursor(), 0u);
    }
}

// The frame finder alone: the sessions that read frames through it only show a miss by waiting for a frame that
// never comes.
TEST(MessageBuilderFrames, FindFrameFindsTheFirstMagicWithAWholeHeaderBehindIt) {
    Veltane::EngineCore::Buffer built;
    MessageBuilder::AppendFrameHeader(&built, MessageBuilder::kFrameUserMessage, 0, 7, 9);
    const std::string header(reinterpret_cast<const char*>(built.GetData()), built.GetSize());
    ASSERT_EQ(header.size(), MessageBuilder::kFrameHeaderSize);
    const std::string magic(MessageBuilder::sMagicNumber, 4);
    const struct {
        const char* sCase;
        std::string sBytes;
        u32 iFrom;
        u64 iFound;  // the buffer's size when none
    } cases[] = {
        {"a frame of no body ending at the buffer's end", header, 0, 0},
        {"garbage before the magic, the frame ending at the end", "xyz" + header, 0, 3},
        {"garbage holding the magic's first byte", magic.substr(0, 1) + "x" + magic.substr(0, 3) + header, 0, 5},
        {"the magic split across the end", "abc" + magic.substr(0, 2), 0, 5},
        {"a whole magic with its header cut short", "ab" + header.substr(0, header.size() - 1), 0, 18},
        {"the second of two frames, from past the first's magic", header + header, 1, header.size()},
        {"from the end", header, u32(header.size()), header.size()},
        {"an empty buffer", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        const u8* bytes = reinterpret_cast<const u8*>(c.sBytes.data());
        EXPECT_EQ(MessageBuilder::FindFrame(bytes, c.sBytes.size(), c.iFrom), c.iFound);
    }
}

}  // namespace
