// The text operations of a font: glyph lists made from text, broken into
// lines, measured, joined and mirrored. The device's text drawing calls them
// for every string it draws, so they allocate nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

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

// What the first pass plans for a glyph, kept in the caller's line start list until the plan is kept or dropped.
const u8 kPlanNone = 0;
const u8 kPlanLineStart = 1;  // a line that starts inside a word starts here
const u8 kPlanBreak = 2;      // the glyph becomes a line break
// How far past the box's edge a line of the plan may end: less than a thousandth of a pixel of any cell drawn, and
// more than single-precision sums of up to a few thousand widths, taken in another order, can drift.
const float kDrawnWidthSlack = 0.0001f;
// A glyph index past every list: no separator met on the line.
const u32 kNoIndex = 0xFFFFFFFFu;

// The box and the font's measures, shared by the passes over one glyph list.
struct LineBox {
    const u8* aWidths;
    bool bFixedWidth;
    float fMaxWidth;
    float fMaxHeight;
    float fLineSpacing;
    float fGlyphSpacing;
    u8 iSeparator;

    float Width(u8 glyph) const { return bFixedWidth ? 1.0f : static_cast<float>(aWidths[glyph]) * kWidthScale; }
    // Whether a glyph shows anything: line breaks and separators are blank.
    bool IsVisible(u8 glyph) const { return glyph != GFXFont::kGlyphLineBreak && glyph != iSeparator; }
    // The first glyph from `from` that shows, or `count`.
    u32 FirstVisible(const u8* glyphs, u32 from, u32 count) const {
        while (from < count && !IsVisible(glyphs[from])) ++from;
        return from;
    }
};

// A line measured as it is drawn: the pen where the next glyph starts, and the nearest and furthest edges its glyphs
// reach. With a negative letter spacing the pen can come back behind a glyph, inside the box behind one that went
// past it or before the line's start, so the last glyph's edge is not always the line's. The width between the two
// edges is the same when the line is drawn right to left: each glyph then lies where the mirror image puts it.
struct DrawnExtent {
    float fPen = 0.0f;
    float fLeft = 0.0f;
    float fEdge = 0.0f;
    u32 iLength = 0;

    // The line with a glyph of `width` added behind its glyphs.
    DrawnExtent With(float width, float spacing) const {
        DrawnExtent next;
        const float edge = fPen + width;
        // Only a negative spacing brings the pen back before the line's start; the test keeps the common case's
        // chain of additions free of it.
        next.fLeft = spacing < 0.0f ? std::min(fLeft, fPen) : fLeft;
        next.fEdge = std::max(fEdge, edge);
        next.fPen = edge + spacing;
        next.iLength = iLength + 1;
        return next;
    }
    // The room the line takes across, from its nearest glyph edge to its furthest.
    float Width() const { return fEdge - fLeft; }
};

// The first pass: the breaking steps as the format gives them, run over the unchanged list. Every break is planned
// (kPlanBreak, kPlanLineStart) rather than written, so that a plan that the lines as drawn refute can be dropped.
struct LineBreaker {
    float fMaxWidth;
    float fMaxHeight;
    float fLineSpacing;
    float fGlyphSpacing;
    // Adding a zero spacing changes no width (a sum of widths is never -0): leaving it out halves the chain of
    // additions each glyph waits on.
    bool bSpaced;
    u8 iSeparator;
    const u8* aGlyphs;
    u8* aPlan;
    float fLineWidth = 0.0f;
    float fWordWidth = 0.0f;
    float fHeight = 1.0f;
    u32 iWordLength = 0;
    u32 iBreakPoint = 0;
    bool bPending = false;
    u32 iBreakCount = 0;
    u32 iLineStart = 0;  // the glyph after the last break that started an empty line
    // Whether a step counted a width other than the line's as drawn: only then can the plan draw past the box, break
    // a word early or count its lines short.
    bool bWidthsDepart = false;
    // Whether a step broke where lines filled as they are drawn would not, with the widths right: the lines still
    // keep to the box, but where the text is cut they may hold less than the box has room for. Without either, the
    // plan's lines are those lines exactly.
    bool bLinesDepart = false;
    bool bCut = false;  // whether the plan cuts the text

