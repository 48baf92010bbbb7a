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

}  // namespace ClientCore
}  // namespace Veltane
