// UTF-8 texts for fonts and edit boxes: every decoder walks a NUL-terminated
// copy of the input without reading past its NUL, and every decoded value
// encodes to a form that decodes back to it (or to U+FFFD when four bytes
// cannot hold it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/Unicode.h"

using Veltane::EngineCore::Unicode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> text(data, data + size);
    text.push_back(0);
    const unsigned char* end = text.data() + size;  // the NUL
    if (Unicode::UTF8StringCharCount(text.data()) > size) __builtin_trap();

    for (const unsigned char* p = text.data(); p < end;) {
        unsigned int value = 1;
        const unsigned int length = Unicode::UTF8toUCS4(p, &value);
        unsigned short shortValue = 1;
        if (Unicode::UTF8toUCS2(p, &shortValue) != length || Unicode::UTF8toUCS4(p) != value ||
            Unicode::UTF8toUCS2(p) != static_cast<unsigned short>(value))
            __builtin_trap();
        if (length == 0) {
            if (value != 0) __builtin_trap();
            ++p;
            continue;
        }
        if (length > 6 || p + length > end) __builtin_trap();

        unsigned char encoded[4];
        const unsigned int written = Unicode::UCS4toUTF8(value, encoded);
        if (written < 1 || written > 4) __builtin_trap();
        unsigned int back = 0;
        if (Unicode::UTF8toUCS4(encoded, &back) != written) __builtin_trap();
        if (back != (value <= 0x1FFFFF ? value : 0xFFFDu)) __builtin_trap();
        p += length;
    }
    return 0;
}
