// Textures created from memory on llvmpipe, read back with glGetTexImage.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/LogCapture.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::TextureTestSupport;
using namespace Veltane::Testing;

namespace {

// Adds nothing to its base: the empty class gives these tests a suite name of their own, while the
// device, the capability masks and the read-back helpers come from TextureGLTest.
class GFXTextureGLTest : public TextureGLTest {};

// Each row after the first switches off a single capability, so a result that differs from the
// "full" row can be put down to that one capability.
const CapsRow kRows[] = {
    // name                 S3TC   border clamp  rectangles
    {"full", true, true, true},
    {"S3TC masked", false, true, true},
    {"border clamp masked", true, false, true},
    {"rectangles masked", true, true, false},
};

// Apply sets all three flags for each row, so nothing is left over from the row before. Within a
// row one texture object is used for all the creations, with Destroy between them.
TEST_F(GFXTextureGLTest, CreationFitsEachCapabilityRow) {
    // Sized for the 256 × 128 picture, 98304 bytes. The 100 × 100 case below reads the first 30000
    // of the same bytes.
    const Bytes rgb = ImageTest::Noise(256 * 128 * 3, 1);
    // One 4 × 4 DXT5 block per 4 × 4 texels of an 8 × 8 picture, with varied colours and alphas.
    const Bytes blocks = ImageTest::Noise(4 * 16, 2);
    // The expected pixels for the row that masks compression, decoded here on the CPU: 64 texels
    // of 4 bytes, from 4 blocks of 16 bytes.
    Bytes decoded(8 * 8 * 4);
    ImageUtils::DecompressDXT5(8, 8, blocks.data(), decoded.data());
    for (const CapsRow& row : kRows) {
        SCOPED_TRACE(row.pName);
        Apply(row);
        GFXTexture* texture = NewTexture();

        // The larger side decides the chain: 256 gives 9 levels, each the exact halving of the one before.
        ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 256, 128, rgb.data(), 0, true, 0));
        // A level count of 0 asks for the whole chain, but without border clamp the texture is
        // still created and keeps level 0 alone.
        EXPECT_EQ(row.bBorderClamp ? 9 : 1, texture->GetLevelCount());
        EXPECT_TRUE(texture->IsPowerOfTwo());
        if (row.bBorderClamp) {
            // The sides go 256 × 128, 128 × 64 and so on to 2 × 1 at level 7 and 1 × 1 at level 8.
            // The shorter side stays at 1 while the longer one is still being halved.
            const std::vector<Bytes> chain = CPUChain(rgb, 256, 128, 3);
            for (u32 level = 0; level < 9; ++level) EXPECT_EQ(chain[level], ReadLevel(texture, level, false)) << level;
        }
        texture->Destroy();
        // Null pixels are accepted: storage is made, but there is nothing to halve, so the request
        // for a chain comes down to one level in each row, with or without border clamp.
        ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 256, 128, nullptr, 0, true, 0));
        EXPECT_EQ(1, texture->GetLevelCount()) << "no pixels, no chain";
        texture->Destroy();

        // 100 × 100 needs rectangles, and gets one level.
        LogCapture log;
        EXPECT_EQ(row.bTextureRectangle,
                  texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 100, 100, rgb.data(), 0, true, 0));
        // Holds for the refused creation as well as for the successful one, so this check stands
        // outside the branch below.
        EXPECT_FALSE(texture->IsPowerOfTwo());
        if (row.bTextureRectangle) {
            EXPECT_EQ(1, texture->GetLevelCount());
            // ReadLevel picks the rectangle target because IsPowerOfTwo is false here. Rows are
            // 300 bytes, and the picture must come back in the order it was given.
            EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 100 * 100 * 3), ReadLevel(texture, 0, false));
        } else {
            EXPECT_EQ(0, log.Find("Graphic device does not support non power of two textures"));
        }
        texture->Destroy();

        // DXT5 blocks stay compressed where the device takes them, else arrive decoded as RGBA.
        ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatDXT5, 0, 8, 8, blocks.data(), 1, false, 0));
        // GetFormat reports what the texture really holds, not what was asked for, so a caller
        // that passed DXT5 may find RGBA afterwards.
        EXPECT_EQ(row.bTextureCompression ? GFXTexture::kFormatDXT5 : GFXTexture::kFormatRGBA, texture->GetFormat());
        if (!row.bTextureCompression) {
            EXPECT_EQ(decoded, ReadLevel(texture, 0, true));
        }
        texture->Release();
    }
}

