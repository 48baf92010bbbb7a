// Pixel maps on llvmpipe: the file, the lock and upload cycle into the streamed texture, drawing with pens, fills,
// blend modes and brushes, the filters against a double-precision convolution, and the TGA and JPG encoders with
// the cached textures they write. Fixtures come from the engine's own writers.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/PNGWriter.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::TextureTestSupport;
using namespace Veltane::Testing;

namespace PixelMapGLTest {
namespace {

// One pixel as four bytes in the order red, green, blue, alpha, the order in which the map stores
// its pixels, so expected colours can be compared with At and repeated by ColourBytes.
typedef std::array<u8, 4> RGBA;

// The cache of the host, as the kernel sees it: every file it is asked to create is recorded and written under the
// work folder, where the texture lookup then finds it.
struct RecordingCache {
    // Joined straight to the requested name with no separator, so it must end in a slash. SetUp
    // copies it from the resource world.
    std::string sWork;
    // Requested names in order of arrival, refused ones included. Tests clear it between steps so
    // that a comparison covers the latest save alone.
    std::vector<std::string> aNames;
    // When false, a request is still recorded but no file is written and the callback answers
    // false, which SaveToTexture has to pass on.
    bool bAccept = true;
    // Static because the kernel takes a plain function and a user pointer, and user must be the
    // RecordingCache that was registered with it. The old file is unlinked first, so a second save
    // under one name makes a new file; the result of unlink is ignored because on a first save
    // there is nothing to remove.
    static bool Create(const String& name, const Buffer& data, void* user) {
        RecordingCache* cache = static_cast<RecordingCache*>(user);
        cache->aNames.push_back(name.CStr());
        if (!cache->bAccept) return false;
        const std::string path = cache->sWork + name.CStr();
        unlink(path.c_str());
        return ResourceTestSupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data.GetData()),
                                                                data.GetSize()));
    }
};

// Gives each test its own resource world and file cache on top of the GL fixture, and puts the
// kernel's mode and callback back afterwards, since the kernel is a single shared instance that
// outlives the test.
class GFXPixelMapGLTest : public TextureGLTest {
protected:
    // The order matters: the base fixture comes first, the mode is saved before it is overwritten,
    // and the cache learns its work folder before the kernel can call it. The kernel is handed the
    // address of oCache, so TearDown must withdraw it before the fixture is destroyed.
    void SetUp() override {
        TextureGLTest::SetUp();
        iMode = Kernel::GetInstance()->iMode;
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
        pWorld = new ResourceTestSupport::ResourceWorld;
        oCache.sWork = pWorld->sWork;
        Kernel::GetInstance()->SetCacheCreateFileCallback(RecordingCache::Create, &oCache);
    }
    // Undoes SetUp in reverse. The callback goes first because it points into this fixture and
    // writes below the folder of the world that is deleted next.
    void TearDown() override {
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
        delete pWorld;
        Kernel::GetInstance()->iMode = iMode;
        TextureGLTest::TearDown();
    }

    // A map of that size with its texture; the test releases it.
    static GFXPixelMap* NewMap(u16 width, u16 height) {
        GFXPixelMap* map = nullptr;
        // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and so
        // only compile in functions returning void.
        EXPECT_TRUE(GFXPixelMap::Create(map));
        EXPECT_TRUE(map->Resize(width, height));
        return map;
    }
    // Reads through GetPixel, which also works on an unlocked map, so tests can look at pixels
    // before, during and after a lock. A coordinate outside the map fails the calling test and is
    // printed.
    static RGBA At(const GFXPixelMap* map, u16 x, u16 y) {
        GFXColor colour = 0;
        EXPECT_TRUE(map->GetPixel(x, y, colour)) << x << "," << y;
        return {GetGFXColorRed(colour), GetGFXColorGreen(colour), GetGFXColorBlue(colour), GetGFXColorAlpha(colour)};
    }
    // Returns a copy, which stays valid after the map is drawn on again or released. The cast to
    // size_t comes before the multiplication because two u16 sides would otherwise multiply as
    // int, which large maps could overflow.
    static Bytes Pixels(const GFXPixelMap* map) {
        return Bytes(map->GetPixels(), map->GetPixels() + size_t(map->GetWidth()) * map->GetHeight() * 4);
    }
    // Fills the locked map with the bytes, replacing every pixel.
    static void Fill(GFXPixelMap* map, const Bytes& rgba) {
        // Goes through SetPixel, so the map must be locked and the changed area grows to the whole
        // map. The bytes are packed row by row without padding: on a map 6 wide, pixel (2, 1)
        // starts at byte (1 * 6 + 2) * 4 = 32.
        for (u16 y = 0; y < map->GetHeight(); ++y) {
            for (u16 x = 0; x < map->GetWidth(); ++x) {
                const u8* p = &rgba[(size_t(y) * map->GetWidth() + x) * 4];
                map->SetPixel(x, y, MakeGFXColor(p[0], p[1], p[2], p[3]));
            }
        }
    }
    static void FillWith(GFXPixelMap* map, RGBA colour) {
        Fill(map, ColourBytes(map->GetWidth(), map->GetHeight(), colour));
    }
    // Repeats the four channels over the whole buffer; i % 4 picks the channel, as pixels start at
    // multiples of four.
    static Bytes ColourBytes(u32 width, u32 height, RGBA colour) {
        Bytes bytes(size_t(width) * height * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = colour[i % 4];
        return bytes;
    }
    std::string TexturePath(const std::string& file) const { return pWorld->sWork + "Resources/Textures/" + file; }
    // The ASSERT leaves only this helper: a failed write is reported, but the calling test carries
    // on.
    void WriteTexture(const std::string& file, const Bytes& bytes) const {
        unlink(TexturePath(file).c_str());
        ASSERT_TRUE(ResourceTestSupport::WriteFile(TexturePath(file), std::string(bytes.begin(), bytes.end())));
    }

    // The kernel's mode from before the test. SetUp overwrites this initial value and TearDown
    // writes it back.
    Kernel::Mode iMode = Kernel::kModeRuntime;
    ResourceTestSupport::ResourceWorld* pWorld = nullptr;
    // The kernel holds its address between SetUp and TearDown, so it has to live as long as the
    // fixture.
    RecordingCache oCache;
};

// ---------------------------------------------------------------------------
// Resource, lock and upload

TEST_F(GFXPixelMapGLTest, AFileGivesItsSizeToMapAndTextureAndSavesBackByteForByte) {
    // Puts a file into the PixelMaps folder before the first Save, which writes board.pmp there.
    ASSERT_TRUE(ResourceTestSupport::WriteFile(pWorld->sWork + "Resources/PixelMaps/.keep", ""));
    GFXPixelMap* written = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(written));
    written->SetName(String("board"));
    // Four different bytes, so a swapped byte order or a lost half would show when the flags are
    // read back.
    written->SetFileFlags(0xA1B2C3D4u);
    ASSERT_TRUE(written->Resize(64, 32));
    ASSERT_TRUE(written->Save());
    written->Release();
    const std::string file = pWorld->sWork + "Resources/PixelMaps/board.pmp";
    const Bytes original = ImageTest::ReadWholeFile(file);
    // Only 16 bytes for a 64 × 32 map: the pixels are not stored in the file. That is why the
    // loaded map below is expected to be transparent black.
    ASSERT_EQ(original.size(), 4u + 3u + 1u + 8u) << "header, then flags and the two sides";

