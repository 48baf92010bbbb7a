#include "EngineCore/LowLevel/Core/Crc32.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kPolynomial = 0x04C11DB7u;
// Bytes folded per step of the main loop; one table per byte of the step.
const unsigned kSliceCount = 16;

// aCrc32Table[0] is the classic byte-wise table: entry i is the register's
// update term for the byte value i. Table k advances a byte through k more
// zero bytes, which lets the main loop fold sixteen bytes with independent
// lookups; the result is the same as the byte-at-a-time definition.
u32 aCrc32Table[kSliceCount][256];

u32 Reflect(u32 value, unsigned bitCount) {
    u32 reflected = 0;
    for (unsigned i = 0; i < bitCount; ++i) {
        reflected = (reflected << 1) | (value & 1u);
        value >>= 1;
    }
    return reflected;
}

inline u32 UpdateByte(u32 crc, u8 byte) { return aCrc32Table[0][(crc ^ byte) & 0xFFu] ^ (crc >> 8); }

u32 UpdateBytes(u32 crc, const u8* bytes, size_t length) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (length >= kSliceCount) {
        u32 words[4];
        memcpy(words, bytes, sizeof(words));
        words[0] ^= crc;
        crc = 0;
        // Byte j of the step is followed by 15 - j more bytes of the step.
        for (unsigned w = 0; w < 4; ++w) {
            const u32 word = words[w];
            const unsigned table = kSliceCount - 1 - 4 * w;
            crc ^= aCrc32Table[table][word & 0xFFu] ^ aCrc32Table[table - 1][(word >> 8) & 0xFFu] ^
                   aCrc32Table[table - 2][(word >> 16) & 0xFFu] ^ aCrc32Table[table - 3][word >> 24];
        }
        bytes += kSliceCount;
        length -= kSliceCount;
    }
#endif
    while (length--) crc = UpdateByte(crc, *bytes++);
    return crc;
}

}  // namespace

void Crc32::Init() {
    for (u32 i = 0; i < 256; ++i) {
        // Most-significant-bit-first division of the reflected byte, then
        // reflected back: the table of the reflected CRC.
        u32 reg = Reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : (reg << 1);
        aCrc32Table[0][i] = Reflect(reg, 32);
    }
    for (u32 i = 0; i < 256; ++i) {
        for (unsigned k = 1; k < kSliceCount; ++k) {
            const u32 previous = aCrc32Table[k - 1][i];
            aCrc32Table[k][i] = aCrc32Table[0][previous & 0xFFu] ^ (previous >> 8);
        }
    }
}

u32 Crc32::Compute(unsigned int length, const void* data) {
    if (length == 0 || !data) return 0;
    return UpdateBytes(0xFFFFFFFFu, static_cast<const u8*>(data), length) ^ 0xFFFFFFFFu;
}

u32 Crc32::Compute(const char* text) {
    if (!text || !text[0]) return 0;
    return UpdateBytes(0xFFFFFFFFu, reinterpret_cast<const u8*>(text), strlen(text)) ^ 0xFFFFFFFFu;
}

u32 Crc32::Compute(const String& name) {
    if (name.IsEmpty()) return 0;
    return Compute(name.GetLength(), name.GetBuffer());
}

}  // namespace EngineCore
}  // namespace Veltane
