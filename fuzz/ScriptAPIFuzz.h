#pragma once

// The byte form in which the script package fuzz target reads a run of
// script calls, and the writer of its seeds. A run is a list of calls; a call
// is the index of a function record among all packages' records in
// registration order (two bytes, low first, taken modulo their number), an argument count
// (one byte, modulo kMaxArguments + 1) and the arguments, each a tag byte
// (modulo kTagCount) and its value. Bytes missing at the end read as zeros.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ScriptAPIFuzz {

// The most arguments of one call: the longest argument lists of the packages, math.computeRayAABoxIntersection's
// thirteen among them, are reached.
constexpr unsigned kMaxArguments = 13;

// Argument tags.
enum Tag : uint8_t {
    kTagNil = 0,       // no value
    kTagBoolean = 1,   // one byte, odd for true
    kTagNumber = 2,    // eight bytes of a double, low first
    kTagString = 3,    // a length byte, then that many bytes
    kTagKey = 4,       // four bytes of a key, low first, then a byte whose low bit sets bit 32
    kTagTable = 5,     // no value: an empty Lua table
    kTagHandle = 6,    // one byte naming a live handle the run made (modulo their number)
    kTagVariable = 7,  // one byte naming a variable of the harness models (modulo their number)
    kTagCount = 8,
};

// Where a run's calls are made from, the first byte of a run (modulo 3).
enum Carrier : uint8_t {
    kCarrierObject = 0,
    kCarrierUser = 1,
    kCarrierCommand = 2,
};

// Writes runs in that form.
class Writer {
public:
    explicit Writer(Carrier carrier) { aBytes.push_back(carrier); }
    Writer& Call(uint16_t function, uint8_t arguments) {
        return Put(static_cast<uint8_t>(function)).Put(static_cast<uint8_t>(function >> 8)).Put(arguments);
    }
    Writer& Nil() { return Put(kTagNil); }
    Writer& Boolean(bool value) { return Put(kTagBoolean).Put(value ? 1 : 0); }
    Writer& Number(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        Put(kTagNumber);
        for (int i = 0; i < 8; ++i) Put(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Writer& String(const std::string& text) {
        Put(kTagString).Put(static_cast<uint8_t>(text.size()));
        for (size_t i = 0; i < text.size() && i < 255; ++i) Put(static_cast<uint8_t>(text[i]));
        return *this;
    }
    Writer& Key(uint32_t key, bool high) {
        Put(kTagKey);
        for (int i = 0; i < 4; ++i) Put(static_cast<uint8_t>(key >> (8 * i)));
        return Put(high ? 1 : 0);
    }
    Writer& Table() { return Put(kTagTable); }
    Writer& Handle(uint8_t which) { return Put(kTagHandle).Put(which); }
    Writer& Variable(uint8_t which) { return Put(kTagVariable).Put(which); }
    const std::vector<uint8_t>& Bytes() const { return aBytes; }

private:
    Writer& Put(uint8_t byte) {
        aBytes.push_back(byte);
        return *this;
    }
    std::vector<uint8_t> aBytes;
};

}  // namespace ScriptAPIFuzz
