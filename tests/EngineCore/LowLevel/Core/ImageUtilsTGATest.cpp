/*
 * Checks the TGA encoder and decoder against bytes worked out by hand, against each other on
 * generated pictures, and on input they have to refuse. Pictures are handed over bottom row first,
 * as RGB or RGBA unless marked otherwise, and are stored as BGR or BGRA behind an 18-byte header.
 * Compress sizes its buffer for the worst case and trims it to the length the encoder reports, and
 * Packets cuts the header off so that a test can compare the stored pixels alone.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
const u32 kHeader = 18;

// Returns the encoded file, or an empty vector when the encoder refuses.
Bytes Compress(u32 width, u32 height, u32 bytesPerPixel, const Bytes& pixels, bool runLength, bool sourceIsBGR = false) {
    Bytes out(ImageUtils::GetTGAWorstCaseSize(width, height, bytesPerPixel, runLength));
    // The size goes in as the capacity of the buffer and comes back as the number of bytes
    // written, so it has to be set before the call.
    u32 size = u32(out.size());
    if (!ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels.data(), out.data(), size, runLength, sourceIsBGR))
        return Bytes();
    out.resize(size);
    return out;
}

// The packets of a one-row run-length file of one-byte-per-channel grey pixels p (stored p, p, p).
Bytes Packets(const Bytes& file) { return Bytes(file.begin() + kHeader, file.end()); }

// With all three channels equal, the swap to BGR cannot show, so the expected packets depend on
// the run-length logic alone.
Bytes GreyRow(const Bytes& values) {
    Bytes pixels;
    for (u8 v : values) pixels.insert(pixels.end(), {v, v, v});
    return pixels;
}
}  // namespace

TEST(ImageUtilsTGA, RunLengthPacketsFollowTheRunsOfEachRow) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes packets;
    };
    Bytes distinct130;
    for (u32 i = 0; i < 130; ++i) distinct130.push_back(u8(i));
    // A packet's first byte holds its pixel count less one: 127 announces 128 raw pixels, the most
    // one packet can hold, and the 1 further down announces the two left over, 128 and 129.
    Bytes rawPackets = {127};
    for (u32 i = 0; i < 128; ++i) rawPackets.insert(rawPackets.end(), {u8(i), u8(i), u8(i)});
    rawPackets.insert(rawPackets.end(), {1, 128, 128, 128, 129, 129, 129});
    // A run sets the top bit of the count byte and stores its pixel once: 255 is 128 pixels and
    // 171 = 128 + 43 is 44, so 128 + 128 + 44 makes the 300 of the first case.
    const Case cases[] = {
        {"300 equal: 128, 128, 44", Bytes(300, 9), {255, 9, 9, 9, 255, 9, 9, 9, 171, 9, 9, 9}},
        {"a b c c c d e", {1, 2, 3, 3, 3, 4, 5}, {1, 1, 1, 1, 2, 2, 2, 130, 3, 3, 3, 1, 4, 4, 4, 5, 5, 5}},
        {"130 different: raw 128 and raw 2", distinct130, rawPackets},
        {"two equal make a run", {7, 7}, {129, 7, 7, 7}},
        {"129 equal: a run of 128 and a raw 1", Bytes(129, 4), {255, 4, 4, 4, 0, 4, 4, 4}},
        {"one pixel", {6}, {0, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        const u32 width = u32(c.row.size());
        EXPECT_EQ(Packets(Compress(width, 1, 3, GreyRow(c.row), true)), c.packets) << c.name;
    }
    // Packets never cross a row's end: two rows of 3 equal pixels are two runs.
    EXPECT_EQ(Packets(Compress(3, 2, 3, GreyRow(Bytes(6, 5)), true)), (Bytes{130, 5, 5, 5, 130, 5, 5, 5}));
}

TEST(ImageUtilsTGA, HeadersAndPixelsAreWrittenByteForByte) {
    // Bottom row red, green; top row blue, white.
    const Bytes picture = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const Bytes file = Compress(2, 2, 4, picture, false);
    // Byte 2 is the image type (2 for raw true colour), bytes 12 to 15 the width and height with
    // the low byte first, and byte 16 the depth, 0x20 = 32 bits. The first pixel, red 255, 0, 0,
    // 255, is stored as 0, 0, 255, 255.
    const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0x20, 0,
                            0, 0, 0xff, 0xff, 0, 0xff, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Compress(2, 2, 4, picture, true)[2], 10) << "run-length image type";

    const Bytes pair = {1, 2, 3, 4, 5, 6};
    Bytes swapped = Compress(2, 1, 3, pair, false, false);
    Bytes kept = Compress(2, 1, 3, pair, false, true);
    // 18 bytes of header and 2 pixels of 3 bytes. This must stop the test on a failure, since the
    // lines below slice both files at the header's end.
    ASSERT_EQ(swapped.size(), 24u);
    EXPECT_EQ(Packets(swapped), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Packets(kept), pair);
    // The order of the source's channels leaves no trace in the header, because the stored order
    // is BGR either way.
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + kHeader), Bytes(swapped.begin(), swapped.begin() + kHeader));

    // WriteTGA writes the same bytes to a file.
    TempFolder folder;
    const std::string path = folder.File("picture.tga");
    ASSERT_TRUE(ImageUtils::WriteTGA(path.c_str(), 2, 2, 4, picture.data(), false, false));
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(ImageUtilsTGA, RoundTripsRawAndRunLengthAndHonoursTheTopRowFirstBit) {
    for (u32 bytesPerPixel : {3u, 4u}) {
        for (bool runLength : {false, true}) {
            const u32 width = 37, height = 11;
            // Noise with runs: every value repeated a random number of times.
            Bytes pixels = Noise(width * height * bytesPerPixel, 5);
            // A byte with its top bit set takes the value of the same channel one pixel earlier.
            // The pixel as a whole repeats only when all its channels match, so runs and raw
            // stretches both occur.
            for (size_t i = bytesPerPixel; i < pixels.size(); ++i)
                if (pixels[i] & 0x80) pixels[i] = pixels[i - bytesPerPixel];
            const Bytes file = Compress(width, height, bytesPerPixel, pixels, runLength);
            Bytes decoded(pixels.size(), 0xEE);
            ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), u32(file.size()), width, height, decoded.data()));
            EXPECT_EQ(decoded, pixels) << bytesPerPixel << (runLength ? " run-length" : " raw");

            // The same stored rows marked top row first land in reverse order.
            Bytes topFirst = file;
            // Bit 0x20 of the descriptor byte says that the first stored row is the top one. The
            // pixel data stays as it was, so only the placing of the rows may change.
            topFirst[17] = 0x20;
            ASSERT_TRUE(ImageUtils::DecompressTGA(topFirst.data(), u32(topFirst.size()), width, height, decoded.data()));
            const size_t row = size_t(width) * bytesPerPixel;
            for (u32 y = 0; y < height; ++y) {
                // Decoded rows come out bottom first, so row 0 must now equal source row 10 and
                // row 10 source row 0.
                ASSERT_TRUE(std::equal(decoded.begin() + y * row, decoded.begin() + (y + 1) * row,
                                       pixels.begin() + (height - 1 - y) * row));
            }
        }
    }
}

TEST(ImageUtilsTGA, PacketsRunAcrossRowEndsAndStopAtTheLastRow) {
    // 3 × 2, 24-bit: one run of 4 (red) crossing the first row's end, then a raw packet of 3 of which
    // only 2 are needed.
    Bytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    // 0x83 is a run of 3 + 1 = 4 pixels of blue 0, green 0, red 255. The 2 announces three raw
    // pixels, but the picture has room for 6 - 4 = 2, so 7, 8, 9 must not be written.
    file.insert(file.end(), {0x83, 0, 0, 255, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Bytes decoded(3 * 2 * 3);
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), u32(file.size()), 3, 2, decoded.data()));
    EXPECT_EQ(decoded, (Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 3, 2, 1, 6, 5, 4}));
}

TEST(ImageUtilsTGA, RefusesWhatItCannotDecode) {
    const Bytes pixels = Noise(4 * 3 * 3, 1);
    const Bytes raw = Compress(4, 3, 3, pixels, false);
    const Bytes packed = Compress(4, 3, 3, pixels, true);
    Bytes out(4 * 3 * 4);
    LogRecorder log;
    EXPECT_FALSE(ImageUtils::DecompressTGA(raw.data(), u32(raw.size()), 5, 3, out.data())) << "width one off";
    EXPECT_FALSE(ImageUtils::DecompressTGA(raw.data(), u32(raw.size()), 4, 2, out.data())) << "height one off";
    // Cut to 16 bits, this width would be 4 again and match the header.
    EXPECT_FALSE(ImageUtils::DecompressTGA(raw.data(), u32(raw.size()), 4 + 0x10000, 3, out.data()))
        << "sides are not cut to 16 bits";
    // One byte less than a header.
    EXPECT_FALSE(ImageUtils::DecompressTGA(raw.data(), 17, 4, 3, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(nullptr, u32(raw.size()), 4, 3, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(raw.data(), u32(raw.size()), 4, 3, nullptr));
    struct Patch {
        const char* name;
        u32 offset;
        u8 value;
    };
    // Each patch changes one header byte of a good file. An identification length of 255 moves the
    // start of the pixels to byte 273, far beyond the 54 bytes there are.
    const Patch patches[] = {{"depth 16", 16, 16}, {"depth 8", 16, 8}, {"colour map", 1, 1},
                             {"colour-mapped image", 2, 1}, {"colour-mapped run-length", 2, 9},
                             {"identification field past the end", 0, 255}};
    for (const Patch& p : patches) {
        Bytes bad = raw;
        bad[p.offset] = p.value;
        EXPECT_FALSE(ImageUtils::DecompressTGA(bad.data(), u32(bad.size()), 4, 3, out.data())) << p.name;
    }
    // Every truncation of both kinds fails inside the data (AddressSanitizer watches the reads).
    for (const Bytes* file : {&raw, &packed}) {
        // Starts at a complete header with no pixel data and ends one byte short of the whole
        // file. Each cut is a vector of its own, so the bytes removed are not readable behind it.
        for (size_t length = kHeader; length < file->size(); ++length) {
            const Bytes cut(file->begin(), file->begin() + length);
            EXPECT_FALSE(ImageUtils::DecompressTGA(cut.data(), u32(cut.size()), 4, 3, out.data())) << length;
        }
    }
    EXPECT_TRUE(log.Contains("shorter than its header promises"));
}

TEST(ImageUtilsTGA, EncodingFitsTheWorstCaseAndFailsOneByteShort) {
    for (u32 bytesPerPixel : {3u, 4u}) {
        const Bytes noise = Noise(128 * 128 * bytesPerPixel, bytesPerPixel);
        for (bool runLength : {false, true}) {
            const u64 worst = ImageUtils::GetTGAWorstCaseSize(128, 128, bytesPerPixel, runLength);
            // A row of 128 pixels fits one raw packet, so run-length coding adds at most one byte
            // a row: at 3 bytes a pixel 18 + 128 × 385 = 49298, against 49170 raw.
            EXPECT_EQ(worst, 18 + 128 * (128 * bytesPerPixel + (runLength ? 1 : 0)));
            Bytes out(worst);
            u32 size = u32(worst);
            EXPECT_TRUE(ImageUtils::CompressTGA(128, 128, bytesPerPixel, noise.data(), out.data(), size, runLength, false));
            // For run-length files this needs noise without two equal neighbours in a row, since a
            // run would make the file shorter.
            EXPECT_EQ(size, worst) << "noise is the worst case";
            size = u32(worst - 1);
            EXPECT_FALSE(ImageUtils::CompressTGA(128, 128, bytesPerPixel, noise.data(), out.data(), size, runLength, false));
            EXPECT_EQ(size, worst - 1) << "a failed encode leaves the size";
        }
    }
    Bytes out(64);
    u32 size = 64;
    EXPECT_FALSE(ImageUtils::CompressTGA(1, 1, 2, out.data(), out.data(), size, false, false));
    EXPECT_FALSE(ImageUtils::CompressTGA(1, 1, 3, nullptr, out.data(), size, false, false));
    LogRecorder log;
    // With height 0 there are no pixels to store, so the 64-byte buffer is not what is too small
    // here.
    EXPECT_FALSE(ImageUtils::CompressTGA(0x10000, 0, 3, out.data(), out.data(), size, false, false))
        << "the header holds 16-bit sides";

    // A failed encode writes no file.
    TempFolder folder;
    const std::string path = folder.File("never.tga");
    // 5 bytes a pixel is the reason for the refusal; the 64 bytes of the source would cover the 2
    // × 2 × 5 = 20 needed.
    EXPECT_FALSE(ImageUtils::WriteTGA(path.c_str(), 2, 2, 5, out.data(), true, false));
    EXPECT_TRUE(ReadWholeFile(path).empty());
}
