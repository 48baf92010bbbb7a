// Drawing into a pixel map: one pixel through the blend mode, points, lines
// and rectangles with the pen and the fill, and the named brushes that the
// pen stamps and the fill tiles.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kBytesPerPixel = 4;
const GFXColor kOpaqueWhite = 0xFFFFFFFFu;
// Multiplying by this maps a channel byte to 0..1, so that two channels can be multiplied as
// fractions and scaled back to a byte.
const float kByteToUnit = 1.0f / 255.0f;

// (a × k) × (b × k) × 255 in single precision, truncated and held to 0..255: the product blend and the
// modulation of brush pixels by a colour.
u8 MultiplyChannels(u8 a, u8 b) {
    // For example, 128 and 128 give about 0.502 × 0.502 × 255 = 64.25, stored as 64. A channel of
    // 0 on either side gives 0.
    const float product = (float(a) * kByteToUnit) * (float(b) * kByteToUnit) * 255.0f;
    if (!(product > 0.0f)) return 0;
    // The cap comes before the cast because converting a float beyond the range of u8 is undefined
    // in C++.
    return product >= 255.0f ? u8(255) : u8(product);
}

// Returns the brush pixel modulated channel by channel by the colour.
GFXColor Modulate(const u8* brushPixel, GFXColor colour) {
    // Alpha is scaled like the other channels, so a half transparent colour also halves the
    // brush's alpha and weakens the stamp under the decal blend.
    return MakeGFXColor(MultiplyChannels(GetGFXColorRed(colour), brushPixel[0]),
                        MultiplyChannels(GetGFXColorGreen(colour), brushPixel[1]),
                        MultiplyChannels(GetGFXColorBlue(colour), brushPixel[2]),
                        MultiplyChannels(GetGFXColorAlpha(colour), brushPixel[3]));
}

GFXColor BrushPixelColour(const u8* brushPixel) {
    return MakeGFXColor(brushPixel[0], brushPixel[1], brushPixel[2], brushPixel[3]);
}

// Holds a coordinate to the last column or row: 700 on a side of 640 becomes 639. The side must be
// at least 1, because 0 would wrap to 65535; callers test HasPixels first, which rules out a zero
// side.
u16 ClampToSide(u16 value, u16 side) { return value < side ? value : u16(side - 1); }

// The extensions a brush's texture file is looked for with, in the order of the kernel's mode.
const char* const kRuntimeExtensions[] = {"ddz", "dds", "pvr", "jpg", "tga"};
// There is no pvr here, so a texture present only as a pvr file is not found outside runtime mode.
const char* const kEditingExtensions[] = {"tga", "jpg", "dds", "ddz"};

// Reads the size and pixel width of an image file of that extension held in memory.
bool ReadImageHeader(const char* extension, const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel) {
    if (std::strcmp(extension, "dds") == 0) return ImageUtils::ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel);
    if (std::strcmp(extension, "pvr") == 0) return ImageUtils::ReadHeaderInfosPVR(data, size, width, height, bytesPerPixel);
    if (std::strcmp(extension, "tga") == 0) return ImageUtils::ReadHeaderInfosTGA(data, size, width, height, bytesPerPixel);
    // Every extension not matched above is read as JPG, whose header reader reports no pixel
    // width, so it is set to 3. DecodeBrushTexture must turn ddz away before calling this, or it
    // would be parsed as a JPG.
    bytesPerPixel = 3;
    return ImageUtils::ReadHeaderInfosJPG(data, size, width, height);
}

