// The text operations of a font: glyph lists from text, line breaks, widths, Arabic joining and right-to-left
// order. Fonts are made in code; no file or texture is needed.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

typedef std::vector<u8> Glyphs;

// A font of a type and code page, every glyph a full cell wide; the test releases it.
GFXFont* NewFont(GFXFont::FontType type, GFXFont::CodePage codePage = GFXFont::kCodePageANSI) {
    GFXFont* font = nullptr;
    GFXFont::Create(type, font);
    font->StaticFontSetCodePage(codePage);
    return font;
}

Glyphs G(const std::string& text) { return Glyphs(text.begin(), text.end()); }

std::string Show(const Glyphs& glyphs) {
    std::string text;
    char hex[8];
    for (u8 g : glyphs) {
        std::snprintf(hex, sizeof(hex), "%02X ", g);
        text += hex;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Text to glyphs

TEST(GFXFontText, TextBecomesGlyphsByTypeCodePageAndEncoding) {
    const u16 none = GFXFont::kNoCaret;
    const struct {
        const char* sCase;
        GFXFont::FontType iType;
        GFXFont::CodePage iCodePage;
        bool bUTF8;
        std::string sText;
        u16 iCaret;
        bool bResult;
        Glyphs aGlyphs;
        u16 iCaretOut;
    } cases[] = {
        {"e-acute", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "\xC3\xA9", none, true, {0xE9}, none},
        {"euro in ANSI", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "\xE2\x82\xAC", none, true, {0x80},
         none},
        {"euro in ISO-8859-15", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_15, true, "\xE2\x82\xAC", none,
         true, {0xA4}, none},
        {"euro in ISO-8859-7", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_7, true, "\xE2\x82\xAC", none,
         true, {0xA4}, none},
        {"euro missing from ISO-8859-5", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_5, true,
         "\xE2\x82\xAC", none, true, {32}, none},
        {"Cyrillic in ISO-8859-5", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_5, true, "\xD0\x96!", none,
         true, {0xB6, '!'}, none},
        {"a code page without a table", GFXFont::kFontTypeTexture, GFXFont::CodePage(3), true, "\xE2\x82\xAC\xC3\xA9",
         none, true, {32, 0xE9}, none},
        {"caret on a character", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "a\xC3\xA9" "bc", 3, true,
         {'a', 0xE9, 'b', 'c'}, 2},
        {"caret inside a sequence is only clamped", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true,
         "\xE2\x82\xAC", 2, true, {0x80}, 1},
        {"caret past the text", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "ab", 40, true, {'a', 'b'},
         2},
        {"caret at the end", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "ab", 2, true, {'a', 'b'}, 2},
        {"an invalid sequence ends the text", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "a\xFF" "bc",
         none, true, {'a', 32}, none},
        {"a sequence cut by the length", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, true, "a\xC3", none, true,
         {'a', 32}, none},
        {"bytes are glyphs, caret untouched", GFXFont::kFontTypeTexture, GFXFont::kCodePageANSI, false,
         "\xC3\xA9", 1, true, {0xC3, 0xA9}, 1},
        {"numeric font", GFXFont::kFontTypeNumericTexture, GFXFont::kCodePageANSI, true, "12-5", 3, true,
         {1, 2, 10, 5}, 3},
        {"numeric signs", GFXFont::kFontTypeNumericTexture, GFXFont::kCodePageANSI, false, "+./%x\n9 ", none, true,
         {11, 12, 13, 14, 15, 10, 9, 15}, none},
        {"type 0 is refused", GFXFont::kFontTypeNone, GFXFont::kCodePageANSI, false, "ab", none, false, {}, none},
        {"type 3 is refused", GFXFont::kFontTypeDynamic, GFXFont::kCodePageANSI, true, "ab", none, false, {}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        GFXFont* font = NewFont(c.iType, c.iCodePage);
        Glyphs glyphs(c.sText.size() + 1, 0xEE);
        u32 count = 99;
        u16 caret = c.iCaret;
        EXPECT_EQ(font->ConvertTextToGlyphList(glyphs.data(), count, c.sText.data(), u32(c.sText.size()), caret,
                                               c.bUTF8),
                  c.bResult);
        ASSERT_EQ(count, c.aGlyphs.size());
        EXPECT_EQ(Show(Glyphs(glyphs.begin(), glyphs.begin() + count)), Show(c.aGlyphs));
        EXPECT_EQ(glyphs[count], 0) << "the list ends with a 0";
        EXPECT_EQ(caret, c.iCaretOut);
        font->Release();
    }
}

TEST(GFXFontText, AHighByteIsItsOwnGlyphWithItsOwnWidth) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    font->StaticFontSetGlyphWidth(0xE9, 0.5f);
    const char text[] = "\xE9";
    Glyphs glyphs(2);
    u32 count = 0;
    u16 caret = GFXFont::kNoCaret;
    ASSERT_TRUE(font->ConvertTextToGlyphList(glyphs.data(), count, text, 1, caret, false));
    EXPECT_EQ(glyphs[0], 0xE9);
    EXPECT_FLOAT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.0f, 0, count), 127.0f / 255.0f);
    font->Release();
}

// ---------------------------------------------------------------------------
// Line breaks

