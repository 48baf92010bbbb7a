// The HUD on llvmpipe through the renderer's frame: a label and a button over
// the clear colour, a full-screen element, an aspect-invariant square, and
// the element search agreeing with the pixels on a grid of points.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace Veltane {
namespace EngineCore {
namespace {

using Device2DTestSupport::Device2DTest;
using Device2DTestSupport::Solid;
using Device2DTestSupport::TestTexture;

const GFXColor kClearColor = 0x305070FFu;
const u8 kClear[3] = {0x30, 0x50, 0x70};

// A 64 x 64 texture of white glyph cells: every character draws as an opaque block.
const u16 kGlyphsSide = 64;

// The renderer of an initialised device drawing frames without a scene: its clear colour, then the queued HUD.
class RendererHUDDrawGLTest : public Device2DTest {
protected:
    void Start(u16 width, u16 height) {
        Open(width, height);
        if (HasFatalFailure()) return;
        Kernel::GetInstance()->pMainRenderTarget = oDevice.GetRenderTarget();
        pRenderer.reset(new Renderer);
        pRenderer->SetDefaultClearColor(kClearColor);
        pTree = new HUDTree;
        pGlyphs.reset(new TestTexture(kGlyphsSide, kGlyphsSide, Solid(kGlyphsSide, kGlyphsSide, 255, 255, 255, 255)));
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, pFont));
        pFont->StaticFontSetTexture(pGlyphs->Get());
        pTree->SetDefaultFont(pFont);
    }
    void TearDown() override {
        if (pTree) pTree->Release();
        if (pFont) pFont->Release();
        pRenderer.reset();
        pGlyphs.reset();
        Kernel::GetInstance()->pMainRenderTarget = nullptr;
        Device2DTest::TearDown();
    }
    // One frame as the kernel draws it: the tree queued, the renderer's frame, the picture read back.
    Device2DTestSupport::Bytes DrawFrame(const char* dumpName) {
        pTree->RunOneFrame(0.0f);
        pRenderer->GetHUDManager()->DrawTree(pTree);
        EXPECT_TRUE(pRenderer->Draw(static_cast<Scene*>(nullptr), true));
        Dump(dumpName);
        return ReadFrame();
    }
    // An element made as the hud commands make it: position and size in percent of the screen.
    HUDElement* Add(HUDElement::Type type, float x, float y, float w, float h) {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        element->oPosition = Vector2(x * 0.02f - 1.0f, y * 0.02f - 1.0f);
        element->oSize = Vector2(w * 0.02f, h * 0.02f);
        return element;
    }
    // An element added as Add does, drawing white text of a third of its height, in fixed cells from its top left
    // corner, with no background and no border.
    HUDElement* AddTextBox(HUDElement::Type type, float x, float y, float w, float h) {
        HUDElement* element = Add(type, x, y, w, h);
        element->oBackgroundColor = 0;
        element->oBorderColor = 0;
        element->oForegroundColor = 0xFFFFFFFFu;
        element->fTextHeight = 1.0f / 3.0f;
        element->fTextLetterSpacing = 0.0f;
        element->fTextLineSpacing = 0.0f;
        element->iTextAlignmentH = HUDElement::kAlignLeft;
        element->iTextAlignmentV = HUDElement::kAlignTop;
        return element;
    }
    // The pixel under a HUD point.
    std::vector<int> PixelAt(const Device2DTestSupport::Bytes& frame, float x, float y) const {
        return Pixel(frame, u32((x + 1.0f) * 0.5f * iWidth), u32((y + 1.0f) * 0.5f * iHeight));
    }

    std::unique_ptr<Renderer> pRenderer;
    std::unique_ptr<TestTexture> pGlyphs;
    GFXFont* pFont = nullptr;
    HUDTree* pTree = nullptr;
};

// What alpha blending leaves of a half-scale channel of alpha 163 (0xCC x 0.8) over a channel of the frame.
int OverClear(int halfScale, int clear) {
    return int(std::lround(std::min(255, 2 * halfScale) * 163.0 / 255.0 + clear * 92.0 / 255.0));
}

