#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Converts single characters between UTF-8 sequences (one to six bytes on
// input, at most four on output) and UCS-2 or UCS-4 values, and counts the
// characters of a UTF-8 text. Decoding stops at a NUL inside a sequence, so it
// never reads past the end of a NUL-terminated text.
class Unicode {
public:
    // Decodes one sequence; returns its length (1 to 6) and stores the value, or returns 0 and stores 0 when malformed.
    static unsigned int UTF8toUCS4(const unsigned char* text, unsigned int* value);
    // Decodes one sequence and returns the value, or 0 when it is malformed.
    static unsigned int UTF8toUCS4(const unsigned char* text);
    // Decodes one sequence and returns the low 16 bits of the value, or 0 when it is malformed.
    static unsigned short UTF8toUCS2(const unsigned char* text);
    // Decodes one sequence; returns its length and stores the value's low 16 bits, or returns 0 and stores 0.
    static unsigned int UTF8toUCS2(const unsigned char* text, unsigned short* value);
    // Writes the UTF-8 form of a value up to 0x1FFFFF (1 to 4 bytes, no terminator), or of U+FFFD for a larger
    // value; returns the bytes written.
    static unsigned int UCS4toUTF8(unsigned int value, unsigned char* output);
    // Writes the UTF-8 form of a 16-bit value (1 to 3 bytes, no terminator); returns the bytes written.
    static unsigned int UCS2toUTF8(unsigned short value, unsigned char* output);
    // Returns the number of characters of a NUL-terminated UTF-8 text; 0 for null.
    static unsigned int UTF8StringCharCount(const unsigned char* text);
};

}  // namespace EngineCore
}  // namespace Veltane
