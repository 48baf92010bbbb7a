// Screenshots taken by scripts of a known frame on llvmpipe, handed to the
// host as player files or written as cache files, and read back by another
// program (ImageMagick's convert) to compare with the frame.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ScreenshotGLTestSupport {
namespace {

using namespace Veltane::EngineCore;
using ::testing::ElementsAre;

const u16 kWidth = 640;
const u16 kHeight = 480;

// What the host was handed: player files and cache files by name.
std::map<std::string, std::vector<u8>>& Files() {
    static std::map<std::string, std::vector<u8>> files;
    return files;
}
bool SavePlayerFile(GamePlayer*, const String& name, const Buffer& data, void*) {
    Files()[std::string("player:") + name.CStr()].assign(data.GetData(), data.GetData() + data.GetSize());
    return true;
}
bool CreateCacheFile(const String& name, const Buffer& data, void*) {
    Files()[std::string("cache:") + name.CStr()].assign(data.GetData(), data.GetData() + data.GetSize());
    return true;
}

// A texture that counts the times it is asked to read its file again.
class CountingTexture : public GFXTexture {
public:
    bool Load() override {
        ++iLoads;
        return true;
    }
    u32 iLoads = 0;
};

u32 ReadU32(const std::vector<u8>& data, size_t at) {
    return u32(data[at]) | u32(data[at + 1]) << 8 | u32(data[at + 2]) << 16 | u32(data[at + 3]) << 24;
}

// Has ImageMagick decode the file image into RGB rows, top row first; empty when it cannot.
std::vector<u8> DecodeWithImageMagick(const std::vector<u8>& image, const std::string& extension, u32& width,
                                      u32& height) {
    char folder[] = "/tmp/veltane-shot-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string in = std::string(folder) + "/shot." + extension, out = std::string(folder) + "/shot.rgb";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string size = std::string(folder) + "/size.txt";
    const std::string command = "convert '" + in + "' -auto-orient -depth 8 'rgb:" + out + "' && identify -format '%w %h' '" + in +
                                "' > '" + size + "'";
    const int status = std::system(command.c_str());
    std::vector<u8> pixels;
    if (status == 0) {
        std::ifstream rgb(out, std::ios::binary);
        pixels.assign(std::istreambuf_iterator<char>(rgb), std::istreambuf_iterator<char>());
        std::ifstream(size) >> width >> height;
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return pixels;
}

class ScreenshotGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files().clear();
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        ASSERT_TRUE(oKernel.Init(kWidth, kHeight));
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = oKernel.oDevice.GetRenderTarget();
        pHarness = new ScriptAPITest::Harness;
        // After the harness, which records the host calls through callbacks of its own.
        kernel->SetCacheCreateFileCallback(CreateCacheFile, nullptr);
        pHarness->pGame->SetPlayerFileSaveCallback(SavePlayerFile, nullptr);
        DrawKnownFrame();
    }
    void TearDown() override {
        delete pHarness;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = nullptr;
        kernel->SetCacheCreateFileCallback(nullptr, nullptr);
        oKernel.oDevice.oInputDatas.iViewportRotation = 0;
    }
    // A picture drawn texel for pixel, read back as the frame every capture must show (RGB, bottom row first):
    // blocks of 16 x 16 pixels of random colours, which a JPEG keeps, with a faint noise that makes each pixel
    // its own.
    void DrawKnownFrame() {
        const std::vector<u8> blocks = DeviceGLTestSupport::Noise(size_t(kWidth / 16) * (kHeight / 16) * 3, 121);
        std::vector<u8> noise = DeviceGLTestSupport::Noise(size_t(kWidth) * kHeight * 3, 122);
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x)
                for (u32 k = 0; k < 3; ++k) {
                    u8& texel = noise[(size_t(y) * kWidth + x) * 3 + k];
                    texel = u8((blocks[((y / 16) * (kWidth / 16) + x / 16) * 3 + k] & 0xF8) | (texel & 0x07));
                }
        GFXTexture* texture = nullptr;
        ASSERT_TRUE(GFXTexture::CreateEmpty(texture));
        ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, kWidth, kHeight,
                                              noise.data(), 1, false, 0));
        GFXDevice& device = oKernel.oDevice;
        ASSERT_TRUE(device.BeginScene(true));
        ASSERT_TRUE(device.Draw2DBegin());
        device.Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0.0f, true, 0x808080FFu, 0, texture, 0, 0, 0, 0, 0, 0,
                               1, 1, 1, 1, 0);
        device.Draw2DEnd();
        device.EndScene();
        texture->Release();
        aFrame.resize(size_t(kWidth) * kHeight * 3);
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        GLCALL(glReadPixels)(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, aFrame.data());
    }
    // The frame's pixel at row r from the top, column c.
    const u8* FramePixel(u32 r, u32 c) const { return &aFrame[(size_t(kHeight - 1 - r) * kWidth + c) * 3]; }
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(pHarness->RunOnObject(text)) << text;
        return pHarness->TakeProbes();
    }
    // Decodes a file the host was handed and checks its size and, within the tolerance, its pixels.
    void ExpectFrame(const std::string& file, const std::string& extension, int tolerance) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Files().count(file), 1u);
        u32 width = 0, height = 0;
        const std::vector<u8> rgb = DecodeWithImageMagick(Files()[file], extension, width, height);
        if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
            std::ofstream(std::string(folder) + "/" + file.substr(file.find_last_of(":/") + 1), std::ios::binary)
                .write(reinterpret_cast<const char*>(Files()[file].data()), std::streamsize(Files()[file].size()));
        }
        ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3) << "ImageMagick read it";
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        double total = 0;
        int worst = 0;
        std::string first;
        for (u32 r = 0; r < kHeight; ++r)
            for (u32 c = 0; c < kWidth; ++c)
                for (u32 k = 0; k < 3; ++k) {
                    const int read = rgb[(size_t(r) * kWidth + c) * 3 + k], drawn = FramePixel(r, c)[k];
                    const int d = std::abs(read - drawn);
                    total += d;
                    worst = std::max(worst, d);
                    if (d && first.empty())
                        first = "row " + std::to_string(r) + " column " + std::to_string(c) + " channel " +
                                std::to_string(k) + ": " + std::to_string(read) + " for " + std::to_string(drawn);
                }
        if (tolerance == 0) EXPECT_EQ(worst, 0) << first;
        else EXPECT_LT(total / rgb.size(), tolerance) << "mean difference";
    }

    DeviceGLTestSupport::KernelDevice oKernel;
    ScriptAPITest::Harness* pHarness = nullptr;
    std::vector<u8> aFrame;
};