TEST_F(RendererHUDDrawGLTest, ALabelAndAButtonOverTheClearColour) {
    Start(320, 240);
    HUDElement* label = Add(HUDElement::kTypeLabel, 50.0f, 90.0f, 60.0f, 10.0f);
    label->SetText(String("SCORE"));
    HUDElement* button = Add(HUDElement::kTypeButton, 50.0f, 30.0f, 30.0f, 12.0f);
    button->SetText(String("OK"));
    button->oBackgroundColor = 0x3366CCFFu;
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_label_button");

    // The label spans columns 64 to 255 and rows 204 to 227 (from the bottom); its text sits in the middle. Its
    // default grey 0x44 is a half-scale colour: the device draws it as 0x88, at alpha 0xCC x 0.8 = 163.
    for (const auto& point : {std::make_pair(70u, 215u), std::make_pair(250u, 208u), std::make_pair(100u, 224u)}) {
        const std::vector<int> pixel = Pixel(frame, point.first, point.second);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], OverClear(0x44, kClear[c]), 1) << point.first << "," << point.second << " " << c;
    }
    // A one-pixel black border: the 2D lines are smoothed, so a border on a pixel edge darkens the pixel on each
    // side by half. Across every edge the darkness adds up to one pixel, over the clear colour outside and the
    // label inside.
    struct Crossing {
        const char* pWhat;
        int iX, iY, iStepX, iStepY;
        float fEdge;  // where the box's edge lies, in pixels along the walk's axis
    };
    const Crossing crossings[] = {{"left", 56, 215, 1, 0, 64.0f},
                                  {"right", 248, 215, 1, 0, 256.0f},
                                  {"bottom", 80, 196, 0, 1, 204.0f},
                                  {"top", 80, 220, 0, 1, 228.0f}};
    const int labelSum = OverClear(0x44, kClear[0]) + OverClear(0x44, kClear[1]) + OverClear(0x44, kClear[2]);
    const int clearSum = kClear[0] + kClear[1] + kClear[2];
    for (const Crossing& c : crossings) {
        float darkness = 0.0f;
        for (int i = 0; i < 16; ++i) {
            const int x = c.iX + i * c.iStepX, y = c.iY + i * c.iStepY;
            const float centre = float(c.iStepX ? x : y) + 0.5f;
            const bool inside = (c.fEdge == 64.0f || c.fEdge == 204.0f) ? centre > c.fEdge : centre < c.fEdge;
            const std::vector<int> p = Pixel(frame, u32(x), u32(y));
            darkness += 1.0f - float(p[0] + p[1] + p[2]) / float(inside ? labelSum : clearSum);
        }
        EXPECT_NEAR(darkness, 1.0f, 0.05f) << c.pWhat;
    }
    // The text's pixels (white glyph blocks) lie inside the label or the button, and each has some.
    u32 inLabel = 0, inButton = 0;
    for (u32 y = 0; y < iHeight; ++y) {
        for (u32 x = 0; x < iWidth; ++x) {
            const std::vector<int> p = Pixel(frame, x, y);
            if (p[0] < 250 || p[1] < 250 || p[2] < 250) continue;
            const bool labelBox = x > 64 && x < 255 && y > 204 && y < 227;
            const bool buttonBox = x > 112 && x < 207 && y > 57 && y < 86;
            EXPECT_TRUE(labelBox || buttonBox) << "a text pixel outside its element at " << x << "," << y;
            inLabel += labelBox;
            inButton += buttonBox;
        }
    }
    EXPECT_GT(inLabel, 100u);
    EXPECT_GT(inButton, 50u);
    // The button is opaque: 0x3366CC on the half scale, saturated, whatever lies beneath.
    const std::vector<int> opaque = Pixel(frame, 118, 62);
    EXPECT_EQ(opaque, (std::vector<int>{0x66, 0xCC, 0xFF, 0xFF}));
}

