// The text operations of a font: glyph lists made from text, broken into
// lines, measured, joined and mirrored. The device's text drawing calls them
// for every string it draws, so they allocate nothing.
#include <algorithm>
#include <cmath>

#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXFont_CharMaps.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Word separators: the space cell of a texture font, the blank cell of a numeric font.
const u8 kTextureFontSeparator = 32;
const u8 kNumericFontSeparator = 15;
// What a glyph no cell shows becomes.
const u8 kMissingGlyph = 32;
// Widths are stored as bytes of 1/255 of a cell.
const float kWidthScale = 1.0f / 255.0f;
const u32 kFullWidth = 255;
// Below this a glyph height means "no room"; within this a line ends exactly at the box's edge.
const float kEpsilon = 0.000001f;
// Digit glyphs of a texture font, which keep their order in right-to-left text.
const u8 kFirstDigitGlyph = 0x30;
const u8 kLastDigitGlyph = 0x39;

// Numeric font cells beyond the ten digits.
const u8 kNumericMinusGlyph = 10;
const u8 kNumericPlusGlyph = 11;
const u8 kNumericPointGlyph = 12;
const u8 kNumericSlashGlyph = 13;
const u8 kNumericPercentGlyph = 14;

u8 NumericGlyph(u8 byte) {
    if (byte >= '0' && byte <= '9') return static_cast<u8>(byte - '0');
    switch (byte) {
        case '\n':
        case '-':
            return kNumericMinusGlyph;
        case '+':
            return kNumericPlusGlyph;
        case '.':
            return kNumericPointGlyph;
        case '/':
            return kNumericSlashGlyph;
        case '%':
            return kNumericPercentGlyph;
        default:
            return kNumericFontSeparator;
    }
}

bool IsDigitGlyph(u8 glyph) { return glyph >= kFirstDigitGlyph && glyph <= kLastDigitGlyph; }

// A neighbour joins an Arabic letter unless it ends a word or a line.
bool Joins(u8 glyph) { return glyph != kTextureFontSeparator && glyph != GFXFont::kGlyphLineBreak; }

// The running state of the line breaker over one glyph list.
struct LineBreaker {
    float fMaxWidth;
    float fMaxHeight;
    float fLineSpacing;
    float fGlyphSpacing;
    // Adding a zero spacing changes no width (a sum of widths is never -0): leaving it out halves the chain of
    // additions each glyph waits on.
    bool bSpaced;
    u8 iSeparator;
    float fLineWidth = 0.0f;
    float fWordWidth = 0.0f;
    float fHeight = 1.0f;
    u32 iWordLength = 0;
    u32 iBreakPoint = 0;
    bool bPending = false;
    u8 iBreakCount = 0;  // wraps past 255, as the caller's 8-bit count does
    u32 iLineStart = 0;  // the glyph after the last break that started an empty line

    // Counts a break and starts an empty line below, after the glyph at `index`.
    void StartEmptyLine(u32 index) {
        ++iBreakCount;
        iWordLength = 0;
        fLineWidth = 0.0f;
        fWordWidth = 0.0f;
        fHeight += fLineSpacing + 1.0f;
        iLineStart = index + 1;
    }
    // Remembers a separator or line break as the place of the next break.
    void MarkBreakPoint(u32 index) {
        iBreakPoint = index;
        bPending = true;
    }
    // Breaks at the pending break point.
    void BreakAtPendingPoint(u8* glyphs) {
        glyphs[iBreakPoint] = GFXFont::kGlyphLineBreak;
        bPending = false;
    }
    // Whether a glyph at `index` overflowing the line breaks at the pending break point, moving its word down. When
    // the point is the line break, or the separator that ended the line above, that started this line, the word is
    // the whole line and a break there moves nothing: a glyph inside the word then goes on on the next line. A line
    // break, or the line's first glyph, still counts a break there, as such a layout draws nothing past the box.
    bool MovesWordDown(u32 index, u8 glyph) const {
        return bPending && (iBreakPoint >= iLineStart || glyph == GFXFont::kGlyphLineBreak || index == iLineStart);
    }
    // Puts a glyph that is not a separator on the current line, ending at `newWidth`.
    void AddGlyph(float newWidth) {
        fLineWidth = bSpaced ? newWidth + fGlyphSpacing : newWidth;
        if (bSpaced) fWordWidth += fGlyphSpacing;
    }
    // Starts a new line with the glyph of `width` that did not fit: the rest of the word goes on from it.
    void CarryWord(float width) {
        ++iBreakCount;
        iWordLength = 1;
        fLineWidth = bSpaced ? width + fGlyphSpacing : width;
        fWordWidth = fLineWidth;
        fHeight += fLineSpacing + 1.0f;
    }
    // Index of the first glyph of the current word (one past `index` right after a separator).
    u32 WordStart(u32 index) const { return index + 1 - iWordLength; }
};

}  // namespace