// The lambdas capture nothing and therefore convert to plain function pointers, which lets
// creators with different signatures share one table. A refused row expects format 0. Usage 3 is
// taken for depth and refused for colour.
TEST_F(GFXTextureGLTest, ColourAndDepthCreatorsByUsage) {
    struct Case {
        const char* pName;
        bool (*pCreate)(GFXTexture*, u32 usage);
        u32 iUsage;
        bool bCreated;
        u32 iFormat;
        bool bRenderBuffer;
    } cases[] = {
        {"colour 32, white", [](GFXTexture* t, u32 u) { return t->CreateColor32(4, 4, u, 0, nullptr, 0, false); }, 0, true, 3, false},
        {"colour 32, streamed", [](GFXTexture* t, u32 u) { return t->CreateColor32(4, 4, u, 0, nullptr, 0, false); }, 1, true, 3, false},
        {"colour 32, render buffer", [](GFXTexture* t, u32 u) { return t->CreateColor32(4, 4, u, 0, nullptr, 0, false); }, 3, false, 0, false},
        {"colour 24, target", [](GFXTexture* t, u32 u) { return t->CreateColor24(4, 4, u, 0, nullptr, 0, false); }, 2, true, 1, false},
        {"depth 24, render buffer", [](GFXTexture* t, u32 u) { return t->CreateDepth24(4, 4, u, 0); }, 3, true, 15, true},
        {"depth 16, target", [](GFXTexture* t, u32 u) { return t->CreateDepth16(4, 4, u, 0); }, 2, true, 16, false},
        {"depth 32, usage 4", [](GFXTexture* t, u32 u) { return t->CreateDepth32(4, 4, u, 0); }, 4, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        GFXTexture* texture = NewTexture();
        EXPECT_EQ(c.bCreated, c.pCreate(texture, c.iUsage));
        EXPECT_EQ(c.iFormat, texture->GetFormat());
        bool inRenderBuffers = false;
        // Textures and render buffers are kept in separate registries of the device, so finding
        // the handle in this one tells which kind of GL object was made.
        for (u32 i = 0; i < oDevice.aHardwareRenderBuffers.GetCount(); ++i)
            inRenderBuffers |= oDevice.aHardwareRenderBuffers[i] == texture->GetDeviceHandle();
        // The search result counts for created textures alone; a refused row has no object of its
        // own to look for.
        EXPECT_EQ(c.bRenderBuffer, c.bCreated && inRenderBuffers);
        if (c.iUsage == 0) {
            // No pixels were passed to CreateColor32, yet the 16 texels read back as 64 bytes of
            // 0xFF. The creator therefore fills a usage 0 texture itself instead of leaving its
            // content undefined.
            EXPECT_EQ(Bytes(4 * 4 * 4, 0xFF), ReadLevel(texture, 0, true)) << "opaque white";
        }
        // Copied before Release, since the texture must not be used after the test has given up
        // its reference. Both registries are then searched, so an entry left in either one fails
        // the row.
        const u32 handle = texture->GetDeviceHandle();
        texture->Release();
        for (u32 i = 0; i < oDevice.aHardwareTextures.GetCount(); ++i) EXPECT_NE(handle, oDevice.aHardwareTextures[i]);
        for (u32 i = 0; i < oDevice.aHardwareRenderBuffers.GetCount(); ++i) EXPECT_NE(handle, oDevice.aHardwareRenderBuffers[i]);
    }
}

TEST_F(GFXTextureGLTest, MemoryEstimatesAndLevelCounts) {
    GFXTexture* texture = NewTexture();
    // One block of 8 bytes covers 4 × 4 texels, so a 256 × 256 picture has 64 × 64 blocks, 32768
    // bytes in all.
    const Bytes blocks(64 * 64 * 8);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatDXT1, 0, 256, 256, blocks.data(), 1, false, 0));
    EXPECT_EQ(24576u, texture->ComputeDeviceMemoryUsed()) << "256 x 256 x 3 / 8";
    texture->Destroy();
    // Destroy clears the handle and the format but leaves the object usable, which the next
    // creation on the same pointer relies on.
    EXPECT_EQ(0u, texture->GetDeviceHandle());
    EXPECT_EQ(0u, texture->GetFormat());

    // More levels than a 4 × 4 chain has are cut at 1 × 1: the chain is built in a buffer of twice level 0,
    // which 17 more levels would overrun (AddressSanitizer watches it).
    const Bytes rgba = ImageTest::Noise(4 * 4 * 4, 3);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 4, 4, rgba.data(), 20, false, 0));
    EXPECT_EQ(3, texture->GetLevelCount());
    // The three levels hold 16, 4 and 1 texels of 4 bytes. Their 84 bytes fit the 128 that twice
    // level 0 provides.
    EXPECT_EQ(84u, texture->ComputeDeviceMemoryUsed()) << "64 + 16 + 4";
    EXPECT_EQ(4u, texture->GetTexelSize());
    texture->Destroy();

    // A 1 × 1 texture is a power of two.
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 1, 1, rgba.data(), 0, false, 0));
    EXPECT_TRUE(texture->IsPowerOfTwo());
    EXPECT_EQ(1, texture->GetLevelCount());
    texture->Release();
}