TEST(GFXFontText, BreaksFollowTheBoxTheWordsAndTheLines) {
    // Results show a line that starts inside a word, with no break glyph in front of it, as "|".
    const float third = 1.0f / 3.0f;
    const float eightAndAHalf = 8.5f / 3.0f;  // with a glyph height of a third: 8.5 cells in each of 3 lines
    const struct {
        const char* sCase;
        std::string sText;
        float fGlyphHeight;
        float fBoxWidth;  // so that a line holds fBoxWidth / fGlyphHeight cells
        std::string sResult;
        u8 iBreaks;
        bool bTruncated;
    } cases[] = {
        {"the second word ends at the edge: break at the separator, next line from 0", "ab cd ef", 0.1f, 0.5f,
         "ab\ncd ef", 1, false},
        {"a line break, then a word wider than the box: the word goes on below from the first glyph that does not fit",
         "a\nbcdef", 0.1f, 0.35f, "a\nbcd|ef", 2, false},
        {"a word wider than the box goes on on the next line", "xy abcdef", 0.1f, 0.35f, "xy\nabc|def", 2, false},
        {"three lines in a box of two", "a\nb\nc", 0.5f, 10.0f, "a\nb\nc", 1, true},
        {"a line taller than the box", "ab", 2.0f, 4.0f, "\nb", 0, true},
        {"a word ending at the edge without a break point goes on below", "abcdef", 0.1f, 0.3f, "abc|def", 1,
         false},
        {"a separator at the edge becomes the break", "ab cd", 0.1f, 0.3f, "ab\ncd", 1, false},
        {"words wrap at their separators", "aa bb cc dd", 0.1f, 0.65f, "aa bb\ncc dd", 1, false},
        {"a separator overflowing the line moves its word down; the next one overflowing ends the line",
         "aa bb cc dd", 0.1f, 0.55f, "aa\nbb cc\ndd", 2, false},
        {"no room at all: cut", "ab", 0.0f, 1.0f, "\nb", 0, true},
        {"one long word", "Bartholomew", third, eightAndAHalf, "Bartholo|mew", 1, false},
        {"a short word, then a long one", "hi Bartholomew", third, eightAndAHalf, "hi\nBartholo|mew", 2, false},
        {"a long word is cut only where the box has no more lines", "Bartholomew Bartholomew", third,
         eightAndAHalf, "Bartholo|mew\nBartholo\new", 2, true},
        {"every line takes at least one glyph", "abc", 0.1f, 0.05f, "a|b|c", 2, false},
        {"a separator behind a long word ends its last line", "abcdef gh", 0.1f, 0.3f, "abc|def\ngh", 2, false},
        {"a line break behind a word that fills the line", "abc\nde", 0.1f, 0.3f, "abc\nde", 1, false},
        {"a word moved down by the exact edge starts its line at its own width", "ab cd efg", 0.1f, 0.5f,
         "ab cd\nefg", 1, false},
        {"a line break that overflows still ends its line", "ab cd\nef", third, 5.5f / 3.0f, "ab cd\nef", 1, false},
        {"a line after a line break starts empty", "a\nbcd\nef", 0.25f, 3.5f / 4.0f, "a\nbcd\nef", 2, false},
        {"and in a box of as many lines, nothing is cut", "a\nbcd\nef", third, 3.5f / 3.0f, "a\nbcd\nef", 2, false},
        {"a line break cut away is not missed", "ab\n", 1.0f, 3.0f, "ab\n", 0, false},
        // A word moves down only from a glyph its line has no room for, also at a separator and after a line
        // break that ends a line a word went on on.
        {"a line break behind a word gone on below", "Name:\nSuperLongPlayerNam\nA winner", 0.125f, 9.5f / 8.0f,
         "Name:\nSuperLong|PlayerNam\nA winner", 3, false},
        {"a short word after a line break behind a word gone on below", "x\nabcdef\nx y", 0.1f, 0.35f,
         "x\nabc|def\nx y", 3, false},
        {"a line break that overflows, then two words that fit", "a\nbcd\nx y", 0.1f, 0.35f, "a\nbcd\nx y", 2,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
        Glyphs glyphs = G(c.sText);
        Glyphs starts(glyphs.size(), 0xEE);
        bool truncated = !c.bTruncated;
        EXPECT_EQ(font->ComputeGlyphListBreaks(glyphs.data(), u32(glyphs.size()), false, 0.0f, 0.0f, c.fGlyphHeight,
                                               c.fBoxWidth, truncated, starts.data()),
                  c.iBreaks);
        std::string laid;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (starts[i] == 1) laid += '|';
            EXPECT_LE(starts[i], 1) << i;
            laid += char(glyphs[i]);
        }
        EXPECT_EQ(laid, c.sResult);
        EXPECT_EQ(truncated, c.bTruncated);
        font->Release();
    }
}