bool GFXFont::ConvertTextToGlyphList(u8* glyphs, u32& count, const char* text, u32 length, u16& caret,
                                     bool utf8) const {
    count = 0;
    if (!glyphs) return false;
    glyphs[0] = 0;
    if (!text) length = 0;
    const u8* bytes = reinterpret_cast<const u8*>(text);

    if (iFontType == kFontTypeNumericTexture) {
        for (u32 i = 0; i < length; ++i) glyphs[i] = NumericGlyph(bytes[i]);
        count = length;
        glyphs[count] = 0;
        return true;
    }
    if (iFontType != kFontTypeTexture) return false;
    if (!utf8) {
        for (u32 i = 0; i < length; ++i) glyphs[i] = bytes[i];
        count = length;
        glyphs[count] = 0;
        return true;
    }

    // Each pass takes at least one byte, so the list never outgrows the text.
    u32 offset = 0;
    while (offset < length) {
        unsigned int codePoint = 0;
        const unsigned int sequenceLength = Unicode::UTF8toUCS4(bytes + offset, &codePoint);
        u8 glyph = codePoint < kGlyphCount ? static_cast<u8>(codePoint) : GetGlyphFromCharCode(codePoint);
        if (offset == caret) caret = static_cast<u16>(count);
        if (glyph == 0) glyph = kMissingGlyph;
        glyphs[count++] = glyph;
        // An invalid sequence ends the text: nothing behind it can be trusted to start a character.
        if (sequenceLength == 0) break;
        offset += sequenceLength;
    }
    if (caret != kNoCaret && caret > count) caret = static_cast<u16>(count);
    glyphs[count] = 0;
    return true;
}

u8 GFXFont::ComputeGlyphListBreaks(u8* glyphs, u32 count, bool fixedWidth, float glyphSpacing, float lineSpacing,
                                   float glyphHeight, float boxWidth, bool& truncated, u8* lineStarts) const {
    truncated = false;
    if (!glyphs || !lineStarts || count == 0) return 0;
    std::fill(lineStarts, lineStarts + count, u8(0));
    LineBreaker state;
    if (std::fabs(glyphHeight) < kEpsilon) {
        state.fMaxWidth = 0.0f;
        state.fMaxHeight = 0.0f;
    } else {
        state.fMaxHeight = 1.0f / glyphHeight;
        state.fMaxWidth = boxWidth * state.fMaxHeight;
    }
    state.fLineSpacing = lineSpacing;
    state.iSeparator = iFontType == kFontTypeNumericTexture ? kNumericFontSeparator : kTextureFontSeparator;
    state.fGlyphSpacing = glyphSpacing;
    state.bSpaced = glyphSpacing != 0.0f;

    for (u32 i = 0; i < count; ++i) {
        const u8 glyph = glyphs[i];
        const float width = fixedWidth ? 1.0f : static_cast<float>(aGlyphWidths[glyph]) * kWidthScale;
        const float newWidth = state.fLineWidth + width;
        state.fWordWidth += width;
        ++state.iWordLength;
        const bool endsLine = glyph == kGlyphLineBreak || glyph == state.iSeparator;

        if (std::fabs(newWidth - state.fMaxWidth) < kEpsilon) {
            // The glyph ends exactly at the edge.
            if (endsLine) {
                glyphs[i] = kGlyphLineBreak;
                state.MarkBreakPoint(i);
                state.StartEmptyLine(i);
            } else if (state.bPending) {
                state.BreakAtPendingPoint(glyphs);
                state.StartEmptyLine(i);
            } else {
                // A word that fills the line to the edge: the glyph fits; whatever follows starts the next line.
                state.AddGlyph(newWidth);
            }
        } else if (newWidth > state.fMaxWidth) {
            if (state.MovesWordDown(i, glyph)) {
                // The word so far moves down to a line of its own.
                ++state.iBreakCount;
                state.BreakAtPendingPoint(glyphs);
                state.fLineWidth = state.fWordWidth;
                state.fHeight += lineSpacing + 1.0f;
            } else if (endsLine) {
                // A separator or line break behind a word that filled the line ends that line.
                glyphs[i] = kGlyphLineBreak;
                state.MarkBreakPoint(i);
                state.StartEmptyLine(i);
            } else if (i == 0 || glyphs[i - 1] == kGlyphLineBreak) {
                // A glyph wider than the box keeps its line, so that every line shows at least one.
                state.AddGlyph(newWidth);
            } else {
                // A word longer than a line goes on on the next one from the first glyph that does not fit. No
                // glyph can be given up for the break, so the line's start is kept beside the list.
                lineStarts[i] = 1;
                state.CarryWord(width);
            }
        } else if (glyph == kGlyphLineBreak) {
            state.MarkBreakPoint(i);
            state.StartEmptyLine(i);
        } else if (glyph == state.iSeparator) {
            state.fLineWidth = state.bSpaced ? newWidth + glyphSpacing : newWidth;
            state.fWordWidth = 0.0f;
            state.iWordLength = 0;
            state.MarkBreakPoint(i);
        } else {
            state.AddGlyph(newWidth);
        }

        if (state.fHeight > state.fMaxHeight) {
            // The last line does not fit: the text is cut where it starts, and its break is taken back.
            if (state.bPending) {
                glyphs[state.iBreakPoint] = kGlyphLineBreak;
            } else if (state.WordStart(i) < count) {
                glyphs[state.WordStart(i)] = kGlyphLineBreak;
                lineStarts[state.WordStart(i)] = 0;
            }
            if (state.iBreakCount) --state.iBreakCount;
            truncated = true;
            return state.iBreakCount;
        }
    }
    return state.iBreakCount;
}

