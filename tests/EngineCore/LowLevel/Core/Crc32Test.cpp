/*
 * Checks the engine's CRC-32 against fixed values, a bit-by-bit computation of the definition, and
 * zlib. Short buffers go to the bitwise version at every length and alignment, large ones to zlib.
 * The fixture calls Crc32::Init before each test, so no test depends on another having run. The
 * last test fixes which bytes of a String count towards its key.
 */
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;

namespace {

class Crc32Test : public ::testing::Test {
protected:
    void SetUp() override { Crc32::Init(); }
};

// The CRC by its definition, one bit at a time, for comparison with the fast loop.
u32 BitwiseCrc(const u8* data, size_t length) {
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // The bits are taken lowest first, so the register shifts right and the polynomial appears
        // in its bit-reversed form.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : (crc >> 1);
    }
    // Start value and final inversion cancel out when there is no data, which gives 0 for an empty
    // buffer.
    return crc ^ 0xFFFFFFFFu;
}

u32 ZlibCrc(const u8* data, size_t length) {
    // Called with a null buffer, zlib returns the start value for a new checksum.
    return static_cast<u32>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

}  // namespace

TEST_F(Crc32Test, CheckValuesThroughBothForms) {
    const struct {
        const char* text;
        u32 crc;
    } cases[] = {{"", 0u}, {"123456789", 0xCBF43926u}, {"abc", 0x352441C2u}, {"a", 0xE8B7BE43u}};
    for (const auto& c : cases) {
        EXPECT_EQ(Crc32::Compute(c.text), c.crc) << c.text;
        EXPECT_EQ(Crc32::Compute(static_cast<unsigned int>(strlen(c.text)), c.text), c.crc) << c.text;
    }
    // A null string counts as empty and does not crash.
    EXPECT_EQ(Crc32::Compute(static_cast<const char*>(nullptr)), 0u);
    // A zero length never reads the data.
    EXPECT_EQ(Crc32::Compute(0u, nullptr), 0u);
}

TEST_F(Crc32Test, EveryLengthAndAlignmentMatchesTheDefinition) {
    std::vector<u8> data(96);
    std::mt19937 random(7);
    for (u8& b : data) b = static_cast<u8>(random());
    // Lengths 0..40 cover every remainder of the multi-byte loop, at every start alignment.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= 40; ++length) {
            const u32 expected = length ? BitwiseCrc(&data[offset], length) : 0u;
            ASSERT_EQ(Crc32::Compute(static_cast<unsigned int>(length), &data[offset]), expected)
                << "offset " << offset << " length " << length;
        }
    }
}

TEST_F(Crc32Test, RandomBuffersEqualZlib) {
    std::mt19937 random(1234);
    // 7, 8 and 9 lie around one eight-byte step; the odd large sizes leave a remainder after many
    // steps.
    for (size_t length : {1u, 7u, 8u, 9u, 1000u, 4096u, 65537u, 1000003u}) {
        std::vector<u8> data(length);
        for (u8& b : data) b = static_cast<u8>(random());
        EXPECT_EQ(Crc32::Compute(static_cast<unsigned int>(length), data.data()), ZlibCrc(data.data(), length))
            << "length " << length;
    }
}

TEST_F(Crc32Test, NameKeyExcludesTheTerminatingNul) {
    const String name("Bone");
    EXPECT_EQ(Crc32::Compute(name), Crc32::Compute(4u, "Bone"));
    // The literal occupies five bytes, so a length of 5 takes in its terminating NUL and must give
    // another key.
    EXPECT_NE(Crc32::Compute(name), Crc32::Compute(5u, "Bone"));
    EXPECT_EQ(Crc32::Compute(name), Crc32::Compute("Bone"));
    EXPECT_EQ(Crc32::Compute(String()), 0u);
    EXPECT_EQ(Crc32::Compute(String("")), 0u);
}
