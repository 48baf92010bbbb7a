/*
 * Appends typed values at the end of the inherited byte block and reads them back through a
 * separate cursor. Number writes pass through WriteNumber, and reads pass through Peek, which
 * checks the bounds before the cursor moves. The bytes carry no type tags, so the reads must
 * follow the order and widths of the writes.
 */
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

CommandBuffer::CommandBuffer() : iReadCursor(0) {}

bool CommandBuffer::SetReadCursor(u32 position) {
    if (position > GetSize()) return false;
    iReadCursor = position;
    return true;
}

// `width` must not exceed 4, the size of the local array. The value 0x1234 with width 2 is
// appended as 34 12.
bool CommandBuffer::WriteNumber(u32 value, u32 width) {
    u8 bytes[4];
    for (u32 i = 0; i < width; ++i) bytes[i] = static_cast<u8>(value >> (8 * i));
    return AddData(width, bytes);
}

bool CommandBuffer::Write_u8(u8 value) { return WriteNumber(value, 1); }
bool CommandBuffer::Write_u16(u16 value) { return WriteNumber(value, 2); }
bool CommandBuffer::Write_u32(u32 value) { return WriteNumber(value, 4); }

bool CommandBuffer::Write_float(float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteNumber(bits, 4);
}

bool CommandBuffer::Write_string(const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text) + 1;
    if (Overlaps(text)) {
        // Growing would free the text being written: take it out first.
        Buffer copy;
        // The nested call runs once at most, because the copy has its own block and no longer
        // overlaps this one.
        return copy.AddData(static_cast<u32>(length), text) && Write_string(reinterpret_cast<const char*>(copy.GetData()));
    }
    const u32 oldSize = GetSize();
    // Summed in 64 bits so that the limit check below sees the true total. Writing "ab" to a
    // buffer of 10 bytes needs 10 + 4 + 3 = 17.
    const u64 total = static_cast<u64>(oldSize) + 4 + length;
    // One exact growth for the whole record.
    if (total > 0xFFFFFFFFu || !Reserve(static_cast<u32>(total))) return false;
    if (!Write_u32(static_cast<u32>(length)) || !AddData(static_cast<u32>(length), text)) {
        // Never leave a length without its text: readers would take what follows for it.
        SetDataSize(oldSize);
        return false;
    }
    return true;
}

const u8* CommandBuffer::Peek(u32 count) const {
    // Comparing with the remaining size, not adding `count` to the cursor, keeps a huge length
    // from wrapping past the check.
    if (count > GetRemainingSize()) return nullptr;
    return GetData() + iReadCursor;
}

bool CommandBuffer::ReadNumber(u32& value, u32 width) {
    const u8* bytes = Peek(width);
    if (!bytes) return false;
    u32 result = 0;
    for (u32 i = 0; i < width; ++i) result |= static_cast<u32>(bytes[i]) << (8 * i);
    value = result;
    iReadCursor += width;
    return true;
}

bool CommandBuffer::Read_u8(u8& value) {
    u32 number;
    if (!ReadNumber(number, 1)) return false;
    value = static_cast<u8>(number);
    return true;
}

bool CommandBuffer::Read_u16(u16& value) {
    u32 number;
    if (!ReadNumber(number, 2)) return false;
    value = static_cast<u16>(number);
    return true;
}

bool CommandBuffer::Read_u32(u32& value) { return ReadNumber(value, 4); }

bool CommandBuffer::Read_float(float& value) {
    u32 bits;
    if (!ReadNumber(bits, 4)) return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool CommandBuffer::Read_string(const char*& text) {
    // Reading the length already moves the cursor by 4, so a rejected text has to put it back
    // here.
    const u32 start = iReadCursor;
    u32 length;
    if (!ReadNumber(length, 4)) return false;
    const u8* bytes = Peek(length);
    // The zero test must precede the NUL test, or `length - 1` would wrap.
    if (!bytes || length == 0 || bytes[length - 1] != 0) {
        iReadCursor = start;
        return false;
    }
    text = reinterpret_cast<const char*>(bytes);
    iReadCursor += length;
    return true;
}

bool CommandBuffer::Read_data(u32 count, void* out) {
    const u8* bytes = Peek(count);
    if (!bytes || (count && !out)) return false;
    if (count) std::memcpy(out, bytes, count);
    iReadCursor += count;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