    // Whether the glyph at `index` is, or is planned to become, a line break.
    bool IsBreak(u32 index) const {
        return aGlyphs[index] == GFXFont::kGlyphLineBreak || aPlan[index] == kPlanBreak;
    }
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
    void BreakAtPendingPoint() {
        aPlan[iBreakPoint] = kPlanBreak;
        bPending = false;
    }
    // Whether a glyph at `index` overflowing the line breaks at the pending break point, moving its word down. When
    // the point is the line break, or the separator that ended the line above, that started this line, the word is
    // the whole line and a break there moves nothing: a glyph inside the word then goes on on the next line. A line
    // break, or the line's first glyph, still counts a break there; the check of the lines as drawn catches what
    // that loses.
    bool MovesWordDown(u32 index, u8 glyph) const {
        return bPending && (iBreakPoint >= iLineStart || glyph == GFXFont::kGlyphLineBreak || index == iLineStart);
    }
    // Puts a glyph that is not a separator on the current line, ending at `newWidth`.
    void AddGlyph(float newWidth) {
        fLineWidth = bSpaced ? newWidth + fGlyphSpacing : newWidth;
        if (bSpaced) fWordWidth += fGlyphSpacing;
    }
    // Starts a new line with the glyph of `width` that did not fit: the rest of the word goes on from it. A break
    // point still pending lies on a line above: a line break that overflows later breaks there as the steps do,
    // moving nothing down and starting its line as wide as this word; the check of the lines as drawn catches the
    // words that then move down early.
    void CarryWord(float width) {
        ++iBreakCount;
        iWordLength = 1;
        fLineWidth = bSpaced ? width + fGlyphSpacing : width;
        fWordWidth = fLineWidth;
        fHeight += fLineSpacing + 1.0f;
    }
    // Index of the first glyph of the current word (one past `index` right after a separator).
    u32 WordStart(u32 index) const { return index + 1 - iWordLength; }

    // Plans the breaks of `count` glyphs; returns the break count.
    u32 Plan(const LineBox& box, u32 count);
};

u32 LineBreaker::Plan(const LineBox& box, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u8 glyph = aGlyphs[i];
        const float width = box.Width(glyph);
        const float newWidth = fLineWidth + width;
        fWordWidth += width;
        ++iWordLength;
        const bool endsLine = glyph == GFXFont::kGlyphLineBreak || glyph == iSeparator;

        if (std::fabs(newWidth - fMaxWidth) < kEpsilon) {
            // The glyph ends exactly at the edge.
            if (endsLine) {
                // Lines as drawn keep a separator that fits and break at what follows it, which differs when that is
                // a separator or a line break too. A word behind it whose glyphs add nothing to the line (no width,
                // or a negative spacing) still had room: only lines as drawn can tell.
                bLinesDepart = bLinesDepart || glyph == iSeparator;
                bWidthsDepart = bWidthsDepart || glyph == iSeparator;
                aPlan[i] = kPlanBreak;
                MarkBreakPoint(i);
                StartEmptyLine(i);
            } else if (bPending) {
                // The word moves down, but the new line starts empty: what it draws is no longer what is counted.
                bWidthsDepart = true;
                BreakAtPendingPoint();
                StartEmptyLine(i);
            } else {
                // A word that fills the line to the edge: the glyph fits; whatever follows starts the next line.
                AddGlyph(newWidth);
            }
        } else if (newWidth > fMaxWidth) {
            if (MovesWordDown(i, glyph)) {
                // The word so far moves down to a line of its own. The width counted is the line's as drawn only for
                // a word that starts after a separator on this line and, moved down, still fits, with no spacing that
                // the word's width leaves out behind the glyph. Lines as drawn would break at a separator that does
                // not fit, not before the word in front of it.
                bWidthsDepart = bWidthsDepart || glyph == GFXFont::kGlyphLineBreak || bSpaced ||
                                iBreakPoint < iLineStart || fWordWidth > fMaxWidth;
                bLinesDepart = bLinesDepart || glyph == iSeparator;
                ++iBreakCount;
                BreakAtPendingPoint();
                fLineWidth = fWordWidth;
                fHeight += fLineSpacing + 1.0f;
            } else if (endsLine) {
                // A separator or line break behind a word that filled the line ends that line. Lines as drawn keep
                // a separator wider than the box that starts the text, as every line holds at least one glyph: the
                // steps spend a line more on it. (One that starts a later line has a break point pending and moves
                // its word down above.)
                bLinesDepart = bLinesDepart || (glyph == iSeparator && i == 0);
                aPlan[i] = kPlanBreak;
                MarkBreakPoint(i);
                StartEmptyLine(i);
            } else if (i == 0 || IsBreak(i - 1)) {
                // A glyph wider than the box keeps its line, so that every line shows at least one.
                AddGlyph(newWidth);
            } else {
                // A word longer than a line goes on on the next one from the first glyph that does not fit. No
                // glyph can be given up for the break, so the line's start is kept beside the list.
                aPlan[i] = kPlanLineStart;
                CarryWord(width);
            }
        } else if (glyph == GFXFont::kGlyphLineBreak) {
            MarkBreakPoint(i);
            StartEmptyLine(i);
        } else if (glyph == iSeparator) {
            fLineWidth = bSpaced ? newWidth + fGlyphSpacing : newWidth;
            fWordWidth = 0.0f;
            iWordLength = 0;
            MarkBreakPoint(i);
        } else {
            AddGlyph(newWidth);
        }

        if (fHeight > fMaxHeight) {
            // The last line does not fit: the text is cut where it starts, and its break is taken back.
            if (bPending) {
                aPlan[iBreakPoint] = kPlanBreak;
            } else if (WordStart(i) < count) {
                aPlan[WordStart(i)] = kPlanBreak;
            }
            if (iBreakCount) --iBreakCount;
            bCut = true;
            return iBreakCount;
        }
    }
    return iBreakCount;
}