TEST(GFXFontText, BreaksCountInEightBitsAndFollowSpacingAndFixedWidths) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    bool truncated = true;
    Glyphs starts(300);
    Glyphs lines(300, GFXFont::kGlyphLineBreak);
    u32 lineCount = 0;
    EXPECT_EQ(font->ComputeGlyphListBreaks(lines.data(), 300, false, 0.0f, 0.0f, 0.001f, 1.0f, truncated,
                                           starts.data(), &lineCount),
              44)
        << "300 breaks wrap to 44";
    EXPECT_EQ(lineCount, 301u) << "the lines drawn are counted in full";
    EXPECT_FALSE(truncated);
    // More lines than 256 in a box of 400, and in a box of 280: as many drawn as it holds, the rest marked cut.
    for (const u32 boxLines : {400u, 280u}) {
        SCOPED_TRACE(boxLines);
        Glyphs aLines;
        for (u32 i = 0; i < 300; ++i) aLines.insert(aLines.end(), {'a', '\n'});
        Glyphs longStarts(aLines.size());
        EXPECT_EQ(font->ComputeGlyphListBreaks(aLines.data(), u32(aLines.size()), false, 0.0f, 0.0f,
                                               1.0f / float(boxLines), 1.0f, truncated, longStarts.data(), &lineCount),
                  u8(std::min(boxLines, 301u) - 1));
        EXPECT_EQ(lineCount, std::min(boxLines, 301u));
        EXPECT_EQ(truncated, boxLines < 300);
    }

    // Thin glyphs: half a cell each. Fixed width counts them as whole cells.
    for (u8 g : {'a', 'b', ' '}) font->StaticFontSetGlyphWidth(g, 0.5f);
    Glyphs text = G("ab ab");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, 0.0f, 0.0f, 0.25f, 0.75f, truncated, starts.data()),
              0);
    EXPECT_EQ(Show(text), Show(G("ab ab"))) << "2.5 cells in a line of 3";
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, true, 0.0f, 0.0f, 0.25f, 0.75f, truncated, starts.data()),
              1);
    EXPECT_EQ(Show(text), Show(G("ab\nab")));
    text = G("ab ab");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, 0.2f, 0.0f, 0.25f, 0.75f, truncated, starts.data()),
              1)
        << "spacing pushes the second word down";
    EXPECT_EQ(Show(text), Show(G("ab\nab")));
    text = G("ab ab ab");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 8, false, 0.2f, 0.0f, 0.25f, 0.75f, truncated, starts.data()),
              2)
        << "a word moved down keeps the spacing after its glyphs, so the third word follows it down";
    EXPECT_EQ(Show(text), Show(G("ab\nab\nab")));
    text = G("a\nb\nc");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, 0.0f, 0.0f, 0.3f, 10.0f, truncated, starts.data()),
              2);
    EXPECT_FALSE(truncated) << "three lines fit a box of 3.3";
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, 0.0f, 0.5f, 0.3f, 10.0f, truncated, starts.data()),
              1);
    EXPECT_TRUE(truncated) << "with line spacing, three lines of 1.5 do not";
    EXPECT_EQ(font->ComputeGlyphListBreaks(nullptr, 5, false, 0.0f, 0.0f, 0.25f, 1.0f, truncated, starts.data()), 0);
    EXPECT_FALSE(truncated);
    text = G("ab ab");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, 0.0f, 0.0f, 0.25f, 1.0f, truncated, nullptr), 0)
        << "no room for line starts: nothing is laid out";
    EXPECT_EQ(Show(text), Show(G("ab ab")));

    // A word carried on keeps the spacing after each glyph: at 1.4 cells a glyph, a line of 2.2 holds one.
    text = G("abcdef");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 6, true, 0.4f, 0.0f, 0.1f, 0.22f, truncated, starts.data()),
              5);
    EXPECT_EQ(Show(Glyphs(starts.begin(), starts.begin() + 6)), Show(Glyphs{0, 1, 1, 1, 1, 1}));

    // A separator wider than the box that starts a line holds that line, as any glyph does: the thin line break
    // behind it then leaves the second of two lines to "a", which the box has room for.
    font->StaticFontSetGlyphWidth('\n', 0.1f);
    text = G(" \nab");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 4, false, 0.0f, 0.0f, 0.5f, 0.1f, truncated, starts.data()),
              1);
    EXPECT_EQ(Show(text), Show(G(" \nab")));
    EXPECT_EQ(Show(Glyphs(starts.begin(), starts.begin() + 4)), Show(Glyphs{0, 0, 0, 1})) << "b has no line left";
    EXPECT_TRUE(truncated);

    // A negative spacing: behind a blank separator "bc" fits a line of 1.25 cells (0.4 - 0.6 + 1 - 0.6 + 1), but
    // alone it does not (1 - 0.6 + 1): the word moved down goes on on the next lines rather than past the box.
    font->StaticFontSetGlyphWidth(' ', 0.0f);
    for (u8 g : {'a', 'b', 'c', 'd'}) font->StaticFontSetGlyphWidth(g, 1.0f);
    text = G("a bcd");
    EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 5, false, -0.6f, 0.0f, 0.1f, 0.125f, truncated, starts.data()),
              3);
    EXPECT_EQ(Show(text), Show(G("a\nbcd")));
    EXPECT_EQ(Show(Glyphs(starts.begin(), starts.begin() + 5)), Show(Glyphs{0, 0, 0, 1, 1}));
    EXPECT_FALSE(truncated);

    // A negative spacing brings the pen back inside a box narrower than a cell behind a glyph that reaches past it:
    // the line reaches as far as that glyph, so the next glyph starts a line of its own, in a word and behind a
    // separator, with fixed widths too.
    font->StaticFontSetGlyphWidth('b', 0.5f);
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        text = G("ab");
        EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 2, fixed, -1.3f, 0.0f, 0.1f, 0.08f, truncated,
                                               starts.data(), &lineCount),
                  1);
        EXPECT_EQ(Show(Glyphs(starts.begin(), starts.begin() + 2)), Show(Glyphs{0, 1})) << "a|b";
        text = G("a a");
        EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), 3, fixed, -1.3f, 0.0f, 0.1f, 0.08f, truncated,
                                               starts.data(), &lineCount),
                  1);
        EXPECT_EQ(Show(text), Show(G("a\na")));
        EXPECT_FALSE(truncated);
    }
    // A spacing of more than a glyph's width back brings the next glyph in before the line's start: the line takes
    // the room from that glyph's edge to the furthest, and in a box that has none for it each glyph keeps a line.
    GFXFont* narrow = NewFont(GFXFont::kFontTypeTexture);
    narrow->StaticFontSetGlyphWidth('i', 0.25f);
    const struct {
        const char* sCase;
        float fSpacing;
        float fBoxCells;
        u32 iLines;
    } before[] = {
        {"i, then a back a quarter: 1 cell", -0.5f, 0.9f, 2},
        {"... which a box of 1 cell holds", -0.5f, 1.0f, 1},
        {"a, i, and a back past both: 2.25 cells, a and i 1.25", -1.25f, 1.4f, 2},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.sCase);
        text = G(c.fSpacing < -1.0f ? "aia" : "ia");
        EXPECT_EQ(narrow->ComputeGlyphListBreaks(text.data(), u32(text.size()), false, c.fSpacing, 0.0f, 0.1f,
                                                 0.1f * c.fBoxCells, truncated, starts.data(), &lineCount) + 1u,
                  c.iLines);
        EXPECT_EQ(lineCount, c.iLines);
        EXPECT_FALSE(truncated);
    }
    narrow->Release();

    // A box too low for one line draws none, even behind a line break whose spacing takes more than a line back:
    // the height counted after it would otherwise let the lines behind it through.
    for (const char* cut : {"\na", "a", "\n\na b"}) {
        SCOPED_TRACE(cut);
        text = G(cut);
        EXPECT_EQ(font->ComputeGlyphListBreaks(text.data(), u32(text.size()), false, 0.0f, -2.0f, 1.25f, 5.0f,
                                               truncated, starts.data(), &lineCount),
                  0);
        EXPECT_EQ(lineCount, 1u);
        EXPECT_EQ(text[0], GFXFont::kGlyphLineBreak) << "the first line draws nothing";
        EXPECT_TRUE(truncated) << "the a is cut";
    }
    font->Release();

    // A separator ending exactly at the edge, then a word of glyphs of no width: the word still has room there.
    GFXFont* thin = NewFont(GFXFont::kFontTypeTexture);
    thin->StaticFontSetGlyphWidth('i', 0.0f);
    text = G("aa ii");
    EXPECT_EQ(thin->ComputeGlyphListBreaks(text.data(), 5, false, 0.0f, 0.0f, 0.1f, 0.3f, truncated, starts.data()), 0);
    EXPECT_EQ(Show(text), Show(G("aa ii")));
    thin->Release();

    GFXFont* numeric = NewFont(GFXFont::kFontTypeNumericTexture);
    Glyphs digits = {1, 2, 15, 3, 4, 32, 5};
    EXPECT_EQ(
        numeric->ComputeGlyphListBreaks(digits.data(), 7, false, 0.0f, 0.0f, 0.1f, 0.45f, truncated, starts.data()), 1);
    EXPECT_EQ(Show(digits), Show(Glyphs{1, 2, 10, 3, 4, 32, 5})) << "15 separates numbers, 32 does not";
    numeric->Release();
}

// ---------------------------------------------------------------------------
// Line breaks against a model

// The line breaking rules written out once more, step by step, apart from the font's code: the box holds
// maxHeight lines of maxWidth cells; a separator or line break is the place of the next break while it is pending.
struct LayoutModel {
    Glyphs aGlyphs;
    Glyphs aStarts;
    u8 iBreaks = 0;
    bool bTruncated = false;
};

LayoutModel ModelBreaks(const Glyphs& text, const std::vector<float>& widths, u8 separator, float spacing,
                        float lineSpacing, float glyphHeight, float boxWidth) {
    LayoutModel m;
    m.aGlyphs = text;
    m.aStarts.assign(text.size(), 0);
    Glyphs& g = m.aGlyphs;
    const float maxHeight = std::fabs(glyphHeight) < 0.000001f ? 0.0f : 1.0f / glyphHeight;
    const float maxWidth = std::fabs(glyphHeight) < 0.000001f ? 0.0f : boxWidth * maxHeight;
    float line = 0.0f, word = 0.0f, height = 1.0f;
    u32 wordLength = 0, point = 0;
    bool pending = false;
    for (u32 i = 0; i < g.size(); ++i) {
        const u8 c = g[i];
        const float w = widths[c];
        const float next = line + w;
        word += w;
        ++wordLength;
        const bool ender = c == 10 || c == separator;
        auto newLine = [&]() {
            ++m.iBreaks;
            height += lineSpacing + 1.0f;
        };
        auto emptyLine = [&]() {
            newLine();
            wordLength = 0;
            line = 0.0f;
            word = 0.0f;
        };
        if (std::fabs(next - maxWidth) < 0.000001f) {
            if (ender) {
                g[i] = 10;
                point = i;
                pending = true;
                emptyLine();
            } else if (pending) {
                g[point] = 10;
                pending = false;
                emptyLine();
            } else {
                line = next + spacing;
                word += spacing;
            }
        } else if (next > maxWidth) {
            if (pending) {
                g[point] = 10;
                pending = false;
                newLine();
                line = word;
            } else if (ender) {
                g[i] = 10;
                point = i;
                pending = true;
                emptyLine();
            } else if (i == 0 || g[i - 1] == 10) {
                // The first glyph of a drawn line.
                line = next + spacing;
                word += spacing;
            } else {
                m.aStarts[i] = 1;
                newLine();
                wordLength = 1;
                line = w + spacing;
                word = line;
            }
        } else if (c == 10) {
            point = i;
            pending = true;
            emptyLine();
        } else {
            line = next + spacing;
            if (c == separator) {
                word = 0.0f;
                wordLength = 0;
                point = i;
                pending = true;
            } else {
                word += spacing;
            }
        }
        if (height > maxHeight) {
            const u32 start = i + 1 - wordLength;
            if (pending) {
                g[point] = 10;
            } else if (start < g.size()) {
                g[start] = 10;
                m.aStarts[start] = 0;
            }
            if (m.iBreaks) --m.iBreaks;
            m.bTruncated = true;
            break;
        }
    }
    return m;
}

