// The "pixelmap" script package through the script harness, on a pixel map loaded from its file whose texture lives
// on llvmpipe: its records, the colour and coordinate rules of its arguments, drawing only while locked, brushes,
// handles of loaded maps only, and a clean sweep of hostile arguments.
#include "EngineCore/HighLevel/API/AIScriptAPI_PixelMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/GL/PNGWriter.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;

namespace PixelMapPackageTest {
namespace {

// Checks the script package in two ways: its registration records are compared with fixed tables
// without any device, and its functions are called from Lua text on a loaded 256 by 16 map. The
// fixture builds the device, the map files, the loaded map and the script harness in that order
// and takes them down in reverse. A test sends text through the harness, compares the probed
// results as lists of strings, and looks at the same map object directly for state or bytes that
// scripts do not return. In the drawing test the steps build on each other: later probes and
// brushes read pixels drawn by earlier calls.
typedef std::vector<std::string> Lines;

// A 256 × 16 pixel map "Board" loaded through the factory from the file its saver wrote, and a second file
// "Unloaded" that nothing loads, on a device installed in the kernel as a game's start-up leaves it (the harness's
// game makes its renderer on it).
class PixelMapPackageGLTest : public ::testing::Test {
protected:
    // A failed ASSERT here leaves the function early, and gtest still runs TearDown, so the
    // pointers set later must stay null until they are filled.
    void SetUp() override {
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        pDevice = new DeviceGLTestSupport::KernelDevice;
        ASSERT_TRUE(pDevice->Init(64, 64));
        // The trailing slash is needed because resource paths are appended to this string
        // directly.
        sWork = oFolder / "work/";
        Kernel::GetInstance()->SetWorkPath(String(sWork.c_str()));
        // Writing a placeholder file makes sure the pixel map folder exists before the maps are
        // saved.
        ASSERT_TRUE(ResourceTestSupport::WriteFile(sWork + "Resources/PixelMaps/.keep", ""));
        for (const char* name : {"Board", "Unloaded"}) {
            GFXPixelMap* written = nullptr;
            ASSERT_TRUE(GFXPixelMap::Create(written));
            written->SetName(String(name));
            ASSERT_TRUE(written->Resize(256, 16));
            ASSERT_TRUE(written->Save());
            // The written map is given up before the load below, so the tests work on the object
            // the factory returns and not on the one that was saved.
            written->Release();
        }
        // Only "Board" is requested. "Unloaded" stays a file on disk, which lets a test tell a
        // missing resource from one that is merely not loaded. The reference taken here is given
        // back in TearDown.
        pMap = static_cast<GFXPixelMap*>(pDevice->oFactory.GetResource(Resource::kTypePixelMap, String("Board")));
        ASSERT_NE(pMap, nullptr);
        pHarness = new ScriptAPITest::Harness;
    }
    void TearDown() override {
        // The harness goes first because its game has a renderer on the device, and the map is
        // released while the device and its factory still exist. The work path is reset because
        // the kernel outlives the fixture.
        delete pHarness;
        if (pMap) pMap->Release();
        Kernel::GetInstance()->SetWorkPath(String());
        delete pDevice;
    }
    // Runs the text on the object's AI with `h` the map's handle; returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        // The handle is a Lua local, fetched afresh for each text, so Lua locals do not carry over
        // from one Run to the next. What the text changes on the map does carry over.
        EXPECT_TRUE(pHarness->RunOnObject("local h = pixelmap.getResourceHandle(\"Board\")\n" + text)) << text;
        return pHarness->TakeProbes();
    }
    // Reads the map's texture back as RGBA rows, first row first.
    std::vector<u8> ReadTexture() const {
        // Four bytes per pixel: 256 * 16 * 4 = 16384 bytes, the same layout as the map's own
        // pixels, so the two can be compared whole.
        std::vector<u8> pixels(size_t(pMap->GetWidth()) * pMap->GetHeight() * 4);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, pMap->GetTexture()->GetDeviceHandle());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        DeviceGLTestSupport::Direct<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(
            GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        return pixels;
    }

