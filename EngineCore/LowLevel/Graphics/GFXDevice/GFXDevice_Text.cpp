// 2D text: a bitmap font's glyph cells laid out in a rectangle, wrapped,
// fitted, aligned and mirrored line by line, written as one quad per glyph
// into the 2D ring and drawn with a single draw call; the caret follows as a
// thin 2D rectangle. The glyph list lives on the stack of the call and is
// sized from the capped length, never from the caller's text: a megabyte
// label costs no more than the longest text the ring can hold.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;

const float kEpsilon = 1e-6f;
// The viewport is 2.0 high in 2D units: a block of lines taller than that loses lines from its end.
const float kViewportHeight = 2.0f;
// Cells per row of the glyph texture: a texture font has 16 x 16 cells, a numeric font 4 x 4.
const u32 kTextureFontCells = 16;
const u32 kNumericFontCells = 4;
const float kWidthScale = 1.0f / 255.0f;
// Vertices per glyph: a quad, or two triangles where the device has no quads.
const u32 kQuadVertices = 4;
const u32 kTriangleVertices = 6;
// The longest text laid out: as many glyphs as the ring holds quads.
const u32 kMaxTextBytes = GFXDevice::k2DRenderingVertexCount / kQuadVertices;
// Alignments.
const u8 kAlignCenter = 0;
const u8 kAlignRight = 2;
const u8 kAlignJustify = 3;
// Stage 0's minifying filters while the text is drawn with and without mipmaps.
const u32 kMinLinear = 0x1A;
const u32 kMinLinearMipLinear = Context::kMinLinearMipLinear;

// The caret segment, from its lower to its upper point.
struct Caret {
    Vector2 vLower;
    Vector2 vUpper;
};

Vector2 Apply(const Matrix44& model, float x, float y) {
    const Vector3 p = model.TransformVector34(Vector3(x, y, 0.0f));
    return Vector2(p.x, p.y);
}

// Everything one call lays out: the text's box, its units and its glyphs.
class TextLayout {
public:
    TextLayout(GFXDevice& device, const GFXFont& font, const Vector2& minCorner, const Vector2& maxCorner,
               float textHeight, float lineSpacing, bool fixedWidth, float letterSpacing, u8 horizontalAlignment,
               u8 verticalAlignment, bool rightToLeft, float clipTop, float clipBottom)
        : oDevice(device),
          oFont(font),
          fWidth(maxCorner.x - minCorner.x),
          fHeight(maxCorner.y - minCorner.y),
          fAspect(device.oInputDatas.fViewportAspect),
          fCellHeight(fHeight * textHeight),
          fCellWidth(fAspect * fCellHeight),
          fLineSpacing(fHeight * lineSpacing),
          fTextHeight(textHeight),
          fGlyphLineSpacing(std::fabs(textHeight) < kEpsilon ? 0.0f : lineSpacing / textHeight),
          bFixedWidth(fixedWidth),
          fLetterSpacing(letterSpacing),
          iHorizontalAlignment(horizontalAlignment),
          iVerticalAlignment(verticalAlignment),
          bRightToLeft(rightToLeft),
          fClipTop(clipTop),
          fClipBottom(clipBottom),
          iCellsPerRow(font.GetFontType() == GFXFont::kFontTypeTexture ? kTextureFontCells : kNumericFontCells),
          fCellUV(1.0f / float(iCellsPerRow)),
          iVerticesPerGlyph(device.oCaps.bQuadPrimitives ? kQuadVertices : kTriangleVertices) {}