TEST_F(GFXTextureGLTest, UpdateDataRewritesARectangleOfUncompressedTexturesOnly) {
    GFXTexture* texture = NewTexture();
    const Bytes zero(4 * 4 * 3, 0);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 1, 4, 4, zero.data(), 1, false, 0));
    // The rectangle's rows lie in rows of the texture's full width.
    const Bytes rows = ImageTest::Noise(4 * 2 * 3, 4);
    // The arguments after the data are x, y, width and height: texels 1 and 2 of rows 1 and 2
    // change. The source has two rows of four texels, and the last two texels of each are skipped.
    texture->UpdateData(rows.data(), 1, 1, 2, 2);
    const Bytes read = ReadLevel(texture, 0, false);
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            // Only the first byte of each texel is compared. Texel (2, 2) must hold source byte
            // ((2 - 1) * 4 + (2 - 1)) * 3 = 15; with tightly packed rows it would have been byte
            // 9.
            const u8 expected = inside ? rows[((y - 1) * 4 + (x - 1)) * 3] : 0;
            EXPECT_EQ(expected, read[(y * 4 + x) * 3]) << x << "," << y;
        }
    }
    texture->Destroy();

    const Bytes blocks(8);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatDXT1, 0, 4, 4, blocks.data(), 1, false, 0));
    // Installed after the creation, so that the upload done there is not in the record and an
    // empty list speaks for UpdateData alone.
    GLRecorder::Install();
    texture->UpdateData(rows.data(), 0, 0, 0, 0);
    EXPECT_TRUE(GLRecorder::GetCallsOf("glTexSubImage2D").empty());
    GLRecorder::Uninstall();
    texture->Release();
}