// Whether the word behind the separator at `separator`, which a planned break there moves down, moves from no glyph
// its line had no room for: the line, measured as drawn by `line`, has room for the separator, the word and what
// follows it. A line break or the end of the text needs no room; a separator behind the word that has none is
// where the steps move a word down.
bool WordHadRoom(const LineBox& box, const u8* glyphs, u32 count, u32 separator, DrawnExtent line) {
    line = line.With(box.Width(glyphs[separator]), box.fGlyphSpacing);
    u32 i = separator + 1;
    for (; i < count && box.IsVisible(glyphs[i]); ++i) {
        line = line.With(box.Width(glyphs[i]), box.fGlyphSpacing);
        // The line only grows: one glyph past the box is enough.
        if (line.Width() > box.fMaxWidth + kEpsilon) return false;
    }
    if (i == separator + 1) return false;
    return i == count || glyphs[i] != box.iSeparator ||
           line.With(box.Width(glyphs[i]), box.fGlyphSpacing).Width() <= box.fMaxWidth + kEpsilon;
}

// The first glyph the plan does not draw (the text cut away, or a glyph it gives up for a break) that shows, or
// `count`; kNoIndex when a line drawn holds two glyphs or more and runs past the box, or breaks a word off before a
// glyph it has room for, inside the word or at the separator in front of it. The lines are read as the device's
// text drawing reads them. The steps never count a line the box has no room for (they take that break back), so
// the lines drawn always fit its height.
u32 CheckPlannedLines(const LineBox& box, const u8* glyphs, const u8* plan, u32 count, u32 breaks) {
    u32 index = 0;
    u32 end = 0;
    u32 lost = count;
    for (u32 line = 0; line <= breaks && index <= count; ++line) {
        end = index;
        DrawnExtent drawn;
        while (end < count && glyphs[end] != GFXFont::kGlyphLineBreak && plan[end] != kPlanBreak &&
               !(end > index && plan[end] == kPlanLineStart)) {
            drawn = drawn.With(box.Width(glyphs[end]), box.fGlyphSpacing);
            ++end;
        }
        if (drawn.iLength > 1 && drawn.Width() > box.fMaxWidth + kDrawnWidthSlack) return kNoIndex;
        // A word goes on on the next line only from a glyph that this one had no room for.
        if (end < count && plan[end] == kPlanLineStart && drawn.iLength &&
            drawn.With(box.Width(glyphs[end]), box.fGlyphSpacing).Width() <= box.fMaxWidth + kEpsilon)
            return kNoIndex;
        if (end < count && plan[end] == kPlanBreak && glyphs[end] == box.iSeparator &&
            WordHadRoom(box, glyphs, count, end, drawn))
            return kNoIndex;
        // A break planned over a glyph that shows gives that glyph up.
        if (end < count && plan[end] == kPlanBreak && box.IsVisible(glyphs[end])) lost = std::min(lost, end);
        index = end < count && glyphs[end] != GFXFont::kGlyphLineBreak && plan[end] != kPlanBreak ? end : end + 1;
    }
    return std::min(lost, box.FirstVisible(glyphs, end, count));
}

