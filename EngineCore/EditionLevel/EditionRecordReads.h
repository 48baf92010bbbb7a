#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Reads of the edition records, which lie inside a section of their owner's
// file: every field is checked against the bytes left in that section before it
// is read, so that a record cut short never takes its values from what follows.
namespace EditionRecordReads {

// Returns whether `count` more bytes lie before the end of the open section (or of the data).
inline bool Fits(const File& file, u64 count) { return count <= file.GetReadableSize(); }

// Reads a string (its 32-bit length, then its bytes) that ends inside the section; false, with nothing read, when
// its length or bytes do not.
inline bool ReadString(File& file, String& value) {
    const u32 readable = file.GetReadableSize();
    if (readable < sizeof(u32)) return false;
    u32 available = 0;
    const u8* bytes = file.PeekBytes(available);
    const u32 length = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                       static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
    if (length > readable - sizeof(u32)) return false;
    file >> value;
    return true;
}

}  // namespace EditionRecordReads

}  // namespace EngineCore
}  // namespace Veltane
