// A font read from a pack on llvmpipe: its glyph texture holds the cells the text's glyphs name, with the widths
// the file gives. The pack is made by the pack builder from the golden font and a TGA from the engine's writer.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXFontTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::TextureTestSupport;
using namespace Veltane::EngineCore::FontTestSupport;

namespace {

class GFXFontGLTest : public TextureGLTest {
protected:
    void SetUp() override {
        TextureGLTest::SetUp();
        Crc32::Init();  // pack entries are keyed by the CRC of their names
        Kernel* kernel = Kernel::GetInstance();
        iMode = kernel->iMode;
        kernel->iMode = Kernel::kModeRuntime;
        pWorld = new ResourceTestSupport::ResourceWorld;
        kernel->pFileManager = &oManager;
    }
    void TearDown() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = nullptr;
        delete pWorld;
        kernel->iMode = iMode;
        TextureGLTest::TearDown();
    }

    // Returns the colour at the middle of a glyph's cell.
    static std::vector<u8> CellColour(const Bytes& texels, u8 glyph) {
        u32 row, column;
        CellOrigin(glyph, row, column);
        const size_t at = ((row + kCellSide / 2) * kGlyphsSide + column + kCellSide / 2) * 3;
        return std::vector<u8>(texels.begin() + at, texels.begin() + at + 3);
    }

    FileManager oManager;
    Kernel::Mode iMode = Kernel::kModeRuntime;
    ResourceTestSupport::ResourceWorld* pWorld = nullptr;
};

TEST_F(GFXFontGLTest, AFontFromAPackNamesRedGreenAndBlueCellsOfItsWidths) {
    ASSERT_TRUE(PackGoldenFont(oManager, pWorld->oFolder / "source/", pWorld->oFolder / "packs", "fonts"));
    ResourceFactory& factory = pWorld->oFactory;
    GFXFont* font = static_cast<GFXFont*>(factory.GetResource(Resource::kTypeFont, String("Golden")));
    ASSERT_NE(font, nullptr) << "the font comes out of the pack";
    GFXTexture* glyphs = font->GetTexture();
    ASSERT_NE(glyphs, nullptr) << "and so does its glyph texture";
    EXPECT_EQ(glyphs->GetRefCount(), 1u) << "the font holds the only reference";
    EXPECT_EQ(glyphs->GetWidth(), kGlyphsSide);

    // A white UTF-8 label "AB€" names the red, the green and the blue cell, left to right.
    const char label[] = "AB\xE2\x82\xAC";
    u8 list[sizeof(label)];
    u32 count = 0;
    u16 caret = GFXFont::kNoCaret;
    ASSERT_TRUE(font->ConvertTextToGlyphList(list, count, label, sizeof(label) - 1, caret, true));
    ASSERT_EQ(count, 3u);
    const Bytes texels = ReadLevel(glyphs, 0, false);
    ASSERT_EQ(texels.size(), size_t(kGlyphsSide) * kGlyphsSide * 3);
    const std::vector<u8> expected[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    float widths[3];
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(CellColour(texels, list[i]), expected[i]) << "glyph " << i;
        widths[i] = font->ComputeGlyphListWidth(list, false, 0.0f, i, 1);
    }
    EXPECT_NEAR(widths[0] / widths[1], 0.5f, 0.01f) << "red is half as wide as green";
    EXPECT_NEAR(widths[2] / widths[1], 0.25f, 0.01f) << "blue a quarter";

    font->Release();
    EXPECT_EQ(factory.SearchResource(Resource::kTypeFont, String("Golden")), nullptr);
    EXPECT_EQ(factory.SearchResource(Resource::kTypeTexture, String("Glyphs")), nullptr)
        << "the texture went with the font's reference";
}

}  // namespace