// The second pass, for a list whose first plan the lines as drawn refute: lines filled glyph by glyph as they are
// drawn. A glyph goes on the line while the line still fits the box; a word that does not fit moves down from its
// separator, and a word longer than a line goes on on the next line from its first glyph that does not fit; a
// separator that does not fit becomes the break; every line takes at least one glyph. The text is cut only where
// the box has no more lines. With `apply` false nothing is written: the pass only measures what it would draw.
class DrawnLineBreaker {
public:
    DrawnLineBreaker(const LineBox& box, u8* glyphs, u8* lineStarts, u32 count, bool apply)
        : oBox(box), aGlyphs(glyphs), aLineStarts(lineStarts), iCount(count), bApply(apply) {}

    // Lays the list out; returns the first glyph that shows and is not drawn, or the count.
    u32 Run() {
        // Not even one line fits: the first line must draw nothing.
        if (1.0f > oBox.fMaxHeight) {
            // Read before the break hides the first glyph.
            const u32 lost = oBox.FirstVisible(aGlyphs, 0, iCount);
            if (bApply) aGlyphs[0] = GFXFont::kGlyphLineBreak;
            return lost;
        }
        u32 i = 0;
        while (i < iCount) {
            const u8 glyph = aGlyphs[i];
            if (glyph == GFXFont::kGlyphLineBreak) {
                if (!NextLine()) return oBox.FirstVisible(aGlyphs, i, iCount);
                ++i;
                continue;
            }
            const DrawnExtent longer = oLine.With(oBox.Width(glyph), oBox.fGlyphSpacing);
            if (oLine.iLength == 0 || longer.Width() <= oBox.fMaxWidth + kEpsilon) {
                oLine = longer;
                if (glyph == oBox.iSeparator) iSeparator = i;
                ++i;
                continue;
            }
            if (glyph == oBox.iSeparator) {
                if (bApply) aGlyphs[i] = GFXFont::kGlyphLineBreak;
                if (!NextLine()) return oBox.FirstVisible(aGlyphs, i, iCount);
                ++i;
                continue;
            }
            if (iSeparator != kNoIndex) {
                // The word moves down and is laid again from its first glyph: with a negative spacing the word
                // alone can be wider than it was behind the separator, and must then go on on the next line too.
                const u32 separator = iSeparator;
                if (bApply) aGlyphs[separator] = GFXFont::kGlyphLineBreak;
                if (!NextLine()) return oBox.FirstVisible(aGlyphs, separator, iCount);
                i = separator + 1;
                continue;
            }
            // The word started the line: it goes on on the next one from this glyph.
            if (!NextLine()) {
                if (bApply) aLineStarts[i] = kPlanLineStart;
                return oBox.FirstVisible(aGlyphs, i, iCount);
            }
            if (bApply) aLineStarts[i] = kPlanLineStart;
        }
        return iCount;
    }

    // The breaks counted.
    u32 GetBreakCount() const { return iBreakCount; }

private:
    // Starts a line after a break; false, with the break not counted, when the box has no room for it.
    bool NextLine() {
        fHeight += oBox.fLineSpacing + 1.0f;
        if (fHeight > oBox.fMaxHeight) return false;
        ++iBreakCount;
        oLine = DrawnExtent();
        iSeparator = kNoIndex;
        return true;
    }

    const LineBox& oBox;
    u8* aGlyphs;
    u8* aLineStarts;
    const u32 iCount;
    const bool bApply;
    DrawnExtent oLine;            // the line drawn so far
    u32 iSeparator = kNoIndex;    // its last separator
    float fHeight = 1.0f;
    u32 iBreakCount = 0;
};