// How much room glyphs put on one line take across, in cells and double precision: from the nearest edge any of
// them reaches to the furthest, the pen moving on by each glyph's width and the spacing, which may be negative and
// bring a glyph back before the line's start.
template <typename Widths>
double DrawnWidth(const Glyphs& glyphs, const std::vector<u32>& line, const Widths& widths, double spacing) {
    double pen = 0.0, nearest = 0.0, edge = 0.0;
    for (u32 index : line) {
        nearest = std::min(nearest, pen);
        edge = std::max(edge, pen + widths[glyphs[index]]);
        pen += widths[glyphs[index]] + spacing;
    }
    return edge - nearest;
}

// The glyphs of the word behind the separator at `separator`, up to the next separator or line feed of the text.
std::vector<u32> WordBehind(const Glyphs& text, u32 separator) {
    std::vector<u32> word;
    for (u32 i = separator + 1; i < text.size() && text[i] != ' ' && text[i] != '\n'; ++i) word.push_back(i);
    return word;
}

// Whether the line of `line` glyphs, ended by a break at a separator, had room for that separator, the whole word
// behind it and a separator behind that (a line feed or the end of the text needs none): the word then moved down
// from no glyph that lacked room.
template <typename Widths>
bool MovedEarlyAtASeparator(const Glyphs& text, const Glyphs& laid, std::vector<u32> line, u32 next,
                            const Widths& widths, double spacing, double maxWidth) {
    if (next >= text.size() || text[next] != ' ' || laid[next] != 10) return false;
    const std::vector<u32> word = WordBehind(text, next);
    if (word.empty()) return false;
    line.push_back(next);
    line.insert(line.end(), word.begin(), word.end());
    const u32 behind = word.back() + 1;
    if (behind < text.size() && text[behind] == ' ') line.push_back(behind);
    return DrawnWidth(text, line, widths, spacing) <= maxWidth + 1e-6;
}

// The lines the text drawing makes of a laid out list: each ends before a line break or a marked line start.
struct DrawnLine {
    u32 iFirst, iCount;
};
std::vector<DrawnLine> DrawnLines(const Glyphs& glyphs, const Glyphs& starts) {
    std::vector<DrawnLine> lines;
    u32 index = 0;
    while (index <= glyphs.size()) {
        u32 end = index;
        while (end < glyphs.size() && glyphs[end] != 10 && !(end > index && starts[end])) ++end;
        lines.push_back({index, end - index});
        index = end < glyphs.size() && glyphs[end] != 10 ? end : end + 1;
    }
    return lines;
}

// The first `drawn` lines as they show, one after another behind "|".
std::string DrawnText(const Glyphs& glyphs, const Glyphs& starts, u32 drawn) {
    std::string text;
    std::vector<DrawnLine> lines = DrawnLines(glyphs, starts);
    if (lines.size() > drawn) lines.resize(drawn);
    for (const DrawnLine& line : lines) text += "|" + std::string(glyphs.begin() + line.iFirst, glyphs.begin() + line.iFirst + line.iCount);
    return text;
}

// The widest of the first `drawn` lines that hold more than one glyph, in cells, in double precision.
double WidestLine(const Glyphs& glyphs, const Glyphs& starts, u32 drawn, const std::vector<float>& widths,
                  float spacing) {
    double widest = 0.0;
    std::vector<DrawnLine> lines = DrawnLines(glyphs, starts);
    if (lines.size() > drawn) lines.resize(drawn);
    for (const DrawnLine& line : lines) {
        if (line.iCount < 2) continue;
        std::vector<u32> indices;
        for (u32 k = 0; k < line.iCount; ++k) indices.push_back(line.iFirst + k);
        widest = std::max(widest, DrawnWidth(glyphs, indices, widths, spacing));
    }
    return widest;
}

// Whether one of the first `drawn` lines of the text laid out as `glyphs` ends before a glyph it had room for:
// inside a word, or at the separator in front of a word that fitted whole.
bool CarriesEarly(const Glyphs& text, const Glyphs& glyphs, const Glyphs& starts, u32 drawn,
                  const std::vector<float>& widths, float spacing, double maxWidth) {
    std::vector<DrawnLine> lines = DrawnLines(glyphs, starts);
    if (lines.size() > drawn) lines.resize(drawn);
    for (const DrawnLine& line : lines) {
        const u32 next = line.iFirst + line.iCount;
        std::vector<u32> indices;
        for (u32 k = 0; k < line.iCount; ++k) indices.push_back(line.iFirst + k);
        if (MovedEarlyAtASeparator(text, glyphs, indices, next, widths, spacing, maxWidth)) return true;
        if (line.iCount == 0 || next >= glyphs.size() || !starts[next] || glyphs[next] == 10) continue;
        indices.push_back(next);
        if (DrawnWidth(glyphs, indices, widths, spacing) <= maxWidth + 1e-6) return true;
    }
    return false;
}

// A random text of a, b, c, spaces and line feeds in a random box of 1 to `maxLines` lines, with a fixed or the
// font's own widths, and random letter and line spacing. Awkward layouts also take d (the test gives it no width),
// negative and wide letter spacing, negative line spacing, and one in twenty is a text of hundreds of lines, most of
// them short, in a box of 150 to 600 lines.
struct RandomLayout {
    RandomLayout(GFXFont* font, std::mt19937& random, u32 maxLines, bool awkward = false) : aWidths(256) {
        static const u8 alphabet[] = {'a', 'b', 'c', ' ', '\n', 'd'};
        bFixed = random() % 2 == 0;
        for (u32 c = 0; c < 256; ++c) {
            const u8 glyph = u8(c);
            aWidths[c] = bFixed ? 1.0f : font->ComputeGlyphListWidth(&glyph, false, 0.0f, 0, 1);
        }
        const bool tall = awkward && random() % 20 == 0;
        aText.resize(tall ? 300 + random() % 700 : 1 + random() % 24);
        for (u8& c : aText) {
            if (tall) c = random() % 2 ? '\n' : alphabet[random() % 6];
            else if (awkward) c = alphabet[random() % 3 == 0 ? random() % 6 : random() % 4];
            else c = alphabet[random() % (random() % 3 == 0 ? 5 : 4)];
        }
        if (awkward) {
            static const float spacings[] = {-1.3f, -0.6f, -0.25f, 0.0f, 0.25f, 2.0f};
            static const float lineSpacings[] = {-1.5f, -0.5f, 0.0f, 0.5f};
            fSpacing = spacings[random() % 6];
            fLineSpacing = lineSpacings[random() % 4];
        } else {
            fSpacing = random() % 3 == 0 ? 0.25f : 0.0f;
            fLineSpacing = random() % 4 == 0 ? 0.5f : 0.0f;
        }
        fGlyphHeight = 1.0f / float(tall ? 150 + random() % 451 : 1 + random() % maxLines);
        fBoxWidth = 0.5f * float(1 + random() % 12) * fGlyphHeight;
    }
    bool bFixed = false;
    std::vector<float> aWidths;
    Glyphs aText;
    float fSpacing = 0.0f, fLineSpacing = 0.0f, fGlyphHeight = 1.0f, fBoxWidth = 0.0f;
};

