#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Whole-buffer compression: zlib streams both ways, and decoding of the older
// UCL (NRV2B) streams. Each operation takes the input, its length, the output
// buffer and the output length, which holds the buffer's capacity on entry
// and the number of bytes produced on return.
class Compressor {
public:
    // Compresses at zlib's best level; true with the stream's size in `outputLength`.
    static bool CompressZLIB(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                             unsigned int* outputLength);
    // Decompresses a zlib stream; true with the data's size in `outputLength`.
    static bool DecompressZLIB(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                               unsigned int* outputLength);
    // Refuses with a warning: UCL streams can no longer be written.
    static bool CompressUCL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                            unsigned int* outputLength);
    // Decodes an NRV2B stream; true only when it ends exactly at the end of the input.
    // On failure `outputLength` holds the bytes written before the fault.
    static bool DecompressUCL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                              unsigned int* outputLength);
};

}  // namespace EngineCore
}  // namespace Veltane