// Lays the list out as its lines are drawn, over a plan dropped; returns the breaks as an 8-bit count.
u8 LayOutAsDrawn(const LineBox& box, u8* glyphs, u8* lineStarts, u32 count, bool& truncated, u32* lineCount) {
    std::fill(lineStarts, lineStarts + count, kPlanNone);
    DrawnLineBreaker drawn(box, glyphs, lineStarts, count, true);
    truncated = drawn.Run() < count;
    if (lineCount) *lineCount = drawn.GetBreakCount() + 1;
    return u8(drawn.GetBreakCount());
}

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
                                   float glyphHeight, float boxWidth, bool& truncated, u8* lineStarts,
                                   u32* lineCount) const {
    truncated = false;
    if (lineCount) *lineCount = 1;
    if (!glyphs || !lineStarts || count == 0) return 0;
    std::fill(lineStarts, lineStarts + count, kPlanNone);
    LineBox box;
    box.aWidths = aGlyphWidths;
    box.bFixedWidth = fixedWidth;
    if (std::fabs(glyphHeight) < kEpsilon) {
        box.fMaxWidth = 0.0f;
        box.fMaxHeight = 0.0f;
    } else {
        box.fMaxHeight = 1.0f / glyphHeight;
        box.fMaxWidth = boxWidth * box.fMaxHeight;
    }
    box.fLineSpacing = lineSpacing;
    box.fGlyphSpacing = glyphSpacing;
    box.iSeparator = iFontType == kFontTypeNumericTexture ? kNumericFontSeparator : kTextureFontSeparator;

    // The steps test the height only behind a glyph: in a box that has no room for one line, a line break that
    // starts the text, with a line spacing of less than minus a line, takes the height back under the box's and
    // lets every line after it through. No line is drawn there.
    if (1.0f > box.fMaxHeight) return LayOutAsDrawn(box, glyphs, lineStarts, count, truncated, lineCount);

    // 1. Plan the breaks by the format's steps.
    LineBreaker plan;
    plan.fMaxWidth = box.fMaxWidth;
    plan.fMaxHeight = box.fMaxHeight;
    plan.fLineSpacing = lineSpacing;
    plan.fGlyphSpacing = glyphSpacing;
    plan.bSpaced = glyphSpacing != 0.0f;
    plan.iSeparator = box.iSeparator;
    plan.aGlyphs = glyphs;
    plan.aPlan = lineStarts;
    // With a negative letter spacing a glyph behind one that went past the box can end inside it again: the steps,
    // which measure a line by its last glyph, would let it join. Only the lines as drawn measure such a line.
    plan.bWidthsDepart = glyphSpacing < 0.0f;
    const u32 breaks = plan.Plan(box, count);

    // 2. Keep the plan where the lines it draws keep to the box and it gives up nothing the box has room for. The
    // steps can count a line short, start a line at the wrong width or give up a glyph that fits; a plan that does
    // none of that is kept as it is, so that every such layout stays what it was.
    // Where the text is cut, the lines drawn end at the break the cut took back, which may lie past the place the
    // steps mark: read them.
    const u32 lost = plan.bWidthsDepart || plan.bCut ? CheckPlannedLines(box, glyphs, lineStarts, count, breaks) : count;
    const bool departs = plan.bWidthsDepart || plan.bLinesDepart;
    if (lost != kNoIndex &&
        (lost == count || !departs || lost >= DrawnLineBreaker(box, glyphs, lineStarts, count, false).Run())) {
        // A few breaks in a long list: memchr finds them faster than a loop over every glyph.
        const u8* const end = lineStarts + count;
        for (u8* mark = lineStarts; (mark = static_cast<u8*>(std::memchr(mark, kPlanBreak, size_t(end - mark))));) {
            glyphs[mark - lineStarts] = kGlyphLineBreak;
            *mark++ = kPlanNone;
        }
        // Only a glyph that shows counts as cut: blank separators and line breaks past the box are not missed.
        truncated = lost < count;
        if (lineCount) *lineCount = breaks + 1;
        return u8(breaks);
    }

    // 3. Otherwise lay the lines out as they are drawn.
    return LayOutAsDrawn(box, glyphs, lineStarts, count, truncated, lineCount);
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
