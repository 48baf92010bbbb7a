/*
 * Checks MD5 hashing, digest formatting and MD5 crypt against known digests and the system's
 * crypt. HexDigest drives the streaming calls in their required order, init, updates, final, and
 * then formats the 16 bytes as text, so a comparison of strings covers the chain. The later tests
 * work below or beside that chain: one presets the context's bit count, one calls the formatter
 * alone, and two compare crypt strings.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;

namespace {

// Each split is a chunk length taken from the front, and the remainder goes into one last update.
// For 129 bytes, {1, 63} gives updates of 1, 63 and 65 bytes. The splits must not add up to more
// than length, or length - done wraps.
std::string HexDigest(const u8* data, size_t length, const std::vector<size_t>& splits) {
    Md5::MD5_CTX context;
    Md5::MD5Init(&context);
    size_t done = 0;
    for (size_t chunk : splits) {
        Md5::MD5Update(&context, data + done, static_cast<unsigned int>(chunk));
        done += chunk;
    }
    Md5::MD5Update(&context, data + done, static_cast<unsigned int>(length - done));
    unsigned char digest[16];
    Md5::MD5Final(digest, &context);
    // 16 bytes become 32 hex digits, plus the NUL.
    char hex[33];
    Md5::MD5make_digest_ex(hex, digest, 16);
    return hex;
}

std::string HexDigest(const std::string& text) {
    return HexDigest(reinterpret_cast<const u8*>(text.data()), text.size(), {});
}

}  // namespace

TEST(Md5, ReferenceSuiteDigests) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Around the padding boundary: 56 bytes and more need a second padding block.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigest(c.message), c.digest) << "length " << c.message.size();
        // Goes through a NUL-terminated string, so the messages in the table must not contain a
        // zero byte.
        EXPECT_STREQ(Md5::Compute(String(c.message.c_str())).CStr(), c.digest) << "length " << c.message.size();
    }
    EXPECT_STREQ(Md5::Compute(String()).CStr(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, SplitUpdatesGiveTheSameDigest) {
    std::vector<u8> data(200);
    // 37 is odd, so the values repeat only after 256 bytes. Within these 200 each byte differs,
    // and a skipped or doubled byte changes the input.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 37 + 11);
    const std::string whole = HexDigest(data.data(), 129, {});
    // The chunks fill a 64-byte block exactly, run across its end, or are empty. {64, 64, 1} uses
    // up the 129 bytes, so the last update gets 0 bytes.
    const std::vector<std::vector<size_t>> splits = {{1, 63}, {63, 2}, {64, 64, 1}, {0, 5, 0, 120}, {128}};
    for (const auto& split : splits) EXPECT_EQ(HexDigest(data.data(), 129, split), whole);
    for (size_t at = 0; at <= 129; ++at) ASSERT_EQ(HexDigest(data.data(), 129, {at}), whole) << "split at " << at;
}

TEST(Md5, BitCountCarriesIntoItsHighWord) {
    // A preset count stands for the gigabytes hashed before.
    const struct {
        // The count is in bits: 100 bytes add 800 = 0x320, and 0xFFFFFE00 + 0x320 = 0x100000120,
        // which leaves 0x120 and carries 1.
        u32 low, high, bytes, expectedLow, expectedHigh;
    } cases[] = {
        {0xFFFFFFF8u, 0, 1, 0, 1},               // exactly to the carry
        {0xFFFFFE00u, 5, 100, 0x120u, 6},         // past it
        {0, 5, 1, 8, 5},                          // a low word that started at 0 carries nothing
        {0x100u, 0xFFFFFFFFu, 64, 0x300u, 0xFFFFFFFFu},
    };
    std::vector<u8> bytes(128, 'x');
    for (const auto& c : cases) {
        Md5::MD5_CTX context;
        Md5::MD5Init(&context);
        // Preset after MD5Init, which starts the count afresh.
        context.count[0] = c.low;
        context.count[1] = c.high;
        Md5::MD5Update(&context, bytes.data(), c.bytes);
        EXPECT_EQ(context.count[0], c.expectedLow) << std::hex << c.low << " + " << c.bytes << " bytes";
        EXPECT_EQ(context.count[1], c.expectedHigh) << std::hex << c.low << " + " << c.bytes << " bytes";
    }
}

TEST(Md5, DigestFormatterWritesOnlyANulForNoBytes) {
    unsigned char digest[2] = {0xAB, 0x0F};
    for (int count : {0, -1}) {
        char output[4] = {'x', 'x', 'x', 'x'};
        Md5::MD5make_digest_ex(output, digest, count);
        EXPECT_EQ(output[0], '\0');
        EXPECT_EQ(output[1], 'x');
    }
    // Two bytes need four digits and the NUL. 0x0F must keep its leading zero.
    char output[5];
    Md5::MD5make_digest_ex(output, digest, 2);
    EXPECT_STREQ(output, "ab0f");
}

TEST(Md5, CryptEqualsTheSystemsMd5Crypt) {
    const struct {
        const char* password;
        const char* salt;
    } cases[] = {
        {"password", "saltsalt"}, {"", "abc"}, {"secret", "a"}, {"x", ""},
        {"a long password of more than sixteen characters", "12345678"}, {"caf\xc3\xa9", "./Az09"},
    };
    for (const auto& c : cases) {
        const std::string systemSalt = std::string("$1$") + c.salt + "$";
        const char* expected = crypt(c.password, systemSalt.c_str());
        ASSERT_NE(expected, nullptr);
        // Copied at once, because crypt returns storage that its next call may overwrite.
        const std::string system = expected;
        EXPECT_EQ(Md5::MD5Crypt(c.password, c.salt), system) << c.salt;
        // The salt may come bare, as "$1$salt$", or as the front of a complete hash; the three
        // must agree.
        EXPECT_EQ(Md5::MD5Crypt(c.password, systemSalt.c_str()), system) << c.salt;
        EXPECT_EQ(Md5::MD5Crypt(c.password, (systemSalt + "rest of a hash").c_str()), system) << c.salt;
    }
}

TEST(Md5, CryptCutsLongSaltsAndReusesItsBuffer) {
    const std::string cut = Md5::MD5Crypt("pw", "abcdefgh");
    EXPECT_EQ(std::string(Md5::MD5Crypt("pw", "abcdefghijkl")), cut);
    EXPECT_EQ(cut.substr(0, 12), "$1$abcdefgh$");
    // "$1$", 8 salt characters and "$" make 12. The 128 digest bits at 6 bits a character take 22
    // more.
    EXPECT_EQ(cut.size(), 12u + 22u);

    const char* first = Md5::MD5Crypt("one", "salt");
    // The text must be copied before the second call, which writes into the same buffer.
    const std::string firstText = first;
    const char* second = Md5::MD5Crypt("two", "salt");
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string(second), firstText);
}