    GFXPixelMap* map = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(map));
    map->SetName(String("board"));
    ASSERT_TRUE(map->Load());
    EXPECT_EQ(64, map->GetWidth());
    EXPECT_EQ(32, map->GetHeight());
    EXPECT_EQ(0xA1B2C3D4u, map->GetFileFlags());
    EXPECT_EQ(64, map->GetTexture()->GetWidth());
    EXPECT_EQ(32, map->GetTexture()->GetHeight());
    EXPECT_EQ(u32(GFXTexture::kUsageStreamed), map->GetTexture()->GetUsage());
    EXPECT_EQ(Bytes(64 * 32 * 4, 0), Pixels(map)) << "new pixels are transparent black";
    ASSERT_TRUE(map->Save());
    EXPECT_EQ(original, ImageTest::ReadWholeFile(file));

    // Reloading a file of another size keeps a texture, of the new size.
    GFXPixelMap* smaller = nullptr;
    // A second map of the same name overwrites board.pmp with another size, while the first map
    // still holds 64 × 32 until it is reloaded.
    ASSERT_TRUE(GFXPixelMap::Create(smaller));
    smaller->SetName(String("board"));
    ASSERT_TRUE(smaller->Resize(16, 8));
    ASSERT_TRUE(smaller->Save());
    smaller->Release();
    ASSERT_TRUE(map->Reload());
    EXPECT_EQ(16, map->GetTexture()->GetWidth());
    EXPECT_EQ(8, map->GetTexture()->GetHeight());
    // Lock refuses a texture whose size differs from the map's, so success here shows that the
    // reload changed both together.
    EXPECT_TRUE(map->Lock());
    map->Unlock();
    map->Release();

    // Bad files: a logged failure, nothing changed.
    const struct {
        // Each case is a file name, its bytes and a piece of the expected log text. The first
        // drops the last byte of the valid file, the second alters a byte right after the first
        // four; both start from the bytes saved above.
        const char* pName;
        Bytes oBytes;
        const char* pLog;
    } bad[] = {
        {"short", Bytes(original.begin(), original.end() - 1), "is damaged"},
        {"magic", [&] { Bytes b = original; b[4] = 'X'; return b; }(), "corrupted"},
    };
    for (const auto& c : bad) {
        ASSERT_TRUE(ResourceTestSupport::WriteFile(pWorld->sWork + "Resources/PixelMaps/" + c.pName + ".pmp",
                                                   std::string(c.oBytes.begin(), c.oBytes.end())));
        // Created inside the loop and before Load, so each case is checked against its own
        // messages.
        ResourceTestSupport::LogRecorder log;
        ASSERT_TRUE(GFXPixelMap::Create(map));
        map->SetName(String(c.pName));
        EXPECT_FALSE(map->Load()) << c.pName;
        EXPECT_TRUE(log.Has(c.pLog)) << c.pName;
        // The failed load must leave the new map as it was: no size, and therefore no lock.
        EXPECT_EQ(0, map->GetWidth()) << c.pName;
        EXPECT_FALSE(map->Lock()) << c.pName;
        map->Release();
    }
}

TEST_F(GFXPixelMapGLTest, UnlockUploadsTheWholeMapOnlyWhenSomethingChanged) {
    GFXPixelMap* map = NewMap(64, 32);
    // Returns the uploads recorded since Install, so the expected counts are running totals: 1
    // after the first unlock, still 1 after an idle one, 2 after the pixel.
    const auto uploads = [] { return GLRecorder::GetCallsOf("glTexSubImage2D"); };
    // Installed only after NewMap, so that calls made while the texture was created are not
    // counted.
    GLRecorder::Install();

    // Resizing marked everything: the first unlock uploads.
    ASSERT_TRUE(map->Lock());
    map->Unlock();
    ASSERT_EQ(1u, uploads().size());
    // The text matched is the offset 0, 0 followed by the size 64, 32 in the recorded arguments:
    // the full map, not just the changed area.
    EXPECT_NE(std::string::npos, uploads()[0].find(", 0, 0, 64, 32, ")) << uploads()[0];
    u16 x0, y0, x1, y1;
    map->GetChangedArea(x0, y0, x1, y1);
    // An empty area is stored inverted, its start at the map's size and its end at 0. The first
    // pixel then sets both by plain minimum and maximum: for (5, 7) below, the start becomes (5,
    // 7) and the end (6, 8), the end being exclusive.
    EXPECT_EQ((std::vector<u16>{64, 32, 0, 0}), (std::vector<u16>{x0, y0, x1, y1}));

    // Nothing drawn: no upload.
    ASSERT_TRUE(map->Lock());
    map->Unlock();
    EXPECT_EQ(1u, uploads().size());

    // One pixel: the whole map goes up, and the area is empty again.
    ASSERT_TRUE(map->Lock());
    map->SetPixel(5, 7, MakeGFXColor(10, 20, 30, 40));
    map->GetChangedArea(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<u16>{5, 7, 6, 8}), (std::vector<u16>{x0, y0, x1, y1}));
    map->Unlock();
    ASSERT_EQ(2u, uploads().size());
    EXPECT_NE(std::string::npos, uploads()[1].find(", 0, 0, 64, 32, ")) << uploads()[1];
    map->GetChangedArea(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<u16>{64, 32, 0, 0}), (std::vector<u16>{x0, y0, x1, y1}));
    GLRecorder::Uninstall();

    // Unlocked, pixels cannot be set; outside the map they are ignored.
    map->SetPixel(1, 1, MakeGFXColor(1, 1, 1, 1));
    EXPECT_EQ((RGBA{0, 0, 0, 0}), At(map, 1, 1));
    ASSERT_TRUE(map->Lock());
    // Without a check on x this would hit another pixel: column 64 of row 0 has the index 0 * 64 +
    // 64, the same as column 0 of row 1.
    map->SetPixel(64, 0, MakeGFXColor(9, 9, 9, 9));
    EXPECT_EQ((RGBA{0, 0, 0, 0}), At(map, 0, 1)) << "the next row's first pixel";
    map->Unlock();

    // A texture of another size (or none) cannot be locked, and unlocking then does nothing.
    ASSERT_TRUE(map->GetTexture()->CreateColor32(32, 32, GFXTexture::kUsageStreamed, 0, nullptr, 0, false));
    EXPECT_FALSE(map->Lock());
    EXPECT_FALSE(map->IsLocked());
    map->GetTexture()->Destroy();
    EXPECT_FALSE(map->Lock());
    map->Release();

    GFXPixelMap* empty = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(empty));
    EXPECT_FALSE(empty->Lock()) << "a new map has no size";
    empty->Resize(0, 4);
    EXPECT_FALSE(empty->Lock()) << "nor one of a zero side";
    GFXColor colour = 0;
    EXPECT_FALSE(empty->GetPixel(0, 0, colour));
    empty->Release();
}

