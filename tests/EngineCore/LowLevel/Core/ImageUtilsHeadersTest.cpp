/*
 * Checks what the header readers report for TGA, DDS, DDZ, PVR and JPG, and which headers they
 * refuse. The first tests pass bytes in memory, built by hand or by the engine's encoder, and try
 * lengths just below the shortest accepted header. The last test goes through the overloads that
 * take a path, and also compares the logged messages, in order, with the failures that caused
 * them.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {
// Builds a bare 52-byte header without pixel data. Height is stored at offset 4, before width at
// offset 8, the reverse of the parameter order; fields not set here stay zero.
Bytes MakePVR(u32 width, u32 height, u32 mipCount, u32 flags, u32 alphaMask) {
    Bytes header(52, 0);
    PutU32(header, 0, 52);
    PutU32(header, 4, height);
    PutU32(header, 8, width);
    PutU32(header, 12, mipCount);
    PutU32(header, 16, flags);
    PutU32(header, 40, alphaMask);
    return header;
}
}  // namespace

TEST(ImageUtilsHeaders, TGAReportsItsSizeAndDepth) {
    Bytes header(18, 0);
    header[12] = 0x00, header[13] = 0x01;  // width 256
    // Low byte first, as for the width: 0x00, 0x01 reads as 0x0100 = 256, and 0x03, 0x00 as 3.
    header[14] = 0x03, header[15] = 0x00;
    header[16] = 16;
    u32 width = 0, height = 0, bytesPerPixel = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(header.data(), 18, width, height, bytesPerPixel));
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 3u);
    EXPECT_EQ(bytesPerPixel, 2u) << "depth 16";
    // 18 bytes are the whole header, so 17 are refused even though the fields read above would all
    // fit.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(header.data(), 17, width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(nullptr, 18, width, height, bytesPerPixel));
}

TEST(ImageUtilsHeaders, DDSLayoutsFromTheirFlags) {
    struct Case {
        const char* name;
        u32 flags;
        const char* fourCC;
        u32 bitCount;
        bool accepted;
        u32 format, bytesPerPixel;
    };
    // Flag 0x40 marks plain colour and 0x41 adds alpha; the bit count must agree, 24 without alpha
    // and 32 with it. Flag 0x4 hands the choice to the four-character code, which is ignored
    // without that flag, as the last case shows. Refused layouts expect format 0 and 0 bytes a
    // pixel.
    const Case cases[] = {
        {"RGB 24", 0x40, "    ", 24, true, 1, 3},   {"RGBA 32", 0x41, "    ", 32, true, 7, 4},
        {"alpha with 24 bits", 0x41, "    ", 24, false, 0, 0}, {"32 bits without alpha", 0x40, "    ", 32, false, 0, 0},
        {"DXT1", 0x4, "DXT1", 0, true, 11, 3},        {"DXT3", 0x4, "DXT3", 0, true, 12, 4},
        {"DXT5", 0x4, "DXT5", 0, true, 13, 4},        {"DXT2", 0x4, "DXT2", 0, false, 0, 0},
        {"no layout flag", 0x0, "DXT1", 24, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes dds = MakeDDS("DDS ", 64, 32, 0, c.flags, c.fourCC, c.bitCount);
        // No case expects a 9, so an output the reader left untouched would fail the checks below.
        u32 width = 0, height = 0, bytesPerPixel = 9, format = 9, mipCount = 9;
        EXPECT_EQ(ImageUtils::ReadHeaderInfosDDS(dds.data(), u32(dds.size()), width, height, bytesPerPixel, format, mipCount),
                  c.accepted)
            << c.name;
        // Size and mip count are expected for refused layouts too: the reader fills them in before
        // it judges the layout.
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 32u);
        EXPECT_EQ(mipCount, 1u) << "mip count 0 counts as 1";
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(bytesPerPixel, c.bytesPerPixel) << c.name;
    }
    u32 width, height, bytesPerPixel, format, mipCount = 0;
    const Bytes mips = MakeDDS("DDS ", 8, 8, 4, 0x4, "DXT5", 0);
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(mips.data(), 128, width, height, bytesPerPixel, format, mipCount));
    EXPECT_EQ(mipCount, 4u);
    // One byte short of the 128-byte header. The format and mip count arguments may be left out.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(mips.data(), 127, width, height, bytesPerPixel));
    // Differs from the accepted header above only in its magic, so the magic alone causes the
    // refusal.
    const Bytes ddz = MakeDDS("DDZ ", 8, 8, 4, 0x4, "DXT5", 0);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(ddz.data(), 128, width, height, bytesPerPixel));
}

TEST(ImageUtilsHeaders, PVRFormatsFromPixelTypeAndAlpha) {
    struct Case {
        u32 flags, alphaMask, format, bytesPerPixel;
    };
    // The flags' low byte gives the pixel type: 0x8018 is still recognised with a higher bit set.
    // For types 0x18 and 0x0C a non-zero alpha mask, even 1, gives format 20 with 4 bytes a pixel,
    // while 0x18 with mask 0 gives format 18 with 3.
    const Case cases[] = {{0x18, 0, 18, 3}, {0x19, 0xFF, 21, 4}, {0x0C, 1, 20, 4}, {0x8018, 0xFF, 20, 4}, {0x0D, 0, 19, 3}};
    for (const Case& c : cases) {
        const Bytes pvr = MakePVR(128, 64, 0, c.flags, c.alphaMask);
        u32 width = 0, height = 0, bytesPerPixel = 0, format = 0, mipCount = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(pvr.data(), 52, width, height, bytesPerPixel, format, mipCount));
        EXPECT_EQ(width, 128u);
        EXPECT_EQ(height, 64u);
        EXPECT_EQ(mipCount, 1u);
        EXPECT_EQ(format, c.format) << std::hex << c.flags;
        EXPECT_EQ(bytesPerPixel, c.bytesPerPixel) << std::hex << c.flags;
    }
    u32 width, height, bytesPerPixel;
    // The temporary header lives until the call has returned, so its data pointer stays valid.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(MakePVR(1, 1, 0, 0, 0).data(), 51, width, height, bytesPerPixel));
}

TEST(ImageUtilsHeaders, JPGReportsColourPicturesOnly) {
    const Bytes pixels = Gradient(40, 24);
    // The 4096 spare bytes leave room for the JPG's tables on top of the raw pixel size.
    Bytes stream(40 * 24 * 3 + 4096);
    u32 size = u32(stream.size());
    ASSERT_TRUE(ImageUtils::CompressJPG(40, 24, 3, pixels.data(), stream.data(), size, 90, false));
    u32 width = 0, height = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(stream.data(), size, width, height));
    EXPECT_EQ(width, 40u);
    EXPECT_EQ(height, 24u);
    // Truncated inside the header, or not a JPG at all: false without a crash.
    for (u32 length : {0u, 1u, 2u, 20u, 100u}) EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(stream.data(), length, width, height));
    const Bytes junk(64, 0x42);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(junk.data(), 64, width, height));
}

TEST(ImageUtilsHeaders, FileReadersLoadTheFileAndCheckItsMagic) {
    TempFolder folder;
    LogRecorder log;
    const std::string dds = folder.File("a.dds"), ddz = folder.File("a.ddz"), empty = folder.File("empty.tga");
    const std::string tga = folder.File("a.tga"), pvr = folder.File("a.pvr"), jpg = folder.File("a.jpg");
    WriteWholeFile(dds, MakeDDS("DDS ", 300, 200, 1, 0x4, "DXT1", 0));
    // Carries neither a layout flag nor a known code, yet the DDZ reader below must accept it.
    WriteWholeFile(ddz, MakeDDS("DDZ ", 30, 20, 1, 0, "????", 0));
    WriteWholeFile(empty, Bytes());
    WriteWholeFile(pvr, MakePVR(16, 8, 1, 0x19, 0xFF));
    const Bytes pixels = Noise(6 * 5 * 3, 2);
    ASSERT_TRUE(ImageUtils::WriteTGA(tga.c_str(), 6, 5, 3, pixels.data(), true, false));
    ASSERT_TRUE(ImageUtils::WriteJPG(jpg.c_str(), 6, 5, 3, pixels.data(), 90, false));

    // 77 is a marker that shows whether the DDS file reader touches this argument.
    u32 width = 0, height = 0, bytesPerPixel = 77;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(dds.c_str(), width, height, bytesPerPixel));
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 200u);
    EXPECT_EQ(bytesPerPixel, 77u) << "not written by the file reader";
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDZ(ddz.c_str(), width, height, bytesPerPixel));
    EXPECT_EQ(width, 30u);
    // Checked before the failures start, so the successful reads are known to log nothing.
    EXPECT_TRUE(log.Lines().empty());

    // Each of the two files goes to the other format's reader, so both are intact but carry the
    // wrong magic.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(ddz.c_str(), width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDZ(dds.c_str(), width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(empty.c_str(), width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(folder.File("missing.tga").c_str(), width, height, bytesPerPixel));
    const std::vector<std::string> expected = {
        "The file \"" + ddz + "\" doesn't appear to be a valid .dds file !",
        "The file \"" + dds + "\" doesn't appear to be a valid .ddz file !",
        "Null size image file : '" + empty + "'"};
    EXPECT_EQ(log.Lines(), expected) << "a missing file logs nothing";

    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(tga.c_str(), width, height, bytesPerPixel));
    // Packs three results into one comparison: 6 x 5 at 3 bytes a pixel gives 60 + 500 + 3 = 563.
    EXPECT_EQ(width * 10 + height * 100 + bytesPerPixel, 6u * 10 + 5 * 100 + 3);
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(pvr.c_str(), width, height, bytesPerPixel));
    // The header's flags 0x19 with an alpha mask mean 4 bytes a pixel, so the sum is 160 + 800 + 4
    // = 964.
    EXPECT_EQ(width * 10 + height * 100 + bytesPerPixel, 16u * 10 + 8 * 100 + 4);
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(jpg.c_str(), width, height));
    EXPECT_EQ(width * 10 + height * 100, 6u * 10 + 5 * 100);
}
