// 2D text on llvmpipe, read from the quads it writes into the 2D ring: glyph
// cells, line pitch and fitting, alignment, fixed width, clipping, the caret,
// the length cap, mipmaps, a glyph in pixels and hostile texts.
#include "GFXDevice2DTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

const u32 kGlyphsSide = 256;
const u32 kCell = kGlyphsSide / 16;
const u16 kNoCursor = 0xFFFF;
// Glyph widths chosen for the font: most glyphs a whole cell, these less.
const u8 kHalfGlyph = 'i';
const u8 kQuarterGlyph = 'l';

// A 256 x 256 glyph texture whose cells are told apart by their colour: red = column x 16, green = row x 16.
Bytes GlyphTexels() {
    Bytes texels(kGlyphsSide * kGlyphsSide * 4);
    for (u32 y = 0; y < kGlyphsSide; ++y) {
        for (u32 x = 0; x < kGlyphsSide; ++x) {
            // Texel rows go up from v = 0: row 0 of the cells is at the top.
            const u32 row = 15 - y / kCell;
            u8* texel = &texels[(size_t(y) * kGlyphsSide + x) * 4];
            texel[0] = u8((x / kCell) * 16);
            texel[1] = u8(row * 16);
            texel[2] = 255;
            texel[3] = 255;
        }
    }
    return texels;
}

class GFXDeviceTextGLTest : public Device2DTest {
protected:
    void SetUp() override {
        Open(64, 64);
        pGlyphs.reset(new TestTexture(u16(kGlyphsSide), u16(kGlyphsSide), GlyphTexels()));
        ASSERT_NE(nullptr, pGlyphs->Get());
        for (GFXFont::FontType type : {GFXFont::kFontTypeTexture, GFXFont::kFontTypeNumericTexture}) {
            GFXFont*& font = type == GFXFont::kFontTypeTexture ? pFont : pNumeric;
            ASSERT_TRUE(GFXFont::Create(type, font));
            font->StaticFontSetTexture(pGlyphs->Get());
        }
        pFont->StaticFontSetGlyphWidth(kHalfGlyph, 0.5f);
        pFont->StaticFontSetGlyphWidth(kQuarterGlyph, 0.25f);
        ASSERT_TRUE(oDevice.Draw2DBegin());
    }
    void TearDown() override {
        GLRecorder::Uninstall();
        oDevice.Draw2DEnd();
        if (pFont) pFont->Release();
        if (pNumeric) pNumeric->Release();
        pGlyphs.reset();
        Device2DTest::TearDown();
    }

    struct Options {
        const char* pText = "A";
        Vector2 vMin = Vector2(-1.0f, -1.0f);
        Vector2 vMax = Vector2(1.0f, 1.0f);
        float fRotation = 0.0f;
        bool bUTF8 = false;
        bool bRightToLeft = false;
        GFXFont* pFont = nullptr;  // the test's texture font
        float fTextHeight = 0.25f;
        u8 iHAlign = 1;
        u8 iVAlign = 4;
        bool bFixedWidth = false;
        float fLetterSpacing = 0.0f;
        float fLineSpacing = 0.0f;
        u16 iCursor = kNoCursor;
        float fClipTop = 0.0f;
        float fClipBottom = 0.0f;
        bool bMipmaps = false;
    };
    bool Text(const Options& o) {
        return oDevice.Draw2DText(o.vMin, o.vMax, o.fRotation, o.pText, o.bUTF8, o.bRightToLeft,
                                  o.pFont ? o.pFont : pFont, 0x808080FFu, 0, o.fTextHeight, o.iHAlign, o.iVAlign,
                                  o.bFixedWidth, o.fLetterSpacing, o.fLineSpacing, o.iCursor, 0xFFFFFFFFu, 0xFFFF,
                                  0xFFFF, 0.0f, 0.0f, o.fClipTop, o.fClipBottom, o.bMipmaps, nullptr);
    }
    // The quads of the last text: four vertices each, lower left, upper left, upper right, lower right.
    std::vector<std::vector<Vertex2D>> Quads() const {
        const std::vector<Vertex2D> run = LastRun();
        std::vector<std::vector<Vertex2D>> quads;
        for (size_t i = 0; i + 4 <= run.size(); i += 4) quads.push_back({run[i], run[i + 1], run[i + 2], run[i + 3]});
        return quads;
    }
    // Where the last caret was drawn: the unit quad's model matrix places its lower point and its height.
    Vector2 CaretLower() const { return Vector2(oDevice.oInputDatas.mModel.m[12], oDevice.oInputDatas.mModel.m[13]); }

