#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::u16;
using EngineCore::u64;
using EngineCore::u8;

namespace {
// The AI message record's size field: the record occupies that many bytes plus the field's two.
const u32 kRecordSizeFieldSize = 2;
// A record's size, kind and target.
const u32 kRecordHeadSize = 7;
}  // namespace

void MessageBuilder::AppendFrameHeader(Buffer* out, u8 type, u32 length, u32 sender, u32 word) {
    u8 header[kFrameHeaderSize];
    std::memcpy(header, sMagicNumber, 4);
    header[4] = type;
    WriteFrameWord(header + 5, length);
    WriteFrameWord(header + 9, sender);
    WriteFrameWord(header + 13, word);
    out->AddData(kFrameHeaderSize, header);
}

u64 MessageBuilder::FindFrame(const u8* bytes, u64 size, u64 from) {
    for (u64 at = from; at + kFrameHeaderSize <= size; ++at) {
        const void* found = std::memchr(bytes + at, sMagicNumber[0], size_t(size - at));
        if (!found) return size;
        at = u64(static_cast<const u8*>(found) - bytes);
        if (at + kFrameHeaderSize > size) return size;
        if (std::memcmp(bytes + at, sMagicNumber, 4) == 0) return at;
    }
    return size;
}

u32 MessageBuilder::BuildAIMessage_BIN(CommandBuffer* records, u32 sender, u32 word, Buffer* out) {
    if (!records) return 1;
    const u32 cursor = records->GetReadCursor();
    // A record cut short has nothing to frame: the cursor goes to the end so that the caller's loop ends.
    const u8* head = records->GetRemainingSize() > kRecordSizeFieldSize ? records->GetData() + cursor : nullptr;
    if (!head) {
        records->SetReadCursor(records->GetSize());
        return 1;
    }
    const u32 recordSize = kRecordSizeFieldSize + (u32(head[0]) | u32(head[1]) << 8);
    const u8 kind = head[2];
    if (u64(recordSize) > records->GetRemainingSize()) {
        records->SetReadCursor(records->GetSize());
        return 1;
    }
    if (out) {
        const u8 type = kind == kRecordForUser ? kFrameUserMessage : kind == kRecordForScene ? kFrameSceneMessage : kind;
        AppendFrameHeader(out, type, recordSize, sender, word);
        out->AddData(recordSize, records->GetData() + cursor);
        if (kind == kRecordForScene) return 0;
    }
    records->SetReadCursor(cursor + recordSize);
    return 1;
}

u32 MessageBuilder::BuildAudioStream_BIN(Buffer* audio, u32 sender, u32 word, u32 format, Buffer* out) {
    if (!audio || !out) return 1;
    const u32 size = audio->GetSize();
    // The audio may be the output itself: it is copied aside before the output is emptied.
    Buffer copy;
    const Buffer* source = audio;
    if (audio == out) {
        copy.AddData(size, audio->GetData());
        source = &copy;
    }
    out->SetDataSize(0);
    AppendFrameHeader(out, kFrameStream, size + 8, sender, word);
    u8 words[8];
    WriteFrameWord(words, size);
    WriteFrameWord(words + 4, format & 0x00FFFFFFu);
    out->AddData(8, words);
    out->AddData(size, source->GetData());
    return 1;
}

u32 MessageBuilder::GetBINCommand(CommandBuffer* in, CommandBuffer* out) {
    if (!in) return 0;
    if (out && in->GetRemainingSize()) out->AddData(in->GetRemainingSize(), in->GetData() + in->GetReadCursor());
    return 1;
}

bool MessageBuilder::IsDistantAIMetaMessage(CommandBuffer* records, u32& target) {
    // The kind and the target must be there to be read.
    if (!records || records->GetRemainingSize() < kRecordHeadSize) return false;
    const u8* record = records->GetData() + records->GetReadCursor();
    const u32 recordTarget = ReadFrameWord(record + 3);
    if ((record[2] == kRecordForUser && recordTarget != target) || record[2] == kRecordForScene) {
        target = recordTarget;
        return true;
    }
    return false;
}

u32 MessageBuilder::GetEventName(CommandBuffer* records, String& name, u8& count) {
    if (!records || records->GetRemainingSize() < kRecordHeadSize) return 0;
    const u32 cursor = records->GetReadCursor();
    const u8* record = records->GetData() + cursor;
    if (record[2] != kRecordForUser) return 0;
    // Every length inside is held to the record, which is held to the bytes there.
    const u64 stated = kRecordSizeFieldSize + (u32(record[0]) | u32(record[1]) << 8);
    const u64 end = stated < records->GetRemainingSize() ? stated : records->GetRemainingSize();
    u64 at = kRecordHeadSize;
    if (at + 4 > end) return 0;
    const u64 modelLength = ReadFrameWord(record + at);
    at += 4;
    if (modelLength > end - at) return 0;
    const u64 model = at;
    at += modelLength;
    if (at + 1 + 5 > end) return 0;
    const u8 values = record[at];
    const u64 handlerLength = ReadFrameWord(record + at + 2);
    at += 1 + 5;
    if (handlerLength > end - at) return 0;
    const char* modelText = reinterpret_cast<const char*>(record + model);
    const char* handlerText = reinterpret_cast<const char*>(record + at);
    // The texts end at their NUL, or at their stated length when a peer sent none.
    name.Empty();
    name.AddData(u32(strnlen(modelText, size_t(modelLength))), modelText);
    name.AddData(u32(strnlen(handlerText, size_t(handlerLength))), handlerText);
    count = values;
    return u32(cursor + at + handlerLength);
}

}  // namespace ClientCore
}  // namespace Veltane
