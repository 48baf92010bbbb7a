#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Veltane {
namespace EngineCore {

// A byte buffer with a read cursor, carrying serialised records (AI
// messages, HUD action byte code, command lists). Numbers are written and
// read little-endian, byte by byte, so that every build reads what any other
// wrote. Every read is checked against the data: a read that would run past
// the end fails and leaves the cursor where it was.
class CommandBuffer : public Buffer {
public:
    // Makes an empty buffer with the cursor at 0.
    CommandBuffer();

    // Returns the offset of the next byte to read.
    u32 GetReadCursor() const { return iReadCursor; }
    // Moves the cursor; false, with the cursor unchanged, past the end of the data.
    bool SetReadCursor(u32 position);
    // Returns the number of bytes from the cursor to the end of the data.
    u32 GetRemainingSize() const { return iReadCursor < GetSize() ? GetSize() - iReadCursor : 0; }

    // Appends a byte.
    bool Write_u8(u8 value);
    // Appends a 16-bit number.
    bool Write_u16(u16 value);
    // Appends a 32-bit number.
    bool Write_u32(u32 value);
    // Appends a float as its 32-bit pattern.
    bool Write_float(float value);
    // Appends a string record: a 32-bit length counting the NUL, then the text and its NUL.
    // False for a null text; a record that cannot be appended whole is not appended at all.
    bool Write_string(const char* text);

    // Reads a byte at the cursor.
    bool Read_u8(u8& value);
    // Reads a 16-bit number at the cursor.
    bool Read_u16(u16& value);
    // Reads a 32-bit number at the cursor.
    bool Read_u32(u32& value);
    // Reads a float at the cursor.
    bool Read_float(float& value);
    // Reads a string record at the cursor; `text` points into the buffer and stays good until it changes.
    // False for a record that runs past the data or whose text does not end with its NUL.
    bool Read_string(const char*& text);
    // Copies `count` bytes at the cursor into `out`.
    bool Read_data(u32 count, void* out);

private:
    // Returns the bytes at the cursor when `count` of them are there, else null.
    const u8* Peek(u32 count) const;
    // Appends a number of `width` bytes, low byte first.
    bool WriteNumber(u32 value, u32 width);
    // Reads a number of `width` bytes, low byte first.
    bool ReadNumber(u32& value, u32 width);

    u32 iReadCursor;
};

}  // namespace EngineCore
}  // namespace Veltane