TEST_F(GFXPixelMapGLTest, TheTextureReadsBackThePixels) {
    // One size with power-of-two sides and one without. The second also has rows of 400 bytes, so
    // an error in the row length would shift the noise.
    for (const auto side : {std::array<u16, 2>{64, 32}, std::array<u16, 2>{100, 50}}) {
        SCOPED_TRACE(::testing::Message() << side[0] << "x" << side[1]);
        GFXPixelMap* map = NewMap(side[0], side[1]);
        const Bytes noise = ImageTest::Noise(size_t(side[0]) * side[1] * 4, side[0]);
        ASSERT_TRUE(map->Lock());
        Fill(map, noise);
        map->Unlock();
        // Must follow Unlock, because drawing touches only the map's own pixels and the unlock is
        // what sends them to the texture.
        EXPECT_EQ(noise, ReadLevel(map->GetTexture(), 0, true));
        map->Release();
    }
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(GFXPixelMapGLTest, BlendModesCombineAColourWithThePixel) {
    // Decal weighs colour and pixel by the colour's alpha: red 255 * 128 / 255 = 128, blue 255 *
    // 127 / 255 = 127, with the pixel's alpha kept. Multiply divides by 255, so 128 * 255 / 255 =
    // 128, and includes alpha. Add stops at 255: 100 + 200 gives 255, 5 + 6 gives 11.
    const struct {
        u8 iMode;
        RGBA oPixel, oColour, oResult;
    } cases[] = {
        {GFXPixelMap::kBlendModeDecal, {0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        {GFXPixelMap::kBlendModeDecal, {10, 20, 30, 40}, {255, 255, 255, 0}, {10, 20, 30, 40}},   // alpha 0: nothing
        {GFXPixelMap::kBlendModeDecal, {10, 20, 30, 40}, {1, 2, 3, 255}, {1, 2, 3, 40}},          // keeps its alpha
        {GFXPixelMap::kBlendModeReplace, {10, 20, 30, 40}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {GFXPixelMap::kBlendModeMultiply, {128, 255, 0, 64}, {255, 128, 77, 255}, {128, 128, 0, 64}},
        {GFXPixelMap::kBlendModeAdd, {100, 5, 255, 0}, {200, 6, 0, 255}, {255, 11, 255, 255}},
        {7, {10, 20, 30, 40}, {1, 2, 3, 4}, {10, 20, 30, 40}},  // an unknown mode changes nothing
    };
    GFXPixelMap* map = NewMap(1, 1);
    ASSERT_TRUE(map->Lock());
    for (const auto& c : cases) {
        // SetPixel stores the colour without blending, so the starting pixel is exact whatever
        // mode the previous case left behind. WritePixel is the call that applies the mode, at
        // index 0 of this 1 × 1 map.
        map->SetPixel(0, 0, MakeGFXColor(c.oPixel[0], c.oPixel[1], c.oPixel[2], c.oPixel[3]));
        map->iBlendMode = c.iMode;
        map->WritePixel(0, MakeGFXColor(c.oColour[0], c.oColour[1], c.oColour[2], c.oColour[3]));
        EXPECT_EQ(c.oResult, At(map, 0, 0)) << "mode " << int(c.iMode);
    }
    map->Release();
}

TEST_F(GFXPixelMapGLTest, PointsAndLinesFollowThePenAndStayInsideTheMap) {
    GFXPixelMap* map = NewMap(8, 4);
    const RGBA red = {255, 0, 0, 255};
    // Collects the pixels with a nonzero alpha row by row, so expected lists must be sorted by y
    // and then x. It only works over a transparent background, hence the clearing between the
    // steps.
    const auto lit = [&] {
        std::vector<std::array<u16, 2>> points;
        for (u16 y = 0; y < 4; ++y)
            for (u16 x = 0; x < 8; ++x)
                if (At(map, x, y)[3] != 0) points.push_back({x, y});
        return points;
    };
    map->iPenColor = MakeGFXColor(255, 0, 0, 255);
    map->iBlendMode = GFXPixelMap::kBlendModeReplace;
    map->DrawPoint(1, 1);
    EXPECT_TRUE(lit().empty()) << "unlocked";
    ASSERT_TRUE(map->Lock());
    // y rises by half a pixel per column. At x = 1 the exact value is 0.5 and at x = 3 it is 1.5;
    // an exact half does not yet step, so these stay on rows 0 and 1.
    map->DrawLine(0, 0, 4, 2);
    EXPECT_EQ((std::vector<std::array<u16, 2>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}), lit());
    FillWith(map, {0, 0, 0, 0});
    // Equal ends still draw one pixel, not none.
    map->DrawLine(5, 2, 5, 2);
    EXPECT_EQ((std::vector<std::array<u16, 2>>{{5, 2}}), lit());
    FillWith(map, {0, 0, 0, 0});
    // Beyond the map: the last column or row.
    map->DrawPoint(100, 2);
    // The end 5000 becomes column 7, so the line fills the 8 pixels of row 3. The point before it
    // landed on (7, 2), which makes 9 lit pixels, hence the one subtracted.
    map->DrawLine(0, 3, 5000, 3);
    EXPECT_EQ(red, At(map, 7, 2));
    EXPECT_EQ(8u, lit().size() - 1) << "the bottom row whole";

    // A transparent solid pen: a point still overwrites, a line blends nothing.
    FillWith(map, {9, 9, 9, 255});
    map->iBlendMode = GFXPixelMap::kBlendModeDecal;
    map->iPenColor = MakeGFXColor(50, 60, 70, 0);
    map->DrawPoint(2, 2);
    map->DrawLine(0, 0, 7, 0);
    EXPECT_EQ((RGBA{50, 60, 70, 0}), At(map, 2, 2));
    EXPECT_EQ((RGBA{9, 9, 9, 255}), At(map, 3, 0));
    // Pen mode none draws nothing.
    map->iPenMode = GFXPixelMap::kPenModeNone;
    map->iPenColor = MakeGFXColor(1, 1, 1, 255);
    map->DrawPoint(3, 3);
    map->DrawLine(0, 1, 7, 1);
    EXPECT_EQ((RGBA{9, 9, 9, 255}), At(map, 3, 3));
    EXPECT_EQ((RGBA{9, 9, 9, 255}), At(map, 4, 1));
    map->Release();

    // A steep line steps along y and moves x only once the error passes half a pixel: (0, 1) lies on (0, 0)-(2, 4).
    GFXPixelMap* tall = NewMap(3, 5);
    tall->iPenColor = MakeGFXColor(255, 0, 0, 255);
    tall->iBlendMode = GFXPixelMap::kBlendModeReplace;
    ASSERT_TRUE(tall->Lock());
    FillWith(tall, {0, 0, 0, 0});
    tall->DrawLine(0, 0, 2, 4);
    std::vector<std::array<u16, 2>> steep;
    for (u16 y = 0; y < 5; ++y)
        for (u16 x = 0; x < 3; ++x)
            if (At(tall, x, y)[3] != 0) steep.push_back({x, y});
    EXPECT_EQ((std::vector<std::array<u16, 2>>{{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}), steep);
    tall->Release();
}

TEST_F(GFXPixelMapGLTest, RectanglesAreFilledThenOutlinedWhateverTheCornerOrder) {
    // Draws one rectangle on a fresh map and returns a copy of the pixels, so runs can be compared
    // as a whole. The half-transparent pen over an opaque fill makes the number of blends at a
    // pixel visible in its value.
    const auto draw = [this](u16 x1, u16 y1, u16 x2, u16 y2) {
        GFXPixelMap* map = NewMap(6, 6);
        EXPECT_TRUE(map->Lock());
        FillWith(map, {0, 0, 0, 255});
        map->iBlendMode = GFXPixelMap::kBlendModeDecal;
        map->iPenColor = MakeGFXColor(255, 255, 255, 128);
        map->iFillMode = GFXPixelMap::kFillModeSolid;
        map->iFillColor = MakeGFXColor(0, 0, 200, 255);
        map->DrawRectangle(x1, y1, x2, y2);
        u16 x0, y0, xe, ye;
        map->GetChangedArea(x0, y0, xe, ye);
        // FillWith has already marked the whole map, so this checks that the rectangle neither
        // narrows the area nor pushes it past the edge.
        EXPECT_EQ((std::vector<u16>{0, 0, 6, 6}), (std::vector<u16>{x0, y0, xe, ye})) << "the fills of the lock";
        const Bytes pixels = Pixels(map);
        map->Release();
        return pixels;
    };
    const Bytes forward = draw(1, 1, 3, 3);
    EXPECT_EQ(forward, draw(3, 3, 1, 1));
    const auto at = [&](u32 x, u32 y) { return RGBA{forward[(y * 6 + x) * 4], forward[(y * 6 + x) * 4 + 1],
                                                    forward[(y * 6 + x) * 4 + 2], forward[(y * 6 + x) * 4 + 3]}; };
    // The centre keeps the fill; an edge is blended once over it, a corner twice.
    EXPECT_EQ((RGBA{0, 0, 200, 255}), at(2, 2));
    // White at alpha 128 over the fill: red 255 * 128 / 255 = 128, blue (255 * 128 + 200 * 127) /
    // 255 = 227 with the fraction dropped.
    EXPECT_EQ((RGBA{128, 128, 227, 255}), at(2, 1));
    // A corner belongs to two sides, so the pen is applied again: red (255 * 128 + 128 * 127) /
    // 255 = 191, blue (255 * 128 + 227 * 127) / 255 = 241.
    EXPECT_EQ((RGBA{191, 191, 241, 255}), at(1, 1));
    EXPECT_EQ((RGBA{0, 0, 0, 255}), at(4, 4));
    // Clamped into the map.
    const Bytes clamped = draw(4, 4, 900, 900);
    // The corner 900 becomes 5, leaving a 2 × 2 rectangle whose pixels are corners, so red shows
    // the twice-blended 191. Had the far sides been cut off instead of moved in, it would not.
    EXPECT_EQ(clamped[(5 * 6 + 5) * 4], 191) << "the far corner is the map's last pixel";
}

TEST_F(GFXPixelMapGLTest, BrushesAreStampedClippedAndTiledFromTheirOrigin) {
    GFXPixelMap* map = NewMap(6, 4);
    ASSERT_TRUE(map->Lock());
    // A 3 × 3 brush whose pixel (c, r) is (10c, 10r, 1, 255).
    GFXPixelMap::Brush* brush = map->CreateEmptyBrush(String("b"), 3, 3);
    ASSERT_NE(brush, nullptr);
    // Column and row are written into red and green, so a wrong offset, a flip or a swap of the
    // axes can be read from a single stamped pixel.
    for (u32 i = 0; i < 9; ++i) {
        u8* p = brush->aPixels.GetData() + i * 4;
        p[0] = u8(10 * (i % 3));
        p[1] = u8(10 * (i / 3));
        p[2] = 1;
        p[3] = 255;
    }
    // The origin is the brush pixel that lands on the drawn point. With (1, 1) drawn at (0, 0),
    // the brush covers -1 to 1 on both axes: its first row and column are cut off, pixel (1, 1)
    // lands on (0, 0) and pixel (2, 2) on (1, 1).
    map->SetBrushOrigin(String("b"), 1, 1);
    map->iPenMode = GFXPixelMap::kPenModeBrush;
    map->iBlendMode = GFXPixelMap::kBlendModeReplace;
    map->oPenBrush = "b";
    map->DrawPoint(0, 0);
    EXPECT_EQ((RGBA{10, 10, 1, 255}), At(map, 0, 0));
    EXPECT_EQ((RGBA{20, 20, 1, 255}), At(map, 1, 1));
    EXPECT_EQ((RGBA{0, 0, 0, 0}), At(map, 2, 0));
    EXPECT_EQ((RGBA{0, 0, 0, 0}), At(map, 0, 2));
    // Wholly right of the map: its first column lands on the last column.
    FillWith(map, {0, 0, 0, 0});
    // It is the stamp's left edge that is moved in, not the point. Moving the point to column 5
    // would put brush column 1 there and column 0 on column 4, which must stay empty.
    map->DrawPoint(50, 1);
    EXPECT_EQ((RGBA{0, 0, 1, 255}), At(map, 5, 0));
    EXPECT_EQ((RGBA{0, 20, 1, 255}), At(map, 5, 2));
    EXPECT_EQ((RGBA{0, 0, 0, 0}), At(map, 4, 1));
    // A pen colour other than opaque white modulates the brush.
    map->iPenColor = MakeGFXColor(255, 128, 0, 255);
    map->DrawPoint(1, 1);
    EXPECT_EQ((RGBA{20, 10, 0, 255}), At(map, 2, 2));
    // An unknown or empty brush name draws nothing.
    FillWith(map, {0, 0, 0, 0});
    for (const char* name : {"", "none"}) {
        map->oPenBrush = name;
        map->DrawPoint(2, 2);
        map->DrawLine(0, 0, 5, 3);
    }
    EXPECT_EQ(Bytes(6 * 4 * 4, 0), Pixels(map));

    // An origin must be a pixel of the brush: 3 is the first value beyond a side of 3, and both it
    // and 100 are brought back to 2.
    for (u16 beyond : {u16(3), u16(100)}) {
        map->SetBrushOrigin(String("b"), beyond, beyond);
        EXPECT_EQ(2, map->GetBrush(String("b"))->iOriginX) << beyond;
        EXPECT_EQ(2, map->GetBrush(String("b"))->iOriginY) << beyond;
    }

    // A 2 × 2 brush of origin (1, 0) filling the map puts its column 1 on even columns.
    GFXPixelMap::Brush* tile = map->CreateEmptyBrush(String("tile"), 2, 2);
    ASSERT_NE(tile, nullptr);
    // Red numbers the four pixels 1 to 4 in row order, so it alone identifies which brush pixel
    // was used.
    const u8 tiles[16] = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    std::memcpy(tile->aPixels.GetData(), tiles, sizeof(tiles));
    map->SetBrushOrigin(String("tile"), 1, 0);
    // With no pen the outline is left out and the fill is seen up to the edge of the map.
    map->iPenMode = GFXPixelMap::kPenModeNone;
    map->iFillMode = GFXPixelMap::kFillModeBrush;
    map->oFillBrush = "tile";
    map->DrawRectangle(0, 0, 5, 3);
    for (u16 x = 0; x < 6; ++x) {
        // The brush column is (x + 1) % 2: map column 0 takes column 1, red 2 in row 0 and red 4
        // in row 1.
        EXPECT_EQ(x % 2 == 0 ? 2 : 1, At(map, x, 0)[0]) << x;
        EXPECT_EQ(x % 2 == 0 ? 4 : 3, At(map, x, 1)[0]) << x;
    }

    // Brushes from the image; empty names and zero sides are refused.
    map->SetPixel(5, 3, MakeGFXColor(7, 8, 9, 10));
    // The corners come reversed and beyond the 6 × 4 map: (10, 10) becomes (5, 3), and with (4, 2)
    // as the other corner, both included, the copy is 2 × 2.
    ASSERT_TRUE(map->CreateBrushFromRectangle(String("copy"), 10, 10, 4, 2));
    const GFXPixelMap::Brush* copy = map->GetBrush(String("copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(2, copy->iWidth);
    EXPECT_EQ(2, copy->iHeight);
    // Map pixel (5, 3) is the last of the copy, at byte (1 * 2 + 1) * 4 = 12.
    EXPECT_EQ(0, std::memcmp(copy->aPixels.GetData() + 12, "\x07\x08\x09\x0A", 4));
    EXPECT_FALSE(map->CreateBrushFromRectangle(String(""), 0, 0, 1, 1));
    EXPECT_EQ(nullptr, map->CreateEmptyBrush(String("zero"), 0, 3));
    // The brushes b, tile and copy; the two refused requests left nothing behind.
    EXPECT_EQ(3u, map->GetBrushCount());
    map->DestroyBrush(String("copy"));
    // Destroying an unknown name does nothing, so the count drops by one only, for copy.
    map->DestroyBrush(String("never"));
    EXPECT_EQ(2u, map->GetBrushCount());
    EXPECT_EQ(nullptr, map->GetBrush(String("copy")));
    map->Release();
}

// ---------------------------------------------------------------------------
// Filters

// The convolution written plainly, in double precision, with clamped edges.
Bytes Convolve(const Bytes& rgba, s32 width, s32 height, s32 radius, const std::vector<float>& kernel) {
    // Writes to a separate buffer, so each sum reads unfiltered neighbours only. The kernel is
    // walked row by row from its top left and not mirrored, and alpha is filtered like the
    // colours.
    Bytes out(rgba.size());
    for (s32 y = 0; y < height; ++y) {
        for (s32 x = 0; x < width; ++x) {
            for (s32 c = 0; c < 4; ++c) {
                double sum = 0.0;
                size_t k = 0;
                for (s32 dy = -radius; dy <= radius; ++dy) {
                    for (s32 dx = -radius; dx <= radius; ++dx) {
                        // Neighbours outside the picture repeat the nearest edge pixel: with a
                        // width of 13, column 13 reads column 12 and column -1 reads column 0.
                        const s32 sx = std::min(std::max(x + dx, 0), width - 1);
                        const s32 sy = std::min(std::max(y + dy, 0), height - 1);
                        sum += rgba[(size_t(sy) * width + sx) * 4 + c] / 255.0 * kernel[k++];
                    }
                }
                // Limits the sum before the conversion, since converting a negative or too large
                // value to u8 is not defined. In between, the fraction is dropped, not rounded.
                out[(size_t(y) * width + x) * 4 + c] = sum <= 0.0 ? 0 : sum >= 1.0 ? 255 : u8(sum * 255.0);
            }
        }
    }
    return out;
}

::testing::AssertionResult WithinOne(const Bytes& expected, const Bytes& actual) {
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i) {
        // One unit is allowed because the fraction is dropped: a single-precision sum just below a
        // whole number and a double one just above it give neighbouring bytes.
        if (std::abs(int(expected[i]) - int(actual[i])) > 1)
            return ::testing::AssertionFailure() << "byte " << i << ": " << int(expected[i]) << " vs " << int(actual[i]);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GFXPixelMapGLTest, FiltersMatchAPlainConvolutionWithClampedEdges) {
    // One colour survives sharpen and box within one unit (33 may become 32); Laplace zeroes it, alpha too.
    GFXPixelMap* flat = NewMap(5, 3);
    ASSERT_TRUE(flat->Lock());
    const RGBA colour = {33, 100, 250, 200};
    FillWith(flat, colour);
    flat->ApplyFilterSharpen();
    EXPECT_TRUE(WithinOne(ColourBytes(5, 3, colour), Pixels(flat)));
    // Filters replace the map's pixels in place, so the colour is filled in again before each one.
    FillWith(flat, colour);
    flat->ApplyFilterBox(2);
    EXPECT_TRUE(WithinOne(ColourBytes(5, 3, colour), Pixels(flat)));
    FillWith(flat, colour);
    flat->ApplyFilterLaplace();
    EXPECT_EQ(Bytes(5 * 3 * 4, 0), Pixels(flat));
    flat->Release();

    // Noise on maps wider than high and higher than wide, against the plain convolution.
    for (const auto side : {std::array<u16, 2>{13, 6}, std::array<u16, 2>{4, 9}}) {
        SCOPED_TRACE(::testing::Message() << side[0] << "x" << side[1]);
        GFXPixelMap* map = NewMap(side[0], side[1]);
        const Bytes noise = ImageTest::Noise(size_t(side[0]) * side[1] * 4, 3);
        ASSERT_TRUE(map->Lock());
        // The weights add up to 2 - 8 * 0.125 = 1, as those of the box do with 25 / 25, which
        // keeps a flat colour; the Laplace weights add up to 8 - 8 = 0, which turns it to zero.
        const std::vector<float> sharpen = {-0.125f, -0.125f, -0.125f, -0.125f, 2.0f, -0.125f, -0.125f, -0.125f,
                                            -0.125f};
        const std::vector<float> laplace = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
        const std::vector<float> box2(25, 1.0f / 25.0f);
        std::vector<float> custom(9);
        // Weights from -0.1 to 0.3, no two alike, so a mirrored or transposed kernel gives
        // different pixels. The symmetric kernels above could not show that.
        for (u32 i = 0; i < 9; ++i) custom[i] = float(i) * 0.05f - 0.1f;
        // Pairs each filter with the kernel it should equal. The lambdas capture nothing and so
        // convert to plain function pointers; only the custom one uses the kernel it is passed.
        const struct {
            const char* pName;
            s32 iRadius;
            const std::vector<float>* pKernel;
            void (*pApply)(GFXPixelMap*, const std::vector<float>&);
        } filters[] = {
            {"sharpen", 1, &sharpen, [](GFXPixelMap* m, const std::vector<float>&) { m->ApplyFilterSharpen(); }},
            {"laplace", 1, &laplace, [](GFXPixelMap* m, const std::vector<float>&) { m->ApplyFilterLaplace(); }},
            {"box", 2, &box2, [](GFXPixelMap* m, const std::vector<float>&) { m->ApplyFilterBox(2); }},
            {"custom", 1, &custom, [](GFXPixelMap* m, const std::vector<float>& k) { m->ApplyCustomKernel(1, k.data()); }},
        };
        for (const auto& f : filters) {
            Fill(map, noise);
            f.pApply(map, *f.pKernel);
            EXPECT_TRUE(WithinOne(Convolve(noise, side[0], side[1], f.iRadius, *f.pKernel), Pixels(map))) << f.pName;
        }
        map->Release();
    }

    // Radius 0, the filters that do nothing, and filters while unlocked leave the map and its area alone.
    GFXPixelMap* map = NewMap(4, 4);
    const Bytes noise = ImageTest::Noise(4 * 4 * 4, 9);
    ASSERT_TRUE(map->Lock());
    Fill(map, noise);
    map->Unlock();
    // Unlocking and locking again empties the changed area after Fill, so anything the calls below
    // marked would show.
    ASSERT_TRUE(map->Lock());
    map->ApplyFilterBox(0);
    map->ApplyFilterGaussian(2);
    map->ApplyFilterMedian();
    map->ApplyFilterSobel();
    u16 x0, y0, x1, y1;
    map->GetChangedArea(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<u16>{4, 4, 0, 0}), (std::vector<u16>{x0, y0, x1, y1}));
    map->Unlock();
    map->ApplyFilterLaplace();
    map->ApplyFilterBox(1);
    EXPECT_EQ(noise, Pixels(map));
    // A filter followed by an unlock uploads the result.
    ASSERT_TRUE(map->Lock());
    map->ApplyFilterLaplace();
    map->Unlock();
    EXPECT_EQ(Pixels(map), ReadLevel(map->GetTexture(), 0, true));
    map->Release();
}

// ---------------------------------------------------------------------------
// Encoders and saved textures

TEST_F(GFXPixelMapGLTest, EncodersDecodeBackToThePixels) {
    for (u16 side : {u16(1), u16(16), u16(128)}) {
        SCOPED_TRACE(::testing::Message() << side << "x" << side);
        GFXPixelMap* map = NewMap(side, side);
        const Bytes noise = ImageTest::Noise(size_t(side) * side * 4, side);
        ASSERT_TRUE(map->Lock());
        Fill(map, noise);
        Buffer tga;
        ASSERT_TRUE(map->EncodeToTGA(&tga)) << "run-length output of noise outgrows the pixels";
        // The encoder is called here with the lock held and further down, for JPG, without it;
        // both must work. After this call the test has to lock again before it can fill.
        EXPECT_FALSE(map->IsLocked()) << "an encoder ends the caller's lock";
        u32 width = 0, height = 0, bytesPerPixel = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(tga.GetData(), tga.GetSize(), width, height, bytesPerPixel));
        EXPECT_EQ(4u, bytesPerPixel);
        Bytes decoded(noise.size());
        ASSERT_TRUE(ImageUtils::DecompressTGA(tga.GetData(), tga.GetSize(), side, side, decoded.data()));
        EXPECT_EQ(noise, decoded);

        // JPG: a smooth picture, within its error; even a 1 × 1 picture, smaller than its own headers.
        Bytes gradient(size_t(side) * side * 3);
        for (u32 i = 0; i < u32(side) * side; ++i) {
            // Red runs from 0 to 255 across the picture and green down it: with a side of 16,
            // column 15 gives 15 * 255 / 15 = 255. For a side of 1 the maximum keeps the divisor
            // from being 0.
            gradient[i * 3] = u8(i % side * 255 / std::max(side - 1, 1));
            gradient[i * 3 + 1] = u8(i / side * 255 / std::max(side - 1, 1));
            gradient[i * 3 + 2] = 128;
        }
        // Starts at 255 throughout, so alpha stays opaque when the three colour bytes are copied
        // in.
        Bytes rgba(size_t(side) * side * 4, 255);
        for (size_t i = 0; i < size_t(side) * side; ++i) std::memcpy(&rgba[i * 4], &gradient[i * 3], 3);
        ASSERT_TRUE(map->Lock());
        Fill(map, rgba);
        map->Unlock();
        Buffer jpg;
        ASSERT_TRUE(map->EncodeToJPG(&jpg));
        Bytes rgb(size_t(side) * side * 3);
        ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.GetData(), jpg.GetSize(), side, side, rgb.data()));
        int worst = 0;
        double total = 0.0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            const int error = std::abs(int(rgb[i]) - int(gradient[i]));
            worst = std::max(worst, error);
            total += error;
        }
        // The two limits catch different things: the mean a small shift of the whole picture, the
        // worst value a few badly wrong pixels.
        EXPECT_LE(total / double(rgb.size()), 3.0);
        EXPECT_LE(worst, 24);
        map->Release();
    }
    GFXPixelMap* empty = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(empty));
    Buffer nothing;
    EXPECT_FALSE(empty->EncodeToTGA(&nothing));
    EXPECT_FALSE(empty->EncodeToJPG(&nothing));
    EXPECT_EQ(0u, nothing.GetSize());
    empty->Release();
}

