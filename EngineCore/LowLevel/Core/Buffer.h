#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstdio>

namespace Veltane {
namespace EngineCore {

// The engine's growable block of bytes: whole files, downloaded bodies, cache
// files, network frames, compressed data. The block carries its capacity in a
// header word and is always resized to the exact size needed, never with
// spare room; Reserve lets a caller take a final size at once. A growth that
// fails logs a warning and leaves the content as it was. No lock: a buffer
// belongs to one owner at a time.
class Buffer {
public:
    // Returned by FindData when the pattern is absent.
    static constexpr u32 kNotFound = 0xFFFFFFFFu;
    // Files are read in chunks of at most this many bytes.
    static constexpr u32 kFileReadChunkSize = 0x80000;

    // Makes an empty buffer without a block.
    Buffer();
    // Makes a copy of another buffer's bytes.
    Buffer(const Buffer& other);
    // Frees the block.
    ~Buffer();
    // Holds a copy of the other's bytes; stays empty when the block for them cannot be had.
    Buffer& operator=(const Buffer& other);

    // Returns the number of bytes in use.
    u32 GetSize() const { return iSize; }
    // Returns the number of bytes the block can hold (0 without a block).
    u32 GetCapacity() const { return iCapacity; }
    // Returns the bytes, or null without a block.
    u8* GetData() { return pData; }
    // Returns the bytes, or null without a block.
    const u8* GetData() const { return pData; }

    // Grows the block to exactly `n` bytes when it holds fewer; true when it then holds at least `n`.
    bool Reserve(u32 n);
    // Shrinks the block to exactly the size (a size of 0 frees it).
    bool FreeExtra();
    // Sets the size; false, with nothing changed, when `n` exceeds the capacity. Inline: serialisers that write in
    // place call it for every field.
    bool SetDataSize(u32 n) {
        if (n > iCapacity) return false;
        iSize = n;
        return true;
    }
    // Appends `count` bytes (only extends the size when `data` is null); nothing for a count of 0.
    bool AddData(u32 count, const void* data);
    // Opens `count` undefined bytes at `offset` (at most the size) by moving the tail up.
    bool InsertHoleAt(u32 count, u32 offset);
    // Inserts `count` bytes at `offset` (the size appends); a null `data` succeeds only with a count of 0.
    bool InsertDataAt(u32 count, const void* data, u32 offset);
    // Overwrites from `offset`, growing as needed (a gap past the old end reads as zeros); the size becomes
    // the larger of the old size and `offset` + `count`. A null `data` succeeds only with a count of 0.
    bool WriteDataAt(u32 count, const void* data, u32 offset);
    // Exchanges blocks, sizes and capacities with another buffer; no byte moves.
    void Swap(Buffer& other);
    // Removes the first min(`count`, size) bytes.
    bool RemoveLeft(u32 count);
    // Removes the bytes from `from` up to, not including, `to`; false unless `from` <= `to` <= size.
    bool RemoveMid(u32 from, u32 to);
    // Makes `out` hold the bytes from `from` up to, not including, `to`; false when the range is not inside
    // the data or `out` cannot grow.
    bool Mid(u32 from, u32 to, Buffer* out) const;
    // Returns the offset of the first occurrence of the pattern at or after `start`, or kNotFound.
    u32 FindData(u32 count, const u8* pattern, u32 start) const;
    // Exclusive-ors up to `count` bytes from `offset` with the key, starting at key byte `keyOffset`;
    // applying the same key twice restores the bytes.
    void ApplyKey(u32 keyLength, const void* key, u32 offset, u32 count, u32 keyOffset);

    // Replaces the content with the file's bytes from `offset`, at most `maxSize` of them (0: no limit).
    // False for a null file, an offset past the end (the buffer is then empty), a failed growth (content
    // unchanged) or a read error; a file that ends early gives true with the bytes actually read.
    bool LoadFromFile(FILE* file, u32 offset, u32 maxSize);
    // Opens the regular file at `path` and loads it as above; false when it cannot be opened.
    bool LoadFromFile(const char* path, u32 offset, u32 maxSize);
    // Writes the bytes to `path` (created or truncated); true when all were written.
    bool DumpToFile(const char* path) const;
    // Appends the bytes to `path`; true when all were written.
    bool AppendToFile(const char* path) const;

protected:
    // Returns whether `data` points into this buffer's block.
    bool Overlaps(const void* data) const;

private:
    // Resizes the block to exactly `capacity` bytes, cutting the size when it shrinks; logs and fails on no memory.
    bool Realloc(u32 capacity);
    // Writes the bytes to `path` opened with `mode`.
    bool WriteToFile(const char* path, const char* mode) const;
    // Copies `count` of this buffer's own bytes, from `data`, into `copy`; false when they run past the data.
    bool CopyOwnBytes(u32 count, const void* data, Buffer& copy) const;

    u32 iCapacity;
    u32 iSize;
    u8* pData;
};

// Measures the file in bytes (seeking to the end and back) into `size`. False, with `size` 0 and a logged error,
// for a null file, one that cannot be measured, or one larger than 0xFFFFFFFF bytes.
bool _FSIZE(FILE* file, u32& size);
// Seeks to `offset` from the start of the file, then reads as fread does; returns what fread returns.
u32 _FREAD(void* buffer, u32 size, u32 count, FILE* file, u32 offset);
// Reverses the bytes from `begin` to `end`, both included.
void strreverse(char* begin, char* end);
// Writes `value` in `base` (2 to 16, lower-case digits; '-' only in base 10) with a terminating NUL; an invalid
// base gives the empty text. Returns `buffer`, which must hold 34 bytes for any value.
char* itoa(int value, char* buffer, int base);

}  // namespace EngineCore
}  // namespace Veltane
