#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class String;

// The standard reflected CRC-32 (polynomial 0x04C11DB7, register preset to
// all ones, result complemented): checks file contents and turns names into
// 32-bit keys. Init must run once before any Compute.
class Crc32 {
public:
    // Fills the lookup tables; calling it again rewrites the same values.
    static void Init();
    // Returns the CRC of `length` bytes of `data`; 0 when the length is 0 (the data is then not read).
    static u32 Compute(unsigned int length, const void* data);
    // Returns the CRC of the bytes before the NUL; 0 for a null pointer or an empty text.
    static u32 Compute(const char* text);
    // Returns the key of a name: the CRC of its characters without the NUL; 0 for the empty name.
    static u32 Compute(const String& name);
};

}  // namespace EngineCore
}  // namespace Veltane