float GFXFont::ComputeGlyphListWidth(const u8* glyphs, bool fixedWidth, float glyphSpacing, u32 first,
                                     u32 count) const {
    if (!glyphs || count == 0) return 0.0f;
    u64 sum = 0;
    if (fixedWidth) {
        sum = static_cast<u64>(count) * kFullWidth;
    } else {
        const u8* glyph = glyphs + first;
        for (u32 i = 0; i < count; ++i) sum += aGlyphWidths[glyph[i]];
    }
    return std::fmaf(static_cast<float>(count - 1), glyphSpacing, static_cast<float>(sum) * kWidthScale);
}

bool GFXFont::ConvertGlyphListToCursive(u8* glyphs, u32 first, u32 count) const {
    if (iFontType != kFontTypeTexture && iFontType != kFontTypeNumericTexture) return false;
    if (iFontType != kFontTypeTexture || iCodePage != kCodePageISO8859_6 || !glyphs || count == 0) return true;
    const u32 last = first + count - 1;
    for (u32 i = first; i <= last; ++i) {
        const u8 glyph = glyphs[i];
        if (glyph < kGFXFontFirstCursiveGlyph) continue;
        // The glyph before has been substituted already; no form is a separator, so it joins as it did.
        const bool joinsBefore = i != first && Joins(glyphs[i - 1]);
        const bool joinsAfter = i != last && Joins(glyphs[i + 1]);
        u32 form;
        if (joinsBefore && joinsAfter) {
            form = kGFXFontFormMedial;
        } else if (joinsAfter) {
            form = kGFXFontFormInitial;
        } else if (joinsBefore) {
            form = kGFXFontFormFinal;
        } else {
            continue;
        }
        glyphs[i] = GFXFont_CharMap_ISO8859_6_CursiveVariationMap[glyph - kGFXFontFirstCursiveGlyph][form];
    }
    return true;
}

bool GFXFont::ConvertGlyphListToRTL(u8* glyphs, u32 first, u32 count) const {
    if (iFontType == kFontTypeNumericTexture) return true;
    if (iFontType != kFontTypeTexture) return false;
    if (!glyphs || count == 0) return true;
    // Mirroring the whole range, then each run of digits back, reads every number left to right as written.
    u8* range = glyphs + first;
    std::reverse(range, range + count);
    for (u32 i = 0; i < count;) {
        if (!IsDigitGlyph(range[i])) {
            ++i;
            continue;
        }
        u32 end = i + 1;
        while (end < count && IsDigitGlyph(range[end])) ++end;
        std::reverse(range + i, range + end);
        i = end;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
