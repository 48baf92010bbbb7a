#pragma once

// What the peer protocol targets demand of the queues a connection fills: whole frames, and whole records for
// the connection's own user. A breach stops the run as a finding.

#include <cstdint>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

namespace PeerFrameChecks {

using Veltane::ClientCore::MessageBuilder;

// Whole frames, one after the other, each starting with the magic, none with a payload above `maxPayload`.
inline void CheckFrames(const Veltane::EngineCore::Buffer& frames, uint32_t maxPayload = UINT32_MAX) {
    const uint8_t* bytes = frames.GetData();
    for (uint64_t at = 0; at < frames.GetSize();) {
        if (frames.GetSize() - at < MessageBuilder::kFrameHeaderSize ||
            std::memcmp(bytes + at, MessageBuilder::sMagicNumber, 4) != 0)
            __builtin_trap();
        const uint32_t payload = MessageBuilder::ReadFrameWord(bytes + at + 5);
        if (payload > maxPayload) __builtin_trap();
        at += MessageBuilder::kFrameHeaderSize + payload;
        if (at > frames.GetSize()) __builtin_trap();
    }
}

// Whole records, each a message for `user` that filled a payload of at most `maxPayload`.
inline void CheckRecords(const Veltane::EngineCore::Buffer& records, uint32_t user,
                         uint32_t maxPayload = UINT32_MAX) {
    const uint8_t* bytes = records.GetData();
    for (uint64_t at = 0; at < records.GetSize();) {
        if (records.GetSize() - at < 7 || bytes[at + 2] != MessageBuilder::kRecordForUser ||
            MessageBuilder::ReadFrameWord(bytes + at + 3) != user)
            __builtin_trap();
        const uint32_t payload = 2 + (bytes[at] | bytes[at + 1] << 8);
        if (payload > maxPayload) __builtin_trap();
        at += payload;
        if (at > records.GetSize()) __builtin_trap();
    }
}

}  // namespace PeerFrameChecks