TEST_F(GFXPixelMapGLTest, SaveToTextureWritesTheCacheFileAndReloadsTheTextureOfThatName) {
    GFXPixelMap* map = NewMap(16, 8);
    ASSERT_TRUE(map->Lock());
    FillWith(map, {255, 0, 0, 255});
    map->Unlock();
    ASSERT_TRUE(map->SaveToTexture(String("shot"), 0, 0));
    // A name without an extension is saved as TGA, and the cache is asked for a path relative to
    // the work folder.
    EXPECT_EQ(std::vector<std::string>{"Resources/Textures/shot.tga"}, oCache.aNames);

    // A loaded texture of the name is read again from the new file.
    GFXTexture* shot = static_cast<GFXTexture*>(pWorld->oFactory.GetResource(Resource::kTypeTexture, String("shot")));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(16, shot->GetWidth());
    ASSERT_TRUE(map->Lock());
    FillWith(map, {0, 0, 255, 255});
    map->Unlock();
    ASSERT_TRUE(map->SaveToTexture(String("shot"), 0, 0));
    // The pointer is the one fetched before the second save, so blue here shows that the existing
    // texture was reloaded in place.
    EXPECT_EQ(ColourBytes(16, 8, {0, 0, 255, 255}), ReadLevel(shot, 0, true));

    // A JPG is written under its own name and reloads the texture named without the extension.
    oCache.aNames.clear();
    // Creates the texture without loading a file, as the format of 0 confirms, so that the save
    // below finds a texture of that name to reload.
    GFXTexture* jpgShot = static_cast<GFXTexture*>(pWorld->oFactory.CreatePersistantResource(Resource::kTypeTexture,
                                                                                           String("Shot")));
    ASSERT_NE(jpgShot, nullptr);
    EXPECT_EQ(0u, jpgShot->GetFormat());
    {
        ResourceTestSupport::LogRecorder log;
        ASSERT_TRUE(map->SaveToTexture(String("Shot.JPG"), 0, 0));
        // Its file keeps the capital extension, which the texture lookup of a case-sensitive disk does not try: the
        // reload is seen as the lookup it makes.
        EXPECT_TRUE(log.Has("Could not load texture 'Shot'"));
    }
    EXPECT_EQ(std::vector<std::string>{"Resources/Textures/Shot.JPG"}, oCache.aNames);
    Buffer written;
    ASSERT_TRUE(written.LoadFromFile(TexturePath("Shot.JPG").c_str(), 0, 0));
    u32 jpgWidth = 0, jpgHeight = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(written.GetData(), written.GetSize(), jpgWidth, jpgHeight));
    EXPECT_EQ(16u, jpgWidth);

    // Another extension, or a cache that refuses, gives false.
    oCache.aNames.clear();
    EXPECT_FALSE(map->SaveToTexture(String("a.png"), 0, 0));
    // The extension is refused before the cache is asked, so no name is recorded.
    EXPECT_TRUE(oCache.aNames.empty());
    oCache.bAccept = false;
    EXPECT_FALSE(map->SaveToTexture(String("b"), 0, 0));

    shot->Release();
    jpgShot->Release();
    map->Release();
}

