#pragma once

// Reading and writing peer protocol frames in tests, field by field, independently of the engine's builders.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Veltane {
namespace Test {

// Four little-endian bytes.
inline std::string PeerWord(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Reads four little-endian bytes.
inline uint32_t ReadPeerWord(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

// A whole frame: magic, type letter, payload length, sender, word, payload.
inline std::string PeerFrame(char type, uint32_t sender, uint32_t word, const std::string& payload,
                             const char* magic = "KMN3") {
    return std::string(magic, 4) + type + PeerWord(uint32_t(payload.size())) + PeerWord(sender) + PeerWord(word) +
           payload;
}

// An AI message record: its size field, kind, target and opaque bytes.
inline std::string PeerRecord(uint8_t kind, uint32_t target, const std::string& rest = "abcd") {
    const uint32_t size = uint32_t(1 + 4 + rest.size());
    return std::string(1, char(size & 0xFF)) + char(size >> 8) + char(kind) + PeerWord(target) + rest;
}

// The bytes of a buffer.
inline std::string PeerBytes(const EngineCore::Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// The (word, sender) of every whole frame in the bytes: for system frames, the command and the user it is about.
inline std::vector<std::pair<uint32_t, uint32_t>> PeerCommands(const std::string& bytes) {
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    for (size_t at = 0; at + 17 <= bytes.size();) {
        const uint32_t length = ReadPeerWord(bytes, at + 5);
        if (at + 17 + length > bytes.size()) break;
        commands.emplace_back(ReadPeerWord(bytes, at + 13), ReadPeerWord(bytes, at + 9));
        at += 17 + length;
    }
    return commands;
}

}  // namespace Test
}  // namespace Veltane