TEST_F(RendererHUDDrawGLTest, AFullScreenOpaqueElementCoversTheFrame) {
    Start(320, 240);
    HUDElement* cover = Add(HUDElement::kTypePicture, 50.0f, 50.0f, 100.0f, 100.0f);
    cover->oBackgroundColor = 0x102030FFu;
    cover->oBorderColor = 0;  // a smoothed border would blend at the screen's edges
    pRenderer->GetHUDManager()->DrawTree(pTree);
    EXPECT_TRUE(pRenderer->GetHUDManager()->IsEntireScreenCovered());
    pRenderer->GetHUDManager()->Reset();
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_full_screen");
    for (u32 y = 0; y < iHeight; y += 7)
        for (u32 x = 0; x < iWidth; x += 7)
            ASSERT_EQ(Pixel(frame, x, y), (std::vector<int>{0x20, 0x40, 0x60, 0xFF})) << x << "," << y;
}

TEST_F(RendererHUDDrawGLTest, AnAspectInvariantElementIsSquareAt320By240) {
    Start(320, 240);
    HUDElement* square = Add(HUDElement::kTypePicture, 50.0f, 50.0f, 50.0f, 50.0f);
    square->iFlags |= HUDElement::kFlagAspectInvariant;
    square->oBackgroundColor = 0x7F0000FFu;
    square->oBorderColor = 0;
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_square");
    u32 left = iWidth, right = 0, bottom = iHeight, top = 0;
    for (u32 y = 0; y < iHeight; ++y) {
        for (u32 x = 0; x < iWidth; ++x) {
            if (Pixel(frame, x, y)[0] != 0xFE) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
    }
    EXPECT_EQ(right + 1 - left, 120u) << "half of 240 rows is 120 pixels across, not 160";
    EXPECT_EQ(top + 1 - bottom, 120u);
}

TEST_F(RendererHUDDrawGLTest, TheSearchNamesTheElementWhoseColourShows) {
    Start(320, 240);
    struct Shown {
        HUDElement* pElement;
        GFXColor oColor;
    };
    std::vector<Shown> shown;
    auto paint = [&](HUDElement* element, GFXColor colour) {
        element->oBackgroundColor = colour;
        element->oBorderColor = 0;
        shown.push_back({element, colour});
        return element;
    };
    paint(Add(HUDElement::kTypeButton, 30.0f, 40.0f, 40.0f, 50.0f), 0x400000FFu);
    paint(Add(HUDElement::kTypeButton, 45.0f, 55.0f, 30.0f, 30.0f), 0x004000FFu);  // later: in front
    HUDElement* back = paint(Add(HUDElement::kTypeButton, 60.0f, 40.0f, 30.0f, 40.0f), 0x000040FFu);
    back->SetZOrder(0);
    paint(Add(HUDElement::kTypeButton, 75.0f, 70.0f, 30.0f, 40.0f), 0x404000FFu)->iShapeType = 2;
    HUDElement* box = paint(Add(HUDElement::kTypeContainer, 70.0f, 25.0f, 40.0f, 30.0f), 0x004040FFu);
    HUDElement* child = paint(Add(HUDElement::kTypeButton, 75.0f, 50.0f, 50.0f, 50.0f), 0x400040FFu);
    box->ContainerAddChild(child);
    HUDElement* square = paint(Add(HUDElement::kTypeButton, 15.0f, 80.0f, 20.0f, 20.0f), 0x202020FFu);
    square->iFlags |= HUDElement::kFlagAspectInvariant;
    HUDElement* ghost = paint(Add(HUDElement::kTypeButton, 20.0f, 20.0f, 20.0f, 20.0f), 0x102040FFu);
    ghost->iFlags |= HUDElement::kFlagIgnoredByMouse;  // drawn, never found: the search sees through it
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_search_grid");

    u32 hits = 0;
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 18; ++j) {
            const float x = -1.0f + (2.0f * i + 1.0f) / 24.0f;
            const float y = -1.0f + (2.0f * j + 1.0f) / 18.0f;
            const std::vector<int> pixel = PixelAt(frame, x, y);
            const HUDElement* found = pTree->FindUnderCoordElement(Vector2(x, y));
            const HUDElement* painted = nullptr;
            for (const Shown& s : shown) {
                const int r = std::min(255, 2 * GetGFXColorRed(s.oColor));
                const int g = std::min(255, 2 * GetGFXColorGreen(s.oColor));
                const int b = std::min(255, 2 * GetGFXColorBlue(s.oColor));
                if (pixel[0] == r && pixel[1] == g && pixel[2] == b) painted = s.pElement;
            }
            if (painted == ghost) {
                EXPECT_NE(found, ghost) << x << "," << y;
                continue;
            }
            // The ellipse is drawn as a polygon of 32 sides: near its rim the pixels and the exact test may differ.
            const float ex = (x - 0.5f) / 0.3f, ey = (y - 0.4f) / 0.4f;
            if (std::fabs(std::sqrt(ex * ex + ey * ey) - 1.0f) < 0.02f) continue;
            EXPECT_EQ(found, painted) << x << "," << y;
            hits += found != nullptr;
        }
    }
    EXPECT_GT(hits, 100u);
}