// A render map's resize makes its texture again in place: the old GL texture and its registry entry go first.
TEST_F(GFXTextureGLTest, MakingATextureAgainInPlaceFreesTheOldOne) {
    // GL itself is asked whether an object still exists. The device's registries are checked
    // separately, because an entry could go while the GL object stays, or the other way round.
    const auto isTexture = reinterpret_cast<GLboolean (*)(GLuint)>(GFXDeviceGL_EGL::GetProcAddress("glIsTexture"));
    const auto isRenderBuffer =
        reinterpret_cast<GLboolean (*)(GLuint)>(GFXDeviceGL_EGL::GetProcAddress("glIsRenderbufferEXT"));
    // Taken before the first creation, so that the checks below measure changes and do not depend
    // on what the device already holds.
    const u32 textures = oDevice.aHardwareTextures.GetCount();
    const u32 renderBuffers = oDevice.aHardwareRenderBuffers.GetCount();
    GFXTexture* texture = NewTexture();
    const Bytes rgba = ImageTest::Noise(16 * 16 * 4, 5);
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, 16, 16, rgba.data(), 1,
                                          false, 0));
    const u32 first = texture->GetDeviceHandle();
    ASSERT_TRUE(texture->CreateColor32(32, 32, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false));
    EXPECT_FALSE(isTexture(first));
    // One more than at the start, not two: the second creation replaced the first texture's entry.
    EXPECT_EQ(textures + 1, oDevice.aHardwareTextures.GetCount());
    EXPECT_EQ(32, texture->GetWidth());

    // A render buffer made again as a texture, and a refused remake: nothing of the old one is left either.
    ASSERT_TRUE(texture->CreateDepth24(16, 16, GFXTexture::kUsageRenderBuffer, 0));
    const u32 renderBuffer = texture->GetDeviceHandle();
    EXPECT_EQ(textures, oDevice.aHardwareTextures.GetCount());
    EXPECT_EQ(renderBuffers + 1, oDevice.aHardwareRenderBuffers.GetCount());
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, 16, 16, rgba.data(), 1,
                                          false, 0));
    EXPECT_FALSE(isRenderBuffer(renderBuffer));
    EXPECT_EQ(renderBuffers, oDevice.aHardwareRenderBuffers.GetCount());
    // The refusal comes after the old texture has been let go, so a failed remake leaves the
    // object empty, with handle 0 and width 0, and not with its former picture.
    EXPECT_FALSE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 32768, 4, nullptr, 0, false, 0));
    EXPECT_EQ(textures, oDevice.aHardwareTextures.GetCount());
    EXPECT_EQ(0u, texture->GetDeviceHandle());
    EXPECT_EQ(0, texture->GetWidth());
    texture->Release();
}

TEST_F(GFXTextureGLTest, NothingIsCreatedWithoutAnInitialisedDevice) {
    GFXTexture* texture = NewTexture();
    oDevice.bInitialized = false;
    LogCapture log;
    const Bytes rgb(4 * 4 * 3);
    EXPECT_FALSE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 4, 4, rgb.data(), 0, false, 0));
    EXPECT_EQ(0, log.Find("Graphic device not initialized"));
    // Set back here so that the next refusal is due to the size and not to this flag.
    oDevice.bInitialized = true;
    // Above the device's limit: refused without a device call.
    ASSERT_LT(oDevice.oCaps.iMaxTextureSize, 32768u);
    EXPECT_FALSE(texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 32768, 4, nullptr, 0, false, 0));
    EXPECT_EQ(0u, texture->GetDeviceHandle());
    texture->Release();
}

TEST_F(GFXTextureGLTest, ABufferThatCannotBeMadeFailsTheCreation) {
    // Blocks of a picture's size are refused; everything smaller is served.
    struct Heap {
        // Both creations need more than this limit: the decoded 64 × 64 RGBA picture takes 16384
        // bytes, and the chain's buffer, twice an RGB level 0, takes 24576.
        static void* Alloc(size_t size) { return size >= 4096 ? nullptr : std::malloc(size); }
    };
    const Bytes blocks(16 * 16 * 8);
    const Bytes rgb(64 * 64 * 3);
    GFXTexture* texture = NewTexture();
    // With compression masked, the DXT1 blocks have to be decoded into a new buffer, which is the
    // allocation that fails.
    oDevice.oCaps.bTextureCompression = false;
    const char* const kWarning = "Could not allocate memory for texture (64x64)";
    {
        LogCapture log;
        Memory::SetHeapFunctions(&Heap::Alloc, &std::free);
        const bool decoded = texture->CreateFromMemory(GFXTexture::kFormatDXT1, 0, 64, 64, blocks.data(), 1, false, 0);
        const bool mipped = texture->CreateFromMemory(GFXTexture::kFormatRGB, 0, 64, 64, rgb.data(), 0, false, 0);
        // The heap functions are global, so the normal ones return before any result is judged.
        // The two results wait in booleans until then, and no assertion runs on the failing heap.
        Memory::SetHeapFunctions(&std::malloc, &std::free);
        EXPECT_FALSE(decoded) << "nothing to show without the decoded pixels";
        EXPECT_FALSE(mipped) << "no chain without its buffer";
        EXPECT_EQ(2u, log.GetTexts().size());
        EXPECT_EQ(0, log.Find(kWarning));
        EXPECT_EQ(0u, texture->GetDeviceHandle());
    }
    texture->Release();
}

}  // namespace
