// A HUD label from a template in a pack, drawn on llvmpipe: the template (written by its saver), the golden font
// and its glyph picture come out of one pack made by the pack builder, and the white UTF-8 label "AB€" shows the
// font's red, green and blue cells at the font's widths. The labels are drawn with the device's text call, given
// the label's box, font, text and settings as the element holds them.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXFontTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;

namespace {

// A frame wide enough for the three glyphs at the height of the frame: 128 pixels a cell.
const u16 kLabelFrameWidth = 256;
const u16 kLabelFrameHeight = 128;
const GFXColor kLabelWhite = 0xFFFFFFFF;
const GFXColor kLabelClearBlack = 0x000000FF;
const u8 kLabelHalf = 128;

// Draws the text of every shown top-level label with one device text call, as the HUD drawing makes it for a label
// at full opacity: the label's box in the viewport, turn, text, encoding, direction, font (the tree's default for
// none), foreground colour, blend mode, text height, alignments, case, spacings and antialiasing flag.
void DrawLabelTextsOfTree(GFXDevice& device, const HUDTree& tree) {
    for (u32 i = 0; i < tree.aRootElements.GetCount(); ++i) {
        const HUDElement* label = tree.aRootElements[i];
        if (label->iType != HUDElement::kTypeLabel || label->oText.IsEmpty() ||
            !(label->iFlags & HUDElement::kFlagVisible))
            continue;
        const float aspect = tree.fViewportAspectRatioInverse;
        const Vector2 min = label->LocalToGlobal(Vector2(-1.0f, -1.0f), aspect);
        const Vector2 max = label->LocalToGlobal(Vector2(1.0f, 1.0f), aspect);
        GFXFont* font = label->pFont ? label->pFont : tree.pDefaultFont;
        device.Draw2DText(min, max, label->fRotation, label->oText.CStr(), label->iTextEncoding != 0,
                          label->iTextDirection != 0, font, label->oForegroundColor, label->iBlendMode,
                          label->fTextHeight, label->iTextAlignmentH, label->iTextAlignmentV, label->iTextCase != 0,
                          label->fTextLetterSpacing, label->fTextLineSpacing, GFXFont::kNoCaret, kLabelWhite,
                          GFXFont::kNoCaret, GFXFont::kNoCaret, 0.0f, 0.0f, 0.0f, 0.0f,
                          (label->iFlags & HUDElement::kFlagTextAntialiasing) != 0, label->pTextGeometry);
    }
}

// Saves, under the work path, the template "Label": one visible white label filling the viewport, its text "AB€"
// in UTF-8 one line high, left-aligned, in the font named "Golden".
bool SaveLabelTemplate() {
    HUDTemplate* hud = nullptr;
    if (!HUDTemplate::Create(hud)) return false;
    hud->SetName(String("Label"));
    HUDTemplate::ElementDesc* label = hud->CreateElement(String("label"), HUDElement::kTypeLabel);
    label->iFlags = 0x03;  // visible and active
    label->iOpacity = 255;
    label->oSize = Vector2(2.0f, 2.0f);
    label->oForegroundColor = kLabelWhite;
    label->oLabel.oText = "AB\xE2\x82\xAC";
    label->oLabel.fHeight = 1.0f;
    label->oLabel.iEncoding = HUDElement::kEncodingUTF8;
    label->oLabel.iAlignmentH = HUDElement::kAlignLeft;
    label->oLabel.iAlignmentV = HUDElement::kAlignCenter;
    // Only the font's name goes into the file; the descriptor takes this reference.
    label->oLabel.pFont = FontTestSupport::MakeGoldenFont("Golden", nullptr);
    const bool saved = label->oLabel.pFont && hud->Save();
    hud->Release();
    return saved;
}

class HUDLabelFontGLTest : public Device2DTest {
protected:
    void SetUp() override {
        Open(kLabelFrameWidth, kLabelFrameHeight);
        Crc32::Init();  // pack entries are keyed by the CRC of their names
        Kernel* kernel = Kernel::GetInstance();
        iMode = kernel->iMode;
        kernel->iMode = Kernel::kModeRuntime;
        sWorkPath = kernel->GetWorkPath();
        kernel->pFileManager = &oManager;
    }
    void TearDown() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = nullptr;
        kernel->SetWorkPath(sWorkPath);
        kernel->iMode = iMode;
        Device2DTest::TearDown();
    }

    // The first and one past the last pixel column of a row whose channel is above half.
    struct Run {
        int iFirst = -1;
        int iEnd = -1;
        int Width() const { return iEnd - iFirst; }
    };
    Run ChannelRun(const Bytes& frame, u32 y, u32 channel) const {
        Run run;
        for (int x = 0; x < int(iWidth); ++x) {
            if (Pixel(frame, u32(x), y)[channel] <= kLabelHalf) continue;
            if (run.iFirst < 0) run.iFirst = x;
            run.iEnd = x + 1;
        }
        return run;
    }