TEST_F(RendererHUDDrawGLTest, AnOutputIsDrawnIntoItsMapAndShownThroughARenderMapElement) {
    Start(320, 240);
    GFXRenderMap* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(map));
    // The output holds a square in the middle of its picture; around it the map stays transparent black.
    HUDElement* drawnOff = Add(HUDElement::kTypePicture, 50.0f, 50.0f, 50.0f, 50.0f);
    drawnOff->oBackgroundColor = 0x402010FFu;
    drawnOff->oBorderColor = 0;
    HUDOutput* output = nullptr;
    ASSERT_TRUE(Memory::Alloc(output, true, __FILE__, __LINE__, 0));
    pTree->oOffscreenOutputs.Add(String("map"), output);
    output->SetRenderMap(map);
    output->AddTopLevelElement(drawnOff);
    pTree->RemoveRootElement(drawnOff);
    // On screen, the map over the whole screen, its texels as they are (0x80 on the half scale).
    HUDElement* shown = Add(HUDElement::kTypeRenderMap, 50.0f, 50.0f, 100.0f, 100.0f);
    shown->oBackgroundColor = 0;
    shown->oBorderColor = 0;
    shown->oForegroundColor = 0x808080FFu;
    HUDElement::SetCountedReference(shown->pRenderMap, map);
    map->Release();
    oDevice.GetRenderTarget()->afViewport[2] = 1.0f;
    oDevice.GetRenderTarget()->afViewport[3] = 1.0f;

    const Device2DTestSupport::Bytes frame = DrawFrame("hud_output");
    ASSERT_NE(map->GetColorTexture(), nullptr);
    // With framebuffer objects the output is drawn straight into the map, at the map's desired size.
    EXPECT_EQ(map->GetColorTexture()->GetWidth(), GFXRenderMap::kDefaultDesiredSide);
    EXPECT_EQ(map->GetColorTexture()->GetHeight(), GFXRenderMap::kDefaultDesiredSide);
    ASSERT_NE(map->GetDepthTexture(), nullptr);
    EXPECT_EQ(map->GetDepthTexture()->GetUsage(), u32(GFXTexture::kUsageRenderBuffer));
    EXPECT_EQ(oDevice.oInputDatas.pTextureModeColor, nullptr) << "the texture mode is over";
    EXPECT_FLOAT_EQ(oDevice.GetRenderTarget()->afViewport[2], 1.0f) << "the viewport is given back";
    // The square's 0x402010 doubled, drawn into the map, then drawn at 0x80 (twice 128/255: a texel may gain one).
    for (const Vector2& point : {Vector2(0.0f, 0.0f), Vector2(0.4f, -0.4f), Vector2(-0.45f, 0.45f)}) {
        const std::vector<int> pixel = PixelAt(frame, point.x, point.y);
        const int expected[3] = {0x80, 0x40, 0x20};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], expected[c], 1) << point.x << "," << point.y;
    }
    EXPECT_EQ(PixelAt(frame, 0.75f, 0.75f), (std::vector<int>{kClear[0], kClear[1], kClear[2], 0xFF}))
        << "around it the map is transparent";
    EXPECT_EQ(PixelAt(frame, -0.9f, 0.1f), (std::vector<int>{kClear[0], kClear[1], kClear[2], 0xFF}));
}

// The glyph cells lit in white along the middle row of each of three lines of cells below a top edge, between two
// columns, in pixels.
std::vector<int> LitCellsPerLine(const Device2DTestSupport::Bytes& frame, u32 width, u32 left, u32 right, float top,
                                 float cell) {
    std::vector<int> cells;
    for (int line = 0; line < 3; ++line) {
        const u32 y = u32(top - cell * (float(line) + 0.5f));
        int lit = 0;
        for (u32 x = left; x < right; ++x) {
            const u8* p = &frame[(size_t(y) * width + x) * 4];
            lit += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
        }
        cells.push_back(int(std::lround(float(lit) / cell)));
    }
    return cells;
}