TEST_F(ScreenshotGLTest, PlayerFilesInTheirFormatsReadBackAsTheFrame) {
    EXPECT_THAT(Run("application.saveCurrentUserScreen('Shot.BMP', 0, 0) application.saveCurrentUserScreen('shot.tga', 0, 0) "
                    "application.saveCurrentUserScreen('shot.jpg', 0, 0) application.saveCurrentUserScreen('shot', 0, 0) "
                    "application.saveCurrentUserScreen('shot.png', 0, 0) probe(1)"),
                ElementsAre("1"));
    EXPECT_EQ(Files().size(), 3u) << "'shot' has no format and png no encoder";
    ExpectFrame("player:Shot.BMP", "bmp", 0);
    ExpectFrame("player:shot.tga", "tga", 0);
    // A JPEG keeps the blocks, not the faint noise.
    ExpectFrame("player:shot.jpg", "jpg", 6);

    // The BMP's header, field by field; rows of 640 x 3 bytes need no padding.
    const std::vector<u8>& bmp = Files()["player:Shot.BMP"];
    const u32 imageSize = kWidth * 3 * kHeight;
    ASSERT_EQ(bmp.size(), 54u + imageSize);
    const std::vector<u8> golden = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x80, 2, 0, 0,
                                    0xE0, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0};
    std::vector<u8> header(bmp.begin(), bmp.begin() + 34);
    for (int i = 2; i < 6; ++i) header[i] = 0;  // the file size, checked below
    EXPECT_EQ(header, golden);
    EXPECT_EQ(ReadU32(bmp, 2), 54u + imageSize);
    EXPECT_EQ(ReadU32(bmp, 34), imageSize);
    for (size_t i = 38; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << "byte " << i;
}