    FileManager oManager;
    Kernel::Mode iMode = Kernel::kModeRuntime;
    String sWorkPath;
    FileManagerTestSupport::TempFolder oFolder;
};

TEST_F(HUDLabelFontGLTest, ATemplateLabelFromAPackShowsRedGreenAndBlueAtTheFontsWidths) {
    const std::string source = oFolder / "source/";
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String(source.c_str()));
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(source + "Resources/HUD/.keep", ""));
    ASSERT_TRUE(SaveLabelTemplate());
    // From here on nothing is read from the source folder: everything comes out of the pack.
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(oFolder / "work/.keep", ""));
    kernel->SetWorkPath(String((oFolder / "work/").c_str()));
    ASSERT_TRUE(
        FontTestSupport::PackGoldenFont(oManager, source, oFolder / "packs", "hud", {"Resources/HUD/Label.hud"}));

    ResourceFactory& factory = oKernelDevice.oFactory;
    ASSERT_EQ(factory.SearchResource(Resource::kTypeFont, String("Golden")), nullptr) << "baseline: no font yet";
    HUDTemplate* hud = static_cast<HUDTemplate*>(factory.GetResource(Resource::kTypeHUDTemplate, String("Label")));
    ASSERT_NE(hud, nullptr) << "the template comes out of the pack";
    GFXFont* font = static_cast<GFXFont*>(factory.SearchResource(Resource::kTypeFont, String("Golden")));
    ASSERT_NE(font, nullptr) << "and the font it names";
    ASSERT_NE(font->GetTexture(), nullptr) << "with its glyph picture";
    EXPECT_EQ(font->GetRefCount(), 1u) << "held by the template alone";

    HUDTree* tree = new HUDTree;
    ASSERT_TRUE(tree->InstanciateTemplate(hud, "menu"));
    HUDElement* const* label = tree->oTaggedElements.Get(String("menu.label"));
    ASSERT_TRUE(label && (*label)->pFont == font);
    EXPECT_EQ(font->GetRefCount(), 2u) << "the label holds it too";

    ClearFrame(kLabelClearBlack);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    DrawLabelTextsOfTree(oDevice, *tree);
    oDevice.Draw2DEnd();
    Dump("hud_label_font");
    const Bytes frame = ReadFrame();

    // Left to right along the middle row: red, then green, then blue. Each glyph is sampled with linear filtering,
    // so red bleeds into the start of green; a glyph is taken to begin where its own channel rises.
    const u32 y = kLabelFrameHeight / 2;
    const Run red = ChannelRun(frame, y, 0);
    const Run green = ChannelRun(frame, y, 1);
    const Run blue = ChannelRun(frame, y, 2);
    ASSERT_TRUE(red.iFirst >= 0 && green.iFirst > red.iFirst && blue.iFirst > green.iFirst);
    EXPECT_EQ(red.iFirst, 0) << "the text starts at the label's left edge";
    EXPECT_EQ(green.iEnd, blue.iFirst) << "blue follows green";
    const float redWidth = float(green.iFirst - red.iFirst);
    const float greenWidth = float(green.Width());
    EXPECT_EQ(greenWidth, float(kLabelFrameHeight)) << "a whole glyph is as wide as the label is high";
    EXPECT_NEAR(redWidth / greenWidth, 0.5f, 0.01f) << "red is half as wide as green";
    EXPECT_NEAR(float(blue.Width()) / greenWidth, 0.25f, 0.01f) << "blue a quarter";
    const u32 middles[3] = {u32(red.iFirst + green.iFirst) / 2, u32(green.iFirst + green.iEnd) / 2,
                            u32(blue.iFirst + blue.iEnd) / 2};
    const std::vector<int> pure[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (u32 c = 0; c < 3; ++c) EXPECT_EQ(Pixel(frame, middles[c], y), pure[c]) << "the middle of glyph " << c;
    EXPECT_EQ(Pixel(frame, u32(blue.iEnd), y), (std::vector<int>{0, 0, 0, 255})) << "nothing after the text";

    // The instance goes, then the template: the font and its glyph picture leave with their last references.
    tree->DestroyTemplateInstance("menu");
    EXPECT_EQ(font->GetRefCount(), 1u);
    tree->Release();
    hud->Release();
    EXPECT_EQ(factory.SearchResource(Resource::kTypeHUDTemplate, String("Label")), nullptr);
    EXPECT_EQ(factory.SearchResource(Resource::kTypeFont, String("Golden")), nullptr);
    EXPECT_EQ(factory.SearchResource(Resource::kTypeTexture, String("Glyphs")), nullptr);
}

}  // namespace