    // Converts, wraps, fits and writes the glyphs, then draws them; the caret moves where a glyph places it.
    void Draw(const char* text, u32 length, bool utf8, u16& cursor, bool mipmaps, const Matrix44& model,
              Caret& caret) {
        u32 count = 0;
        oFont.ConvertTextToGlyphList(aGlyphs, count, text, length, cursor, utf8);
        if (count == 0) return;
        // Newlines of the text, told apart from the breaks the wrap adds for justification.
        std::memcpy(aTextGlyphs, aGlyphs, count + 1);
        const float boxCells = std::fabs(fAspect) < kEpsilon ? 0.0f : fWidth / (fAspect * fHeight);
        // The spacing is a fraction of the box's height here and in glyph heights in the breaking: given in the
        // breaking's unit, the lines it lets through are those that fit as drawn.
        bool truncated = false;
        u32 lines = 1;
        oFont.ComputeGlyphListBreaks(aGlyphs, count, bFixedWidth, fLetterSpacing, fGlyphLineSpacing, fTextHeight,
                                     boxCells, truncated, aLineStarts, &lines);
        lines = FitLines(lines);
        const float pitch = Pitch(lines);
        float firstLine = fHeight - fCellHeight;
        if (iVerticalAlignment == kAlignCenter) firstLine -= (fHeight - BlockHeight(lines)) * 0.5f;

        u8* data = oDevice.Lock2DVertices(count * iVerticesPerGlyph);
        if (!data) return;
        u32 written = 0;
        u32 index = 0;
        for (u32 k = 0; k < lines && index <= count; ++k) {
            u32 end = index;
            while (end < count && aGlyphs[end] != GFXFont::kGlyphLineBreak && !(end > index && aLineStarts[end])) ++end;
            const float bottom = firstLine - float(k) * pitch;
            const bool stretch = iHorizontalAlignment == kAlignJustify && end < count &&
                                 aTextGlyphs[end] != GFXFont::kGlyphLineBreak;
            written += WriteLine(data, written, index, end - index, bottom, stretch, cursor, model, caret);
            // A line broken inside a word gave up no glyph: the next one starts with the glyph it ended before.
            index = end < count && aGlyphs[end] != GFXFont::kGlyphLineBreak ? end : end + 1;
        }
        oDevice.p2DRenderingBuffer->Unlock();
        if (written == 0) return;
        oDevice.i2DNextVertex = oDevice.i2DFirstVertex + written;
        oDevice.oInputDatas.iPrimitiveType =
            iVerticesPerGlyph == kQuadVertices ? GFXDevice::kPrimitiveQuadList : GFXDevice::kPrimitiveTriangleList;
        GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
        if (mipmaps && context) SetMinFilter(*context, kMinLinearMipLinear);
        oDevice.DrawPrimitives();
        if (mipmaps && context) SetMinFilter(*context, kMinLinear);
    }

private:
    // The height the breaking counts for the lines: cells and the spacing between them.
    float SpacedHeight(u32 lines) const { return fCellHeight * float(lines) + fLineSpacing * float(lines - 1); }

    // The distance from one line to the next: the counted height shared among the lines, as the format places them,
    // but never more than a cell and its spacing, nor below 0. A negative spacing shared out would spread the lines
    // past the height counted, or stack them upwards out of the box.
    float Pitch(u32 lines) const {
        const float pitch = std::fmin(SpacedHeight(lines) / float(lines), fCellHeight + fLineSpacing);
        return pitch > 0.0f ? pitch : 0.0f;
    }

    // The height the lines take as drawn, or the height counted where that is more: the block centred in the box.
    float BlockHeight(u32 lines) const {
        return std::fmax(SpacedHeight(lines), fCellHeight + float(lines - 1) * Pitch(lines));
    }

    // The number of lines drawn: those beyond the viewport's height are dropped, one line always stays.
    u32 FitLines(u32 lines) const {
        while (lines > 1 && BlockHeight(lines) > kViewportHeight) --lines;
        return lines;
    }

    static void SetMinFilter(Context& context, u32 filter) {
        context.aTextureStages[0].eMinFilter = filter;
        if (context.iTextureStageCount < 1) context.iTextureStageCount = 1;
    }

    // The visible part of a cell whose bottom is at `bottom`, cut by the clip lines: heights above the bottom
    // and the same as fractions of the cell.
    struct Cut {
        float fTop, fTopFraction, fBottom, fBottomFraction;
    };
    Cut CutLine(float bottom) const {
        Cut cut = {fCellHeight, 1.0f, 0.0f, 0.0f};
        if (fClipTop > kEpsilon) {
            const float f = (fHeight * (1.0f - fClipTop) - bottom) / fCellHeight;
            cut.fTopFraction = f > 0.0f ? std::fmin(f, 1.0f) : 0.0f;
            cut.fTop = fCellHeight * cut.fTopFraction;
        }
        if (fClipBottom > kEpsilon) {
            const float f = (fHeight * fClipBottom - bottom) / fCellHeight;
            cut.fBottomFraction = f > 0.0f ? std::fmin(f, 1.0f) : 0.0f;
            cut.fBottom = fCellHeight * cut.fBottomFraction;
        }
        return cut;
    }

