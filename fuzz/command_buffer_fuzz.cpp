// Command buffers of AI messages, HUD action byte code and command lists:
// the input is both the script and the data. Each byte read picks the next
// read; no read may succeed past the data or hand out bytes outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/CommandBuffer.h"

using namespace Veltane::EngineCore;

namespace {

enum Operation { kReadU8, kReadU16, kReadU32, kReadFloat, kReadString, kReadData, kSetCursor, kOperationCount };

// Reads one number with the given reader; returns whether it was there.
template <class T>
bool ReadNumber(CommandBuffer& buffer, bool (CommandBuffer::*read)(T&)) {
    T value;
    return (buffer.*read)(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CommandBuffer buffer;
    if (!buffer.AddData(static_cast<u32>(size), data)) return 0;
    const u8* begin = buffer.GetData();
    const u8* end = begin + buffer.GetSize();
    u8 operation;
    while (buffer.Read_u8(operation)) {
        const u32 before = buffer.GetReadCursor();
        bool ok = false;
        switch (operation % kOperationCount) {
            case kReadU8: ok = ReadNumber(buffer, &CommandBuffer::Read_u8); break;
            case kReadU16: ok = ReadNumber(buffer, &CommandBuffer::Read_u16); break;
            case kReadU32: ok = ReadNumber(buffer, &CommandBuffer::Read_u32); break;
            case kReadFloat: ok = ReadNumber(buffer, &CommandBuffer::Read_float); break;
            case kReadString: {
                const char* text = nullptr;
                ok = buffer.Read_string(text);
                if (ok) {
                    const u8* at = reinterpret_cast<const u8*>(text);
                    if (at < begin || at >= end) __builtin_trap();
                    // The text ends with its NUL inside the record just read.
                    if (at + std::strlen(text) >= begin + buffer.GetReadCursor()) __builtin_trap();
                }
                break;
            }
            case kReadData: {
                u32 count;
                if (!buffer.Read_u32(count)) break;
                const u32 from = buffer.GetReadCursor();
                // Room for exactly what is there: a read that claims more must fail.
                std::vector<u8> out(count <= buffer.GetRemainingSize() ? count : 1);
                ok = buffer.Read_data(count, out.data());
                if (ok && (count > out.size() || buffer.GetReadCursor() != from + count)) __builtin_trap();
                if (!ok && buffer.GetReadCursor() != from) __builtin_trap();
                continue;
            }
            case kSetCursor: {
                u16 position;
                if (!buffer.Read_u16(position)) break;
                const u32 from = buffer.GetReadCursor();
                ok = buffer.SetReadCursor(position);
                if (ok != (position <= buffer.GetSize())) __builtin_trap();
                if (!ok && buffer.GetReadCursor() != from) __builtin_trap();
                if (ok && position < from) return 0;  // a backward jump could loop for ever
                continue;
            }
        }
        // A failed read leaves the cursor where it was.
        if (!ok && buffer.GetReadCursor() != before) __builtin_trap();
        if (buffer.GetReadCursor() > buffer.GetSize()) __builtin_trap();
    }
    return 0;
}