    std::unique_ptr<TestTexture> pGlyphs;
    GFXFont* pFont = nullptr;
    GFXFont* pNumeric = nullptr;
};

TEST_F(GFXDeviceTextGLTest, GlyphsTakeTheirCells) {
    const struct {
        const char* pWhat;
        bool bNumeric;
        const char* pText;
        u32 iRow, iColumn, iCells;
    } cases[] = {
        {"texture font", false, "A", 4, 1, 16},
        {"byte above 0x7F, not UTF-8", false, "\xE9", 14, 9, 16},
        {"numeric font", true, "4", 1, 0, 4},
        {"numeric '%'", true, "%", 3, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Options o;
        o.pText = c.pText;
        o.pFont = c.bNumeric ? pNumeric : pFont;
        ASSERT_TRUE(Text(o));
        const auto quads = Quads();
        ASSERT_EQ(1u, quads.size());
        const float cell = 1.0f / float(c.iCells);
        EXPECT_FLOAT_EQ(cell * c.iColumn, quads[0][0].u);
        EXPECT_FLOAT_EQ(cell * c.iColumn + cell, quads[0][2].u);
        EXPECT_FLOAT_EQ(1.0f - cell * (c.iRow + 1), quads[0][0].v);
        EXPECT_FLOAT_EQ(1.0f - cell * c.iRow, quads[0][1].v);
    }
}

TEST_F(GFXDeviceTextGLTest, LinesArePlacedFittedAndAligned) {
    // The ring holds layout positions, relative to the minimum corner (the model matrix adds it); the box is
    // 2 x 2, a cell 0.5 high and wide.
    const float gh = 0.5f;
    Options o;
    o.pText = "A\nB";
    o.fLineSpacing = 0.1f;  // ls = 0.2
    ASSERT_TRUE(Text(o));
    auto quads = Quads();
    ASSERT_EQ(2u, quads.size());
    EXPECT_FLOAT_EQ(2.0f - gh, quads[0][0].y) << "top alignment";
    EXPECT_FLOAT_EQ(gh + 0.2f / 2.0f, quads[0][0].y - quads[1][0].y) << "the pitch of two lines is gh + ls / 2";
    EXPECT_FLOAT_EQ(0.0f, quads[1][0].x) << "left alignment";
    EXPECT_FLOAT_EQ(-1.0f, oDevice.oInputDatas.mModel.m[12]);
    EXPECT_FLOAT_EQ(-1.0f, oDevice.oInputDatas.mModel.m[13]);

    // Any non-zero vertical alignment is the top; 0 centres the block of lines.
    for (u8 align : {u8(4), u8(7)}) {
        o.pText = "A";
        o.iVAlign = align;
        ASSERT_TRUE(Text(o));
        EXPECT_FLOAT_EQ(2.0f - gh, Quads()[0][0].y) << int(align);
    }
    o.iVAlign = 0;
    ASSERT_TRUE(Text(o));
    EXPECT_FLOAT_EQ(1.0f - gh / 2.0f, Quads()[0][0].y);

    // Horizontal alignments of a one-cell glyph: centred, right.
    o.iVAlign = 4;
    o.iHAlign = 0;
    ASSERT_TRUE(Text(o));
    EXPECT_FLOAT_EQ(1.0f - gh / 2.0f, Quads()[0][0].x);
    o.iHAlign = 2;
    ASSERT_TRUE(Text(o));
    EXPECT_FLOAT_EQ(2.0f - gh, Quads()[0][0].x);

    // Lines taller than the viewport are dropped from the end: cells 0.6 high, three lines fit in 2.0.
    o.iHAlign = 1;
    o.fLineSpacing = 0.0f;
    o.pText = "A\nB\nC\nD\nE";
    o.vMin = Vector2(-1.0f, -3.0f);
    o.vMax = Vector2(1.0f, 5.0f);
    o.fTextHeight = 0.075f;
    ASSERT_TRUE(Text(o));
    quads = Quads();
    EXPECT_EQ(3u, quads.size());
    EXPECT_EQ(u32(oDevice.i2DNextVertex - oDevice.i2DFirstVertex), 12u);
}

TEST_F(GFXDeviceTextGLTest, FixedWidthClippingAndRightToLeftCaret) {
    // Fixed width: every glyph advances one cell plus the spacing and keeps its own width.
    Options o;
    o.pText = "ilA";
    o.vMax = Vector2(3.0f, 1.0f);  // eight cells wide
    o.bFixedWidth = true;
    o.fLetterSpacing = 0.5f;
    ASSERT_TRUE(Text(o));
    auto quads = Quads();
    ASSERT_EQ(3u, quads.size());
    const float xs = 0.5f;
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(xs * 1.5f * i, quads[i][0].x) << i;
    // Width bytes: 127 and 63 of 255.
    EXPECT_FLOAT_EQ(xs * 127.0f / 255.0f, quads[0][2].x - quads[0][0].x) << "the half glyph stays half wide";
    EXPECT_FLOAT_EQ(xs * 63.0f / 255.0f, quads[1][2].x - quads[1][0].x);

    // clipTop 0.5 cuts a line lying across the middle at the middle, in position and texture coordinates; a line
    // wholly above gets quads of no height.
    o = Options();
    o.pText = "A\nB";
    o.vMin = Vector2(-1.0f, -1.0f);
    o.vMax = Vector2(1.0f, 1.0f);
    o.fTextHeight = 0.4f;  // cells 0.8 high; the lines' bottoms at 1.2 and 0.4 above the minimum corner
    o.fClipTop = 0.6f;     // cut 0.8 above the minimum corner
    ASSERT_TRUE(Text(o));
    quads = Quads();
    ASSERT_EQ(2u, quads.size());
    EXPECT_FLOAT_EQ(quads[0][0].y, quads[0][1].y) << "the upper line is wholly cut";
    EXPECT_FLOAT_EQ(0.4f, quads[1][0].y);
    EXPECT_FLOAT_EQ(0.8f, quads[1][1].y) << "cut at the clip line";
    const float cell = 1.0f / 16.0f;  // 'B' is in row 4
    EXPECT_FLOAT_EQ(1.0f - cell * 5.0f, quads[1][0].v);
    EXPECT_NEAR(1.0f - cell * 5.0f + cell * 0.5f, quads[1][1].v, 1e-6f) << "half the cell's height is shown";

    // Right to left: the caret byte 2 of 10 becomes 8 before the glyphs are made; with one-cell glyphs from the
    // left edge its line stands 8 cells in.
    o = Options();
    o.pText = "ABCDEFGHIJ";
    o.fTextHeight = 0.05f;  // cells of 0.1
    o.bRightToLeft = true;
    o.iCursor = 2;
    ASSERT_TRUE(Text(o));
    EXPECT_NEAR(-1.0f + 0.1f * 8.0f, CaretLower().x, 1e-5f);
    EXPECT_FLOAT_EQ(0.1f, oDevice.oInputDatas.mModel.m[5]) << "one cell high";
    const auto mirrored = Quads();
    ASSERT_EQ(10u, mirrored.size());
    EXPECT_FLOAT_EQ(cell * ('J' % 16), mirrored[0][0].u) << "the line is mirrored";
}

TEST_F(GFXDeviceTextGLTest, CaretsOfEmptyAndNullTexts) {
    // A null text draws and requests nothing.
    const u32 dirty = pContext->iDirtyFlags;
    const u32 next = oDevice.i2DNextVertex;
    const GFXColor colour = pContext->cCurrentColor;
    EXPECT_TRUE(oDevice.Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0.0f, nullptr, false, false, pFont, 0x12345678u, 0,
                                   0.25f, 0, 0, false, 0, 0, 5, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, false, nullptr));
    EXPECT_EQ(dirty, pContext->iDirtyFlags);
    EXPECT_EQ(next, oDevice.i2DNextVertex);
    EXPECT_EQ(colour, pContext->cCurrentColor);

    // An empty text with a caret, centred: only the caret, at the middle over the centred band of one cell.
    Options o;
    o.pText = "";
    o.iCursor = 0;
    o.iHAlign = 0;
    o.vMin = Vector2(-0.5f, -0.5f);
    o.vMax = Vector2(0.5f, 0.5f);
    ASSERT_TRUE(Text(o));
    EXPECT_EQ(next, oDevice.i2DNextVertex) << "no glyph written";
    EXPECT_FLOAT_EQ(0.0f, CaretLower().x);
    EXPECT_FLOAT_EQ(-0.125f, CaretLower().y);
    EXPECT_FLOAT_EQ(0.25f, oDevice.oInputDatas.mModel.m[5]);

    // Without a font at all the text fails.
    GFXFont* none = nullptr;
    oDevice.SetDefaultFont(none);
    EXPECT_FALSE(oDevice.Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0.0f, "A", false, false, nullptr, 0x808080FFu, 0,
                                    0.25f, 0, 0, false, 0, 0, kNoCursor, 0, 0, 0, 0, 0, 0, 0, false, nullptr));
}