    ResourceTestSupport::TempFolder oFolder;
    std::string sWork;
    DeviceGLTestSupport::KernelDevice* pDevice = nullptr;
    GFXPixelMap* pMap = nullptr;
    ScriptAPITest::Harness* pHarness = nullptr;
};

TEST(PixelMapPackage, RecordsAndConstantsComeInTheirOrder) {
    const AIScriptAPI_PixelMap& package = oAIScriptAPI_PixelMap;
    EXPECT_STREQ("pixelmap", package.GetName());
    const char* const names[] = {
        "getWidth",       "getHeight",      "lock",           "unlock",         "setPixel",
        "getPixel",       "createBrushFromTexture",           "createBrushFromRectangle",
        "destroyBrush",   "getBrushCount",  "getBrushOrigin", "setBrushOrigin", "getBrushWidth",
        "getBrushHeight", "setPenColor",    "setPenBrush",    "setPenMode",     "setFillColor",
        "setFillBrush",   "setFillMode",    "setBlendMode",   "drawPoint",      "drawLine",
        "drawRectangle",  "saveToTexture",  "getResourceHandle"};
    // The count is asserted first so that the loop and the fixed indices below stay inside the
    // package's table.
    ASSERT_EQ(26u, package.GetFunctionsCount());
    for (u32 i = 0; i < 26; ++i) {
        EXPECT_STREQ(names[i], package.GetFunctionAt(i)->pName) << i;
        EXPECT_STREQ("", package.GetFunctionAt(i)->pHelp) << i;
        EXPECT_EQ(0u, package.GetFunctionAt(i)->iFlag) << i;
    }
    // Indices follow the name table above: 5 is getPixel, 7 createBrushFromRectangle and 25
    // getResourceHandle.
    EXPECT_STREQ("r, g, b, a", package.GetFunctionAt(5)->pReturns);
    EXPECT_STREQ("hPixelMap, sBrush, x1, y1, x2, y2", package.GetFunctionAt(7)->pArguments);
    EXPECT_STREQ("sName", package.GetFunctionAt(25)->pArguments);
    const struct {
        const char* pName;
        float fValue;
    } constants[] = {{"kPenModeNone", 0},   {"kPenModeSolid", 1},   {"kPenModeBrush", 2},   {"kFillModeNone", 0},
                     {"kFillModeSolid", 1}, {"kFillModeBrush", 2}, {"kBlendModeDecal", 0}, {"kBlendModeReplace", 1}};
    ASSERT_EQ(8u, package.GetConstantsCount());
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_STREQ(constants[i].pName, package.GetConstantAt(i)->pName) << i;
        EXPECT_EQ(u32(ScriptAPIConstantDesc::kTypeNumber), package.GetConstantAt(i)->iType) << i;
        EXPECT_EQ(constants[i].fValue, package.GetConstantAt(i)->oValue.fNumber) << i;
    }
}

