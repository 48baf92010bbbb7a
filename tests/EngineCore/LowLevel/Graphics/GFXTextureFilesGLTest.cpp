// Texture files found, read and created on llvmpipe; fixtures come from the engine's own writers.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/GL/LogCapture.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::TextureTestSupport;
using namespace Veltane::Testing;
using ImageTest::MakeDDS;
using ImageTest::Noise;

namespace {

// Flushes of 1 ms at least that a test waits for a decoder thread: a minute, a bound that only catches a hang.
const int kFlushTries = 60000;

Bytes TGA(u32 width, u32 height, u32 bytesPerPixel, const Bytes& pixels, bool runLength) {
    Bytes file(ImageUtils::GetTGAWorstCaseSize(width, height, bytesPerPixel, runLength));
    u32 size = u32(file.size());
    EXPECT_TRUE(ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels.data(), file.data(), size, runLength, false));
    file.resize(size);
    return file;
}

Bytes WithBody(Bytes header, const Bytes& body) {
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

// A DDZ file: the header, then the body deflated by the engine's compressor.
Bytes DDZ(Bytes header, const Bytes& body) {
    Bytes deflated(body.size() + 64);
    unsigned int size = unsigned(deflated.size());
    EXPECT_TRUE(Compressor::CompressZLIB(body.data(), unsigned(body.size()), deflated.data(), &size));
    deflated.resize(size);
    std::memcpy(header.data(), "DDZ ", 4);
    return WithBody(header, deflated);
}

Bytes JPG(u32 width, u32 height) {
    Bytes pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = u8(i / 7);
    Bytes stream(pixels.size() + 4096);
    u32 size = u32(stream.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(width, height, 3, pixels.data(), stream.data(), size, 90, false));
    stream.resize(size);
    return stream;
}

bool Contains(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.GetTexts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Fixture(const char* name) {
    const std::string bytes = ResourceTestSupport::ReadFile(std::string(VELTANE_TEST_DATA) + "/textures/" + name);
    return Bytes(bytes.begin(), bytes.end());
}

class GFXTextureFilesGLTest : public TextureGLTest {
protected:
    void SetUp() override {
        TextureGLTest::SetUp();
        iMode = Kernel::GetInstance()->iMode;
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
        pWorld = new ResourceTestSupport::ResourceWorld;
    }
    void TearDown() override {
        delete pWorld;
        Kernel::GetInstance()->iMode = iMode;
        TextureGLTest::TearDown();
    }

    // Finishes the texture's pending decode once its thread has stopped; a minute at most.
    void FinishDecode(GFXTexture* texture) const {
        for (int i = 0; i < kFlushTries && !texture->FinishLoading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The factory holds a decoding texture until a flush sees it loaded: without one, its reference outlives
        // the test.
        pWorld->oFactory.FlushPendingResources();
    }
    // The path of a texture file in the work folder's texture folder.
    std::string PathOf(const std::string& file) const { return pWorld->sWork + "Resources/Textures/" + file; }
    void Write(const std::string& file, const Bytes& bytes) const {
        // A file rewritten in place is flushed to disk on close by some file systems; a new one is not.
        unlink(PathOf(file).c_str());
        ASSERT_TRUE(ResourceTestSupport::WriteFile(PathOf(file), AsString(bytes)));
    }
    // Sets a file's modification time `age` seconds into the past.
    void Age(const std::string& file, int age) const {
        utimbuf times;
        times.actime = times.modtime = time(nullptr) - age;
        ASSERT_EQ(0, utime(PathOf(file).c_str(), &times));
    }
    GFXTexture* Named(const char* name) const {
        GFXTexture* texture = NewTexture();
        texture->SetName(String(name));
        return texture;
    }
    // Empties the texture, then reads one file through the extension dispatch.
    bool Read(GFXTexture* texture, const std::string& file) const {
        texture->Destroy();
        return texture->CreateFromFile(String(PathOf(file).c_str()));
    }

    Kernel::Mode iMode = Kernel::kModeRuntime;
    ResourceTestSupport::ResourceWorld* pWorld = nullptr;
};

TEST_F(GFXTextureFilesGLTest, LookupFollowsTheKernelsMode) {
    const Bytes red = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    Write("wall.tga", TGA(2, 2, 3, red, false));
    Write("wall.ddz", DDZ(MakeDDS("DDS ", 4, 4, 0, 0x40, "\0\0\0\0", 24, 12), Bytes(4 * 4 * 3, 0x40)));
    GFXTexture* texture = Named("wall");
    ASSERT_TRUE(texture->Load());
    EXPECT_EQ(4, texture->GetWidth()) << "the player takes the DDZ file";

    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    ASSERT_TRUE(texture->Load());
    EXPECT_EQ(2, texture->GetWidth()) << "the editor takes the TGA file";
    Write("wall.dds", WithBody(MakeDDS("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 24, 24), Bytes(8 * 8 * 3, 0x20)));
    Age("wall.tga", 20);
    ASSERT_TRUE(texture->Load());
    EXPECT_EQ(8, texture->GetWidth()) << "unless its DDS file is newer";
    Age("wall.dds", 40);
    ASSERT_TRUE(texture->Load());
    EXPECT_EQ(2, texture->GetWidth());
    texture->Release();

    Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    LogCapture log;
    texture = Named("folder/missing");
    EXPECT_FALSE(texture->Load());
    EXPECT_NE(-1, log.Find("Could not load texture 'missing'"));
    EXPECT_EQ(0u, texture->GetFormat());
    texture->Release();
    texture = Named("../wall");
    EXPECT_FALSE(texture->Load()) << "a name never leaves the resources folder";
    texture->Release();
}

TEST_F(GFXTextureFilesGLTest, TGAPicturesReadBackAsWritten) {
    const Bytes quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    for (bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "run-length" : "raw");
        Write("quad.tga", TGA(2, 2, 4, quad, runLength));
        GFXTexture* texture = NewTexture();
        ASSERT_TRUE(Read(texture, "quad.tga"));
        EXPECT_EQ(GFXTexture::kFormatRGBA, texture->GetFormat());
        EXPECT_EQ(quad, ReadLevel(texture, 0, true));
        EXPECT_EQ(Bytes({127, 127, 127, 255}), ReadLevel(texture, 1, true));
        texture->Release();
    }

    // The reader is chosen by the extension upper-cased; other extensions are refused.
    Write("Mixed.tGa", TGA(2, 2, 4, quad, false));
    GFXTexture* mixed = NewTexture();
    EXPECT_TRUE(Read(mixed, "Mixed.tGa"));
    for (const char* path : {"ab", "picture.png"}) {
        LogCapture log;
        EXPECT_FALSE(mixed->CreateFromFile(String(path)));
        EXPECT_EQ(0, log.Find("Unknown texture file format")) << path;
    }
    mixed->Release();

    // RGB levels down to 1 × 1 are the exact halvings.
    const Bytes noise = Noise(8 * 4 * 3, 5);
    Write("noise.tga", TGA(8, 4, 3, noise, false));
    GFXTexture* texture = NewTexture();
    ASSERT_TRUE(Read(texture, "noise.tga"));
    const std::vector<Bytes> chain = CPUChain(noise, 8, 4, 3);
    ASSERT_EQ(4, texture->GetLevelCount());
    for (u32 level = 0; level < 4; ++level) EXPECT_EQ(chain[level], ReadLevel(texture, level, false)) << level;

    // The same picture stored top row first (descriptor 0x20) decodes to the same bytes.
    Bytes topFirst = TGA(8, 4, 3, noise, false);
    for (u32 row = 0; row < 4; ++row) {
        std::memcpy(&topFirst[18 + row * 24], &noise[(3 - row) * 24], 24);
        for (u32 i = 0; i < 24; i += 3) std::swap(topFirst[18 + row * 24 + i], topFirst[18 + row * 24 + i + 2]);
    }
    topFirst[17] = 0x20;
    Write("top.tga", topFirst);
    ASSERT_TRUE(Read(texture, "top.tga"));
    EXPECT_EQ(noise, ReadLevel(texture, 0, false));

    // Sides that are not powers of two are resampled down, with a warning, and get a full chain.
    const Bytes wide = Noise(300 * 200 * 3, 6);
    Write("wide.tga", TGA(300, 200, 3, wide, true));
    LogCapture log;
    ASSERT_TRUE(Read(texture, "wide.tga"));
    EXPECT_NE(-1, log.Find("Bad texture size (300x200) : '" + PathOf("wide.tga") + "'"));
    EXPECT_EQ(256, texture->GetWidth());
    EXPECT_EQ(128, texture->GetHeight());
    EXPECT_EQ(9, texture->GetLevelCount());
    Bytes resampled(256 * 128 * 3);
    ImageUtils::Resample(300, 200, 3, wide.data(), 256, 128, resampled.data(), 0);
    EXPECT_EQ(resampled, ReadLevel(texture, 0, false));
    texture->Release();
}

TEST_F(GFXTextureFilesGLTest, PicturesTooLargeForTheDeviceAreRefusedBeforeAnyBuffer) {
    // 65535 x 65535 at 32 bits becomes 32768 x 32768 texels, 4 GiB, a size that 32 bits wrap to 0.
    Bytes huge(18 + 64, 0);
    huge[2] = 2;
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    huge[16] = 32;
    Write("huge.tga", huge);
    // A small limit shows the side check apart from the byte count.
    Bytes tall = huge;
    tall[12] = tall[14] = 128;
    tall[13] = tall[15] = 0;
    Write("tall.tga", tall);
    Write("tall.jpg", JPG(256, 8));
    oDevice.oCaps.iMaxTextureSize = 64;
    GFXTexture* texture = NewTexture();
    for (const char* file : {"huge.tga", "tall.tga", "tall.jpg"}) {
        SCOPED_TRACE(file);
        LogCapture log;
        EXPECT_FALSE(Read(texture, file));
        EXPECT_TRUE(Contains(log, "Texture too large for the graphic device"));
        EXPECT_FALSE(texture->IsDecoding());
    }
    texture->Release();
}

TEST_F(GFXTextureFilesGLTest, DDSAndDDZLevelsMustBeInTheFile) {
    // An uncompressed file whose size field holds one row still loads whole.
    Bytes bgr(4 * 4 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = u8(i);
    const Bytes rgbHeader = MakeDDS("DDS ", 4, 4, 0, 0x40, "\0\0\0\0", 24, 12);
    Write("rows.dds", WithBody(rgbHeader, bgr));
    GFXTexture* texture = NewTexture();
    LogCapture log;
    ASSERT_TRUE(Read(texture, "rows.dds"));
    EXPECT_TRUE(Contains(log, "has a width and/or height smaller than 8")) << "4 x 4 loads after the warning";
    Bytes rgb = bgr;
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    EXPECT_EQ(rgb, ReadLevel(texture, 0, false));

    // 32-bit texels are stored blue, green, red, alpha.
    const Bytes bgra = Noise(4 * 4 * 4, 9);
    Write("alpha.dds", WithBody(MakeDDS("DDS ", 4, 4, 0, 0x41, "\0\0\0\0", 32, 16), bgra));
    ASSERT_TRUE(Read(texture, "alpha.dds"));
    Bytes rgba = bgra;
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    EXPECT_EQ(rgba, ReadLevel(texture, 0, true));

    // Three levels of 4 × 4 DXT1 take 8 + 8 + 8 bytes; the size field is not trusted.
    const Bytes dxt1Header = MakeDDS("DDS ", 4, 4, 3, 0x4, "DXT1", 0, 8);
    Write("three.dds", WithBody(dxt1Header, Bytes(24, 0x55)));
    ASSERT_TRUE(Read(texture, "three.dds"));
    EXPECT_EQ(3, texture->GetLevelCount());
    EXPECT_EQ(GFXTexture::kFormatDXT1, texture->GetFormat());
    Write("short.dds", WithBody(dxt1Header, Bytes(16, 0x55)));
    EXPECT_FALSE(Read(texture, "short.dds"));
    // A mip count beyond the chain is cut at 1 × 1.
    Write("many.dds", WithBody(MakeDDS("DDS ", 4, 4, 12, 0x4, "DXT1", 0, 8), Bytes(24, 0x55)));
    ASSERT_TRUE(Read(texture, "many.dds"));
    EXPECT_EQ(3, texture->GetLevelCount());

    // Refusals: a header cut short, an unknown layout, a short inflated body.
    Bytes cut = WithBody(rgbHeader, bgr);
    cut.resize(125);
    Write("cut.dds", cut);
    EXPECT_FALSE(Read(texture, "cut.dds"));
    Write("noalpha.dds", WithBody(MakeDDS("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 32, 32), Bytes(256)));
    log.Clear();
    EXPECT_FALSE(Read(texture, "noalpha.dds"));
    EXPECT_TRUE(Contains(log, "doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !"));
    Write("short.ddz", DDZ(rgbHeader, Bytes(bgr.begin(), bgr.end() - 1)));
    EXPECT_FALSE(Read(texture, "short.ddz"));
    // A header promising more than its body could ever inflate to is refused before any buffer is sized.
    Write("promise.ddz", DDZ(MakeDDS("DDS ", 4096, 4096, 0, 0x40, "\0\0\0\0", 24), Bytes(16)));
    log.Clear();
    EXPECT_FALSE(Read(texture, "promise.ddz"));
    EXPECT_TRUE(Contains(log, "holds fewer texels than its header announces"));
    Write("whole.ddz", DDZ(rgbHeader, bgr));
    ASSERT_TRUE(Read(texture, "whole.ddz"));
    EXPECT_EQ(rgb, ReadLevel(texture, 0, false));

    // The independent encoder's mipped DXT5 file keeps its five levels.
    Write("mipped.dds", Fixture("mipped_dxt5.dds"));
    ASSERT_TRUE(Read(texture, "mipped.dds"));
    EXPECT_EQ(5, texture->GetLevelCount());
    EXPECT_EQ(GFXTexture::kFormatDXT5, texture->GetFormat());
    texture->Release();
}

TEST_F(GFXTextureFilesGLTest, EveryTruncationOfEachFixtureFails) {
    Bytes bgr(8 * 8 * 3, 0x31);
    const Bytes rgbHeader = MakeDDS("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 24, 24);
    const struct {
        const char* pFile;
        Bytes oBytes;
    } fixtures[] = {
        {"rgb.dds", WithBody(rgbHeader, bgr)},
        {"argb.dds", WithBody(MakeDDS("DDS ", 4, 4, 0, 0x41, "\0\0\0\0", 32, 16), Bytes(64, 0x7F))},
        {"dxt1.dds", WithBody(MakeDDS("DDS ", 4, 4, 3, 0x4, "DXT1", 0, 8), Bytes(24, 0x55))},
        {"dxt3.dds", WithBody(MakeDDS("DDS ", 8, 8, 0, 0x4, "DXT3", 0, 64), Bytes(64, 0x66))},
        {"mipped.dds", Fixture("mipped_dxt5.dds")},
        {"rgb.ddz", DDZ(rgbHeader, bgr)},
        {"raw.tga", TGA(4, 4, 4, Noise(64, 7), false)},
        {"rle.tga", TGA(8, 2, 3, Noise(48, 8), true)},
    };
    for (bool compression : {true, false}) {
        oDevice.oCaps.bTextureCompression = compression;
        for (const auto& fixture : fixtures) {
            SCOPED_TRACE(fixture.pFile);
            GFXTexture* texture = NewTexture();
            Write(fixture.pFile, fixture.oBytes);
            ASSERT_TRUE(Read(texture, fixture.pFile)) << "the whole file loads";
            texture->Destroy();
            for (size_t length = 0; length < fixture.oBytes.size(); ++length) {
                Write(fixture.pFile, Bytes(fixture.oBytes.begin(), fixture.oBytes.begin() + length));
                ASSERT_FALSE(Read(texture, fixture.pFile)) << length << " bytes";
                ASSERT_EQ(0u, texture->GetDeviceHandle());
            }
            texture->Release();
        }
    }
}

TEST_F(GFXTextureFilesGLTest, JPGTexturesAppearOnceTheirDecoderHasStopped) {
    Write("photo.jpg", JPG(640, 480));
    GFXTexture* texture = Named("photo");
    ASSERT_TRUE(texture->Load());
    EXPECT_EQ(0u, texture->GetDeviceHandle()) << "nothing until the factory's flush";
    EXPECT_EQ(1u, pWorld->oFactory.GetPendingResourceCount());
    for (int i = 0; i < kFlushTries && pWorld->oFactory.FlushPendingResources() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0u, pWorld->oFactory.GetPendingResourceCount());
    EXPECT_NE(0u, texture->GetDeviceHandle());
    EXPECT_EQ(512, texture->GetWidth());
    EXPECT_EQ(256, texture->GetHeight());
    EXPECT_EQ(10, texture->GetLevelCount());

    // A stream whose header reads but whose picture cannot be decoded creates nothing.
    Bytes corrupt = JPG(64, 32);
    for (size_t i = 0; i + 12 < corrupt.size(); ++i) {
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
            corrupt[i + 12] = 3;  // the first component's quantisation table, never defined
            break;
        }
    }
    Write("photo.jpg", corrupt);
    LogCapture log;
    ASSERT_TRUE(texture->Reload());
    for (int i = 0; i < kFlushTries && pWorld->oFactory.FlushPendingResources() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0u, texture->GetDeviceHandle());
    EXPECT_EQ(0u, texture->GetFormat());
    EXPECT_NE(-1, log.Find("Could not decode texture 'photo'"));
    texture->Release();
}

TEST_F(GFXTextureFilesGLTest, JPGsWhoseDataCannotHoldTheirPictureAreRefused) {
    // Some 700 bytes claiming 16384 x 16384, a side the device takes: refused before its 768 MiB of pixels.
    oDevice.oCaps.iMaxTextureSize = 16384;
    Write("huge.jpg", ImageTest::WithClaimedJPGSize(JPG(16, 16), 16384, 16384));
    GFXTexture* texture = NewTexture();
    {
        LogCapture log;
        EXPECT_FALSE(Read(texture, "huge.jpg"));
        EXPECT_FALSE(texture->IsDecoding());
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_EQ('E', log.GetLines()[0].cKind);
        EXPECT_NE(std::string::npos, log.GetLines()[0].sText.find("cannot hold a 16384x16384 picture"));
    }
    // Data that end before the last row: the decode fails and the texture stays empty.
    const Bytes whole = JPG(64, 32);
    Write("cut.jpg", Bytes(whole.begin(), whole.begin() + whole.size() * 2 / 3));
    {
        LogCapture log;
        ASSERT_TRUE(Read(texture, "cut.jpg")) << "the decode runs on its own thread";
        FinishDecode(texture);
        EXPECT_EQ(0u, texture->GetDeviceHandle());
        EXPECT_NE(-1, log.Find("JPG data end before the picture's last row"));
        EXPECT_NE(-1, log.Find("Could not decode texture ''"));
    }
    // Only the end-of-image marker missing: every row is there and the texture is made.
    Write("unended.jpg", Bytes(whole.begin(), whole.end() - 2));
    ASSERT_TRUE(Read(texture, "unended.jpg"));
    FinishDecode(texture);
    EXPECT_NE(0u, texture->GetDeviceHandle());
    EXPECT_EQ(64, texture->GetWidth());
    texture->Release();
}

}  // namespace