// A word longer than its line goes on on the next lines, in labels and in edit boxes typed into a character at a
// time: after every character, each one typed shows but a space that became a break.
TEST_F(RendererHUDDrawGLTest, AWordWiderThanItsBoxGoesOnOnTheNextLines) {
    Start(320, 240);
    // Boxes 57.6 pixels high: three lines of square cells of 19.2 pixels. Labels in the upper half, edit boxes in the
    // lower one; their top edges at 180 + 28.8 and 60 + 28.8 pixels up.
    const float cell = 19.2f;
    const struct {
        const char* pText;
        float fX, fWidth;   // the boxes' centre and width in percent of the screen
        u32 iLeft, iRight;  // pixel columns that hold them
        size_t iBreakFrom;  // from this many characters on, the space is a break and shows nothing
        std::vector<int> aLines;
    } cases[] = {
        {"hi Bartholomew", 30.0f, 51.0f, 0, 200, 9, {2, 8, 3}},  // 8.5 cells: "hi|Bartholo|mew"
        {"abcdef", 80.0f, 18.0f, 200, 320, 99, {3, 3, 0}},       // 3 cells: "abc|def"
    };
    struct Boxes {
        HUDElement* pLabel;
        HUDElement* pEdit;
    };
    std::vector<Boxes> boxes;
    for (const auto& c : cases) {
        boxes.push_back({AddTextBox(HUDElement::kTypeLabel, c.fX, 75.0f, c.fWidth, 24.0f),
                         AddTextBox(HUDElement::kTypeEdit, c.fX, 25.0f, c.fWidth, 24.0f)});
    }
    for (size_t k = 0; k < boxes.size(); ++k) {
        const auto& c = cases[k];
        ASSERT_TRUE(pTree->SetFocusedElement(boxes[k].pEdit));
        const std::string text = c.pText;
        for (size_t n = 1; n <= text.size(); ++n) {
            SCOPED_TRACE(text.substr(0, n));
            boxes[k].pLabel->SetText(String(text.substr(0, n).c_str()));
            boxes[k].pEdit->EditAddCharAfterCursor(text[n - 1]);
            const Device2DTestSupport::Bytes frame = DrawFrame("hud_long_word");
            const int shown = int(n) - (n >= c.iBreakFrom ? 1 : 0);
            for (const float top : {208.8f, 88.8f}) {
                const std::vector<int> lines = LitCellsPerLine(frame, iWidth, c.iLeft, c.iRight, top, cell);
                int sum = 0;
                for (int cells : lines) sum += cells;
                EXPECT_EQ(sum, shown) << (top > 120.0f ? "label" : "edit box");
                if (n == text.size()) EXPECT_EQ(lines, c.aLines);
            }
        }
    }
}

// A word that starts its line after a line break and outgrows it goes on on the next line, inside the box.
TEST_F(RendererHUDDrawGLTest, AWordAfterALineBreakStaysInsideItsBox) {
    Start(320, 240);
    // 3.5 cells of 19.2 pixels wide, three lines high: columns 62.4 to 129.6, the top edge at 208.8 pixels up.
    HUDElement* label = AddTextBox(HUDElement::kTypeLabel, 30.0f, 75.0f, 21.0f, 24.0f);
    label->SetText(String("a\nbcdef"));
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_word_after_line_break");
    EXPECT_EQ(LitCellsPerLine(frame, iWidth, 0, iWidth, 208.8f, 19.2f), (std::vector<int>{1, 3, 2}))
        << "\"a\", \"bcd\", \"ef\" across the whole screen";
    EXPECT_EQ(LitCellsPerLine(frame, iWidth, 131, iWidth, 208.8f, 19.2f), (std::vector<int>{0, 0, 0}))
        << "nothing right of the box";
}