TEST_F(ScreenshotGLTest, SizesRotationsAndRowPadding) {
    struct Case {
        const char* pWhat;
        s16 iRotation;
        const char* pSize;  // the script's width and height
        u32 iWidth, iHeight;
    };
    const Case cases[] = {
        {"0 x 0 keeps the frame's size", 0, "0, 0", 640, 480},
        {"one side as the frame's keeps it", 0, "640, 100", 640, 480},
        {"both sides changed resample", 0, "5, 3", 5, 3},
        {"a quarter turn exchanges the sides", 90, "0, 0", 480, 640},
        {"the other quarter turn too", -90, "0, 0", 480, 640},
        {"the script's sides are turned with the view", 90, "5, 3", 5, 3},
        {"half a turn keeps them", 180, "0, 0", 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Files().clear();
        oKernel.oDevice.oInputDatas.iViewportRotation = c.iRotation;
        Run(std::string("application.saveCurrentUserScreen('s.bmp', ") + c.pSize + ")");
        const std::vector<u8>& bmp = Files()["player:s.bmp"];
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(ReadU32(bmp, 18), c.iWidth);
        EXPECT_EQ(ReadU32(bmp, 22), c.iHeight);
        const u32 row = (c.iWidth * 3 + 3) / 4 * 4;
        EXPECT_EQ(ReadU32(bmp, 34), row * c.iHeight);
        EXPECT_EQ(bmp.size(), 54u + row * c.iHeight);
        if (c.iRotation == 180 && c.iWidth == kWidth) {
            // Stored rows are the buffer's, bottom first, in blue, green, red: row r from the top, column c of the
            // turned picture is the frame's row 479 - r, column 639 - c.
            for (u32 r = 0; r < kHeight; r += 7)
                for (u32 col = 0; col < kWidth; col += 13) {
                    const u8* stored = &bmp[54 + size_t(kHeight - 1 - r) * row + col * 3];
                    const u8* source = FramePixel(kHeight - 1 - r, kWidth - 1 - col);
                    ASSERT_TRUE(stored[0] == source[2] && stored[1] == source[1] && stored[2] == source[0])
                        << r << ", " << col;
                }
        }
        if (c.iRotation == 90 && c.iWidth == kHeight) {
            // A quarter turn: row r, column c of the result is the source's row H - 1 - c, column r (rows as the
            // buffer holds them, bottom first).
            for (u32 r = 0; r < kWidth; r += 11)
                for (u32 col = 0; col < kHeight; col += 17) {
                    const u8* stored = &bmp[54 + size_t(r) * row + col * 3];
                    const u8* source = &aFrame[(size_t(kHeight - 1 - col) * kWidth + r) * 3];
                    ASSERT_TRUE(stored[0] == source[2] && stored[2] == source[0]) << r << ", " << col;
                }
        }
    }
    // A 5-pixel-wide picture has rows of 16 bytes, the last one padding.
    Files().clear();
    oKernel.oDevice.oInputDatas.iViewportRotation = 0;
    Run("application.saveCurrentUserScreen('five.bmp', 5, 2)");
    const std::vector<u8>& five = Files()["player:five.bmp"];
    ASSERT_EQ(five.size(), 54u + 32u);
    EXPECT_EQ(ReadU32(five, 34), 32u);
    EXPECT_EQ(five[54 + 15], 0);
    EXPECT_EQ(five[54 + 31], 0);
}

TEST_F(ScreenshotGLTest, AResampledSizeAboveAFramebuffersSideIsRefused) {
    // 16385 is one past the largest side taken (16384, or the device's texture size when smaller); 37000 x 37000
    // would ask 4 GiB. A side equal to the frame's resamples nothing and is taken whatever the other.
    EXPECT_THAT(Run("probe(application.saveCurrentUserViewportToTexture('big', 37000, 37000), "
                    "application.saveCurrentUserViewportToTexture('wide', 16385, 2), "
                    "application.saveCurrentUserViewportToTexture('tall', 2, 16385), "
                    "application.saveCurrentUserViewportToTexture('same', 37000, 480))"),
                ElementsAre("false, false, false, true"));
    EXPECT_EQ(pHarness->oLog.Count("E Screenshot size"), 3) << pHarness->oLog.All();
    std::vector<std::string> names;
    for (const auto& file : Files()) names.push_back(file.first);
    EXPECT_THAT(names, ElementsAre("cache:Resources/Textures/same.tga"));
}

TEST_F(ScreenshotGLTest, ViewportToTextureWritesACacheFileAndReloadsTheTexture) {
    CountingTexture* texture = new CountingTexture;
    texture->SetName(String("shot"));
    oKernel.oFactory.AddPersistantResource(texture);
    EXPECT_THAT(Run("probe(application.saveCurrentUserViewportToTexture('shot', 0, 0), "
                    "application.saveCurrentUserViewportToTexture('shot.jpg', 0, 0), "
                    "application.saveCurrentUserViewportToTexture('other.bmp', 0, 0), "
                    "application.saveCurrentUserViewportToTexture('../up.tga', 0, 0), "
                    "application.saveCurrentUserViewportToTexture('/tmp/up.tga', 0, 0))"),
                ElementsAre("true, true, true, false, false"));
    EXPECT_EQ(texture->iLoads, 2u) << "'shot' and 'shot.jpg' reload the texture shot; 'other' is not loaded";
    std::vector<std::string> names;
    for (const auto& file : Files()) names.push_back(file.first);
    EXPECT_THAT(names, ElementsAre("cache:Resources/Textures/shot.jpg", "cache:Resources/Textures/shot.tga",
                                   "cache:Resources/Unknown/other.bmp"));
    ExpectFrame("cache:Resources/Textures/shot.tga", "tga", 0);
    EXPECT_EQ(pHarness->oLog.Count("E Invalid screenshot file name"), 2) << pHarness->oLog.All();
    oKernel.oFactory.RemovePersistantResource(texture);
    texture->Release();

    // Without the host's player-file service neither destination is served.
    Files().clear();
    pHarness->pGame->SetPlayerFileSaveCallback(nullptr, nullptr);
    EXPECT_THAT(Run("application.saveCurrentUserScreen('a.bmp', 0, 0) "
                    "probe(application.saveCurrentUserViewportToTexture('shot', 0, 0))"),
                ElementsAre("false"));
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace ScreenshotGLTestSupport
