// The device's textures and render buffers on llvmpipe: what creation accepts
// and refuses, what GL holds afterwards, and updates through every path.
#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

// These codes serve both as texture formats and as pixel data formats in the calls below. The
// three DXT codes are consecutive, which the range check in LevelSizesAndTargets depends on.
const u32 kRGB = 1, kRGBA = 3, kBGRA = 5, kDXT1 = 11, kDXT3 = 12, kDXT5 = 13;
const u32 kDepth32 = 14, kDepth24 = 15, kDepth16 = 16;
const u32 kStatic = 0, kStreamed = 1;
// Passed where an update otherwise takes a level number. The pixels then go to level 0, and the
// levels below follow only if the device may generate mipmaps.
const u32 kRegenerateChain = 0xFFFFFFFF;

// Tests read the name and target arrays of oDevice directly, so its bookkeeping can be compared
// with what GL holds after the same call.
class GFXHardwareTextureGLTest : public DeviceGLTest {
protected:
    // Both outputs of the device call are kept: the name goes to the caller and the upload buffer
    // to a list, whether or not creation succeeded. Mind the argument order, since the device
    // takes the usage before the data and this helper takes it last.
    bool Create(u32& name, u32 format, u16 width, u16 height, u8 levels, const void* data, u32 dataFormat,
                u32 usage = kStatic) {
        // Starts at 0, so a refusal that never writes this output is recorded as having no buffer.
        u32 uploadBuffer = 0;
        const bool created = oDevice.CreateHardwareTexture2D(name, format, width, height, levels, usage, data,
                                                             dataFormat, uploadBuffer, 0);
        aUploadBuffers.push_back(uploadBuffer);
        return created;
    }
    // Gives the buffer of the latest Create call, refused calls included; 0 means that call made
    // none or that there was no call yet.
    u32 LastUploadBuffer() const { return aUploadBuffers.empty() ? 0 : aUploadBuffers.back(); }
    // The target the device keeps for a texture it made, 0 for another name.
    GLenum TargetOf(u32 name) const {
        // The two arrays run in parallel, so the index of a name is also the index of its target.
        for (u32 i = 0; i < oDevice.aHardwareTextures.GetCount(); ++i)
            if (oDevice.aHardwareTextures[i] == name) return oDevice.aHardwareTextureTargets[i];
        return 0;
    }

    std::vector<u32> aUploadBuffers;
};

// The calls of a level upload, with the argument that says how many bytes of the block it read.
std::vector<std::string> LevelUploads() {
    // The data pointer is the last argument of both GL calls and changes from run to run, so the
    // text is cut at the last comma and the bracket closed again. A compressed upload then ends in
    // its byte count. Call this while the recorder still holds the creation's calls.
    std::vector<std::string> uploads;
    for (const std::string& call : CallsStartingWith({"glTexImage2D(", "glCompressedTexImage2DARB("})) {
        uploads.push_back(call.substr(0, call.rfind(',')) + ")");
    }
    return uploads;
}

// Each case is created from a block of exactly the expected size, then checked three ways: the
// recorded uploads, the device's arrays, and for RGBA and DXT the bytes GL returns for the last
// level.
TEST_F(GFXHardwareTextureGLTest, LevelSizesAndTargets) {
    struct Case {
        const char* pName;
        u32 iFormat;
        u32 iDataFormat;
        u16 iWidth;
        u16 iHeight;
        u8 iLevels;
        u64 iBlockBytes;          // the whole data block the levels read, back to back
        GLenum eTarget;
        std::string sLastUpload;  // the call that uploads the last level, data pointer left out
    };
    // Each side halves down to a minimum of 1, so level 8 of 256x128 is 1x1. Compressed sizes
    // count whole 4x4 blocks: 8x4 in DXT3 is two blocks of 16 bytes, and its 4x2 level still fills
    // one. 100x60 RGB takes 100 * 60 * 3 = 18000 bytes, and its sides are not powers of two, hence
    // the rectangle target.
    const Case kCases[] = {
        // 131072 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 4: the width still halves after the height is 1.
        {"256x128 RGBA, 9 levels reach 1x1", kRGBA, kRGBA, 256, 128, 9, 174764, GL_TEXTURE_2D,
         "glTexImage2D(0xDE1, 8, 6408, 1, 1, 0, 0x1908, 0x1401)"},
        {"DXT1 2x2 is one 8-byte block", kDXT1, kDXT1, 2, 2, 1, 8, GL_TEXTURE_2D,
         "glCompressedTexImage2DARB(0xDE1, 0, 0x83F0, 2, 2, 0, 8)"},
        {"DXT5 1x1 is one 16-byte block", kDXT5, kDXT5, 1, 1, 1, 16, GL_TEXTURE_2D,
         "glCompressedTexImage2DARB(0xDE1, 0, 0x83F3, 1, 1, 0, 16)"},
        {"DXT3 8x4 with its 4x2 level: 32 + 16", kDXT3, kDXT3, 8, 4, 2, 48, GL_TEXTURE_2D,
         "glCompressedTexImage2DARB(0xDE1, 1, 0x83F2, 4, 2, 0, 16)"},
        {"100x60 RGB is a rectangle", kRGB, kRGB, 100, 60, 1, 18000, GL_TEXTURE_RECTANGLE_ARB,
         "glTexImage2D(0x84F5, 0, 6407, 100, 60, 0, 0x1907, 0x1401)"},
        {"depth 24 reads no data", kDepth24, kRGBA, 4, 4, 1, 0, GL_TEXTURE_2D,
         "glTexImage2D(0xDE1, 0, 33190, 4, 4, 0, 0x1902, 0x1401)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        // Exactly the block: a read past it is a heap overflow under the address sanitizer.
        const Bytes block = Noise(size_t(c.iBlockBytes), c.iWidth);
        // Recording covers the creation alone, so the number of uploads must equal the number of
        // levels.
        GLRecorder::Install();
        u32 name = 0;
        // The depth case has an empty block and passes null, so its level is allocated without any
        // pixels.
        ASSERT_TRUE(Create(name, c.iFormat, c.iWidth, c.iHeight, c.iLevels, block.empty() ? nullptr : block.data(),
                           c.iDataFormat));
        const std::vector<std::string> uploads = LevelUploads();
        ASSERT_EQ(size_t(c.iLevels), uploads.size());
        EXPECT_EQ(c.sLastUpload, uploads.back());
        GLRecorder::Uninstall();
        // One entry is expected in every round because the round before destroyed its texture.
        ASSERT_EQ(1u, oDevice.aHardwareTextures.GetCount());
        EXPECT_EQ(name, oDevice.aHardwareTextures[0]);
        EXPECT_EQ(c.eTarget, oDevice.aHardwareTextureTargets[0]);
        // The last level holds the last bytes of the block.
        if (c.iFormat == kRGBA) {
            // The fixed 4 bytes hold because the RGBA chain ends at 1x1. A case that stops at a
            // larger level would need a longer comparison.
            const Bytes last = ReadLevel(c.eTarget, name, c.iLevels - 1, GL_RGBA, GL_UNSIGNED_BYTE, 4);
            EXPECT_EQ(Bytes(block.end() - 4, block.end()), last);
        } else if (c.iFormat >= kDXT1 && c.iFormat <= kDXT5) {
            // The length comes from what GL returns, so the same check serves the 8-byte DXT1
            // block and the 16-byte blocks of DXT3 and DXT5.
            const Bytes last = ReadCompressedLevel(name, c.iLevels - 1);
            EXPECT_EQ(Bytes(block.end() - last.size(), block.end()), last);
        }
        oDevice.DestroyHardwareTexture2D(name, 0);
        EXPECT_EQ(0u, oDevice.aHardwareTextures.GetCount());
        EXPECT_EQ(0u, oDevice.aHardwareTextureTargets.GetCount());
    }
}

// Every refusal must come before the first GL call. The cases cover missing capabilities, format
// pairs that cannot be converted, and impossible sizes or level counts; render buffers and a
// foreign driver follow.
TEST_F(GFXHardwareTextureGLTest, RefusalsLeaveNoGLObjectAndNoEntry) {
    struct Case {
        const char* pName;
        u32 iFormat;
        u32 iDataFormat;
        u16 iWidth;
        u16 iHeight;
        u8 iLevels;
        // A pointer to member lets a row of the table name the capability it takes away.
        bool GFXDevice::Caps::*pMaskedFlag;  // cleared for the case, null for none
    };
    // A 4x4 texture has three levels, 4, 2 and 1, so four are refused while three fail only when
    // the second border clamp is cleared. Likewise 100x60 depends on rectangle textures because
    // its sides are not powers of two.
    const Case kCases[] = {
        {"100x60 without rectangle textures", kRGB, kRGB, 100, 60, 1, &GFXDevice::Caps::bTextureRectangle},
        {"RGBA texture from RGB pixels", kRGBA, kRGB, 4, 4, 1, nullptr},
        {"BGRA texture from DXT1 blocks", kBGRA, kDXT1, 4, 4, 1, nullptr},
        {"several levels without the second border clamp", kRGB, kRGB, 4, 4, 3, &GFXDevice::Caps::bBorderClamp2},
        {"depth 32 without depth textures", kDepth32, kRGB, 4, 4, 1, &GFXDevice::Caps::bDepthTextures},
        {"DXT1 without texture compression", kDXT1, kDXT1, 4, 4, 1, &GFXDevice::Caps::bTextureCompression},
        {"more levels than halving gives", kRGB, kRGB, 4, 4, 4, nullptr},
        {"no width", kRGB, kRGB, 0, 4, 1, nullptr},
        {"no level", kRGB, kRGB, 4, 4, 0, nullptr},
    };
    const Bytes block(4096);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        // The whole set is saved and put back, so a flag cleared for one case cannot cause the
        // refusal of the next.
        const GFXDevice::Caps saved = oDevice.oCaps;
        if (c.pMaskedFlag) oDevice.oCaps.*c.pMaskedFlag = false;
        GLRecorder::Install();
        // A nonzero start shows that a refusal writes 0 to the name; starting from 0 would prove
        // nothing.
        u32 name = 7;
        // Streamed usage is what can ask for an upload buffer, so the check for buffer 0 below
        // would catch one made before the refusal.
        EXPECT_FALSE(Create(name, c.iFormat, c.iWidth, c.iHeight, c.iLevels, block.data(), c.iDataFormat, kStreamed));
        EXPECT_EQ(0u, name);
        EXPECT_EQ(0u, LastUploadBuffer());
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(GLRecorder::GetCalls().empty()) << GLRecorder::GetCalls().front();
        EXPECT_EQ(0u, oDevice.aHardwareTextures.GetCount());
        GLRecorder::Uninstall();
        oDevice.oCaps = saved;
    }

    // Render buffers: depth formats only, and only with framebuffer objects.
    u32 name = 0;
    // A compressed colour format, then a code just past the last depth format, 16, and then a
    // valid depth format with the capability taken away. None of the three may leave an entry.
    EXPECT_FALSE(oDevice.CreateHardwareRenderBuffer(name, kDXT5, 4, 4));
    EXPECT_FALSE(oDevice.CreateHardwareRenderBuffer(name, 17, 4, 4));
    oDevice.oCaps.bFramebufferObjects = false;
    EXPECT_FALSE(oDevice.CreateHardwareRenderBuffer(name, kDepth16, 4, 4));
    EXPECT_EQ(0u, oDevice.aHardwareRenderBuffers.GetCount());
    oDevice.oCaps.bFramebufferObjects = true;
    // The same kind of request succeeds once the capability is back, so the last refusal came from
    // the flag and not from the size.
    ASSERT_TRUE(oDevice.CreateHardwareRenderBuffer(name, kDepth24, 4, 4));
    EXPECT_EQ(1u, oDevice.aHardwareRenderBuffers.GetCount());
    oDevice.DestroyHardwareRenderBuffer(name);
    EXPECT_EQ(0u, oDevice.aHardwareRenderBuffers.GetCount());

    // Back ends this platform lacks create nothing and change nothing, the caller's name included.
    oDevice.eDriver = GFXDevice::kDriverD3D;
    // Here the 7 must survive, unlike in the refusals above, where the GL path sets the name to 0.
    name = 7;
    EXPECT_FALSE(Create(name, kRGB, 4, 4, 1, block.data(), kRGB));
    EXPECT_EQ(7u, name);
    oDevice.eDriver = GFXDevice::kDriverGL;
}

