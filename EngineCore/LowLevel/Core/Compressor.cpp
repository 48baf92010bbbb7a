#include "EngineCore/LowLevel/Core/Compressor.h"

#include <zlib.h>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const int kZLIBLevel = 9;

// NRV2B stream constants: the largest offset prefix, the offset value that
// marks the end of the stream, and the offset above which a match is one
// byte longer than its length code says.
const u32 kNRV2BMaxOffsetPrefix = 0xFFFFFFu + 3u;
const u32 kNRV2BEndMarker = 0xFFFFFFFFu;
const u32 kNRV2BLongOffset = 0xD00u;

// Decodes one NRV2B stream into a caller's buffer. Control bits come eight
// to a byte, most significant first, from the same input as literals and
// offset bytes; the marker bit shifted in below a fresh control byte tells
// when it is used up. Every read and write is checked against its buffer.
class NRV2BDecoder {
public:
    NRV2BDecoder(const unsigned char* input, u32 inputLength, unsigned char* output, u32 capacity)
        : pInput(input), iInputLength(inputLength), iInput(0), pOutput(output), iCapacity(capacity), iWritten(0),
          iLastOffset(1), iBits(0) {}

    // Runs the decoding loop; true when the end marker closes the stream exactly at the end of the input.
    bool Decode() {
        for (;;) {
            if (!CopyLiterals()) return false;
            u32 offset;
            bool ended = false;
            if (!ReadOffset(offset, ended)) return false;
            if (ended) return iInput == iInputLength;
            u64 length;
            if (!ReadLength(length)) return false;
            if (offset > kNRV2BLongOffset) ++length;
            if (!CopyMatch(offset, length + 1u)) return false;
        }
    }
    // Returns the number of bytes written so far.
    u32 GetWritten() const { return iWritten; }

private:
    // Reads the next control bit; false when a control byte is due and none is left.
    bool NextBit(u32& bit) {
        if ((iBits & 0x7Fu) == 0) {
            if (InputExhausted()) return false;
            iBits = static_cast<u32>(pInput[iInput++]) * 2u + 1u;
        } else {
            iBits *= 2u;
        }
        bit = (iBits >> 8) & 1u;
        return true;
    }

    bool InputExhausted() const { return iInput >= iInputLength; }

    // Copies input bytes to the output while the control bit is 1.
    bool CopyLiterals() {
        u32 bit;
        for (;;) {
            if (!NextBit(bit)) return false;
            if (!bit) return true;
            if (InputExhausted() || iWritten >= iCapacity) return false;
            pOutput[iWritten++] = pInput[iInput++];
        }
    }

    // Reads the offset prefix and byte; sets `ended` on the end marker.
    bool ReadOffset(u32& offset, bool& ended) {
        u32 bit;
        u32 prefix = 1;
        for (;;) {
            if (!NextBit(bit)) return false;
            prefix = prefix * 2u + bit;
            if (InputExhausted() || prefix > kNRV2BMaxOffsetPrefix) return false;
            if (!NextBit(bit)) return false;
            if (bit) break;
        }
        if (prefix == 2) {
            // Prefix 2 reuses the previous match's offset.
            offset = iLastOffset;
            return true;
        }
        if (InputExhausted()) return false;
        const u32 value = (prefix - 3u) * 256u + pInput[iInput++];
        if (value == kNRV2BEndMarker) {
            ended = true;
            return true;
        }
        offset = value + 1u;
        iLastOffset = offset;
        return true;
    }

    // Reads the length code: two bits, or a gamma code when both are zero.
    bool ReadLength(u64& length) {
        u32 bit;
        if (!NextBit(bit)) return false;
        length = bit;
        if (!NextBit(bit)) return false;
        length = length * 2u + bit;
        if (length != 0) return true;
        length = 1;
        for (;;) {
            if (!NextBit(bit)) return false;
            length = length * 2u + bit;
            if (InputExhausted() || length >= iCapacity) return false;
            if (!NextBit(bit)) return false;
            if (bit) break;
        }
        length += 2;
        return true;
    }

    // Copies `count` bytes from `offset` bytes back; checked before anything is written.
    bool CopyMatch(u32 offset, u64 count) {
        if (offset > iWritten || iWritten + count > iCapacity) return false;
        // Ascending byte copies: an overlapping match repeats the bytes it produces.
        const unsigned char* source = pOutput + (iWritten - offset);
        unsigned char* target = pOutput + iWritten;
        for (u64 i = 0; i < count; ++i) target[i] = source[i];
        iWritten += static_cast<u32>(count);
        return true;
    }

    const unsigned char* pInput;
    u32 iInputLength;
    u32 iInput;
    unsigned char* pOutput;
    u32 iCapacity;
    u32 iWritten;
    u32 iLastOffset;
    u32 iBits;
};

}  // namespace

bool Compressor::CompressZLIB(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                              unsigned int* outputLength) {
    if (!outputLength || !output || (!input && inputLength)) return false;
    uLongf produced = *outputLength;
    if (compress2(output, &produced, input, inputLength, kZLIBLevel) != Z_OK) return false;
    *outputLength = static_cast<unsigned int>(produced);
    return true;
}

bool Compressor::DecompressZLIB(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                                unsigned int* outputLength) {
    if (!outputLength || !input) return false;
    if (*outputLength == 0 || !output) {
        // zlib decodes into a dummy byte when given no room and then reports
        // success whatever the stream held; only an empty stream fits nothing.
        unsigned char probe;
        uLongf produced = 1;
        if (uncompress(&probe, &produced, input, inputLength) != Z_OK || produced != 0) return false;
        *outputLength = 0;
        return true;
    }
    uLongf produced = *outputLength;
    if (uncompress(output, &produced, input, inputLength) != Z_OK) return false;
    *outputLength = static_cast<unsigned int>(produced);
    return true;
}

bool Compressor::CompressUCL(const unsigned char*, unsigned int, unsigned char*, unsigned int*) {
    Log::Warning(kLogCategoryNone, "UCL compression not supported anymore, use ZLIB instead...");
    return false;
}

bool Compressor::DecompressUCL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                               unsigned int* outputLength) {
    if (!outputLength) return false;
    NRV2BDecoder decoder(input, input ? inputLength : 0, output, output ? *outputLength : 0);
    const bool decoded = decoder.Decode();
    *outputLength = decoder.GetWritten();
    return decoded;
}

}  // namespace EngineCore
}  // namespace Veltane
