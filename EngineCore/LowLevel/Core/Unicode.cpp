#include "EngineCore/LowLevel/Core/Unicode.h"

namespace Veltane {
namespace EngineCore {

namespace {

const unsigned int kLargestFourByteValue = 0x1FFFFF;
// U+FFFD, written for a value that has no form of at most four bytes.
const unsigned int kReplacementCharacter = 0xFFFD;

// Returns the sequence length announced by a first byte and its value bits; 0 for a byte that cannot start one.
unsigned int ClassifyFirstByte(unsigned char b, unsigned int& bits) {
    if (b < 0x80) { bits = b & 0x7F; return 1; }
    if ((b & 0xE0) == 0xC0) { bits = b & 0x1F; return 2; }
    if ((b & 0xF0) == 0xE0) { bits = b & 0x0F; return 3; }
    if ((b & 0xF8) == 0xF0) { bits = b & 0x07; return 4; }
    if ((b & 0xFC) == 0xF8) { bits = b & 0x03; return 5; }
    if ((b & 0xFE) == 0xFC) { bits = b & 0x01; return 6; }
    return 0;
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

unsigned int DecodeSequence(const unsigned char* text, unsigned int& value) {
    value = 0;
    if (!text) return 0;
    unsigned int bits;
    const unsigned int length = ClassifyFirstByte(text[0], bits);
    if (length == 0) return 0;
    // Each byte is tested before the next is read: a NUL ends the scan here.
    for (unsigned int i = 1; i < length; ++i) {
        if (!IsContinuation(text[i])) return 0;
        bits = bits * 64 + (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF are returned as decoded.
    value = bits;
    return length;
}

}  // namespace

unsigned int Unicode::UTF8toUCS4(const unsigned char* text, unsigned int* value) {
    unsigned int decoded;
    const unsigned int length = DecodeSequence(text, decoded);
    if (value) *value = decoded;
    return length;
}

unsigned int Unicode::UTF8toUCS4(const unsigned char* text) {
    unsigned int decoded;
    DecodeSequence(text, decoded);
    return decoded;
}

unsigned short Unicode::UTF8toUCS2(const unsigned char* text) {
    unsigned int decoded;
    DecodeSequence(text, decoded);
    return static_cast<unsigned short>(decoded & 0xFFFF);
}

unsigned int Unicode::UTF8toUCS2(const unsigned char* text, unsigned short* value) {
    unsigned int decoded;
    const unsigned int length = DecodeSequence(text, decoded);
    if (value) *value = static_cast<unsigned short>(decoded & 0xFFFF);
    return length;
}

unsigned int Unicode::UCS4toUTF8(unsigned int value, unsigned char* output) {
    if (!output) return 0;
    if (value < 0x80) {
        output[0] = static_cast<unsigned char>(value);
        return 1;
    }
    if (value < 0x800) {
        output[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
        output[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        output[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
        output[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
        output[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        return 3;
    }
    // Four bytes hold 21 bits. A larger value (the five- and six-byte forms
    // decode to them) becomes the replacement character: dropping its top
    // bits would turn it into another character, even a NUL.
    if (value > kLargestFourByteValue) return UCS4toUTF8(kReplacementCharacter, output);
    output[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
    output[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
    output[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
    output[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return 4;
}

unsigned int Unicode::UCS2toUTF8(unsigned short value, unsigned char* output) {
    return UCS4toUTF8(value, output);
}

unsigned int Unicode::UTF8StringCharCount(const unsigned char* text) {
    if (!text) return 0;
    unsigned int count = 0;
    for (; *text; ++text) {
        if (!IsContinuation(*text)) ++count;
    }
    return count;
}

}  // namespace EngineCore
}  // namespace Veltane