TEST_F(GFXDeviceTextGLTest, LongTextsAreCutToWhatTheRingHolds) {
    const std::string text(2000, 'A');
    Options o;
    o.pText = text.c_str();
    o.fTextHeight = 0.0004f;  // one line holds 2500 cells
    const struct {
        const char* pWhat;
        bool bQuads;
        u32 iVertices;
    } cases[] = {{"quads", true, 1024 * 4}, {"triangles", false, 682 * 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        oDevice.oCaps.bQuadPrimitives = c.bQuads;
        oDevice.i2DNextVertex = 7;
        ASSERT_TRUE(Text(o));
        EXPECT_EQ(0u, oDevice.i2DFirstVertex) << "the whole ring, from its start";
        EXPECT_EQ(c.iVertices, oDevice.i2DNextVertex);
    }
    oDevice.oCaps.bQuadPrimitives = true;
}

TEST_F(GFXDeviceTextGLTest, MipmapsChangeTheFilterForTheTextOnly) {
    Options o;
    o.bMipmaps = true;
    GLRecorder::Install();
    ASSERT_TRUE(Text(o));
    // GL_TEXTURE_MIN_FILTER linear, mipmaps linear, then back to linear.
    std::vector<std::string> filters;
    for (const std::string& call : GLRecorder::GetCallsOf("glTexParameteri"))
        if (call.find("0x2801") != std::string::npos) filters.push_back(call);
    EXPECT_EQ((std::vector<std::string>{"glTexParameteri(0xDE1, 0x2801, 9987)"}), filters);
    EXPECT_EQ(0x1Au, pContext->aTextureStages[0].eMinFilter);
    GLRecorder::Uninstall();
}

TEST_F(GFXDeviceTextGLTest, AGlyphShowsWhereItIsLaidOut) {
    ClearFrame(0x000000FFu);
    Options o;
    o.pText = "AB";
    o.vMax = Vector2(3.0f, 1.0f);
    o.fTextHeight = 0.5f;  // cells of 32 pixels: 'A' on the upper left quarter, 'B' on the upper right
    ASSERT_TRUE(Text(o));
    oDevice.Draw2DEnd();
    Dump("2d-text-glyphs");
    const struct {
        u32 iX, iY;
        int iRed, iGreen;
    } probes[] = {{16, 48, 16, 64}, {48, 48, 32, 64}, {16, 16, 0, 0}};
    for (const auto& p : probes) {
        const std::vector<int> pixel = Pixel(p.iX, p.iY);
        EXPECT_NEAR(p.iRed, pixel[0], 2) << p.iX << "," << p.iY;
        EXPECT_NEAR(p.iGreen, pixel[1], 2) << p.iX << "," << p.iY;
    }
    ASSERT_TRUE(oDevice.Draw2DBegin());
}

// A word longer than its line breaks after the last glyph that fits and goes on on the next line: no glyph is given
// up for that break, so the glyphs after it keep their indices and the caret finds them.
TEST_F(GFXDeviceTextGLTest, AWordWiderThanItsBoxGoesOnOnTheNextLines) {
    // Three lines of cells 0.2 high and, at fixed width, as wide; the box's width is given in cells.
    const float cell = 0.2f;
    const struct {
        const char* pText;
        float fCells;
        u16 iCursor;
        const char* pLines;  // the glyphs of each line, lines ended by "|"
        u32 iCaretLine, iCaretColumn;
    } cases[] = {
        {"Bartholomew", 8.5f, 11, "Bartholo|mew|", 1, 3},
        {"Bartholomew", 8.5f, 9, "Bartholo|mew|", 1, 1},
        {"Bartholomew", 8.5f, 8, "Bartholo|mew|", 1, 0},  // at the break: the start of the carried part
        {"hi Bartholomew", 8.5f, 14, "hi|Bartholo|mew|", 2, 3},
        {"hi Bartholomew", 8.5f, 2, "hi|Bartholo|mew|", 0, 2},
        {"abcdef", 3.0f, 6, "abc|def|", 1, 3},
        {"Bartholomew Bartholomew", 8.5f, 11, "Bartholo|mew|Bartholo|", 1, 3},  // cut where the box ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pText) + " at " + std::to_string(c.iCursor));
        Options o;
        o.pText = c.pText;
        o.vMin = Vector2(-1.0f, -0.3f);
        o.vMax = Vector2(-1.0f + c.fCells * cell, -0.3f + 3.0f * cell);
        o.fTextHeight = 1.0f / 3.0f;
        o.bFixedWidth = true;
        o.iCursor = c.iCursor;
        ASSERT_TRUE(Text(o));
        // Each quad's glyph from its cell in the texture, its line from its height in the box.
        std::string lines;
        int line = 0;
        for (const auto& quad : Quads()) {
            const int at = int(std::lround((3.0f * cell - quad[1].y) / cell));
            for (; line < at; ++line) lines += '|';
            EXPECT_NEAR(quad[0].x, float(lines.size() - lines.rfind('|') - 1) * cell, 1e-5f) << lines;
            const int column = int(std::lround(quad[0].u * 16.0f));
            const int row = int(std::lround((1.0f - quad[1].v) * 16.0f));
            lines += char(row * 16 + column);
        }
        lines += '|';
        EXPECT_EQ(lines, c.pLines);
        EXPECT_NEAR(CaretLower().x, -1.0f + float(c.iCaretColumn) * cell, 1e-5f);
        EXPECT_NEAR(CaretLower().y, 0.3f - float(c.iCaretLine + 1) * cell, 1e-5f);
    }
}

// The break count is 8 bits wide; the lines are drawn in full: 300 lines of "a" in a box of 400, and in one of 280.
TEST_F(GFXDeviceTextGLTest, MoreThan256LinesAreAllDrawn) {
    std::string text;
    for (u32 i = 0; i < 300; ++i) text += "a\n";
    for (const u32 boxLines : {400u, 280u}) {
        SCOPED_TRACE(boxLines);
        Options o;
        o.pText = text.c_str();
        o.fTextHeight = 1.0f / float(boxLines);
        ASSERT_TRUE(Text(o));
        const auto quads = Quads();
        ASSERT_EQ(quads.size(), std::min(boxLines, 300u));
        EXPECT_NEAR(quads.back()[0].y, 2.0f - float(quads.size()) * 2.0f / float(boxLines), 1e-4f)
            << "the last line drawn lies a cell above the line after it";
        EXPECT_GE(quads.back()[0].y, -1e-4f) << "inside the box";
    }
}

// With a negative letter spacing the pen comes back behind a glyph, before the line's start or inside the box behind
// a glyph past it: a line is aligned by the room its glyphs take, from the nearest edge any of them reaches to the
// furthest, in the order they are drawn, so that no glyph of it lies outside the box, whatever the alignment and the
// direction.
TEST_F(GFXDeviceTextGLTest, ALineOfNegativeSpacingKeepsEveryGlyphInTheBox) {
    // "Ai" at -1.3: A covers 0 to 1 cell, i starts at -0.3 and ends at 0.2; the steps' width would be 0.2. Right to
    // left, i covers 0 to 0.5 and A -0.8 to 0.2. Either way the line takes 1.3 cells, 0.65 of the 2 x 2 box.
    const float lineWidth = 1.3f * 0.5f;
    for (const bool rightToLeft : {false, true}) {
        for (const u8 align : {u8(0), u8(1), u8(2)}) {
            SCOPED_TRACE(std::string(rightToLeft ? "right to left, " : "") + "alignment " + std::to_string(align));
            Options o;
            o.pText = "Ai";
            o.iHAlign = align;
            o.bRightToLeft = rightToLeft;
            o.fLetterSpacing = -1.3f;
            ASSERT_TRUE(Text(o));
            const auto quads = Quads();
            ASSERT_EQ(2u, quads.size());
            float left = 2.0f, right = 0.0f;
            for (const auto& quad : quads) {
                left = std::min(left, quad[0].x);
                right = std::max(right, quad[2].x);
            }
            EXPECT_NEAR(right - left, lineWidth, 1e-5f);
            const float expectedLeft = align == 1 ? 0.0f : align == 2 ? 2.0f - lineWidth : 1.0f - lineWidth / 2.0f;
            EXPECT_NEAR(left, expectedLeft, 1e-5f) << "nothing outside the box, the line aligned as a whole";
        }
    }
}

// Under the address sanitizer these read nothing outside the text or the glyph list.
TEST_F(GFXDeviceTextGLTest, HostileTextsCostOneDrawCall) {
    const std::string huge(1000000, 'W');
    const struct {
        const char* pWhat;
        std::string oText;
        bool bUTF8;
        u16 iCursor;
        u32 iDraws;
    } cases[] = {
        {"a megabyte", huge, false, kNoCursor, 1},
        {"a megabyte of UTF-8", huge, true, kNoCursor, 1},
        {"invalid UTF-8", "AB\xC3\x28\xF0\x90\x80", true, kNoCursor, 1},
        {"truncated sequence at the end", std::string("A") + "\xE2\x82", true, kNoCursor, 1},
        {"high bytes, not UTF-8", "\xFF\xFE\x80\x81", false, kNoCursor, 1},
        {"caret past the end", "ABC", true, 60000, 2},
        {"caret past the end, right to left", "ABC", false, 60000, 2},
    };
    GLRecorder::Install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Options o;
        o.pText = c.oText.c_str();
        o.bUTF8 = c.bUTF8;
        o.iCursor = c.iCursor;
        o.bRightToLeft = c.iDraws == 2 && !c.bUTF8;
        o.fTextHeight = 0.01f;
        GLRecorder::Clear();
        ASSERT_TRUE(Text(o));
        EXPECT_EQ(c.iDraws, GLRecorder::GetCallsOf("glDrawArrays").size());
    }
    GLRecorder::Uninstall();
}

}  // namespace
