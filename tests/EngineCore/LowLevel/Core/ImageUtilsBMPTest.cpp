/*
 * Checks the BMP writer and reader and the PPM writer byte by byte. Pictures of seeded noise are
 * written to a temporary folder, read back as raw bytes and compared with the expected layout. The
 * round trip then feeds the written bytes to the decoder, first intact and afterwards with single
 * header fields changed or the end cut off, which the decoder must refuse.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
// Builds the value from single bytes, so neither the host's byte order nor the alignment of the
// offset matters. The caller must make sure that four bytes are there.
u32 ReadU32(const Bytes& bytes, size_t offset) {
    return u32(bytes[offset]) | u32(bytes[offset + 1]) << 8 | u32(bytes[offset + 2]) << 16 | u32(bytes[offset + 3]) << 24;
}
}  // namespace

TEST(ImageUtilsBMP, RowsArePaddedToFourBytes) {
    TempFolder folder;
    // pixelBytes is width * 3, and padding brings it up to a multiple of four: 3 + 1, 6 + 2 and 12
    // + 0.
    struct Case {
        u32 width, pixelBytes, padding;
    };
    const u32 height = 3;
    for (const Case& c : {Case{1, 3, 1}, Case{2, 6, 2}, Case{4, 12, 0}}) {
        const Bytes pixels = Noise(c.width * height * 4, c.width);
        const std::string path = folder.File("rows.bmp");
        ASSERT_TRUE(ImageUtils::WriteBMP(path.c_str(), c.width, height, 4, pixels.data()));
        const Bytes file = ReadWholeFile(path);
        const u32 row = c.pixelBytes + c.padding;
        // The headers take 54 bytes, so width 2 gives 54 + 8 * 3 = 78. ASSERT stops here on a
        // wrong size, because the checks below index into the file.
        ASSERT_EQ(file.size(), 54 + row * height) << c.width;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(ReadU32(file, 2), file.size());
        EXPECT_EQ(ReadU32(file, 10), 54u);
        EXPECT_EQ(ReadU32(file, 18), c.width);
        EXPECT_EQ(ReadU32(file, 22), height);
        EXPECT_EQ(file[28], 24);
        EXPECT_EQ(ReadU32(file, 34), row * height) << "image size";
        for (u32 y = 0; y < height; ++y) {
            // Row y of the source is stored as row y of the file, so the writer does not flip the
            // picture.
            const u8* stored = &file[54 + y * row];
            // Four-byte source pixels: only red, green, blue are taken, written blue first.
            EXPECT_EQ(stored[0], pixels[y * c.width * 4 + 2]);
            EXPECT_EQ(stored[2], pixels[y * c.width * 4]);
            for (u32 p = 0; p < c.padding; ++p) EXPECT_EQ(stored[c.pixelBytes + p], 0);
        }
    }
}

TEST(ImageUtilsBMP, ReadingAWrittenFileReversesRowsAndSwapsRedAndBlue) {
    TempFolder folder;
    const u32 width = 5, height = 4;
    const Bytes pixels = Noise(width * height * 3, 9);
    const std::string path = folder.File("round.bmp");
    ASSERT_TRUE(ImageUtils::WriteBMP(path.c_str(), width, height, 3, pixels.data()));
    const Bytes file = ReadWholeFile(path);
    Bytes decoded(pixels.size());
    ASSERT_TRUE(ImageUtils::DecompressBMP(file.data(), u32(file.size()), width, height, decoded.data()));
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            // Output row 0 comes from the last source row, 3, as a BMP with a positive height
            // counts its rows from the bottom.
            const u8* in = &pixels[((height - 1 - y) * width + x) * 3];
            const u8* out = &decoded[(y * width + x) * 3];
            ASSERT_EQ(Bytes(out, out + 3), (Bytes{in[2], in[1], in[0]})) << x << "," << y;
        }
    }

    LogRecorder log;
    struct Patch {
        const char* name;
        u32 offset;
        u32 value;
    };
    // The intact file has 54 + 4 * 16 = 118 bytes. Moving the pixel start to 60 pushes the last
    // row past that end, and a width of 6 disagrees with the 5 asked for.
    const Patch patches[] = {{"32 bits", 28, 32},          {"compressed", 30, 1},
                             {"top-down", 22, u32(-4)},    {"image size past the end", 34, 1000},
                             {"pixels past the end", 10, 60}, {"width one off", 18, 6}};
    for (const Patch& p : patches) {
        Bytes bad = file;
        // The bit count at 28 is a 16-bit field with the compression field right behind it at 30,
        // so just two bytes are written there.
        for (u32 i = 0; i < 4 && (p.offset != 28 || i < 2); ++i) bad[p.offset + i] = u8(p.value >> (8 * i));
        EXPECT_FALSE(ImageUtils::DecompressBMP(bad.data(), u32(bad.size()), width, height, decoded.data())) << p.name;
    }
    // The rows are weighed by what they need, whatever the image size field says: with that field 0, a last row
    // without its padding is enough, one a byte short is not.
    Bytes unsized = file;
    for (u32 i = 0; i < 4; ++i) unsized[34 + i] = 0;
    // 54 + 3 * 16 + 15 = 117, one byte less than the whole file: the last row's single padding
    // byte is left out.
    const size_t lastRowEnd = 54 + (height - 1) * 16 + width * 3;
    EXPECT_TRUE(ImageUtils::DecompressBMP(unsized.data(), u32(lastRowEnd), width, height, decoded.data()));
    EXPECT_FALSE(ImageUtils::DecompressBMP(unsized.data(), u32(lastRowEnd - 1), width, height, decoded.data()));
    // The lengths tried run from 0 to 112, covering cuts inside the headers as well as inside the
    // rows, and none reaches the 117 bytes needed.
    for (size_t length = 0; length < file.size(); length += 7) {
        const Bytes cut(file.begin(), file.begin() + length);
        EXPECT_FALSE(ImageUtils::DecompressBMP(cut.data(), u32(cut.size()), width, height, decoded.data())) << length;
    }
    // Two bytes a pixel cannot supply red, green and blue.
    EXPECT_FALSE(ImageUtils::WriteBMP(path.c_str(), width, height, 2, pixels.data()));
    EXPECT_FALSE(ImageUtils::WriteBMP("/nonexistent-folder/x.bmp", width, height, 3, pixels.data()));
}

TEST(ImageUtilsBMP, PPMHoldsItsTextHeaderAndThreeBytesAPixel) {
    TempFolder folder;
    const std::string path = folder.File("pair.ppm");
    const Bytes pixels = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ImageUtils::WritePPM(path.c_str(), 2, 1, 3, pixels.data()));
    // The header is the text "P6", "2 1" and "255", each ended by a newline. The pixels follow in
    // source order, without the exchange of red and blue that BMP needs.
    Bytes expected = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n'};
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(ReadWholeFile(path), expected);
    LogRecorder log;
    EXPECT_FALSE(ImageUtils::WritePPM(path.c_str(), 2, 1, 4, pixels.data())) << "only three bytes a pixel";
    EXPECT_FALSE(ImageUtils::WritePPM("/nonexistent-folder/x.ppm", 2, 1, 3, pixels.data()));
}