// Layouts of random texts in random boxes: those that drew no line past the box and lost none by the rules above
// are the same glyph for glyph; those that did are fewer, and nothing is lost where the box has room.
TEST(GFXFontText, RandomLayoutsThatWereSoundStayTheSame) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    font->StaticFontSetGlyphWidth('b', 0.5f);
    font->StaticFontSetGlyphWidth('c', 1.5f / 2.0f);
    font->StaticFontSetGlyphWidth(' ', 0.5f);
    u32 overflowedBefore = 0, overflowedAfter = 0;
    for (u32 seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        for (u32 round = 0; round < 4000; ++round) {
            const RandomLayout layout(font, random, 5);
            const bool fixed = layout.bFixed;
            const std::vector<float>& widths = layout.aWidths;
            const Glyphs& text = layout.aText;
            const float spacing = layout.fSpacing, lineSpacing = layout.fLineSpacing;
            const float glyphHeight = layout.fGlyphHeight, boxWidth = layout.fBoxWidth;
            SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + " round " + std::to_string(round) + " \"" +
                         std::string(text.begin(), text.end()) + "\" fixed " + std::to_string(fixed) + " spacing " +
                         std::to_string(spacing) + " lines of " + std::to_string(boxWidth / glyphHeight) +
                         " cells, " + std::to_string(1.0f / glyphHeight) + " lines");
            const LayoutModel before = ModelBreaks(text, widths, ' ', spacing, lineSpacing, glyphHeight, boxWidth);
            Glyphs glyphs = text;
            Glyphs starts(text.size(), 0xEE);
            bool truncated = !before.bTruncated;
            const u8 breaks = font->ComputeGlyphListBreaks(glyphs.data(), u32(glyphs.size()), fixed, spacing,
                                                           lineSpacing, glyphHeight, boxWidth, truncated,
                                                           starts.data());
            const double maxWidth = double(boxWidth * (1.0f / glyphHeight));
            // Before, some layouts drew a line past the box, or lost the last lines by counting too few breaks.
            const bool overflowed =
                WidestLine(before.aGlyphs, before.aStarts, before.iBreaks + 1u, widths, spacing) > maxWidth + 1e-4 ||
                (!before.bTruncated && DrawnLines(before.aGlyphs, before.aStarts).size() > before.iBreaks + 1u) ||
                CarriesEarly(text, before.aGlyphs, before.aStarts, before.iBreaks + 1u, widths, spacing, maxWidth);
            overflowedBefore += overflowed;
            if (!overflowed) {
                // Where the box has no more lines, what lies past the cut is not drawn: as many glyphs show as did.
                if (before.bTruncated) {
                    std::string shown = DrawnText(glyphs, starts, breaks + 1u);
                    std::string shownBefore = DrawnText(before.aGlyphs, before.aStarts, before.iBreaks + 1u);
                    // Separators count for nothing: a line may now end behind one where it ended on one before.
                    for (std::string* t : {&shown, &shownBefore}) {
                        t->erase(std::remove(t->begin(), t->end(), '|'), t->end());
                        t->erase(std::remove(t->begin(), t->end(), ' '), t->end());
                    }
                    ASSERT_GE(shown.size(), shownBefore.size()) << shown << " for " << shownBefore;
                } else {
                    ASSERT_EQ(Show(glyphs), Show(before.aGlyphs));
                    ASSERT_EQ(Show(starts), Show(before.aStarts));
                    ASSERT_EQ(breaks, before.iBreaks);
                    ASSERT_EQ(truncated, before.bTruncated);
                }
            }
            // The lines drawn fit the box's height.
            ASSERT_LE((breaks + 1) * (1.0f + lineSpacing) - lineSpacing, 1.0f / glyphHeight + 1e-4f)
                << "the lines drawn fit the box's height";
            overflowedAfter += WidestLine(glyphs, starts, breaks + 1u, widths, spacing) > maxWidth + 1e-4 ||
                               (!truncated && DrawnLines(glyphs, starts).size() > breaks + 1u);
            for (size_t i = 0; i < text.size() && !truncated; ++i) {
                if (glyphs[i] != text[i]) {
                    ASSERT_EQ(glyphs[i], 10) << i;
                    ASSERT_TRUE(text[i] == ' ' || text[i] == '\n') << i;
                }
            }
        }
    }
    EXPECT_GT(overflowedBefore, 1000u);
    EXPECT_LT(overflowedAfter * 10, overflowedBefore * 7) << "a word that is a whole line no longer overflows it";
    font->Release();
}

// ---------------------------------------------------------------------------
// Line breaks against the lines as drawn