TEST_F(GFXPixelMapGLTest, BrushesAreReadFromTextureFiles) {
    // Pictures from the engine's writers, 3 × 2, pixel i being (i, 2i, 3i).
    Bytes rgb(3 * 2 * 3), rgba(3 * 2 * 4);
    for (u32 i = 0; i < 6; ++i) {
        // Alpha runs from 100 to 105, so the TGA brush is seen to keep the file's alpha, while the
        // 24-bit one must come out as 255.
        const u8 p[4] = {u8(i), u8(2 * i), u8(3 * i), u8(100 + i)};
        std::memcpy(&rgb[i * 3], p, 3);
        std::memcpy(&rgba[i * 4], p, 4);
    }
    // The size goes in as the room in the buffer and comes out as the bytes written, so the
    // worst-case buffer is cut down afterwards; otherwise the file would end in unused bytes.
    const auto tga = [](u32 width, u32 height, u32 bytesPerPixel, const Bytes& pixels) {
        Bytes file(ImageUtils::GetTGAWorstCaseSize(width, height, bytesPerPixel, true));
        u32 size = u32(file.size());
        EXPECT_TRUE(ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels.data(), file.data(), size, true, false));
        file.resize(size);
        return file;
    };
    WriteTexture("plain.tga", tga(3, 2, 4, rgba));
    Bytes dds = ImageTest::MakeDDS("DDS ", 3, 2, 0, 0x40, "\0\0\0\0", 24, 9);
    // The pixels of this DDS are stored blue first, so each triple is written backwards. The brush
    // must still come out red first.
    for (u32 i = 0; i < 6; ++i) dds.insert(dds.end(), {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]});
    // A folder part goes before the resources folder, as the models and scenes that name it keep their own.
    ASSERT_TRUE(ResourceTestSupport::WriteFile(pWorld->sWork + "folder/Resources/Textures/stored.dds",
                                               std::string(dds.begin(), dds.end())));
    const Bytes gradient = ImageTest::Gradient(16, 16);
    Bytes jpg(ImageUtils::GetJPGWorstCaseSize(16, 16));
    u32 jpgSize = u32(jpg.size());
    ASSERT_TRUE(ImageUtils::CompressJPG(16, 16, 3, gradient.data(), jpg.data(), jpgSize, 95, false));
    jpg.resize(jpgSize);
    WriteTexture("smooth.jpg", jpg);

    GFXPixelMap* map = NewMap(4, 4);
    ASSERT_TRUE(map->CreateBrushFromTexture(String("t"), String("plain")));
    const GFXPixelMap::Brush* brush = map->GetBrush(String("t"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(3, brush->iWidth);
    EXPECT_EQ(2, brush->iHeight);
    EXPECT_EQ(rgba, Bytes(brush->aPixels.GetData(), brush->aPixels.GetData() + rgba.size()));

    ASSERT_TRUE(map->CreateBrushFromTexture(String("d"), String("folder/stored")));
    brush = map->GetBrush(String("d"));
    ASSERT_NE(brush, nullptr);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(0, std::memcmp(brush->aPixels.GetData() + i * 4, &rgb[i * 3], 3)) << i;
        EXPECT_EQ(255, brush->aPixels.GetData()[i * 4 + 3]) << "24-bit pictures are opaque";
    }

    ASSERT_TRUE(map->CreateBrushFromTexture(String("j"), String("smooth")));
    brush = map->GetBrush(String("j"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(16, brush->iWidth);
    // Compares red of the last pixel, at three bytes per pixel in the source and four in the
    // brush. JPG loses detail, hence the tolerance.
    EXPECT_NEAR(gradient[(15 * 16 + 15) * 3], brush->aPixels.GetData()[(15 * 16 + 15) * 4], 12);

    // Refusals: a 16-bit picture, a body that does not decode, no file, names leaving the folder, a DDZ file.
    Bytes sixteen = tga(3, 2, 4, rgba);
    // Byte 16 of a TGA header holds the bits per pixel. Only that byte changes, so the refusal
    // comes from the header and not from the body.
    sixteen[16] = 16;
    WriteTexture("sixteen.tga", sixteen);
    Bytes broken = tga(3, 2, 4, rgba);
    // Cuts the end of the pixel data and leaves the header whole, so the size and depth are
    // accepted and the decoding is what fails.
    broken.resize(broken.size() - 6);
    WriteTexture("broken.tga", broken);
    WriteTexture("packed.ddz", dds);
    const struct {
        const char* pTexture;
        const char* pLog;  // null: refused silently
    } refusals[] = {
        {"sixteen", "24 or 32 bits"},   {"broken", "Could not decode brush image"},
        {"missing", nullptr},           {"../plain", "leaves the resources folder"},
        {"/etc/plain", "leaves the resources folder"},
    };
    // Taken before the refusals and compared after them, so a brush left behind by a failed
    // attempt would be noticed.
    const u32 count = map->GetBrushCount();
    for (const auto& c : refusals) {
        ResourceTestSupport::LogRecorder log;
        EXPECT_FALSE(map->CreateBrushFromTexture(String("bad"), String(c.pTexture))) << c.pTexture;
        EXPECT_TRUE(ResourceTestSupport::LogRecorder::Matches(c.pLog)) << c.pTexture;
    }
    {
        ResourceTestSupport::LogRecorder log;
        EXPECT_FALSE(map->CreateBrushFromTexture(String("bad"), String("packed")));
        EXPECT_TRUE(log.Has("Could not open file '" + TexturePath("packed.ddz") + "' : unhandled compression type"));
    }
    EXPECT_EQ(count, map->GetBrushCount());
    // The picture itself is good, as the first brush showed, so the empty brush name is the only
    // reason to refuse.
    EXPECT_FALSE(map->CreateBrushFromTexture(String(""), String("plain")));
    map->Release();
}

}  // namespace
}  // namespace PixelMapGLTest
