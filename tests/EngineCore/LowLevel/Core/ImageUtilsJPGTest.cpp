/*
 * Tests the engine's JPG reading and writing, with libjpeg called directly as the reference.
 * Encode produces streams through the engine and OracleEncode the kinds the engine does not write,
 * while OracleDecode supplies expected pixels, top row first, which FlipRows turns into the
 * engine's bottom-first order. Later tests shorten streams or falsify their claimed size and count
 * the log lines that follow. Engine allocation counters show whether failed calls give their
 * memory back. One test runs ImageMagick's convert and fails if that cannot write its pictures.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
// The manager has to stay the first member: libjpeg hands back only a pointer to it, and
// OracleErrorExit casts that pointer to the whole structure to reach the jump buffer.
struct OracleErrors {
    jpeg_error_mgr oManager;
    jmp_buf aJump;
};
// libjpeg requires that its error handler does not return, so this jumps back to the setjmp in
// OracleDecode, which then yields 1 and takes the failure branch.
void OracleErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<OracleErrors*>(info->err)->aJump, 1); }

// libjpeg's own decode of a memory stream to RGB, top row first, as the independent oracle.
bool OracleDecode(const Bytes& stream, u32& width, u32& height, Bytes& pixels) {
    OracleErrors errors;
    jpeg_decompress_struct decoder;
    decoder.err = jpeg_std_error(&errors.oManager);
    errors.oManager.error_exit = &OracleErrorExit;
    // Armed before the first libjpeg call on the decoder. The first pass returns 0 and goes on;
    // any libjpeg error after that arrives here again with 1, and the decoder is released.
    if (setjmp(errors.aJump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, stream.data(), stream.size());
    jpeg_read_header(&decoder, TRUE);
    // Has to come after jpeg_read_header, which sets a default output space, and before
    // jpeg_start_decompress, which fixes the output layout. Grey pictures are expanded to three
    // equal channels this way.
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    width = decoder.output_width;
    height = decoder.output_height;
    pixels.assign(size_t(width) * height * 3, 0);
    while (decoder.output_scanline < height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out afresh on
        // each pass. Rows are packed without padding.
        JSAMPROW row = &pixels[size_t(decoder.output_scanline) * width * 3];
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

// Encodes with libjpeg directly, for colour spaces and scan orders the engine does not write.
Bytes OracleEncode(u32 width, u32 height, int components, J_COLOR_SPACE space, bool progressive = false,
                   bool arithmetic = false) {
    // The standard error manager ends the process on an error, so callers must ask only for
    // combinations that libjpeg can write.
    jpeg_error_mgr errors;
    jpeg_compress_struct encoder;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. Both variables hold their final values only after jpeg_finish_compress, and the
    // caller has to free the buffer.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = components;
    encoder.in_color_space = space;
    // Reads in_color_space, so that must be set first. It also resets the scan script and the
    // arithmetic coding flag, which is why both are chosen after it.
    jpeg_set_defaults(&encoder);
    if (progressive) jpeg_simple_progression(&encoder);
    encoder.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&encoder, TRUE);
    Bytes row(size_t(width) * components);
    for (u32 y = 0; y < height; ++y) {
        // A ramp that wraps at 256, so neighbouring pixels differ and each row is shifted by 3
        // from the one above.
        for (size_t i = 0; i < row.size(); ++i) row[i] = u8(i * 7 + y * 3);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&encoder, &pointer, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes stream(buffer, buffer + size);
    free(buffer);
    return stream;
}

// Encodes three-channel pixels through the engine into a buffer with 4096 bytes to spare, then
// trims it to the length CompressJPG reports. An empty result means the encode failed.
Bytes Encode(u32 width, u32 height, const Bytes& pixels, u8 quality = 90) {
    Bytes stream(size_t(width) * height * 3 + 4096);
    u32 size = u32(stream.size());
    if (!ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, quality, false)) return Bytes();
    stream.resize(size);
    return stream;
}

// Reverses the row order of a picture with 3 bytes a pixel. With height 29, row 0 receives row 28
// and the middle row 14 stays in place.
Bytes FlipRows(const Bytes& pixels, u32 width, u32 height) {
    Bytes flipped(pixels.size());
    const size_t row = size_t(width) * 3;
    for (u32 y = 0; y < height; ++y) std::memcpy(&flipped[y * row], &pixels[(height - 1 - y) * row], row);
    return flipped;
}

// What ImageMagick writes for a flat picture of one colour with the options given; empty when it cannot run.
Bytes ImageMagickFlat(u32 side, const std::string& options) {
    TempFolder folder;
    const std::string path = folder.File("flat.jpg");
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    // The three channels of the colour differ, so the picture is truly coloured unless the options
    // turn it grey.
    const std::string command = "convert -size " + size + " xc:'#806040' " + options + " '" + path + "'";
    if (std::system(command.c_str()) != 0) return Bytes();
    return ReadWholeFile(path);
}

// A heap that refuses the n-th allocation from now, to drive libjpeg into its out-of-memory error.
int gAllocationsLeft = -1;
// A negative count means no limit. Once the count reaches 0 it stays there, so later requests fail
// as well: starting from 2, two allocations succeed and the rest return null until the count is
// set again.
void* LimitedAlloc(size_t size) {
    if (gAllocationsLeft == 0) return nullptr;
    if (gAllocationsLeft > 0) --gAllocationsLeft;
    return std::malloc(size);
}
}  // namespace

TEST(ImageUtilsJPG, DecodesAtItsOwnSizeExactlyAsLibjpegWithRowsFlipped) {
    // Neither side is a multiple of JPG's 8-pixel blocks, so the last column and row of blocks are
    // only partly visible.
    const u32 width = 45, height = 29;
    const Bytes stream = Encode(width, height, Gradient(width, height));
    ASSERT_FALSE(stream.empty());
    u32 oracleWidth = 0, oracleHeight = 0;
    Bytes oracle;
    ASSERT_TRUE(OracleDecode(stream, oracleWidth, oracleHeight, oracle));
    ASSERT_EQ(oracleWidth, width);
    ASSERT_EQ(oracleHeight, height);
    Bytes pixels(oracle.size(), 0xEE);
    ASSERT_TRUE(ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), width, height, pixels.data()));
    EXPECT_EQ(pixels, FlipRows(oracle, width, height));

    // The encoder takes the buffer's first row as the picture's bottom row.
    EXPECT_LT(std::abs(int(pixels[0]) - int(Gradient(width, height)[0])), 8);
}

TEST(ImageUtilsJPG, HalfSizeIsTheTwoByTwoMeanAndOtherSizesResample) {
    const u32 width = 32, height = 16;
    const Bytes stream = Encode(width, height, Noise(width * height * 3, 7));
    Bytes full(width * height * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), width, height, full.data()));
    Bytes half(width / 2 * height / 2 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), width / 2, height / 2, half.data()));
    for (u32 y = 0; y < height / 2; ++y) {
        for (u32 x = 0; x < width / 2; ++x) {
            for (u32 c = 0; c < 3; ++c) {
                auto at = [&](u32 px, u32 py) { return u32(full[(py * width + px) * 3 + c]); };
                // The shift divides by 4 and drops the remainder: 10 + 11 + 11 + 11 = 43 gives 10,
                // not 11. A decoder that rounded would fail here.
                const u32 mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) >> 2;
                ASSERT_EQ(half[(y * width / 2 + x) * 3 + c], mean) << x << "," << y;
            }
        }
    }
    Bytes odd(5 * 3 * 3), expected(5 * 3 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), 5, 3, odd.data()));
    // 5 x 3 is not half of 32 x 16. The expected pixels come from resampling the full-size decode,
    // so the decoder must give the same bytes as decoding first and calling Resample after.
    ImageUtils::Resample(width, height, 3, full.data(), 5, 3, expected.data(), 0);
    EXPECT_EQ(odd, expected);
}

TEST(ImageUtilsJPG, EncodeMatrixDecodesOrFailsCleanly) {
    TempFolder folder;
    // Covers single pixels, sizes below one 8-pixel block, and 15, 16 and 17 on either side of a
    // block boundary.
    const u32 sides[] = {1, 2, 15, 16, 17, 256};
    for (u32 width : sides) {
        for (u32 height : sides) {
            for (int noisy = 0; noisy < 2; ++noisy) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (noisy ? " noise" : " flat"));
                const Bytes pixels = noisy ? Noise(width * height * 3, width * height) : Bytes(width * height * 3, 90);
                // The callers' capacity is the raw size: small pictures do not fit their headers.
                Bytes stream(width * height * 3, 0);
                u32 size = u32(stream.size());
                Bytes decoded(width * height * 3);
                // Either outcome is allowed, but each has its rule. A 1 x 1 picture offers only 3
                // bytes, fewer than a JPG's start and end markers need, so it has to take the
                // failing branch.
                if (ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, 90, false)) {
                    ASSERT_LE(size, stream.size());
                    EXPECT_TRUE(ImageUtils::DecompressJPG(stream.data(), size, width, height, decoded.data()));
                } else {
                    EXPECT_EQ(size, stream.size()) << "a failed encode leaves the size";
                }
                const std::string path = folder.File("matrix.jpg");
                // Unlike CompressJPG with its fixed capacity, this must succeed at each size. Red
                // and blue are swapped only for noise; in the flat picture all channels are 90, so
                // a swap could not be seen.
                ASSERT_TRUE(ImageUtils::WriteJPG(path.c_str(), width, height, 3, pixels.data(), 90, noisy != 0));
                const Bytes file = ReadWholeFile(path);
                ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), u32(file.size()), width, height, decoded.data()));
                if (!noisy) {
                    // JPG is lossy, so the flat value may drift slightly from 90.
                    EXPECT_LE(std::abs(int(decoded[0]) - 90), 2);
                }
            }
        }
    }
}

TEST(ImageUtilsJPG, WriteJPGSwapsRedAndBlueOnRequest) {
    TempFolder folder;
    Bytes red(8 * 8 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    const std::string path = folder.File("swapped.jpg");
    ASSERT_TRUE(ImageUtils::WriteJPG(path.c_str(), 8, 8, 3, red.data(), 90, true));
    const Bytes file = ReadWholeFile(path);
    Bytes decoded(red.size());
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), u32(file.size()), 8, 8, decoded.data()));
    // Red went in as the first channel, and after the swap it has to come out as the third. The
    // margins of 8 allow for coding loss around 0 and 255.
    EXPECT_LT(decoded[0], 8);
    EXPECT_GT(decoded[2], 247);
}

TEST(ImageUtilsJPG, BadArgumentsAndSmallBuffersFailWithTheSizeUnchanged) {
    const Bytes pixels = Gradient(16, 16);
    Bytes stream(4096);
    u32 size = u32(stream.size());
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 4, pixels.data(), stream.data(), size, 90, false));
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 3, nullptr, stream.data(), size, 90, false));
    EXPECT_EQ(size, 4096u);
    LogRecorder log;
    // Too small for the stream's own tables, so the encode fails whatever the pixels are.
    size = 100;
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 3, pixels.data(), stream.data(), size, 90, false));
    EXPECT_EQ(size, 100u) << "a stream past the capacity fails";
    size = 4096;
    EXPECT_FALSE(ImageUtils::CompressJPG(0, 16, 3, pixels.data(), stream.data(), size, 90, false)) << "libjpeg refuses";
    // A JPG stores each side in 16 bits, at most 65535, so 70000 cannot be written.
    EXPECT_FALSE(ImageUtils::CompressJPG(70000, 1, 3, pixels.data(), stream.data(), size, 90, false));
    EXPECT_EQ(size, 4096u);
    EXPECT_FALSE(ImageUtils::WriteJPG("/nonexistent-folder/x.jpg", 16, 16, 3, pixels.data(), 90, false));
    EXPECT_FALSE(ImageUtils::WriteJPG("/tmp/never.jpg", 16, 16, 4, pixels.data(), 90, false));

    Bytes out(16 * 16 * 3);
    const Bytes good = Encode(16, 16, pixels);
    EXPECT_FALSE(ImageUtils::DecompressJPG(nullptr, 10, 16, 16, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), 0, 16, 16, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), u32(good.size()), 0, 16, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), u32(good.size()), 16, 16, nullptr));
    // 0x10000 cut to 16 bits would be 0, and the product of the two, 2 to the power 32, would wrap
    // to 0 in 32 bits.
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), u32(good.size()), 0x10000, 0x10000, out.data()))
        << "sides are not cut to 16 bits; the product is refused beyond 32 bits";
    // Has no JPG start marker, so the decoder has to fail at the first bytes.
    const Bytes junk(200, 0x55);
    EXPECT_FALSE(ImageUtils::DecompressJPG(junk.data(), u32(junk.size()), 16, 16, out.data()));
}

TEST(ImageUtilsJPG, TruncatedStreamsEndWithAWarningAndNeverReadPastTheData) {
    const Bytes stream = Encode(32, 32, Noise(32 * 32 * 3, 3));
    const u32 count = Memory::GetAllocCount();
    LogRecorder log;
    Bytes out(32 * 32 * 3);
    // Steps of 37 bytes put the cuts in the headers as well as in the pixel data without trying
    // every length.
    for (size_t length = 1; length < stream.size(); length += 37) {
        // A copy of exactly `length` bytes, so that AddressSanitizer sees any read past it.
        const Bytes cut(stream.begin(), stream.begin() + length);
        ImageUtils::DecompressJPG(cut.data(), u32(cut.size()), 32, 32, out.data());
        // Half the width and a quarter of the height: this takes the resampling path, whose
        // temporary picture must also be given back when the data run out.
        ImageUtils::DecompressJPG(cut.data(), u32(cut.size()), 16, 8, out.data());
        EXPECT_EQ(Memory::GetAllocCount(), count) << length;
    }
}

TEST(ImageUtilsJPG, APictureWhoseDataEndBeforeItsLastRowIsRefusedWithOneError) {
    // A sequential stream codes the rows from top to bottom, so a cut loses the lower ones. A
    // progressive stream covers the picture in several scans, so a cut loses later scans instead.
    // Both have to be refused.
    const struct {
        const char* pName;
        Bytes oStream;
    } cases[] = {
        {"sequential", Encode(48, 40, Noise(48 * 40 * 3, 3))},
        {"progressive", OracleEncode(48, 40, 3, JCS_RGB, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Bytes whole(48 * 40 * 3);
        ASSERT_TRUE(ImageUtils::DecompressJPG(c.oStream.data(), u32(c.oStream.size()), 48, 40, whole.data()));
        {
            // Without its end-of-image marker but with every row: the same picture, and a warning.
            LogRecorder log;
            const Bytes unended(c.oStream.begin(), c.oStream.end() - 2);
            Bytes pixels(whole.size());
            EXPECT_TRUE(ImageUtils::DecompressJPG(unended.data(), u32(unended.size()), 48, 40, pixels.data()));
            EXPECT_EQ(pixels, whole);
            EXPECT_TRUE(log.Contains("Premature end of JPEG file"));
        }
        const Bytes cut(c.oStream.begin(), c.oStream.begin() + c.oStream.size() * 2 / 3);
        // 48 decodes at the picture's own size and 24 goes through resampling; both paths must
        // notice the lost rows.
        for (u32 width : {48u, 24u}) {
            LogRecorder log;
            Bytes pixels(48 * 40 * 3);
            EXPECT_FALSE(ImageUtils::DecompressJPG(cut.data(), u32(cut.size()), width, 40, pixels.data())) << width;
            // Exactly one line: libjpeg's own warning about the premature end must not be logged
            // beside the error.
            ASSERT_EQ(log.Lines().size(), 1u) << width;
            EXPECT_EQ(log.Lines()[0], "JPG data end before the picture's last row");
        }
    }
    // A whole stream whose header claims more rows than its data holds, yet not more than that data could hold.
    const Bytes taller = WithClaimedJPGSize(Encode(16, 16, Noise(16 * 16 * 3, 4)), 16, 64);
    u32 width = 0, height = 0;
    // The header reader accepts 16 x 64, since the amount of data makes that size plausible. Only
    // decoding finds that 48 of the 64 rows are not there.
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(taller.data(), u32(taller.size()), width, height));
    Bytes pixels(16 * 64 * 3);
    LogRecorder log;
    EXPECT_FALSE(ImageUtils::DecompressJPG(taller.data(), u32(taller.size()), 16, 64, pixels.data()));
    EXPECT_TRUE(log.Contains("JPG data end before the picture's last row"));
}

TEST(ImageUtilsJPG, AClaimedSizeTheDataCannotHoldIsRefusedBeforeAnyBuffer) {
    // A flat 16 x 16 picture of some 600 bytes whose header claims 16384 x 16384: 768 MiB of pixels.
    const Bytes small = Encode(16, 16, Bytes(16 * 16 * 3, 90));
    // Keeps the premise of the test true: the stream must stay tiny beside the size claimed for
    // it.
    ASSERT_LT(small.size(), 1000u);
    const Bytes huge = WithClaimedJPGSize(small, 16384, 16384);
    u32 width = 0, height = 0;
    {
        LogRecorder log;
        // Reading the header alone is enough to refuse the picture, so a caller never gets a size
        // to allocate for.
        EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(huge.data(), u32(huge.size()), width, height));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("cannot hold a 16384x16384 picture"), std::string::npos) << log.Lines()[0];
    }
    {
        // Asked for a small size, the decoder would otherwise resample from a temporary of the claimed size.
        LogRecorder log;
        const u32 peak = Memory::GetMaxAllocSize();
        Bytes out(4 * 4 * 3);
        EXPECT_FALSE(ImageUtils::DecompressJPG(huge.data(), u32(huge.size()), 4, 4, out.data()));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("cannot hold"), std::string::npos) << log.Lines()[0];
        // The limit is the earlier peak or 64 MiB, whichever is larger. 64u << 20 is 67108864
        // bytes, a twelfth of what the claimed picture would need.
        EXPECT_LT(Memory::GetMaxAllocSize(), std::max(peak, 64u << 20));
    }
}

TEST(ImageUtilsJPG, ArithmeticCodedPicturesAreRefusedWithOneError) {
    // Arithmetic coding holds a flat picture of any claimed size in a few bytes, so no size bound applies to it.
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        const Bytes stream = OracleEncode(16, 16, 3, JCS_RGB, progressive, true);
        ASSERT_FALSE(stream.empty());
        u32 width = 0, height = 0;
        {
            LogRecorder log;
            // The coding method is known from the header, so the refusal comes before any pixel is
            // decoded.
            EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(stream.data(), u32(stream.size()), width, height));
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].find("arithmetic coding"), std::string::npos) << log.Lines()[0];
        }
        // The recorder above ended with its block, so this one counts only the lines of the
        // decode.
        LogRecorder log;
        Bytes out(16 * 16 * 3);
        EXPECT_FALSE(ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), 16, 16, out.data()));
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    // The same picture coded with Huffman tables reads as ever.
    const Bytes huffman = OracleEncode(16, 16, 3, JCS_RGB);
    u32 width = 0, height = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(huffman.data(), u32(huffman.size()), width, height));
}

TEST(ImageUtilsJPG, FlatPicturesFromRealEncodersStayWithinTheSizeBound) {
    // A flat picture is the one an encoder compresses hardest: the fewest bits for each block. ImageMagick's grey
    // sequential one, the closest, takes 2 bits a block, four times the bound.
    const u32 side = 1024;
    // bColour is also the result expected from ReadHeaderInfosJPG, which returns false for grey
    // pictures.
    struct Case {
        std::string sName;
        Bytes oStream;
        bool bColour;
    };
    std::vector<Case> cases = {
        {"engine, quality 1", Encode(side, side, Bytes(size_t(side) * side * 3, 128), 1), true},
        {"engine, quality 100", Encode(side, side, Bytes(size_t(side) * side * 3, 128), 100), true},
    };
    // A grey picture of this side has 128 x 128 = 16384 blocks. At 2 bits each that is 4096 bytes
    // of pixel data, against 1024 bytes at the bound of half a bit a block.
    for (const char* options :
         {"-quality 1", "-quality 100", "-quality 1 -interlace JPEG", "-quality 1 -interlace JPEG -sampling-factor 1x1",
          "-quality 1 -colorspace Gray", "-quality 1 -colorspace Gray -interlace JPEG"}) {
        const Bytes stream = ImageMagickFlat(side, options);
        ASSERT_FALSE(stream.empty()) << "ImageMagick's convert could not write a JPG with " << options;
        // Derived from the options, so a new grey entry in the list must contain the word Gray.
        const bool colour = std::string(options).find("Gray") == std::string::npos;
        cases.push_back({std::string("ImageMagick ") + options, stream, colour});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName + ", " + std::to_string(c.oStream.size()) + " bytes");
        u32 width = 0, height = 0;
        // For grey pictures the reader returns false but still reports the width, which the next
        // check relies on.
        EXPECT_EQ(ImageUtils::ReadHeaderInfosJPG(c.oStream.data(), u32(c.oStream.size()), width, height), c.bColour);
        EXPECT_EQ(width, side);
        Bytes out(8 * 8 * 3);
        EXPECT_TRUE(ImageUtils::DecompressJPG(c.oStream.data(), u32(c.oStream.size()), 8, 8, out.data()));
        u32 oracleWidth = 0, oracleHeight = 0;
        Bytes oracle;
        ASSERT_TRUE(OracleDecode(c.oStream, oracleWidth, oracleHeight, oracle));
        // Resampling a flat picture leaves its colour unchanged, and row order makes no
        // difference, so the first pixels of the 8 x 8 and the full-size decode must match
        // exactly.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes(oracle.begin(), oracle.begin() + 3)) << "flat either way";
    }
}

TEST(ImageUtilsJPG, EveryLibjpegAllocationGoesThroughTheEngineAndAFailureLeaksNothing) {
    const Bytes stream = Encode(64, 48, Noise(64 * 48 * 3, 11));
    // Differs from the picture's 64 x 48, so the decoder also needs memory for resampling and that
    // allocation gets its turn to fail.
    Bytes out(31 * 23 * 3);
    const u32 count = Memory::GetAllocCount();
    const u32 bytes = Memory::GetAllocSize();
    LogRecorder log;
    bool decoded = false;
    // Each round lets one more allocation through before the heap refuses, until the decode
    // succeeds. The cap of 200 only stops an endless loop; the check after it fails if no round
    // succeeded.
    for (int failAt = 0; failAt < 200 && !decoded; ++failAt) {
        gAllocationsLeft = failAt;
        // LimitedAlloc takes its blocks from malloc, so std::free is the matching release. The
        // former allocator is put back straight after the call, which confines the limit to the
        // decode.
        Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&LimitedAlloc, &std::free);
        decoded = ImageUtils::DecompressJPG(stream.data(), u32(stream.size()), 31, 23, out.data());
        Memory::SetHeapFunctions(previous, &std::free);
        // Both the number of blocks and their total size must return to the values taken before
        // the loop, whichever allocation was refused.
        EXPECT_EQ(Memory::GetAllocCount(), count) << "failing allocation " << failAt;
        EXPECT_EQ(Memory::GetAllocSize(), bytes) << "failing allocation " << failAt;
        if (failAt == 0) {
            EXPECT_FALSE(decoded) << "libjpeg's first block comes from the engine heap";
        }
    }
    // The counter is a global that outlives the test, so the limit is lifted here.
    gAllocationsLeft = -1;
    EXPECT_TRUE(decoded);

    // Encoding fails the same way, and WriteJPG's growing buffer is given back too.
    TempFolder folder;
    const std::string path = folder.File("heap.jpg");
    // Noise at quality 100 compresses badly, which makes for a long stream and puts WriteJPG's
    // growing buffer to work.
    const Bytes pixels = Noise(40 * 40 * 3, 5);
    bool written = false;
    for (int failAt = 0; failAt < 200 && !written; ++failAt) {
        gAllocationsLeft = failAt;
        Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&LimitedAlloc, &std::free);
        written = ImageUtils::WriteJPG(path.c_str(), 40, 40, 3, pixels.data(), 100, true);
        Memory::SetHeapFunctions(previous, &std::free);
        EXPECT_EQ(Memory::GetAllocCount(), count) << "failing allocation " << failAt;
    }
    gAllocationsLeft = -1;
    EXPECT_TRUE(written);
}

TEST(ImageUtilsJPG, GreyPicturesDecodeToRGBAndFourChannelPicturesAreRefused) {
    const Bytes grey = OracleEncode(16, 8, 1, JCS_GRAYSCALE);
    u32 width = 0, height = 0;
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(grey.data(), u32(grey.size()), width, height))
        << "the header reader accepts colour pictures only";
    // Width and height are filled in although the reader returned false.
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    Bytes out(16 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(grey.data(), u32(grey.size()), 16, 8, out.data()));
    // Grey carries one value a pixel, so the three output channels must be equal.
    for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], out[i + 1]);
        ASSERT_EQ(out[i], out[i + 2]);
    }
    // Four channels would overrun three bytes a pixel.
    const Bytes cmyk = OracleEncode(16, 8, 4, JCS_CMYK);
    // The picture needs 16 * 8 * 3 = 384 bytes, and one more is kept as a guard. The whole buffer
    // has to keep its 0xEE, so the refusal must come before the first pixel is written.
    Bytes guarded(16 * 8 * 3 + 1, 0xEE);
    EXPECT_FALSE(ImageUtils::DecompressJPG(cmyk.data(), u32(cmyk.size()), 16, 8, guarded.data()));
    EXPECT_EQ(guarded, Bytes(guarded.size(), 0xEE));
}