// Labels whose lines end near their edge: every line stays inside its box and nothing the box has room for is lost.
TEST_F(RendererHUDDrawGLTest, LinesEndingNearTheEdgeStayInsideTheirBoxAndLoseNothing) {
    Start(320, 240);
    // Three lines of cells of 19.2 pixels; the top edges at 208.8 pixels up. A space inside a line shows as a lit cell.
    const float cell = 19.2f;
    const struct {
        const char* pText;
        float fX, fWidth;   // the box's centre and width in percent of the screen
        u32 iLeft, iRight;  // its pixel columns
        u32 iClearTo;       // the pixels right of it up to this column stay dark
        std::vector<int> aLines;
    } cases[] = {
        {"ab cd efg", 17.0f, 30.0f, 6, 103, 113, {5, 3, 0}},   // 5 cells: "ab cd|efg"
        {"ab cd\nef", 52.0f, 33.0f, 113, 220, 235, {5, 2, 0}},  // 5.5 cells: "ab cd|ef"
        {"a\nbcd\nef", 84.0f, 21.0f, 235, 303, 320, {1, 3, 2}}, // 3.5 cells: "a|bcd|ef"
    };
    for (const auto& c : cases) AddTextBox(HUDElement::kTypeLabel, c.fX, 75.0f, c.fWidth, 24.0f)->SetText(String(c.pText));
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_lines_near_the_edge");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pText);
        EXPECT_EQ(LitCellsPerLine(frame, iWidth, c.iLeft, c.iRight, 208.8f, cell), c.aLines);
        EXPECT_EQ(LitCellsPerLine(frame, iWidth, c.iRight + 1, c.iClearTo, 208.8f, cell), (std::vector<int>{0, 0, 0}))
            << "nothing right of the box";
    }
}