TEST_F(PixelMapPackageGLTest, ScriptsDrawWithBytesAndClampedCoordinatesOnlyWhileLocked) {
    EXPECT_EQ(Lines({"256, 16, nil, nil"}), Run("probe(pixelmap.getWidth(h), pixelmap.getHeight(h), pixelmap.getWidth(nil), pixelmap.getHeight(1))"));
    EXPECT_EQ(Lines({"nil, nil"}), Run("probe(pixelmap.getResourceHandle(\"Unloaded\"), pixelmap.getResourceHandle(\"\"))"));

    // Colours are bytes cut to 8 bits; drawing before the lock changes nothing, reading needs no lock.
    EXPECT_EQ(Lines({"0, 0, 0, 0", "0, 0, 0, 0"}), Run("pixelmap.setPenColor(h, 255, 128, 0, 300)\n"
                    "pixelmap.setPenMode(h, pixelmap.kPenModeSolid)\n"
                    "pixelmap.setPixel(h, 2, 2, 1, 2, 3, 4)\n"
                    "pixelmap.drawPoint(h, 0, 3)\n"
                    "probe(pixelmap.getPixel(h, 0, 3))\n"
                    "probe(pixelmap.getPixel(h, 2, 2))"));
    // An alpha of 300 keeps its low 8 bits: 300 - 256 = 44. Pen settings are stored even though
    // the map is not locked yet; only drawing needs the lock.
    EXPECT_EQ(MakeGFXColor(255, 128, 0, 44), pMap->iPenColor);
    EXPECT_EQ(GFXPixelMap::kPenModeSolid, pMap->iPenMode);

    // drawPoint clamps, so x = -5 lands in column 0 and x = 5000 in column 255. setPixel and
    // getPixel do not: column 256 reads as nil and is not written. The probe of (0, 1) guards
    // against a wrapped write, since 0 * 256 + 256 is also the index of that pixel. Colour 256
    // wraps to 0, -1 to 255, and 3.9 loses its fraction.
    EXPECT_EQ(Lines({"true", "255, 128, 0, 44", "255, 128, 0, 44", "0, 255, 3, 4", "nil, nil, nil, nil",
                            "0, 0, 0, 0"}), Run("probe(pixelmap.lock(h))\n"
                    "pixelmap.drawPoint(h, -5, 3)\n"
                    "pixelmap.drawPoint(h, 5000, 3)\n"
                    "pixelmap.setPixel(h, 2, 2, 256, -1, 3.9, 4)\n"
                    "probe(pixelmap.getPixel(h, 0, 3))\n"
                    "probe(pixelmap.getPixel(h, 255, 3))\n"
                    "probe(pixelmap.getPixel(h, 2, 2))\n"
                    "probe(pixelmap.getPixel(h, 256, 0))\n"
                    "pixelmap.setPixel(h, 256, 0, 9, 9, 9, 9)\n"
                    "probe(pixelmap.getPixel(h, 0, 1))"));

    // Lines and rectangles with the fill and the blend mode set by the script.
    Run("pixelmap.setBlendMode(h, pixelmap.kBlendModeReplace)\n"
        "pixelmap.setPenColor(h, 0, 0, 255, 255)\n"
        "pixelmap.drawLine(h, 10, 0, 13, 0)\n"
        "pixelmap.setFillMode(h, pixelmap.kFillModeSolid)\n"
        "pixelmap.setFillColor(h, 0, 200, 0, 255)\n"
        "pixelmap.drawRectangle(h, 22, 12, 20, 10)");
    EXPECT_EQ(GFXPixelMap::kBlendModeReplace, pMap->iBlendMode);
    EXPECT_EQ(GFXPixelMap::kFillModeSolid, pMap->iFillMode);
    // The line includes its end point at x = 13. The rectangle's corners are given in reverse,
    // from (22, 12) to (20, 10), yet its interior at (21, 11) has the fill colour and its corner
    // at (20, 10) the pen colour.
    EXPECT_EQ(Lines({"0, 0, 255, 255", "0, 200, 0, 255", "0, 0, 255, 255"}), Run("probe(pixelmap.getPixel(h, 13, 0))\n"
                    "probe(pixelmap.getPixel(h, 21, 11))\n"
                    "probe(pixelmap.getPixel(h, 20, 10))"));

    // Brushes: made from the image, unknown ones give nil, origins held inside.
    EXPECT_EQ(Lines({"true", "6, 6", "true", "7, 7", "nil, nil", "nil, nil", "false", "false, false", "2, 0",
                            "1"}), Run("probe(pixelmap.createBrushFromRectangle(h, \"b\", 10, 10, 5, 5))\n"
                    "probe(pixelmap.getBrushWidth(h, \"b\"), pixelmap.getBrushHeight(h, \"b\"))\n"
                    "probe(pixelmap.createBrushFromRectangle(h, \"eight\", 0, 0, 7, 7))\n"
                    "pixelmap.setBrushOrigin(h, \"eight\", 100, 100)\n"
                    "probe(pixelmap.getBrushOrigin(h, \"eight\"))\n"
                    "probe(pixelmap.getBrushWidth(h, \"x\"), pixelmap.getBrushHeight(h, \"x\"))\n"
                    "probe(pixelmap.getBrushOrigin(h, \"x\"))\n"
                    "probe(pixelmap.createBrushFromRectangle(h, \"\", 0, 0, 1, 1))\n"
                    "probe(pixelmap.createBrushFromTexture(h, \"t\", \"\"), pixelmap.createBrushFromTexture(h, \"t\", \"none\"))\n"
                    "probe(pixelmap.getBrushCount(h), pixelmap.getBrushCount(nil))\n"
                    "pixelmap.destroyBrush(h, \"b\")\n"
                    "probe(pixelmap.getBrushCount(h))"));
    // The brush pen stamps the brush through the blend mode.
    Run("pixelmap.setPenBrush(h, \"eight\")\n"
        "pixelmap.setPenMode(h, pixelmap.kPenModeBrush)\n"
        "pixelmap.setPenColor(h, 255, 255, 255, 255)\n"
        "pixelmap.drawPoint(h, 107, 7)");
    // The 8 by 8 brush has its origin at (7, 7), so a point at (107, 7) puts its top left at (100,
    // 0). Brush pixel (0, 3) therefore lands on map pixel (100, 3). It was copied from the point
    // drawn earlier at (0, 3), so the red byte compared is 255 and not that of a blank pixel.
    EXPECT_EQ(pMap->GetBrush(String("eight"))->aPixels.GetData()[(3 * 8 + 0) * 4 + 0],
              pMap->GetPixels()[(3 * 256 + 100) * 4]);
    // The pen keeps the brush by name.
    EXPECT_EQ("eight", std::string(pMap->oPenBrush.CStr()));

    // Unlocking sends the image to the texture; saving writes a cache file through the host.
    ScriptAPITest::Harness::ClientCalls().clear();
    EXPECT_EQ(Lines({"true, false, false"}), Run("pixelmap.unlock(h)\n"
                    "pixelmap.drawPoint(h, 30, 5)\n"
                    "probe(pixelmap.saveToTexture(h, \"shot\"), pixelmap.saveToTexture(nil, \"shot\"),\n"
                    "      pixelmap.saveToTexture(h, \"a.png\"))"));
    // A single host call shows that the nil handle and the name with an extension were refused
    // before any file was created.
    EXPECT_EQ(Lines({"cacheCreateFile(Resources/Textures/shot.tga)"}), ScriptAPITest::Harness::ClientCalls());
    EXPECT_FALSE(pMap->IsLocked());
    const std::vector<u8> texture = ReadTexture();
    // This also covers the drawPoint at (30, 5) made after the unlock: had it changed the image,
    // the map's pixels would no longer match the texture.
    EXPECT_EQ(std::vector<u8>(pMap->GetPixels(), pMap->GetPixels() + 256 * 16 * 4), texture);
    // The picture is written only when the environment variable names a folder; no expectation
    // depends on it.
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
        // Four times larger and opaque, to be looked at.
        const u32 scale = 4, width = 256 * scale, height = 16 * scale;
        std::vector<u8> picture(size_t(width) * height * 4);
        for (u32 y = 0; y < height; ++y) {
            for (u32 x = 0; x < width; ++x) {
                // Integer division repeats each texel over a 4 by 4 block: output pixel (9, 5)
                // reads column 2 of row 1, at byte (256 + 2) * 4 = 1032.
                const u8* texel = &texture[((y / scale) * 256 + x / scale) * 4];
                u8* out = &picture[(size_t(y) * width + x) * 4];
                for (int c = 0; c < 3; ++c) out[c] = texel[c];
                out[3] = 255;
            }
        }
        Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/pixel-map-script.png").c_str(), width, height,
                                               picture.data());
    }
}

TEST_F(PixelMapPackageGLTest, TheSweepOfHostileArgumentsIsClean) {
    // Adding a handle of a real map lets the sweep get past the handle check and try the other
    // arguments as well.
    pHarness->aSweepHandles.push_back({AIStack::kHandleTypePixelMap, pMap});
    // The map is locked beforehand so that the drawing functions do not simply turn the calls
    // away.
    ASSERT_TRUE(pMap->Lock());
    // An empty list means that the sweep had nothing to report.
    EXPECT_EQ(Lines(), pHarness->Sweep());
    pMap->Unlock();
    EXPECT_TRUE(pMap->Lock()) << "the map is still whole";
    pMap->Unlock();
}

}  // namespace
}  // namespace PixelMapPackageTest