    // Writes one line of `count` glyphs from `first`; returns the vertices written.
    u32 WriteLine(u8* data, u32 vertex, u32 first, u32 count, float bottom, bool stretch, u16 cursor,
                  const Matrix44& model, Caret& caret) {
        float width = oFont.ComputeGlyphListWidth(aGlyphs, bFixedWidth, fLetterSpacing, first, count);
        if (count == 0) {
            // The caret of an empty line stands where the line would start.
            float cellWidth = fCellWidth;
            const float offset = LineOffset(width, stretch, cellWidth);
            if (cursor == first) PlaceCaret(model, offset, bottom, caret);
            return 0;
        }
        oFont.ConvertGlyphListToCursive(aGlyphs, first, count);
        if (bRightToLeft) oFont.ConvertGlyphListToRTL(aGlyphs, first, count);
        // With a negative letter spacing a glyph can start before the line's first one or reach further than its
        // last: the line, in the order it is drawn, is as wide as its glyphs' nearest edge to their furthest, and
        // starts at the nearest, so that aligning it keeps every glyph in the box.
        float pen = 0.0f;
        if (fLetterSpacing < 0.0f) {
            float nearest = 0.0f;
            width = std::fmax(width, DrawnExtent(first, count, nearest));
            pen = -nearest;
        }
        float cellWidth = fCellWidth;
        const float offset = LineOffset(width, stretch, cellWidth);
        const Cut cut = CutLine(bottom);
        const u32 start = vertex;
        for (u32 i = first; i < first + count; ++i) {
            const u8 glyph = aGlyphs[i];
            const u32 row = glyph / iCellsPerRow;
            const u32 column = glyph - row * iCellsPerRow;
            const float glyphWidth = float(oFont.GetGlyphWidth(glyph)) * kWidthScale;
            const float left = cellWidth * pen + offset;
            const float right = cellWidth * (pen + glyphWidth) + offset;
            const float yBottom = bottom + cut.fBottom;
            const float yTop = bottom + cut.fTop;
            const float uLeft = fCellUV * float(column);
            const float uRight = uLeft + fCellUV * glyphWidth;
            float vBottom = 1.0f - fCellUV * float(row + 1);
            float vTop = 1.0f - fCellUV * float(row);
            if (cut.fBottomFraction > 0.0f) vBottom += fCellUV * cut.fBottomFraction;
            if (cut.fTopFraction < 1.0f) vTop += fCellUV * (cut.fTopFraction - 1.0f);
            oDevice.Write2DVertex(data, vertex++, left, yBottom, uLeft, vBottom);
            oDevice.Write2DVertex(data, vertex++, left, yTop, uLeft, vTop);
            oDevice.Write2DVertex(data, vertex++, right, yTop, uRight, vTop);
            oDevice.Write2DVertex(data, vertex++, right, yBottom, uRight, vBottom);
            if (iVerticesPerGlyph == kTriangleVertices) {
                oDevice.Write2DVertex(data, vertex++, left, yBottom, uLeft, vBottom);
                oDevice.Write2DVertex(data, vertex++, right, yTop, uRight, vTop);
            }
            if (cursor == i) PlaceCaret(model, left, bottom, caret);
            pen += (bFixedWidth ? 1.0f : glyphWidth) + fLetterSpacing;
            if (u32(cursor) == i + 1) PlaceCaret(model, cellWidth * pen + offset, bottom, caret);
        }
        return vertex - start;
    }

    // The offset of a line of `width` cells by the alignment; a stretched line gets the cell width that fills the box.
    float LineOffset(float width, bool stretch, float& cellWidth) const {
        if (stretch && width > kEpsilon) {
            cellWidth = fWidth / width;
            return 0.0f;
        }
        if (iHorizontalAlignment == kAlignRight) return fWidth - cellWidth * width;
        if (iHorizontalAlignment == kAlignCenter) return (fWidth - cellWidth * width) * 0.5f;
        return 0.0f;
    }

    // The width in cells from the nearest edge the line's glyphs reach to the furthest, in the order they are drawn;
    // `nearest` gets the nearest, at or before the line's start.
    float DrawnExtent(u32 first, u32 count, float& nearest) const {
        float pen = 0.0f;
        float edge = 0.0f;
        nearest = 0.0f;
        for (u32 i = first; i < first + count; ++i) {
            const float advance = bFixedWidth ? 1.0f : float(oFont.GetGlyphWidth(aGlyphs[i])) * kWidthScale;
            nearest = std::fmin(nearest, pen);
            edge = std::fmax(edge, pen + advance);
            pen += advance + fLetterSpacing;
        }
        return edge - nearest;
    }

