#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class String;

// The MD5 message digest with its classic init/update/final interface, the
// hexadecimal digest of a String, and the "$1$" MD5-based password hash.
class Md5 {
public:
    // The running state of one digest.
    struct MD5_CTX {
        u32 state[4];    // chaining words A, B, C, D
        u32 count[2];    // message bits hashed so far, modulo 2^64, low word first
        u8 buffer[64];   // input not yet forming a whole 64-byte block
    };

    // Sets the initial chaining words and zero counts.
    static void MD5Init(MD5_CTX* context);
    // Hashes `length` bytes of `input`.
    static void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
    // Pads, writes the 16-byte digest and then clears the whole context.
    static void MD5Final(unsigned char* digest, MD5_CTX* context);
    // Writes two lower-case hexadecimal digits per digest byte, then a NUL; a count of 0 or less writes only the NUL.
    static void MD5make_digest_ex(char* output, unsigned char* digest, int length);
    // Returns the 32 lower-case hexadecimal digits of the digest of the string's characters.
    static String Compute(const String& text);
    // Returns the "$1$" hash of the password with the salt (an optional "$1$", then at most
    // eight characters up to a "$"); the buffer is this thread's and is overwritten by its next call.
    static const char* MD5Crypt(const char* password, const char* salt);
};

}  // namespace EngineCore
}  // namespace Veltane