// Labels of several lines at every line spacing: each line is a step of a staircase, line k holding k spaces and an
// "x", and spaces draw nothing, so that every line shows in a column of its own however close the lines lie. The
// lines drawn are as many as the breaking lets through, given the spacing in glyph heights, and all lie inside their
// label, with their tops a pitch apart: the spacing shared among the lines, but never more than a cell and its
// spacing, nor below 0.
TEST_F(RendererHUDDrawGLTest, LinesAtAnyLineSpacingStayInsideTheirLabel) {
    Start(640, 480);
    // Glyph cells of the rows 1 to 3 and 12 to 14 from either edge are transparent: the space's cell and its
    // neighbours, whichever way the rows run, so that filtering brings no white in at its edges.
    Device2DTestSupport::Bytes texels = Solid(kGlyphsSide, kGlyphsSide, 255, 255, 255, 255);
    for (u32 y = 0; y < kGlyphsSide; ++y) {
        const u32 row = y / (kGlyphsSide / 16);
        if ((row >= 1 && row <= 3) || (row >= 12 && row <= 14))
            for (u32 x = 0; x < kGlyphsSide; ++x) texels[(size_t(y) * kGlyphsSide + x) * 4 + 3] = 0;
    }
    TestTexture staircaseGlyphs(kGlyphsSide, kGlyphsSide, texels);
    pFont->StaticFontSetTexture(staircaseGlyphs.Get());

    const u32 kTextLines = 24;
    std::string text;
    for (u32 k = 0; k < kTextLines; ++k) text += (k ? "\n" : "") + std::string(k, ' ') + "x";
    const float third = 1.0f / 3.0f;
    const float heights[] = {0.05f, 0.1f, 0.25f, third};
    const float spacings[] = {0.0f, 0.05f, 0.2f, -0.3f};
    // The lines each box holds, by the spacing in glyph heights: 1 + (lines - 1) x (1 + spacing / height) <= 1 /
    // height, every line when the spacing takes back a whole glyph height; here never more than the text's 24.
    const u32 held[4][4] = {{20, 10, 4, 24}, {10, 7, 4, 24}, {4, 3, 2, 24}, {3, 2, 2, 21}};
    for (u32 h = 0; h < 4; ++h) {
        const float textHeight = heights[h];
        // Boxes of 24.5 cells across, at most 112 pixels high, in two columns (top and centred) of four rows.
        const float boxHeight = std::min(112.0f, 294.0f / (24.5f * textHeight));
        const float boxWidth = 24.5f * textHeight * boxHeight;
        const float cell = textHeight * boxHeight;
        struct Box {
            HUDElement* pLabel;
            float fLeft, fBottom;
            u32 iSpacing;
            bool bTop;
        };
        std::vector<Box> boxes;
        pTree->Release();
        pTree = new HUDTree;
        pTree->SetDefaultFont(pFont);
        for (u32 s = 0; s < 4; ++s) {
            for (const bool top : {true, false}) {
                const float centreX = top ? 160.0f : 480.0f, centreY = 60.0f + 120.0f * float(s);
                HUDElement* label = AddTextBox(HUDElement::kTypeLabel, centreX / 6.4f, centreY / 4.8f,
                                               boxWidth / 6.4f, boxHeight / 4.8f);
                label->SetText(String(text.c_str()));
                label->fTextHeight = textHeight;
                label->fTextLineSpacing = spacings[s];
                label->iTextAlignmentV = top ? HUDElement::kAlignTop : HUDElement::kAlignCenter;
                boxes.push_back({label, centreX - boxWidth * 0.5f, centreY - boxHeight * 0.5f, s, top});
            }
        }
        const std::string name = "hud_line_spacing_" + std::to_string(h);
        const Device2DTestSupport::Bytes frame = DrawFrame(name.c_str());
        auto lit = [&](u32 x, u32 y) {
            const std::vector<int> p = Pixel(frame, x, y);
            return p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
        };
        // Not one text pixel outside its label.
        u32 outside = 0;
        for (u32 y = 0; y < iHeight; ++y) {
            for (u32 x = 0; x < iWidth; ++x) {
                if (!lit(x, y)) continue;
                bool inside = false;
                for (const Box& b : boxes)
                    inside = inside || (float(x) + 0.5f > b.fLeft && float(x) + 0.5f < b.fLeft + boxWidth &&
                                        float(y) + 0.5f > b.fBottom && float(y) + 0.5f < b.fBottom + boxHeight);
                outside += !inside;
            }
        }
        EXPECT_EQ(outside, 0u) << "text pixels outside their label at text height " << textHeight;

        for (const Box& b : boxes) {
            const float spacing = spacings[b.iSpacing];
            SCOPED_TRACE(std::string("text height ") + std::to_string(textHeight) + ", line spacing " +
                         std::to_string(spacing) + (b.bTop ? ", top" : ", centred"));
            // What the breaking lets through for this box.
            std::vector<u8> glyphs(text.begin(), text.end()), starts(text.size());
            bool truncated = false;
            u32 lines = 0;
            pFont->ComputeGlyphListBreaks(glyphs.data(), u32(glyphs.size()), false, 0.0f, spacing / textHeight,
                                          textHeight, boxWidth / boxHeight, truncated, starts.data(), &lines);
            EXPECT_EQ(lines, held[h][b.iSpacing]);
            // The lines drawn, by their columns, and the top of each, read in the label's row of the frame.
            std::vector<float> tops;
            const int rowBottom = std::max(0, int(b.fBottom) - 4);
            const int rowTop = std::min(int(iHeight) - 1, int(b.fBottom + boxHeight) + 4);
            for (u32 k = 0; k < kTextLines; ++k) {
                const u32 x = u32(b.fLeft + cell * (float(k) + 0.5f));
                float top = -1.0f;
                for (int y = rowTop; y >= rowBottom && top < 0.0f; --y)
                    if (lit(x, u32(y))) top = float(y + 1);
                if (top < 0.0f) break;
                tops.push_back(top);
            }
            ASSERT_EQ(tops.size(), lines) << "as many lines drawn as the breaking lets through";
            const float gh = cell, ls = spacing * boxHeight;
            const float pitch = std::max(0.0f, std::min((gh * lines + ls * (lines - 1)) / lines, gh + ls));
            const float block = std::max(gh * lines + ls * (lines - 1), gh + pitch * (lines - 1));
            const float boxTop = b.fBottom + boxHeight;
            const float firstTop = b.bTop ? boxTop : boxTop - (boxHeight - block) * 0.5f;
            for (u32 k = 0; k < lines; ++k) EXPECT_NEAR(tops[k], firstTop - pitch * float(k), 1.0f) << "line " << k;
        }
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