    void PlaceCaret(const Matrix44& model, float x, float bottom, Caret& caret) const {
        caret.vLower = Apply(model, x, bottom);
        caret.vUpper = Apply(model, x, bottom + fCellHeight);
    }

    GFXDevice& oDevice;
    const GFXFont& oFont;
    const float fWidth;
    const float fHeight;
    const float fAspect;
    const float fCellHeight;
    const float fCellWidth;
    const float fLineSpacing;
    const float fTextHeight;
    const float fGlyphLineSpacing;
    const bool bFixedWidth;
    const float fLetterSpacing;
    const u8 iHorizontalAlignment;
    const u8 iVerticalAlignment;
    const bool bRightToLeft;
    const float fClipTop;
    const float fClipBottom;
    const u32 iCellsPerRow;
    const float fCellUV;
    const u32 iVerticesPerGlyph;
    u8 aGlyphs[kMaxTextBytes + 1];
    u8 aTextGlyphs[kMaxTextBytes + 1];
    // 1 where a line starts inside a word.
    u8 aLineStarts[kMaxTextBytes];
};

}  // namespace

bool GFXDevice::Draw2DText(const Vector2& minCorner, const Vector2& maxCorner, float rotation, const char* text,
                           bool utf8, bool rightToLeft, GFXFont* font, GFXColor colour, u8 blendMode,
                           float textHeight, u8 horizontalAlignment, u8 verticalAlignment, bool fixedWidth,
                           float letterSpacing, float lineSpacing, u16 cursor, GFXColor cursorColour, u16, u16,
                           float, float, float clipTop, float clipBottom, bool mipmaps, GFXVertexBuffer*) {
    if (!text) return true;
    if (!font) font = pDefaultFont;
    if (!font || !font->GetTexture()) return false;
    const GFXTexture* glyphTexture = font->GetTexture();
    Request2DColor(oCaps.bAlwaysTrue1 ? Prepare2DColor(colour) : colour);
    if (eDriver == kDriverGLES || eDriver == kDriverGLES2) mipmaps = false;

    const float width = maxCorner.x - minCorner.x;
    const float height = maxCorner.y - minCorner.y;
    const float cellHeight = height * textHeight;
    const float band = (height - cellHeight) * 0.5f;
    Caret caret = {Vector2(minCorner.x, minCorner.y + band), Vector2(minCorner.x, maxCorner.y - band)};

    // Only the bytes the ring can hold as glyphs are looked at, however long the text is.
    const u32 verticesPerGlyph = oCaps.bQuadPrimitives ? kQuadVertices : kTriangleVertices;
    u32 capacity = p2DRenderingBuffer ? p2DRenderingBuffer->GetVertexCount() / verticesPerGlyph : 0;
    if (capacity > kMaxTextBytes) capacity = kMaxTextBytes;
    const u32 length = u32(strnlen(text, capacity));
    if (rightToLeft && cursor != GFXFont::kNoCaret) cursor = u16(length - cursor);

    if (length == 0) {
        if (cursor != GFXFont::kNoCaret) {
            float x = minCorner.x;
            if (horizontalAlignment == kAlignCenter) x = (minCorner.x + maxCorner.x) * 0.5f;
            else if (horizontalAlignment == kAlignRight) x = maxCorner.x;
            caret.vLower.x = caret.vUpper.x = x;
        }
    } else if (width > kEpsilon && height > kEpsilon) {
        // The shape's turn applied after a move by the minimum corner: layout positions are relative to it.
        Matrix44& model = oInputDatas.mModel;
        model = Compute2DModelMatrix(minCorner, maxCorner, rotation);
        const Vector3 origin = model.TransformVector34(Vector3(minCorner.x, minCorner.y, 0.0f));
        model.m[12] = origin.x;
        model.m[13] = origin.y;
        model.m[14] = origin.z;
        SetupRS_Matrices();
        Setup2DTexture(glyphTexture);
        Setup2DSampling(true, true, true);
        Setup2DBlending(blendMode);
        if (!Setup2DProgram(glyphTexture)) return false;
        TextLayout layout(*this, *font, minCorner, maxCorner, textHeight, lineSpacing, fixedWidth, letterSpacing,
                          horizontalAlignment, verticalAlignment, rightToLeft, clipTop, clipBottom);
        layout.Draw(text, length, utf8, cursor, mipmaps, oInputDatas.mModel, caret);
    }

    if (cursor != GFXFont::kNoCaret)
        Draw2DRectangle(caret.vLower, caret.vUpper, 0.0f, false, cursorColour, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f,
                        0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