// Decodes an image file of that extension held in memory into width × height pixels.
bool DecodeImage(const char* extension, const u8* data, u32 size, u32 width, u32 height, u8* pixels) {
    if (std::strcmp(extension, "dds") == 0) return ImageUtils::DecompressDDS(data, size, width, height, pixels);
    if (std::strcmp(extension, "pvr") == 0) return ImageUtils::DecompressPVR(data, size, width, height, pixels);
    if (std::strcmp(extension, "tga") == 0) return ImageUtils::DecompressTGA(data, size, width, height, pixels);
    return ImageUtils::DecompressJPG(data, size, width, height, pixels);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pixels, points and lines

void GFXPixelMap::WritePixel(u32 pixelIndex, GFXColor colour) {
    // The index is not checked: it must be below width × height. Callers in the drawing code get
    // there by clamping their coordinates and testing HasPixels.
    u8* d = aPixels.GetData() + pixelIndex * kBytesPerPixel;
    const u8 s[4] = {GetGFXColorRed(colour), GetGFXColorGreen(colour), GetGFXColorBlue(colour),
                     GetGFXColorAlpha(colour)};
    switch (iBlendMode) {
        case kBlendModeDecal: {
            const int a = s[3];
            if (a == 0) return;
            // The pixel moves towards the colour by alpha/255 in signed integers, rounded towards
            // the old value. From 100 to 200 at alpha 128 the step is 12800 / 255 = 50, giving
            // 150; from 200 to 0 it is -100, giving 100.
            for (int c = 0; c < 3; ++c) d[c] = a == 255 ? s[c] : u8(d[c] + a * (s[c] - d[c]) / 255);
            return;
        }
        case kBlendModeReplace:
            std::memcpy(d, s, kBytesPerPixel);
            return;
        case kBlendModeMultiply:
            // Alpha takes part here, unlike in the decal blend, so a colour of alpha 0 also makes
            // the pixel transparent.
            for (int c = 0; c < 4; ++c) d[c] = MultiplyChannels(s[c], d[c]);
            return;
        case kBlendModeAdd:
            // The sum is formed as an int, so 200 + 100 is seen as 300 and held at 255 instead of
            // wrapping to 44.
            for (int c = 0; c < 4; ++c) d[c] = u8(s[c] + d[c] > 255 ? 255 : s[c] + d[c]);
            return;
        // The blend mode is a plain byte that can be set to a value outside the enum; such a value
        // leaves the pixel as it is.
        default:
            return;
    }
}

const GFXPixelMap::Brush* GFXPixelMap::FindDrawingBrush(const String& name) const {
    return name.IsEmpty() ? nullptr : oBrushes.Get(name);
}

void GFXPixelMap::DrawPoint(u16 x, u16 y) {
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid) DrawPoint_Solid(x, y);
    else if (iPenMode == kPenModeBrush) DrawPoint_Brush(x, y);
}

void GFXPixelMap::DrawPoint_Solid(u16 x, u16 y) {
    // StorePixel does not check its coordinates, and clamping needs sides of at least 1. This test
    // guarantees both.
    if (!HasPixels()) return;
    // Stored as it is, whatever the blend mode: a transparent pen still overwrites the pixel.
    StorePixel(ClampToSide(x, iWidth), ClampToSide(y, iHeight), iPenColor);
}

void GFXPixelMap::DrawPoint_Brush(u16 x, u16 y) {
    if (const Brush* brush = FindDrawingBrush(oPenBrush)) DrawPoint_BrushFast(x, y, brush);
}

void GFXPixelMap::DrawPoint_BrushFast(u16 x, u16 y, const Brush* brush) {
    if (!brush || !HasPixels()) return;
    // Signed, because the origin can lie beyond the point. With a brush 8 wide, origin 5 and x = 2
    // on a map 100 wide, left is -3: map columns 0 to 4 then receive brush columns 3 to 7.
    const s32 left = s32(x) - brush->iOriginX;
    const s32 top = s32(y) - brush->iOriginY;
    const s32 lastColumn = iWidth - 1, lastRow = iHeight - 1;
    // A stamp wholly right of or below the map lands on its last column or row, with its first brush column or row.
    const s32 firstMapX = left < 0 ? 0 : (left > lastColumn ? lastColumn : left);
    const s32 firstMapY = top < 0 ? 0 : (top > lastRow ? lastRow : top);
    // This never falls below 0, because the origin is kept below the brush's width and so the
    // brush's last column is at or right of x. The unsigned conversions below depend on that, and
    // the rows work the same way.
    const s32 lastMapX = left + brush->iWidth - 1 < lastColumn ? left + brush->iWidth - 1 : lastColumn;
    const s32 lastMapY = top + brush->iHeight - 1 < lastRow ? top + brush->iHeight - 1 : lastRow;
    const s32 firstBrushX = left < 0 ? -left : 0;
    const s32 firstBrushY = top < 0 ? -top : 0;
    // An opaque white pen passes the brush bytes on unchanged and skips the float multiplication
    // for each pixel.
    const bool plain = iPenColor == kOpaqueWhite;
    for (s32 my = firstMapY; my <= lastMapY; ++my) {
        const u8* brushRow =
            brush->aPixels.GetData() + u32(firstBrushY + my - firstMapY) * brush->iWidth * kBytesPerPixel;
        for (s32 mx = firstMapX; mx <= lastMapX; ++mx) {
            const u8* b = brushRow + u32(firstBrushX + mx - firstMapX) * kBytesPerPixel;
            // Modulation only prepares the source colour; the blend mode then decides how it meets
            // the map's pixel.
            WritePixel(u32(mx) + u32(my) * iWidth, plain ? BrushPixelColour(b) : Modulate(b, iPenColor));
        }
    }
    // The stamp reports its own area, since along a line it can reach outside the box that
    // WalkLine has already added.
    GrowChangedArea(u32(firstMapX), u32(firstMapY), u32(lastMapX) + 1, u32(lastMapY) + 1);
}

