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
    EXPECT_EQ(
        font->ComputeGlyphListBreaks(lines.data(), 300, false, 0.0f, 0.0f, 0.001f, 1.0f, truncated, starts.data()), 44)
        << "300 breaks wrap to 44";
    EXPECT_FALSE(truncated);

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
    font->Release();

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
        double width = double(spacing) * (line.iCount - 1);
        for (u32 k = 0; k < line.iCount; ++k) width += widths[glyphs[line.iFirst + k]];
        widest = std::max(widest, width);
    }
    return widest;
}

// Layouts of random texts in random boxes: those that drew no line past the box and lost none by the rules above
// are the same glyph for glyph; those that did are fewer, and nothing is lost where the box has room.
TEST(GFXFontText, RandomLayoutsThatWereSoundStayTheSame) {
    GFXFont* font = NewFont(GFXFont::kFontTypeTexture);
    const u8 alphabet[] = {'a', 'b', 'c', ' ', '\n'};
    font->StaticFontSetGlyphWidth('b', 0.5f);
    font->StaticFontSetGlyphWidth('c', 1.5f / 2.0f);
    font->StaticFontSetGlyphWidth(' ', 0.5f);
    u32 overflowedBefore = 0, overflowedAfter = 0;
    for (u32 seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        for (u32 round = 0; round < 4000; ++round) {
            const bool fixed = random() % 2 == 0;
            std::vector<float> widths(256);
            for (u32 c = 0; c < 256; ++c) {
                const u8 glyph = u8(c);
                widths[c] = fixed ? 1.0f : font->ComputeGlyphListWidth(&glyph, false, 0.0f, 0, 1);
            }
            Glyphs text(1 + random() % 24);
            for (u8& c : text) c = alphabet[random() % (random() % 3 == 0 ? 5 : 4)];
            const float spacing = random() % 3 == 0 ? 0.25f : 0.0f;
            const float lineSpacing = random() % 4 == 0 ? 0.5f : 0.0f;
            const float glyphHeight = 1.0f / float(1 + random() % 5);
            const float boxWidth = 0.5f * float(1 + random() % 12) * glyphHeight;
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
                (!before.bTruncated && DrawnLines(before.aGlyphs, before.aStarts).size() > before.iBreaks + 1u);
            overflowedBefore += overflowed;
            if (!overflowed) {
                // Where the box has no more lines, what lies past the cut is not drawn: all that showed still does.
                if (before.bTruncated) {
                    std::string shown = DrawnText(glyphs, starts, breaks + 1u);
                    std::string shownBefore = DrawnText(before.aGlyphs, before.aStarts, before.iBreaks + 1u);
                    for (std::string* t : {&shown, &shownBefore}) t->erase(std::remove(t->begin(), t->end(), '|'), t->end());
                    ASSERT_EQ(shown.substr(0, shownBefore.size()), shownBefore);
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