// Uncompressed pixels must come back byte for byte at every level, whatever the row length. BGRA
// is checked for channel order and DXT data for being stored without conversion.
TEST_F(GFXHardwareTextureGLTest, PixelsReadBackExactly) {
    struct Case {
        const char* pName;
        u32 iFormat;
        u16 iWidth;
        u16 iHeight;
        u8 iLevels;
        GLenum eReadFormat;
        u32 iBytesPerPixel;
    };
    // Rows of 9 bytes and levels of 12, 3 and 1 pixels are read from the wrong place at GL's default alignment.
    const Case kCases[] = {
        {"RGB 3x2, a rectangle", kRGB, 3, 2, 1, GL_RGB, 3},
        {"RGB 8x8 with its chain", kRGB, 8, 8, 4, GL_RGB, 3},
        {"RGBA 4x2 with its chain", kRGBA, 4, 2, 3, GL_RGBA, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pName);
        // The RGB 8x8 chain takes 192 + 48 + 12 + 3 = 255 bytes, and the RGBA 4x2 chain 32 + 8 + 4
        // = 44.
        const u64 size = ImageUtils::GetChainSize(c.iFormat, c.iWidth, c.iHeight, c.iLevels);
        const Bytes block = Noise(size_t(size), c.iLevels);
        u32 name = 0;
        ASSERT_TRUE(Create(name, c.iFormat, c.iWidth, c.iHeight, c.iLevels, block.data(), c.iFormat));
        // Levels lie back to back in the block, so each one read moves the offset to the start of
        // the next.
        size_t offset = 0;
        for (u32 level = 0; level < c.iLevels; ++level) {
            // The target is looked up because the 3x2 case lives on the rectangle target and the
            // others on the 2D one.
            const Bytes read = ReadLevel(TargetOf(name), name, level, c.eReadFormat, GL_UNSIGNED_BYTE, c.iBytesPerPixel);
            // Must stop the test before the iterators below could run past the end of the block.
            ASSERT_LE(offset + read.size(), block.size());
            EXPECT_EQ(Bytes(block.begin() + offset, block.begin() + offset + read.size()), read) << "level " << level;
            offset += read.size();
        }
        // The levels together must use up the block, so GetChainSize agrees with the sizes GL
        // reports.
        EXPECT_EQ(block.size(), offset);
        oDevice.DestroyHardwareTexture2D(name, 0);
    }

    // BGRA pixels are 32-bit words 0xAARRGGBB.
    const u32 words[4] = {0xFF102030u, 0x80405060u, 0x00FF0000u, 0x7F00FF01u};
    u32 name = 0;
    ASSERT_TRUE(Create(name, kBGRA, 2, 2, 1, words, kBGRA));
    // Read as RGBA bytes, the word 0x80405060 gives 40 50 60 80: red, green, blue, then the alpha
    // from the top byte.
    EXPECT_EQ((Bytes{0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x7F}),
              ReadLevel(GL_TEXTURE_2D, name, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4));
    oDevice.DestroyHardwareTexture2D(name, 0);

    // Blocks are stored as they are given.
    for (u32 format : {kDXT1, kDXT3, kDXT5}) {
        // An 8x8 image is four blocks, 32 bytes in DXT1 and 64 in the other two.
        const Bytes blocks = Noise(size_t(ImageUtils::GetLevelSize(format, 8, 8)), format);
        ASSERT_TRUE(Create(name, format, 8, 8, 1, blocks.data(), format)) << format;
        EXPECT_EQ(blocks, ReadCompressedLevel(name, 0)) << format;
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

// Uncompressed pixels go into compressed formats here, so the driver does the encoding and the
// result can only be close. The test checks that the level is really compressed and bounds the
// largest error of a channel.
TEST_F(GFXHardwareTextureGLTest, TheDriverCompressesRGBAndRGBAWithinBlockError) {
    // Colours along one line in each block, which block compression keeps within a few steps of each channel.
    const u32 side = 8;
    // Red rises by 32 per column while green falls by 32, blue stays fixed and alpha falls by 16.
    // A block's four columns, such as red 0, 32, 64 and 96, are evenly spaced, matching the four
    // colours a block can hold.
    Bytes rgba(side * side * 4);
    for (u32 y = 0; y < side; ++y) {
        for (u32 x = 0; x < side; ++x) {
            u8* pixel = &rgba[(y * side + x) * 4];
            pixel[0] = u8(x * 32);
            pixel[1] = u8(255 - x * 32);
            pixel[2] = 0x80;
            pixel[3] = u8(255 - x * 16);
        }
    }
    // Dropping every fourth byte leaves the same colours without alpha for the DXT1 case.
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgb.push_back(rgba[i]);
    // Encoding loses precision even on these colours: DXT3 alone stores alpha in 4 bits, steps of
    // 17, which can move a value by 8.
    const int kBlockError = 20;
    const struct {
        u32 iFormat;
        u32 iDataFormat;
        const Bytes* pPixels;
        GLenum eRead;
        u32 iBytesPerPixel;
    } kCases[] = {{kDXT1, kRGB, &rgb, GL_RGB, 3}, {kDXT5, kRGBA, &rgba, GL_RGBA, 4}, {kDXT3, kRGBA, &rgba, GL_RGBA, 4}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.iFormat);
        u32 name = 0;
        ASSERT_TRUE(Create(name, c.iFormat, side, side, 1, c.pPixels->data(), c.iDataFormat));
        GLCALL(glBindTexture)(GL_TEXTURE_2D, name);
        // Starts at 0, so a query that writes nothing fails the check instead of passing it.
        GLint compressed = 0;
        GLCALL(glGetTexLevelParameteriv)(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        EXPECT_TRUE(compressed);
        // Asking for an uncompressed format makes GL decode the blocks, which gives values
        // comparable with the source.
        const Bytes read = ReadLevel(GL_TEXTURE_2D, name, 0, c.eRead, GL_UNSIGNED_BYTE, c.iBytesPerPixel);
        // Equal sizes are needed before the loop indexes both arrays with one counter.
        ASSERT_EQ(c.pPixels->size(), read.size());
        int worst = 0;
        // Bytes are promoted to int before the subtraction, so a negative difference does not
        // wrap.
        for (size_t i = 0; i < read.size(); ++i) worst = std::max(worst, std::abs(read[i] - (*c.pPixels)[i]));
        EXPECT_LE(worst, kBlockError);
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

// Two textures on different targets exist at once, so an update sent to the wrong target would
// show. Refused updates and the order of the arrays after a removal follow.
TEST_F(GFXHardwareTextureGLTest, UpdatesWriteOnTheTexturesOwnTarget) {
    // A rectangle texture is rewritten on its own target, never on whatever 2D texture is bound.
    u32 rectangle = 0;
    const Bytes zero(6 * 3 * 4, 0);
    ASSERT_TRUE(Create(rectangle, kRGBA, 6, 3, 1, zero.data(), kRGBA));
    u32 plain = 0;
    ASSERT_TRUE(Create(plain, kRGBA, 4, 4, 1, Bytes(64, 0).data(), kRGBA));
    const Bytes patch = Noise(2 * 2 * 4, 5);
    GLRecorder::Install();
    // The arguments after the name are level 0, corner (3, 1), size 2x2 and a source row of 2
    // pixels.
    ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(rectangle, 0, 3, 1, 2, 2, 2, patch.data(), kRGBA, 0));
    // The whole list is compared, so the update binds once, on the rectangle target 0x84F5, and
    // makes no other texture bind.
    EXPECT_EQ((std::vector<std::string>{GLRecorder::FormatUnsignedCall("glBindTexture", {0x84F5, rectangle})}),
              GLRecorder::GetCallsOf("glBindTexture"));
    GLRecorder::Uninstall();
    const Bytes read = ReadLevel(GL_TEXTURE_RECTANGLE_ARB, rectangle, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    // Only the first channel is compared, and pixels outside the patch must still be 0. Pixel (4,
    // 2), for example, is patch pixel 1 * 2 + 1 = 3, at byte 12.
    for (u32 y = 0; y < 3; ++y) {
        for (u32 x = 0; x < 6; ++x) {
            const bool inside = x >= 3 && x < 5 && y >= 1;
            const u8 expected = inside ? patch[((y - 1) * 2 + (x - 3)) * 4] : 0;
            EXPECT_EQ(expected, read[(y * 6 + x) * 4]) << x << "," << y;
        }
    }
    // The 2D texture was the last one created, so an update on the wrong target would most likely
    // have landed here.
    EXPECT_EQ(Bytes(64, 0), ReadLevel(GL_TEXTURE_2D, plain, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4));
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_TEXTURE_RECTANGLE_ARB));

    // What an update refuses: pixels it cannot take, no pixels, a name the device did not make.
    LogCapture log;
    GLRecorder::Install();
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(plain, 0, 0, 0, 1, 1, 1, patch.data(), kDXT1, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(plain, 0, 0, 0, 1, 1, 1, nullptr, kRGBA, 0));
    // The sum is larger than either name, so it matches neither texture.
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(plain + rectangle + 100, 0, 0, 0, 1, 1, 1, patch.data(), kRGBA, 0));
    // Name 0 counts as nothing to do: the call succeeds and reaches GL no more than the refusals
    // do.
    EXPECT_TRUE(oDevice.UpdateHardwareTexture2D(0, 0, 0, 0, 1, 1, 1, patch.data(), kRGBA, 0));
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    // The four calls log one line between them; the test does not tie it to a particular call.
    EXPECT_EQ(1u, log.GetLines().size());
    GLRecorder::Uninstall();

    // The names are taken out keeping the order of the others, their targets with them.
    u32 third = 0;
    // The new texture is 10x2, a rectangle, while plain between the two is 2D. After plain is
    // removed, index 1 must hold both the name and the target of third, which shows that the two
    // arrays shift together.
    ASSERT_TRUE(Create(third, kRGB, 10, 2, 1, Bytes(60).data(), kRGB));
    oDevice.DestroyHardwareTexture2D(plain, 0);
    ASSERT_EQ(2u, oDevice.aHardwareTextures.GetCount());
    EXPECT_EQ(rectangle, oDevice.aHardwareTextures[0]);
    EXPECT_EQ(third, oDevice.aHardwareTextures[1]);
    EXPECT_EQ(GLenum(GL_TEXTURE_RECTANGLE_ARB), oDevice.aHardwareTextureTargets[1]);
    GLRecorder::Install();
    // Destroying name 0 makes no GL call, so a caller need not test for it.
    oDevice.DestroyHardwareTexture2D(0, 0);
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    GLRecorder::Uninstall();
    oDevice.DestroyHardwareTexture2D(rectangle, 0);
    oDevice.DestroyHardwareTexture2D(third, 0);
}

// The same full update of level 0 runs with and without mipmap generation. It succeeds both times,
// but without generation the lower levels keep their old pixels.
TEST_F(GFXHardwareTextureGLTest, ChainUpdatesRegenerateTheLevelsBelow) {
    for (bool generate : {true, false}) {
        SCOPED_TRACE(generate ? "with mipmap generation" : "without");
        oDevice.oCaps.bGenerateMipmap = generate;
        // The chain starts black, so a level that was not regenerated can be told apart from the
        // orange.
        const Bytes black(ImageUtils::GetChainSize(kRGB, 8, 8, 4), 0);
        u32 name = 0;
        ASSERT_TRUE(Create(name, kRGB, 8, 8, 4, black.data(), kRGB));
        // With a single colour, every averaged pixel is that colour too, so the check does not
        // depend on the driver's filter.
        Bytes orange(8 * 8 * 3);
        for (size_t i = 0; i < orange.size(); i += 3) {
            orange[i] = 0xF0;
            orange[i + 1] = 0x80;
            orange[i + 2] = 0x10;
        }
        ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(name, kRegenerateChain, 0, 0, 8, 8, 8, orange.data(), kRGB, 0));
        EXPECT_EQ(orange, ReadLevel(GL_TEXTURE_2D, name, 0, GL_RGB, GL_UNSIGNED_BYTE, 3));
        const Bytes level1 = ReadLevel(GL_TEXTURE_2D, name, 1, GL_RGB, GL_UNSIGNED_BYTE, 3);
        // Level 1 is 4x4, 48 bytes, and any 48 bytes from the start of the uniform image describe
        // it.
        EXPECT_EQ(generate ? Bytes(orange.begin(), orange.begin() + 4 * 4 * 3) : Bytes(4 * 4 * 3, 0), level1);
        // Generation is on only for the update.
        GLint on = -1;
        GLCALL(glBindTexture)(GL_TEXTURE_2D, name);
        // The starting value of -1 cannot pass for GL_FALSE, so the query must really have written
        // its answer.
        Direct<void (*)(GLenum, GLenum, GLint*)>("glGetTexParameteriv")(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &on);
        EXPECT_EQ(GL_FALSE, on);
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

// The buffer made at creation carries later updates. The same update runs once through a mapped
// buffer and once with mapping refused, and must give the same pixels and leave the unpack state
// at its defaults.
TEST_F(GFXHardwareTextureGLTest, StreamedTexturesUpdateThroughTheirPixelUnpackBuffer) {
    ASSERT_TRUE(oDevice.oCaps.bPixelBufferObjects);
    u32 name = 0;
    // No pixels are given, yet the buffer must already have room for the whole image, 8 * 4 * 3 =
    // 96 bytes.
    ASSERT_TRUE(Create(name, kRGB, 8, 4, 1, nullptr, kRGB, kStreamed));
    const u32 pixelBuffer = LastUploadBuffer();
    ASSERT_NE(0u, pixelBuffer);
    GLCALL(glBindBufferARB)(GL_PIXEL_UNPACK_BUFFER_ARB, pixelBuffer);
    GLint size = 0;
    GLCALL(glGetBufferParameterivARB)(GL_PIXEL_UNPACK_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    // While an unpack buffer is bound, GL takes pixel pointers as offsets into it, so it is
    // unbound before any further upload.
    GLCALL(glBindBufferARB)(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    EXPECT_EQ(8 * 4 * 3, size);

    // A 3x2 rectangle out of rows 8 pixels long, packed into the buffer on the way.
    const Bytes rows = Noise(8 * 2 * 3, 9);
    struct Case {
        const char* pName;
        bool bRefuseMap;
        const char* pSource;  // the pixel argument of the upload
    };
    // "(nil)" is offset 0 in the bound buffer, while "0x" begins an address in the caller's
    // memory.
    for (const Case& c : {Case{"mapped", false, "(nil)"}, Case{"map refused", true, "0x"}}) {
        SCOPED_TRACE(c.pName);
        GLRecorder::Install();
        if (c.bRefuseMap) GLRecorder::Refuse(kGLSlot_glMapBufferARB);
        // The update succeeds even when mapping is refused, by uploading straight from the
        // caller's rows.
        ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(name, 0, 4, 1, 3, 2, 8, rows.data(), kRGB, pixelBuffer));
        const std::vector<std::string> uploads = GLRecorder::GetCallsOf("glTexSubImage2D");
        ASSERT_EQ(1u, uploads.size());
        // The pixel pointer is the last argument, so the text after the last separator is the
        // source; the search at position 0 below is a test for its prefix.
        const std::string source = uploads[0].substr(uploads[0].rfind(", ") + 2);
        EXPECT_EQ(0u, source.rfind(c.pSource, 0)) << uploads[0];
        // Read from memory, the rows keep their length; read from the buffer, they were packed.
        EXPECT_EQ(c.bRefuseMap ? 1u : 0u, CallsStartingWith({"glPixelStorei(0xCF2, 8)"}).size());
        GLRecorder::Uninstall();
        const Bytes read = ReadLevel(GL_TEXTURE_2D, name, 0, GL_RGB, GL_UNSIGNED_BYTE, 3);
        // The second channel is compared over the updated rectangle. Pixel (5, 2) comes from
        // source row 1, column 1: byte (8 + 1) * 3 + 1 = 28.
        for (u32 y = 1; y < 3; ++y)
            for (u32 x = 4; x < 7; ++x)
                EXPECT_EQ(rows[((y - 1) * 8 + (x - 4)) * 3 + 1], read[(y * 8 + x) * 3 + 1]) << x << "," << y;
        // A leftover buffer binding, row length or alignment would make the next upload read its
        // pixels from the wrong place.
        EXPECT_EQ(0, GetInteger(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB));
        EXPECT_EQ(0, GetInteger(GL_UNPACK_ROW_LENGTH));
        EXPECT_EQ(4, GetInteger(GL_UNPACK_ALIGNMENT));
    }

    // Destruction takes the buffer with the texture.
    GLRecorder::Install();
    oDevice.DestroyHardwareTexture2D(name, pixelBuffer);
    EXPECT_EQ(1u, GLRecorder::GetCallsOf("glDeleteBuffersARB").size());
    GLRecorder::Uninstall();
    EXPECT_FALSE(GLCALL(glIsBufferARB)(pixelBuffer));

    // Without pixel buffer objects a streamed texture simply has none.
    oDevice.oCaps.bPixelBufferObjects = false;
    // Creation still succeeds, and the missing buffer is reported as 0, which destruction accepts.
    ASSERT_TRUE(Create(name, kRGBA, 4, 4, 1, nullptr, kRGBA, kStreamed));
    EXPECT_EQ(0u, LastUploadBuffer());
    oDevice.DestroyHardwareTexture2D(name, 0);
}

// Every face gets different noise, so swapped or repeated faces would show. Creation, a partial
// update and the refusals are covered in turn.
TEST_F(GFXHardwareTextureGLTest, CubeFacesEachTakeTheirOwnPixels) {
    const u16 side = 4;
    const u8 levels = 3;
    // A face holds its own chain: 64 + 16 + 4 = 84 bytes for the sides 4, 2 and 1.
    const u64 faceBytes = ImageUtils::GetChainSize(kRGBA, side, side, levels);
    std::vector<Bytes> faces;
    const void* pointers[6];
    for (u32 face = 0; face < 6; ++face) {
        faces.push_back(Noise(size_t(faceBytes), 40 + face));
        // Raw addresses are kept, so the pixels of a face must stay where they are while the list
        // grows.
        pointers[face] = faces.back().data();
    }
    u32 name = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTextureCUBE(name, kRGBA, side, levels, pointers, kRGBA));
    ASSERT_EQ(1u, oDevice.aHardwareCubeTextures.GetCount());
    for (u32 face = 0; face < 6; ++face) {
        // GL numbers the six face targets consecutively, so the face index can be added to the
        // first.
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        EXPECT_EQ(Bytes(faces[face].begin(), faces[face].begin() + 64),
                  ReadLevel(target, name, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4)) << face;
        EXPECT_EQ(Bytes(faces[face].end() - 4, faces[face].end()),
                  ReadLevel(target, name, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4)) << face;
    }
    EXPECT_FALSE(GLCALL(glIsEnabled)(GL_TEXTURE_CUBE_MAP));

    // An update writes the same rectangle of every face from that face's pixels; a null face is left alone.
    std::vector<Bytes> patches;
    const void* patchPointers[6];
    for (u32 face = 0; face < 6; ++face) {
        patches.push_back(Noise(2 * 2 * 4, 60 + face));
        patchPointers[face] = face == 3 ? nullptr : patches.back().data();
    }
    // Level 1 is 2x2, so the patch covers it completely and the read below can be compared whole.
    ASSERT_TRUE(oDevice.UpdateHardwareTextureCUBE(name, 1, 0, 0, 2, 2, patchPointers, kRGBA));
    for (u32 face = 0; face < 6; ++face) {
        const Bytes read = ReadLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        if (face == 3) {
            // Bytes 64 to 79 of the face are its original level 1, behind the 64 bytes of level 0.
            EXPECT_EQ(Bytes(faces[face].begin() + 64, faces[face].begin() + 80), read);
        } else {
            EXPECT_EQ(patches[face], read) << face;
        }
    }
    EXPECT_FALSE(oDevice.UpdateHardwareTextureCUBE(name, 0, 0, 0, 1, 1, patchPointers, kBGRA));
    EXPECT_FALSE(oDevice.UpdateHardwareTextureCUBE(name, 0, 0, 0, 1, 1, nullptr, kRGB));
    // As with 2D textures, updating name 0 succeeds without doing anything.
    EXPECT_TRUE(oDevice.UpdateHardwareTextureCUBE(0, 0, 0, 0, 1, 1, patchPointers, kRGB));

    // Refusals: sides that are not a power of two, larger than the limit, no cube maps, an unlisted pair.
    u32 refused = 7;
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(refused, kRGB, 6, 1, nullptr, kRGB));
    // Doubling keeps a power of two a power of two, so the size limit is what has to refuse it.
    const u32 tooLarge = oDevice.oCaps.iMaxCubeMapSize * 2;
    // The side is passed as 16 bits; 65536 would become 0 and be refused for a different reason.
    ASSERT_LE(tooLarge, 0xFFFFu);
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(refused, kRGB, u16(tooLarge), 1, nullptr, kRGB));
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(refused, kRGBA, 4, 1, pointers, kRGB));
    oDevice.oCaps.bCubeMaps = false;
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(refused, kRGB, 4, 1, pointers, kRGB));
    // The starting 7 must be gone after these refusals, and the cube made earlier must remain the
    // only entry.
    EXPECT_EQ(0u, refused);
    EXPECT_EQ(1u, oDevice.aHardwareCubeTextures.GetCount());
    // Destruction still works with the cube map capability switched off just above.
    oDevice.DestroyHardwareTextureCUBE(name);
    EXPECT_EQ(0u, oDevice.aHardwareCubeTextures.GetCount());
    EXPECT_FALSE(Direct<GLboolean (*)(GLuint)>("glIsTexture")(name));
}

}  // namespace