// The breaking as it stood before the lines as drawn were checked, kept here unchanged so that every layout it made
// soundly can be compared byte for byte with what the font makes now.
u32 EarlierBreaks(Glyphs& g, Glyphs& starts, const std::vector<float>& widths, u8 separator, float spacing,
                 float lineSpacing, float glyphHeight, float boxWidth, bool& truncated) {
    truncated = false;
    const u32 count = u32(g.size());
    starts.assign(count, 0);
    float maxWidth = 0.0f, maxHeight = 0.0f;
    if (std::fabs(glyphHeight) >= 0.000001f) {
        maxHeight = 1.0f / glyphHeight;
        maxWidth = boxWidth * maxHeight;
    }
    const bool spaced = spacing != 0.0f;
    float lineWidth = 0.0f, wordWidth = 0.0f, height = 1.0f;
    u32 wordLength = 0, breakPoint = 0, lineStart = 0;
    bool pending = false;
    u32 breaks = 0;  // counted in full: the earlier drawing drew its low 8 bits + 1 lines
    auto startEmptyLine = [&](u32 index) {
        ++breaks;
        wordLength = 0;
        lineWidth = 0.0f;
        wordWidth = 0.0f;
        height += lineSpacing + 1.0f;
        lineStart = index + 1;
    };
    auto addGlyph = [&](float newWidth) {
        lineWidth = spaced ? newWidth + spacing : newWidth;
        if (spaced) wordWidth += spacing;
    };
    for (u32 i = 0; i < count; ++i) {
        const u8 glyph = g[i];
        const float width = widths[glyph];
        const float newWidth = lineWidth + width;
        wordWidth += width;
        ++wordLength;
        const bool endsLine = glyph == 10 || glyph == separator;
        if (std::fabs(newWidth - maxWidth) < 0.000001f) {
            if (endsLine) {
                g[i] = 10;
                breakPoint = i;
                pending = true;
                startEmptyLine(i);
            } else if (pending) {
                g[breakPoint] = 10;
                pending = false;
                startEmptyLine(i);
            } else {
                addGlyph(newWidth);
            }
        } else if (newWidth > maxWidth) {
            if (pending && (breakPoint >= lineStart || glyph == 10 || i == lineStart)) {
                ++breaks;
                g[breakPoint] = 10;
                pending = false;
                lineWidth = wordWidth;
                height += lineSpacing + 1.0f;
            } else if (endsLine) {
                g[i] = 10;
                breakPoint = i;
                pending = true;
                startEmptyLine(i);
            } else if (i == 0 || g[i - 1] == 10) {
                addGlyph(newWidth);
            } else {
                starts[i] = 1;
                ++breaks;
                wordLength = 1;
                lineWidth = spaced ? width + spacing : width;
                wordWidth = lineWidth;
                height += lineSpacing + 1.0f;
            }
        } else if (glyph == 10) {
            breakPoint = i;
            pending = true;
            startEmptyLine(i);
        } else if (glyph == separator) {
            lineWidth = spaced ? newWidth + spacing : newWidth;
            wordWidth = 0.0f;
            wordLength = 0;
            breakPoint = i;
            pending = true;
        } else {
            addGlyph(newWidth);
        }
        if (height > maxHeight) {
            const u32 wordStart = i + 1 - wordLength;
            if (pending) {
                g[breakPoint] = 10;
            } else if (wordStart < count) {
                g[wordStart] = 10;
                starts[wordStart] = 0;
            }
            if (breaks) --breaks;
            truncated = true;
            return breaks;
        }
    }
    return breaks;
}

// A box and a font for the models below, in cells and in double precision.
struct TextBox {
    std::vector<double> aWidths;
    u8 iSeparator;
    double fSpacing;
    double fLineSpacing;
    double fMaxWidth;   // cells in a line
    double fMaxHeight;  // lines in the box, spacing between lines included

    bool Visible(u8 glyph) const { return glyph != 10 && glyph != iSeparator; }
    double Width(const Glyphs& text, const std::vector<u32>& line) const {
        return DrawnWidth(text, line, aWidths, fSpacing);
    }
    // The lines of this height that the box holds; lines that take no height beyond the first fit without end.
    u32 Lines() const {
        if (1.0 <= fMaxHeight && 1.0 + fLineSpacing <= 0.0) return 0xFFFFFFFFu;
        u32 lines = 0;
        while (1.0 + double(lines) * (1.0 + fLineSpacing) <= fMaxHeight) ++lines;
        return lines;
    }
};

// What a laid out list shows: its lines drawn as the text drawing reads them, by glyph index.
typedef std::vector<std::vector<u32>> Lines;
Lines Shown(const Glyphs& glyphs, const Glyphs& starts, u32 breaks) {
    Lines shown;
    for (const DrawnLine& line : DrawnLines(glyphs, starts)) {
        if (shown.size() == breaks + 1u) break;
        shown.emplace_back();
        for (u32 k = 0; k < line.iCount; ++k) shown.back().push_back(line.iFirst + k);
    }
    return shown;
}

std::string LinesText(const Glyphs& text, const Lines& lines) {
    std::string shown;
    for (const auto& line : lines) {
        shown += '|';
        for (u32 index : line) shown += text[index] == '\n' ? '/' : char(text[index]);
    }
    return shown;
}

// How lines drawn keep to the rules: the first glyph of the text that shows and is not drawn (the text's size for
// none), whether a line of two glyphs or more runs past the box, and whether the lines are taller than it.
struct Verdict {
    u32 iFirstLost;
    bool bOverflows;
    bool bTaller;
    bool bCarriesEarly;  // a word goes on on the next line from a glyph its line had room for
    bool bMovesAtASeparator;  // ... and from its separator, the whole word having fitted
};
Verdict Judge(const TextBox& box, const Glyphs& text, const Glyphs& laid, const Glyphs& starts, const Lines& lines) {
    Verdict verdict = {u32(text.size()), false, false, false, false};
    std::vector<bool> drawn(text.size(), false);
    bool anyGlyph = false;
    for (const auto& line : lines) {
        for (u32 index : line) drawn[index] = laid[index] == text[index];
        anyGlyph = anyGlyph || !line.empty();
        verdict.bOverflows = verdict.bOverflows || (line.size() > 1 && box.Width(text, line) > box.fMaxWidth + 1e-4);
        if (line.empty() || line.back() + 1 >= text.size() || !starts[line.back() + 1]) continue;
        std::vector<u32> longer = line;
        longer.push_back(line.back() + 1);
        verdict.bCarriesEarly = verdict.bCarriesEarly || box.Width(text, longer) <= box.fMaxWidth + 1e-6;
    }
    // Lines ended by a separator made a break, empty ones too, read where the drawing finds them.
    std::vector<DrawnLine> ranges = DrawnLines(laid, starts);
    if (ranges.size() > lines.size()) ranges.resize(lines.size());
    for (const DrawnLine& range : ranges) {
        std::vector<u32> line;
        for (u32 k = 0; k < range.iCount; ++k) line.push_back(range.iFirst + k);
        verdict.bMovesAtASeparator =
            verdict.bMovesAtASeparator || MovedEarlyAtASeparator(text, laid, line, range.iFirst + range.iCount,
                                                                 box.aWidths, box.fSpacing, box.fMaxWidth);
    }
    verdict.bCarriesEarly = verdict.bCarriesEarly || verdict.bMovesAtASeparator;
    verdict.bTaller = (lines.size() > 1 || anyGlyph) && lines.size() > box.Lines();
    for (u32 i = 0; i < text.size() && verdict.iFirstLost == text.size(); ++i)
        if (box.Visible(text[i]) && !drawn[i]) verdict.iFirstLost = i;
    return verdict;
}

// The lines filled the plain way: a glyph joins the line while the line fits; a word that does not fit moves down
// from the line's last separator, a word that started its line goes on below from the glyph that does not fit, a
// separator that does not fit ends the line, a line break always does; the box shows the lines it has room for.
Lines FillLines(const TextBox& box, const Glyphs& text) {
    Lines lines(1);
    for (u32 i = 0; i < text.size(); ++i) {
        std::vector<u32>& line = lines.back();
        if (text[i] == '\n') {
            lines.emplace_back();
            continue;
        }
        std::vector<u32> longer = line;
        longer.push_back(i);
        if (line.empty() || box.Width(text, longer) <= box.fMaxWidth + 1e-6) {
            line = longer;
            continue;
        }
        if (text[i] == box.iSeparator) {
            lines.emplace_back();
            continue;
        }
        size_t separator = line.size();
        while (separator > 0 && text[line[separator - 1]] != box.iSeparator) --separator;
        if (separator > 0) {
            // The word is laid again from its first glyph on the new line: alone, with a negative spacing, it can
            // be wider than it was behind the separator.
            i = line[separator - 1];
            line.resize(separator - 1);
        } else {
            --i;  // tried again on the new line
        }
        lines.emplace_back();
    }
    if (lines.size() > box.Lines()) lines.resize(std::max<u32>(box.Lines(), 1));
    if (box.Lines() == 0) lines[0].clear();
    return lines;
}