void GFXPixelMap::DrawLine(u16 x1, u16 y1, u16 x2, u16 y2) {
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid) DrawLine_Solid(x1, y1, x2, y2);
    else if (iPenMode == kPenModeBrush) DrawLine_Brush(x1, y1, x2, y2);
}

void GFXPixelMap::DrawLine_Solid(u16 x1, u16 y1, u16 x2, u16 y2) {
    if (HasPixels()) WalkLine(x1, y1, x2, y2, nullptr);
}

void GFXPixelMap::DrawLine_Brush(u16 x1, u16 y1, u16 x2, u16 y2) {
    // Looked up once for the whole line, so the stamps along it share one brush; an unknown name
    // draws nothing.
    const Brush* brush = FindDrawingBrush(oPenBrush);
    if (brush && HasPixels()) WalkLine(x1, y1, x2, y2, brush);
}

void GFXPixelMap::WalkLine(u16 x1, u16 y1, u16 x2, u16 y2, const Brush* brush) {
    // Each end is clamped on its own, so a line leaving the map changes slope instead of being cut
    // at the edge: on a 100 × 100 map, (0, 0) to (200, 50) is drawn as (0, 0) to (99, 50).
    const s32 xa = ClampToSide(x1, iWidth), ya = ClampToSide(y1, iHeight);
    const s32 xb = ClampToSide(x2, iWidth), yb = ClampToSide(y2, iHeight);
    GrowChangedArea(u32(xa < xb ? xa : xb), u32(ya < yb ? ya : yb), u32(xa > xb ? xa : xb) + 1,
                    u32(ya > yb ? ya : yb) + 1);
    const s32 dx = xb > xa ? xb - xa : xa - xb;
    const s32 dy = yb > ya ? yb - ya : ya - yb;
    const s32 sx = xb >= xa ? 1 : -1;
    const s32 sy = yb >= ya ? 1 : -1;
    // Integer line stepping: e holds the drift from the ideal line, doubled to avoid fractions.
    // For (0, 0) to (5, 2), e goes 4, then 8, which is above 5, so y steps and e becomes -2. The
    // pixels are (0,0), (1,0), (2,1), (3,1), (4,2), (5,2).
    s32 x = xa, y = ya, e = 0;
    // Stamps sit one pixel apart, so a brush larger than one pixel covers the same map pixels
    // repeatedly, and each pass blends again.
    auto plot = [this, brush](s32 px, s32 py) {
        if (brush) DrawPoint_BrushFast(u16(px), u16(py), brush);
        else WritePixel(u32(px) + u32(py) * iWidth, iPenColor);
    };
    // The longer axis advances on every step, which leaves no gaps. Steep lines walk along y here;
    // a vertical one has dx = 0, so e stays 0 and x never moves.
    if (dx < dy) {
        for (;;) {
            plot(x, y);
            if (y == yb) break;
            e += 2 * dx;
            y += sy;
            if (e > dy) {
                x += sx;
                e -= 2 * dy;
            }
        }
    } else {
        for (;;) {
            plot(x, y);
            // Testing after the plot and before the step includes both ends, and lets a line of a
            // single point plot once and stop.
            if (x == xb) break;
            e += 2 * dy;
            x += sx;
            if (e > dx) {
                y += sy;
                e -= 2 * dx;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Rectangles

void GFXPixelMap::DrawRectangle(u16 x1, u16 y1, u16 x2, u16 y2) {
    if (!IsLocked() || !HasPixels()) return;
    // The corners may come in any order. A rectangle wholly outside the map is not dropped but
    // collapses onto the nearest edge: columns 150 to 200 on a map 100 wide become column 99.
    const u16 left = ClampToSide(x1 < x2 ? x1 : x2, iWidth), right = ClampToSide(x1 > x2 ? x1 : x2, iWidth);
    const u16 top = ClampToSide(y1 < y2 ? y1 : y2, iHeight), bottom = ClampToSide(y1 > y2 ? y1 : y2, iHeight);
    // Marked before the modes are looked at, so the next Unlock uploads even if neither fill nor
    // pen draws. Brush outlines that reach further out add their own area.
    GrowChangedArea(left, top, u32(right) + 1, u32(bottom) + 1);

    // The fill comes before the outline.
    if (iFillMode == kFillModeSolid) {
        for (u32 y = top; y <= bottom; ++y)
            for (u32 x = left; x <= right; ++x) WritePixel(x + y * iWidth, iFillColor);
    } else if (iFillMode == kFillModeBrush) {
        // The brush tiles the map from its top-left corner, shifted by the brush's origin, and is always modulated.
        if (const Brush* brush = FindDrawingBrush(oFillBrush)) {
            for (u32 y = top; y <= bottom; ++y) {
                // Because the tiling follows map coordinates, neighbouring rectangles filled with
                // the same brush join without a seam. With a height of 8 and origin 3, row 10
                // reads brush row 13 % 8 = 5.
                const u8* brushRow = brush->aPixels.GetData() +
                                     (y + brush->iOriginY) % brush->iHeight * brush->iWidth * kBytesPerPixel;
                for (u32 x = left; x <= right; ++x) {
                    const u8* b = brushRow + (x + brush->iOriginX) % brush->iWidth * kBytesPerPixel;
                    WritePixel(x + y * iWidth, Modulate(b, iFillColor));
                }
            }
        }
    }

    if (iPenMode == kPenModeSolid) {
        // Top and bottom rows, then both sides of every row: corners are written twice, as is every pixel of a
        // rectangle one pixel high or wide.
        for (u32 x = left; x <= right; ++x) WritePixel(x + u32(top) * iWidth, iPenColor);
        // The repeated writes show in modes that build on the old pixel: adding a red of 100 to
        // black gives 100 along the edges but 200 at the corners.
        for (u32 x = left; x <= right; ++x) WritePixel(x + u32(bottom) * iWidth, iPenColor);
        for (u32 y = top; y <= bottom; ++y) {
            WritePixel(left + y * iWidth, iPenColor);
            WritePixel(right + y * iWidth, iPenColor);
        }
    } else if (iPenMode == kPenModeBrush) {
        // The four lines run round the rectangle, each including both its ends, so every corner is
        // stamped by two of them.
        DrawLine_Brush(left, top, left, bottom);
        DrawLine_Brush(left, bottom, right, bottom);
        DrawLine_Brush(right, bottom, right, top);
        DrawLine_Brush(right, top, left, top);
    }
}

// ---------------------------------------------------------------------------
// Brushes

GFXPixelMap::Brush* GFXPixelMap::CreateEmptyBrush(const String& name, u16 width, u16 height) {
    // A brush of a zero side would tile by a division by zero.
    if (name.IsEmpty() || width == 0 || height == 0) return nullptr;
    // The pixels are allocated before the table is touched, so when memory is short an existing
    // brush of this name keeps its image.
    Array<u8, 0> pixels;
    const u32 size = u32(width) * height * kBytesPerPixel;
    if (pixels.AddEmpty(size, false) == Array<u8, 0>::kInvalidIndex) return nullptr;
    std::memset(pixels.GetData(), 0, size);
    Brush* brush = oBrushes.Get(name);
    if (!brush) {
        if (!oBrushes.AddEmpty(name)) return nullptr;
        brush = oBrushes.Get(name);
    }
    brush->iWidth = width;
    brush->iHeight = height;
    // A reused brush may have become smaller, so its old origin could lie outside it; resetting
    // keeps the origin below both sides.
    brush->iOriginX = 0;
    brush->iOriginY = 0;
    // After the swap the local array holds the brush's former pixels and frees them on return.
    brush->aPixels.Swap(pixels);
    return brush;
}

bool GFXPixelMap::CreateBrushFromRectangle(const String& name, u16 x1, u16 y1, u16 x2, u16 y2) {
    if (name.IsEmpty() || !HasPixels()) return false;
    const u16 left = ClampToSide(x1 < x2 ? x1 : x2, iWidth), right = ClampToSide(x1 > x2 ? x1 : x2, iWidth);
    const u16 top = ClampToSide(y1 < y2 ? y1 : y2, iHeight), bottom = ClampToSide(y1 > y2 ? y1 : y2, iHeight);
    // Both corners belong to the brush, hence the + 1: columns 10 to 14 make it 5 wide.
    Brush* brush = CreateEmptyBrush(name, u16(right - left + 1), u16(bottom - top + 1));
    if (!brush) return false;
    const u32 rowBytes = u32(brush->iWidth) * kBytesPerPixel;
    // Copied row by row, because map rows are iWidth pixels apart while brush rows follow each
    // other directly.
    for (u32 r = 0; r < brush->iHeight; ++r) {
        std::memcpy(brush->aPixels.GetData() + r * rowBytes,
                    aPixels.GetData() + (u32(left) + (top + r) * iWidth) * kBytesPerPixel, rowBytes);
    }
    return true;
}

bool GFXPixelMap::DecodeBrushTexture(const String& textureName, Array<u8, 0>& pixels, u32& width, u32& height,
                                     u32& bytesPerPixel) const {
    String folder, file;
    // A name without a slash has no folder part and is used whole as the file name.
    if (!textureName.SplitAfterLastSlash(folder, file, false)) file = textureName;
    const bool runtime = Kernel::GetInstance()->GetMode() == Kernel::kModeRuntime;
    const char* const* extensions = runtime ? kRuntimeExtensions : kEditingExtensions;
    const u32 count = runtime ? sizeof(kRuntimeExtensions) / sizeof(*kRuntimeExtensions)
                              : sizeof(kEditingExtensions) / sizeof(*kEditingExtensions);
    for (u32 i = 0; i < count; ++i) {
        const char* extension = extensions[i];
        String path;
        // A name that would leave the resources folder is refused, with an error, before any file is opened.
        if (!ResourceFactory::BuildResourcePath(kTypeTexture, folder, file, extension, path)) return false;
        File image;
        // Only a file that does not open moves the search on to the next extension; any later
        // failure ends it.
        if (!image.OpenForLoad(path.CStr(), true, "", false, nullptr, false)) continue;
        // The first file that opens decides.
        if (std::strcmp(extension, "ddz") == 0) {
            Log::WarningF(kLogCategoryNone, "Could not open file '%s' : unhandled compression type", path.CStr());
            return false;
        }
        const u8* data = image.GetStream().GetData();
        const u32 size = image.GetStream().GetSize();
        if (!ReadImageHeader(extension, data, size, width, height, bytesPerPixel)) return false;
        // Checked before the allocation: at most 4096 × 4096 × 4 = 67108864 bytes, which fits in
        // 32 bits. It also lets CreateBrushFromTexture narrow both sides to u16 without loss.
        if ((bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || height == 0 || width > kMaxBrushFileSide ||
            height > kMaxBrushFileSide) {
            Log::WarningF(kLogCategoryLoadSave, "Brush image must be 24 or 32 bits, from 1 to %u pixels a side : '%s'",
                          kMaxBrushFileSide, path.CStr());
            return false;
        }
        pixels.RemoveAll(false);
        if (pixels.AddEmpty(width * height * bytesPerPixel, false) == Array<u8, 0>::kInvalidIndex) return false;
        if (!DecodeImage(extension, data, size, width, height, pixels.GetData())) {
            Log::WarningF(kLogCategoryLoadSave, "Could not decode brush image : '%s'", path.CStr());
            return false;
        }
        return true;
    }
    return false;
}

bool GFXPixelMap::CreateBrushFromTexture(const String& brushName, const String& textureName) {
    if (brushName.IsEmpty() || textureName.IsEmpty()) return false;
    Array<u8, 0> image;
    u32 width = 0, height = 0, bytesPerPixel = 0;
    // Decoding goes into a local array first, so a missing or unreadable file leaves an existing
    // brush of this name untouched.
    if (!DecodeBrushTexture(textureName, image, width, height, bytesPerPixel)) return false;
    Brush* brush = CreateEmptyBrush(brushName, u16(width), u16(height));
    if (!brush) return false;
    if (bytesPerPixel == 3) {
        ImageUtils::Convert(width, height, image.GetData(), ImageUtils::kPixelFormatRGB, brush->aPixels.GetData(),
                            ImageUtils::kPixelFormatRGBA);
    } else {
        // A 4-byte image already has the size of the brush's pixel array, width × height × 4, so
        // it is copied whole.
        std::memcpy(brush->aPixels.GetData(), image.GetData(), image.GetCount());
    }
    return true;
}

void GFXPixelMap::SetBrushOrigin(const String& name, u16 x, u16 y) {
    Brush* brush = name.IsEmpty() ? nullptr : oBrushes.Get(name);
    if (!brush) return;
    // DrawPoint_BrushFast relies on this limit: on a brush 8 wide, an x of 20 is held at 7.
    brush->iOriginX = x < brush->iWidth ? x : u16(brush->iWidth - 1);
    brush->iOriginY = y < brush->iHeight ? y : u16(brush->iHeight - 1);
}

void GFXPixelMap::DestroyBrush(const String& name) {
    // The pen or fill may still name the removed brush; the lookup at the next drawing then finds
    // nothing and that part is not drawn.
    if (!name.IsEmpty()) oBrushes.Remove(name);
}

const GFXPixelMap::Brush* GFXPixelMap::GetBrush(const String& name) const { return FindDrawingBrush(name); }

}  // namespace EngineCore
}  // namespace Veltane
