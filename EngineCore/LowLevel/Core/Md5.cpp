/*
 * Computes MD5 digests incrementally and builds on them a hexadecimal text digest and a salted,
 * iterated password hash. Input collects in the context's 64-byte buffer, and each full block is
 * folded into four chaining words by MD5Transform. A context must be initialised, then updated any
 * number of times, then finalised, which also wipes it, so it needs initialising again before
 * reuse. The password hash runs two contexts side by side and feeds finished digests back in as
 * input. Apart from constants, the only shared state is its per-thread result buffer.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char hexits[] = "0123456789abcdef";

// The remaining 63 bytes are zero. MD5Final takes between 1 and 64 bytes from here, so the size
// covers its longest padding.
const u8 PADDING[64] = {0x80};

// Rotation amounts of the four rounds.
const int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
const int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
const int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
const int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// Bitwise choice: takes the bit of y where x is 1 and the bit of z where x is 0. G makes the same
// kind of choice with z as the selector.
inline u32 F(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
inline u32 G(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
inline u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }
// n must stay within 1 to 31, because n = 0 would shift by the full 32 bits, which is undefined.
// The shift amounts above all satisfy this.
inline u32 RotateLeft(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

// One step changes only a. The four-step pattern in MD5Transform passes the variables in rotated
// order instead of moving their values, so the argument order there is part of the algorithm.
inline void FF(u32& a, u32 b, u32 c, u32 d, u32 x, int s, u32 ac) { a = RotateLeft(a + F(b, c, d) + x + ac, s) + b; }
inline void GG(u32& a, u32 b, u32 c, u32 d, u32 x, int s, u32 ac) { a = RotateLeft(a + G(b, c, d) + x + ac, s) + b; }
inline void HH(u32& a, u32 b, u32 c, u32 d, u32 x, int s, u32 ac) { a = RotateLeft(a + H(b, c, d) + x + ac, s) + b; }
inline void II(u32& a, u32 b, u32 c, u32 d, u32 x, int s, u32 ac) { a = RotateLeft(a + I(b, c, d) + x + ac, s) + b; }

// The compression of one 64-byte block. The block is read as little-endian
// words byte by byte so that the digest is the same on every host.
void MD5Transform(u32* state, const u8* block) {
    u32 x[16];
    for (int i = 0; i < 16; ++i) {
        // Bytes 01 02 03 04 become 0x04030201. The casts come before the shifts because a u8
        // promotes to signed int, where a byte of 0x80 or more shifted by 24 would reach the sign
        // bit.
        x[i] = static_cast<u32>(block[4 * i]) | (static_cast<u32>(block[4 * i + 1]) << 8) |
               (static_cast<u32>(block[4 * i + 2]) << 16) | (static_cast<u32>(block[4 * i + 3]) << 24);
    }
    // The rounds work on copies, since the old chaining words are still needed for the final
    // addition.
    u32 a = state[0], b = state[1], c = state[2], d = state[3];

    FF(a, b, c, d, x[0], S11, 0xd76aa478);
    FF(d, a, b, c, x[1], S12, 0xe8c7b756);
    FF(c, d, a, b, x[2], S13, 0x242070db);
    FF(b, c, d, a, x[3], S14, 0xc1bdceee);
    FF(a, b, c, d, x[4], S11, 0xf57c0faf);
    FF(d, a, b, c, x[5], S12, 0x4787c62a);
    FF(c, d, a, b, x[6], S13, 0xa8304613);
    FF(b, c, d, a, x[7], S14, 0xfd469501);
    FF(a, b, c, d, x[8], S11, 0x698098d8);
    FF(d, a, b, c, x[9], S12, 0x8b44f7af);
    FF(c, d, a, b, x[10], S13, 0xffff5bb1);
    FF(b, c, d, a, x[11], S14, 0x895cd7be);
    FF(a, b, c, d, x[12], S11, 0x6b901122);
    FF(d, a, b, c, x[13], S12, 0xfd987193);
    FF(c, d, a, b, x[14], S13, 0xa679438e);
    FF(b, c, d, a, x[15], S14, 0x49b40821);

    // Word indices now advance by 5 modulo 16, starting at 1: 1, 6, 11, 0 and so on. Each round
    // uses every word exactly once.
    GG(a, b, c, d, x[1], S21, 0xf61e2562);
    GG(d, a, b, c, x[6], S22, 0xc040b340);
    GG(c, d, a, b, x[11], S23, 0x265e5a51);
    GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], S21, 0xd62f105d);
    GG(d, a, b, c, x[10], S22, 0x02441453);
    GG(c, d, a, b, x[15], S23, 0xd8a1e681);
    GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], S21, 0x21e1cde6);
    GG(d, a, b, c, x[14], S22, 0xc33707d6);
    GG(c, d, a, b, x[3], S23, 0xf4d50d87);
    GG(b, c, d, a, x[8], S24, 0x455a14ed);
    GG(a, b, c, d, x[13], S21, 0xa9e3e905);
    GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
    GG(c, d, a, b, x[7], S23, 0x676f02d9);
    GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

    // Here the word index starts at 5 and advances by 3 modulo 16.
    HH(a, b, c, d, x[5], S31, 0xfffa3942);
    HH(d, a, b, c, x[8], S32, 0x8771f681);
    HH(c, d, a, b, x[11], S33, 0x6d9d6122);
    HH(b, c, d, a, x[14], S34, 0xfde5380c);
    HH(a, b, c, d, x[1], S31, 0xa4beea44);
    HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
    HH(c, d, a, b, x[7], S33, 0xf6bb4b60);
    HH(b, c, d, a, x[10], S34, 0xbebfbc70);
    HH(a, b, c, d, x[13], S31, 0x289b7ec6);
    HH(d, a, b, c, x[0], S32, 0xeaa127fa);
    HH(c, d, a, b, x[3], S33, 0xd4ef3085);
    HH(b, c, d, a, x[6], S34, 0x04881d05);
    HH(a, b, c, d, x[9], S31, 0xd9d4d039);
    HH(d, a, b, c, x[12], S32, 0xe6db99e5);
    HH(c, d, a, b, x[15], S33, 0x1fa27cf8);
    HH(b, c, d, a, x[2], S34, 0xc4ac5665);

    // Here the word index starts at 0 and advances by 7 modulo 16.
    II(a, b, c, d, x[0], S41, 0xf4292244);
    II(d, a, b, c, x[7], S42, 0x432aff97);
    II(c, d, a, b, x[14], S43, 0xab9423a7);
    II(b, c, d, a, x[5], S44, 0xfc93a039);
    II(a, b, c, d, x[12], S41, 0x655b59c3);
    II(d, a, b, c, x[3], S42, 0x8f0ccc92);
    II(c, d, a, b, x[10], S43, 0xffeff47d);
    II(b, c, d, a, x[1], S44, 0x85845dd1);
    II(a, b, c, d, x[8], S41, 0x6fa87e4f);
    II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
    II(c, d, a, b, x[6], S43, 0xa3014314);
    II(b, c, d, a, x[13], S44, 0x4e0811a1);
    II(a, b, c, d, x[4], S41, 0xf7537e82);
    II(d, a, b, c, x[11], S42, 0xbd3af235);
    II(c, d, a, b, x[2], S43, 0x2ad7d2bb);
    II(b, c, d, a, x[9], S44, 0xeb86d391);

    // Adding the earlier state, modulo 2^32, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// count is in words, so output must have room for 4 * count bytes.
void EncodeLittleEndian(u8* output, const u32* input, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        output[4 * i] = static_cast<u8>(input[i]);
        output[4 * i + 1] = static_cast<u8>(input[i] >> 8);
        output[4 * i + 2] = static_cast<u8>(input[i] >> 16);
        output[4 * i + 3] = static_cast<u8>(input[i] >> 24);
    }
}

// The password hash's scheme marker, its longest salt and its output alphabet.
const char kCryptMagic[] = "$1$";
const size_t kCryptMagicLength = 3;
const size_t kCryptMaxSaltLength = 8;
const int kCryptRounds = 1000;
const char kCryptAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Each thread has its own result buffer, so that hashes made on worker
// threads never overwrite one another.
thread_local char passwd[120];

// Emits the lowest six bits first: value 1 with count 4 gives "/...". No NUL is written; the
// returned pointer is where the next character goes.
char* AppendCryptDigits(char* p, u32 value, int count) {
    while (--count >= 0) {
        *p++ = kCryptAlphabet[value & 0x3F];
        value >>= 6;
    }
    return p;
}

void UpdateText(Md5::MD5_CTX* context, const char* text, size_t length) {
    Md5::MD5Update(context, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(length));
}

}  // namespace

void Md5::MD5Init(MD5_CTX* context) {
    // With zero counts no buffered byte is ever read, so the buffer can stay unset.
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
}

void Md5::MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length) {
    if (length == 0) return;
    // Bits divided by 8, modulo 64, give the bytes already waiting in the buffer. This must be
    // read before the count is advanced.
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // The bit count is 64 bits wide: carry out of the low word into the high one.
    const u32 lowBits = length << 3;
    context->count[0] += lowBits;
    if (context->count[0] < lowBits) context->count[1]++;
    // Adds the three bits that length << 3 pushed out: a length of 0x20000000 gives lowBits 0 and
    // adds 1 here.
    context->count[1] += length >> 29;

    const unsigned int partLength = 64 - index;
    unsigned int i = 0;
    // With 60 bytes waiting and 70 arriving, 4 complete the buffered block, 64 are hashed directly
    // and 2 are left for the buffer.
    if (length >= partLength) {
        memcpy(&context->buffer[index], input, partLength);
        MD5Transform(context->state, context->buffer);
        // Whole blocks are hashed straight from the caller's memory. The test
        // subtracts: `i + 63` would wrap for an update of nearly 4 GiB.
        for (i = partLength; length - i >= 64; i += 64) MD5Transform(context->state, &input[i]);
        index = 0;
    }
    // Keeps the tail for the next call; it is always shorter than the space left in the buffer,
    // and may be empty.
    memcpy(&context->buffer[index], &input[i], length - i);
}

void Md5::MD5Final(unsigned char* digest, MD5_CTX* context) {
    u8 bits[8];
    // The count must be saved first, because the padding below goes through MD5Update and advances
    // it.
    EncodeLittleEndian(bits, context->count, 2);

    // Pad to 56 bytes modulo 64, then append the bit count.
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    // Index 3 needs 53 bytes to reach 56. Index 60 has no room left for the count, so 60 bytes run
    // on to 120, which is 56 in the next block.
    const unsigned int padLength = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, PADDING, padLength);
    // These eight bytes complete the last block, so the state is final once this returns.
    MD5Update(context, bits, 8);

    EncodeLittleEndian(digest, context->state, 4);
    memset(context, 0, sizeof(*context));
}

// output needs 2 * length + 1 bytes when length is positive, otherwise one.
void Md5::MD5make_digest_ex(char* output, unsigned char* digest, int length) {
    for (int i = 0; i < length; ++i) {
        output[2 * i] = hexits[digest[i] >> 4];
        output[2 * i + 1] = hexits[digest[i] & 0x0F];
    }
    output[length > 0 ? 2 * length : 0] = '\0';
}

String Md5::Compute(const String& text) {
    MD5_CTX context;
    MD5Init(&context);
    if (!text.IsEmpty()) {
        MD5Update(&context, reinterpret_cast<const unsigned char*>(text.GetBuffer()), text.GetLength());
    }
    unsigned char digest[16];
    MD5Final(digest, &context);
    char hex[33];
    MD5make_digest_ex(hex, digest, 16);
    return String(hex);
}

// Digests password, marker and salt together with material from a second digest, then runs the
// result through the rounds and encodes it. A null password or salt counts as empty.
const char* Md5::MD5Crypt(const char* password, const char* salt) {
    if (!password) password = "";
    if (!salt) salt = "";
    const size_t passwordLength = strlen(password);

    const char* saltStart = salt;
    // Skipping the marker and stopping at the next '$' lets a complete earlier result serve as the
    // salt, which reproduces that result for the same password.
    if (strncmp(saltStart, kCryptMagic, kCryptMagicLength) == 0) saltStart += kCryptMagicLength;
    size_t saltLength = 0;
    while (saltLength < kCryptMaxSaltLength && saltStart[saltLength] && saltStart[saltLength] != '$') ++saltLength;

    MD5_CTX context;
    MD5Init(&context);
    UpdateText(&context, password, passwordLength);
    UpdateText(&context, kCryptMagic, kCryptMagicLength);
    UpdateText(&context, saltStart, saltLength);

    MD5_CTX alternate;
    unsigned char final[16];
    MD5Init(&alternate);
    UpdateText(&alternate, password, passwordLength);
    UpdateText(&alternate, saltStart, saltLength);
    UpdateText(&alternate, password, passwordLength);
    MD5Final(final, &alternate);
    // Adds as many digest bytes as the password has characters, repeating the digest as needed: 20
    // characters take 16 bytes, then 4.
    for (size_t left = passwordLength; left > 0; left -= (left > 16 ? 16 : left)) {
        MD5Update(&context, final, static_cast<unsigned int>(left > 16 ? 16 : left));
    }

    // The scheme's odd mixing step: a zero byte or the password's first
    // character for each bit of the password's length.
    memset(final, 0, sizeof(final));
    // Bits are taken lowest first: length 5 (binary 101) adds a zero byte, the first character,
    // then a zero byte.
    for (size_t i = passwordLength; i; i >>= 1) {
        if (i & 1) MD5Update(&context, final, 1);
        else UpdateText(&context, password, 1);
    }
    MD5Final(final, &context);

    // Each round digests the previous result in an order set by the round number. Round 0 takes
    // digest, password; round 1 takes password, salt, password, digest. Changing any condition or
    // the round count changes every hash.
    for (int round = 0; round < kCryptRounds; ++round) {
        MD5Init(&alternate);
        if (round & 1) UpdateText(&alternate, password, passwordLength);
        else MD5Update(&alternate, final, 16);
        if (round % 3) UpdateText(&alternate, saltStart, saltLength);
        if (round % 7) UpdateText(&alternate, password, passwordLength);
        if (round & 1) MD5Update(&alternate, final, 16);
        else UpdateText(&alternate, password, passwordLength);
        MD5Final(final, &alternate);
    }

    // The longest result is 3 + 8 + 1 + 22 characters and a NUL, 35 bytes, well within the buffer.
    char* p = passwd;
    memcpy(p, kCryptMagic, kCryptMagicLength);
    p += kCryptMagicLength;
    memcpy(p, saltStart, saltLength);
    p += saltLength;
    *p++ = '$';
    // Three digest bytes make 24 bits, exactly four characters. The byte order is part of the
    // output format.
    p = AppendCryptDigits(p, (u32(final[0]) << 16) | (u32(final[6]) << 8) | final[12], 4);
    p = AppendCryptDigits(p, (u32(final[1]) << 16) | (u32(final[7]) << 8) | final[13], 4);
    p = AppendCryptDigits(p, (u32(final[2]) << 16) | (u32(final[8]) << 8) | final[14], 4);
    p = AppendCryptDigits(p, (u32(final[3]) << 16) | (u32(final[9]) << 8) | final[15], 4);
    // This group ends with byte 5, not 16, which leaves byte 11 alone for the last two characters.
    p = AppendCryptDigits(p, (u32(final[4]) << 16) | (u32(final[10]) << 8) | final[5], 4);
    p = AppendCryptDigits(p, final[11], 2);
    *p = '\0';
    return passwd;
}

}  // namespace EngineCore
}  // namespace Veltane