// Random texts in random boxes: the lines drawn keep to the box and lose nothing it has room for; `truncated` says
// exactly whether a glyph that shows was cut; and where the earlier breaking already did all that, its bytes stand.
TEST(GFXFontText, RandomLayoutsKeepToTheLinesAsDrawn) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    font->StaticFontSetGlyphWidth('b', 0.5f);
    font->StaticFontSetGlyphWidth('c', 0.75f);
    font->StaticFontSetGlyphWidth(' ', 0.5f);
    font->StaticFontSetGlyphWidth('d', 0.0f);
    u32 refuted = 0, kept = 0, lostBefore = 0, overflowedBefore = 0, carriedEarlyBefore = 0;
    // Among the awkward layouts: the earlier breaking's lines that reached past the box behind a negative spacing,
    // words it moved down at a separator with room for them, and boxes of more than 256 lines it drew short.
    u32 reachedPastBefore = 0, movedAtASeparatorBefore = 0, tallLostBefore = 0;
    for (u32 seed = 1; seed <= 5; ++seed) {
        const bool awkward = seed > 3;
        std::mt19937 random(seed + 170);
        for (u32 round = 0; round < (awkward ? 2000u : 4000u); ++round) {
            const RandomLayout layout(font, random, 6, awkward);
            const bool fixed = layout.bFixed;
            const std::vector<float>& widths = layout.aWidths;
            const Glyphs& text = layout.aText;
            const float spacing = layout.fSpacing, lineSpacing = layout.fLineSpacing;
            const float glyphHeight = layout.fGlyphHeight, boxWidth = layout.fBoxWidth;
            TextBox box;
            for (float w : widths) box.aWidths.push_back(w);
            box.iSeparator = ' ';
            box.fSpacing = spacing;
            box.fLineSpacing = lineSpacing;
            box.fMaxHeight = 1.0f / glyphHeight;
            box.fMaxWidth = boxWidth * (1.0f / glyphHeight);
            SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + " round " + std::to_string(round) + " \"" +
                         (text.size() > 40 ? std::to_string(text.size()) + " glyphs"
                                           : std::string(text.begin(), text.end())) +
                         "\" fixed " + std::to_string(fixed) + " spacing " + std::to_string(spacing) +
                         " line spacing " + std::to_string(lineSpacing) + ", lines of " +
                         std::to_string(box.fMaxWidth) + " cells, " + std::to_string(box.Lines()) + " lines");

            Glyphs before = text, startsBefore;
            bool truncatedBefore = false;
            const u32 breaksBefore = EarlierBreaks(before, startsBefore, widths, ' ', spacing, lineSpacing, glyphHeight,
                                                  boxWidth, truncatedBefore);
            const Verdict old = Judge(box, text, before, startsBefore, Shown(before, startsBefore, breaksBefore));
            const Lines filled = FillLines(box, text);
            const Verdict plain = Judge(box, text, text, Glyphs(text.size(), 0), filled);
            ASSERT_FALSE(plain.bOverflows || plain.bTaller) << "the model keeps to the box";
            const bool soundBefore =
                !old.bOverflows && !old.bTaller && !old.bCarriesEarly && old.iFirstLost >= plain.iFirstLost;
            lostBefore += (old.iFirstLost < text.size()) != truncatedBefore || old.iFirstLost < plain.iFirstLost;
            overflowedBefore += old.bOverflows;
            carriedEarlyBefore += old.bCarriesEarly;
            if (awkward) {
                reachedPastBefore += old.bOverflows && spacing < 0.0f;
                movedAtASeparatorBefore += old.bMovesAtASeparator;
                // The earlier drawing drew the 8-bit count + 1 lines.
                const Verdict drawnBefore =
                    Judge(box, text, before, startsBefore, Shown(before, startsBefore, u8(breaksBefore)));
                tallLostBefore += box.Lines() > 256 && drawnBefore.iFirstLost < plain.iFirstLost;
            }

            Glyphs glyphs = text;
            Glyphs starts(text.size(), 0xEE);
            bool truncated = !truncatedBefore;
            u32 lines = 0;
            const u8 breaks = font->ComputeGlyphListBreaks(glyphs.data(), u32(glyphs.size()), fixed, spacing,
                                                           lineSpacing, glyphHeight, boxWidth, truncated,
                                                           starts.data(), &lines);
            ASSERT_EQ(breaks, u8(lines - 1)) << "the 8-bit count is the lines' count less one";
            const Lines shown = Shown(glyphs, starts, lines - 1);
            const Verdict now = Judge(box, text, glyphs, starts, shown);
            ASSERT_FALSE(now.bOverflows) << "no line of two glyphs or more runs past the box: " << LinesText(text, shown);
            ASSERT_FALSE(now.bTaller) << "the lines fit the box's height: " << LinesText(text, shown);
            ASSERT_FALSE(now.bCarriesEarly) << "a word breaks after the last glyph that fits: " << LinesText(text, shown);
            ASSERT_GE(now.iFirstLost, plain.iFirstLost) << "every glyph the box has room for is drawn: "
                                                        << LinesText(text, shown) << " for "
                                                        << LinesText(text, filled);
            ASSERT_EQ(truncated, now.iFirstLost < text.size()) << "truncated exactly when a glyph that shows is cut";
            for (u8 s : starts) ASSERT_LE(s, 1);
            if (soundBefore) {
                ++kept;
                ASSERT_EQ(Show(glyphs), Show(before)) << "a sound layout stays as it was";
                ASSERT_EQ(Show(starts), Show(startsBefore));
                ASSERT_EQ(lines - 1, breaksBefore);
            } else {
                ++refuted;
                ASSERT_EQ(LinesText(text, shown), LinesText(text, filled)) << "laid out as the lines are drawn";
            }
            // Outside the cut, a break only ever takes the place of a separator or a line break.
            for (const auto& line : shown)
                for (u32 index : line) ASSERT_EQ(glyphs[index], text[index]);
        }
    }
    EXPECT_GT(lostBefore, 100u) << "the earlier breaking lost text it had room for, or said nothing of a cut";
    EXPECT_GT(overflowedBefore, 100u) << "the earlier breaking drew lines past the box";
    EXPECT_GT(carriedEarlyBefore, 10u) << "the earlier breaking carried words on before the edge";
    EXPECT_GT(reachedPastBefore, 10u) << "the earlier breaking let a glyph join behind one past the box";
    EXPECT_GT(movedAtASeparatorBefore, 10u) << "the earlier breaking moved words down that fitted";
    EXPECT_GT(tallLostBefore, 10u) << "the earlier breaking drew boxes of more than 256 lines short";
    EXPECT_GT(refuted, 500u);
    std::printf("earlier breaking: %u lost text or misreported a cut, %u overflowed, %u broke a word early; "
                "awkward: %u reached past the box behind a negative spacing, %u moved a word down at a separator, "
                "%u drew more than 256 lines short; %u layouts kept, %u laid out anew\n",
                lostBefore, overflowedBefore, carriedEarlyBefore, reachedPastBefore, movedAtASeparatorBefore,
                tallLostBefore, kept, refuted);
    EXPECT_GT(kept, 9000u);
    font->Release();
}

