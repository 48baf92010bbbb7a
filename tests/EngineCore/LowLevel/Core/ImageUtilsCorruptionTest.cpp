/*
 * Damages valid JPG, TGA and BMP pictures and pushes the results through the decoders and header
 * readers. The test first builds its fixtures with the engine's own encoders, then passes prefixes
 * of each and randomly altered copies to DecodeEverything. Return values are ignored there,
 * because damaged input may still decode; a fault has to show as a crash, a sanitizer report or a
 * changed engine allocation count.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <random>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
const u32 kWidth = 24, kHeight = 10;

// Runs every decoder and probe over the bytes at the fixture's size and at another; the copy is exact, so
// AddressSanitizer sees any read past its end.
void DecodeEverything(const Bytes& bytes) {
    const Bytes copy(bytes);
    // The prefix of length 0 is passed as a null pointer with size 0.
    const u8* data = copy.empty() ? nullptr : copy.data();
    const u32 size = u32(copy.size());
    // Four bytes a pixel leave room for 32-bit TGA output; the 7 x 3 decode into the same buffer
    // needs far less.
    Bytes pixels(kWidth * kHeight * 4);
    ImageUtils::DecompressJPG(data, size, kWidth, kHeight, pixels.data());
    ImageUtils::DecompressJPG(data, size, 7, 3, pixels.data());
    ImageUtils::DecompressTGA(data, size, kWidth, kHeight, pixels.data());
    ImageUtils::DecompressBMP(data, size, kWidth, kHeight, pixels.data());
    u32 width, height, bytesPerPixel, format, mipCount;
    ImageUtils::ReadHeaderInfosJPG(data, size, width, height);
    ImageUtils::ReadHeaderInfosTGA(data, size, width, height, bytesPerPixel);
    ImageUtils::ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel, format, mipCount);
    ImageUtils::ReadHeaderInfosPVR(data, size, width, height, bytesPerPixel, format, mipCount);
}
}  // namespace

TEST(ImageUtilsCorruption, TruncationsAndByteFlipsOfEveryFixtureRunClean) {
    TempFolder folder;
    const Bytes pixels = Noise(kWidth * kHeight * 4, 12);
    std::vector<Bytes> fixtures;
    Bytes jpg(kWidth * kHeight * 3 + 4096);
    u32 size = u32(jpg.size());
    // On input size is the buffer's capacity, on success the stream's length, so the resize drops
    // the unused tail.
    ASSERT_TRUE(ImageUtils::CompressJPG(kWidth, kHeight, 3, pixels.data(), jpg.data(), size, 90, false));
    jpg.resize(size);
    fixtures.push_back(jpg);
    for (u32 bytesPerPixel : {3u, 4u}) {
        for (bool runLength : {false, true}) {
            Bytes tga(ImageUtils::GetTGAWorstCaseSize(kWidth, kHeight, bytesPerPixel, runLength));
            size = u32(tga.size());
            ASSERT_TRUE(ImageUtils::CompressTGA(kWidth, kHeight, bytesPerPixel, pixels.data(), tga.data(), size, runLength, false));
            tga.resize(size);
            fixtures.push_back(tga);
        }
    }
    const std::string bmp = folder.File("fixture.bmp");
    ASSERT_TRUE(ImageUtils::WriteBMP(bmp.c_str(), kWidth, kHeight, 3, pixels.data()));
    fixtures.push_back(ReadWholeFile(bmp));

    // Taken after the fixtures are built, so that only the decoding below can change it.
    const u32 count = Memory::GetAllocCount();
    LogRecorder quiet;
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(99);
    for (const Bytes& fixture : fixtures) {
        for (size_t length = 0; length <= fixture.size(); ++length) DecodeEverything(Bytes(fixture.begin(), fixture.begin() + length));
        for (u32 trial = 0; trial < 300; ++trial) {
            Bytes flipped = fixture;
            // One to four bytes are altered. The XOR value runs from 1 to 255, never 0, so a flip
            // always changes the byte it hits.
            for (u32 flips = 1 + random() % 4; flips > 0; --flips) flipped[random() % flipped.size()] ^= u8(1 + random() % 255);
            DecodeEverything(flipped);
        }
    }
    EXPECT_EQ(Memory::GetAllocCount(), count) << "corrupt pictures leak nothing";
}