TEST(GFXFontText, WidthsSumTheCellsAndTheSpacing) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    font->StaticFontSetGlyphWidth('i', 0.0f);
    const Glyphs glyphs = G("xxiix");
    EXPECT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.1f, 0, 2), 2.1f);
    EXPECT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.1f, 0, 2),
              std::fmaf(1.0f, 0.1f, 510.0f * (1.0f / 255.0f)))
        << "one rounding of the final multiply-add";
    EXPECT_FLOAT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.0f, 1, 3), 1.0f) << "x, i, i";
    EXPECT_FLOAT_EQ(font->ComputeGlyphListWidth(glyphs.data(), true, 0.0f, 1, 3), 3.0f) << "fixed width";
    EXPECT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.5f, 0, 0), 0.0f);
    EXPECT_EQ(font->ComputeGlyphListWidth(nullptr, false, 0.5f, 0, 3), 0.0f);
    font->Release();
}

// ---------------------------------------------------------------------------
// Joining and right to left

TEST(GFXFontText, ArabicLettersTakeTheirJoinedForms) {
    const u8 beh = 0xC8, lam = 0xE4, alef = 0xC7, space = 32, br = 10;
    const struct {
        const char* sCase;
        Glyphs aIn;
        u32 iFirst;
        u32 iCount;
        Glyphs aOut;
    } cases[] = {
        {"one beh", {space, beh, space}, 0, 3, {space, beh, space}},
        {"two behs", {beh, beh}, 0, 2, {0x82, 0x81}},
        {"three behs", {beh, beh, beh}, 0, 3, {0x82, 0x83, 0x81}},
        {"the range's ends do not join", {beh, beh, beh, beh}, 1, 2, {beh, 0x82, 0x81, beh}},
        {"a line break does not join", {beh, br, beh, beh}, 0, 4, {beh, br, 0x82, 0x81}},
        {"lam then alef", {lam, alef}, 0, 2, {0xC0, 0x80}},
        {"letters below 0xC0 are left alone but join", {0x41, beh}, 0, 2, {0x41, 0x81}},
        {"count 0", {beh, beh}, 0, 0, {beh, beh}},
    };
    GFXFont* arabic = NewFont(GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_6);
    GFXFont* latin = NewFont(GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_9);
    GFXFont* numeric = NewFont(GFXFont::kFontTypeNumericTexture, GFXFont::kCodePageISO8859_6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        Glyphs glyphs = c.aIn;
        EXPECT_TRUE(arabic->ConvertGlyphListToCursive(glyphs.data(), c.iFirst, c.iCount));
        EXPECT_EQ(Show(glyphs), Show(c.aOut));
        for (GFXFont* other : {latin, numeric}) {
            glyphs = c.aIn;
            EXPECT_TRUE(other->ConvertGlyphListToCursive(glyphs.data(), c.iFirst, c.iCount));
            EXPECT_EQ(Show(glyphs), Show(c.aIn)) << "only ISO-8859-6 texture fonts join";
        }
    }
    for (GFXFont::FontType refused : {GFXFont::kFontTypeNone, GFXFont::kFontTypeDynamic}) {
        GFXFont* font = NewFont(refused, GFXFont::kCodePageISO8859_6);
        Glyphs glyphs = {beh, beh};
        EXPECT_FALSE(font->ConvertGlyphListToCursive(glyphs.data(), 0, 2));
        EXPECT_FALSE(font->ConvertGlyphListToRTL(glyphs.data(), 0, 2));
        EXPECT_EQ(Show(glyphs), Show(Glyphs{beh, beh}));
        font->Release();
    }
    numeric->Release();
    latin->Release();
    arabic->Release();
}

TEST(GFXFontText, RightToLeftMirrorsTheRangeButNotItsNumbers) {
    const struct {
        std::string sIn;
        u32 iFirst;
        u32 iCount;
        std::string sOut;
    } cases[] = {
        {"ab 12", 0, 5, "12 ba"}, {"x1", 0, 2, "1x"},    {"123", 0, 3, "123"},
        {"3.14", 0, 4, "14.3"},   {"ab 12", 1, 3, "a1 b2"}, {"ab", 0, 0, "ab"},
    };
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    GFXFont* numeric = NewFont(GFXFont::kFontTypeNumericTexture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sIn);
        Glyphs glyphs = G(c.sIn);
        EXPECT_TRUE(font->ConvertGlyphListToRTL(glyphs.data(), c.iFirst, c.iCount));
        EXPECT_EQ(Show(glyphs), Show(G(c.sOut)));
        glyphs = G(c.sIn);
        EXPECT_TRUE(numeric->ConvertGlyphListToRTL(glyphs.data(), c.iFirst, c.iCount));
        EXPECT_EQ(Show(glyphs), Show(G(c.sIn))) << "numeric fonts keep their order";
    }
    numeric->Release();
    font->Release();
}

// The reordering as written out: the range copied aside and read back from its end, a run of digits at a time.
Glyphs ReferenceRTL(const Glyphs& in) {
    Glyphs out;
    const auto digit = [](u8 g) { return g >= 0x30 && g <= 0x39; };
    for (size_t i = in.size(); i-- > 0;) {
        if (!digit(in[i])) {
            out.push_back(in[i]);
            continue;
        }
        size_t start = i;
        while (start > 0 && digit(in[start - 1])) --start;
        for (size_t j = start; j <= i; ++j) out.push_back(in[j]);
        i = start;
    }
    return out;
}

TEST(GFXFontText, LongRandomRangesStayInsideTheirLists) {
    std::mt19937 random(45);
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_6);
    const u32 kLength = 10000;
    for (int round = 0; round < 4; ++round) {
        // A list of exactly the range's size, so that a step past either end is reported.
        Glyphs glyphs(kLength);
        for (u8& g : glyphs) g = round % 2 ? u8(0x2E + random() % 14) : u8(random());
        Glyphs expected = ReferenceRTL(glyphs);
        ASSERT_TRUE(font->ConvertGlyphListToRTL(glyphs.data(), 0, kLength));
        EXPECT_EQ(glyphs, expected);
        ASSERT_TRUE(font->ConvertGlyphListToCursive(glyphs.data(), 0, kLength));
        bool truncated = false;
        Glyphs starts(kLength);
        font->ComputeGlyphListBreaks(glyphs.data(), kLength, false, 0.01f, 0.0f, 0.0001f, 0.003f, truncated,
                                     starts.data());
        font->ComputeGlyphListWidth(glyphs.data(), false, 0.01f, 0, kLength);
    }
    font->Release();
}

}  // namespace
