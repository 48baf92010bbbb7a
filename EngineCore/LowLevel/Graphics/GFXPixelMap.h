#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class Buffer;
class File;
class GFXTexture;

// A pixel map: a 32-bit image in memory that scripts and the host draw into
// at run time, mirrored into a streamed texture that whatever shows the map
// (a material slot, a projector, the HUD) shows. Its file holds only a flags
// word and the size; the pixels exist only while the program runs.
//
// Editing is bracketed: Lock opens the map for writing, the drawing calls,
// the filters and SetPixel change pixels and grow the changed area, and
// Unlock uploads the whole map when anything changed. Pixels are kept as the
// bytes red, green, blue, alpha, which is what the texture upload, the
// encoders and the host read; a GFXColor is split into those bytes, never
// stored as a native word.
class GFXPixelMap : public Resource {
public:
    // What the pen draws points, lines and outlines with.
    enum PenMode : u8 {
        kPenModeNone = 0,   // nothing
        kPenModeSolid = 1,  // the pen colour
        kPenModeBrush = 2,  // the pen brush, stamped
    };
    // What rectangles are filled with.
    enum FillMode : u8 {
        kFillModeNone = 0,   // not filled
        kFillModeSolid = 1,  // the fill colour
        kFillModeBrush = 2,  // the fill brush, tiled
    };
    // How a written colour combines with the pixel.
    enum BlendMode : u8 {
        kBlendModeDecal = 0,     // laid over the pixel by its alpha; the pixel keeps its alpha
        kBlendModeReplace = 1,   // replaces the pixel
        kBlendModeMultiply = 2,  // channel-wise product
        kBlendModeAdd = 3,       // channel-wise sum, saturated
    };

    // A small image stamped by the pen and tiled by the fill, kept by name in the map.
    struct Brush {
        u16 iWidth;             // at least 1
        u16 iHeight;            // at least 1
        u16 iOriginX;           // the brush pixel that lands on the drawn point; below the width
        u16 iOriginY;           // below the height
        Array<u8, 0> aPixels;   // width × height pixels, 4 bytes each, in the map's byte order
    };

    // The current version of the pixel map file.
    static constexpr u8 kFileVersion = 1;
    // The largest side of a brush read from a texture file: a header cannot make the reader allocate more.
    static constexpr u32 kMaxBrushFileSide = 4096;

    // Allocates an empty pixel map with one reference; false, with a null pointer and a logged error, when
    // memory is short.
    static bool Create(GFXPixelMap*& resource);

    // Releases the texture and frees the pixels and the brushes.
    ~GFXPixelMap() override;

    // Reads flags and size from the map's file and resizes to them; false when the file is missing or its header
    // is not an engine header.
    bool Load() override;
    // Reads the file again, keeping a texture that is then resized to the file's size.
    bool Reload() override;
    // Writes flags and size; false when the file cannot be opened.
    bool Save() override;
    // Reads flags and size after the header and resizes to them; false, logged, when the file ends before them.
    // A size the device refuses is kept without pixels, so that the map cannot be locked.
    bool LoadContent(File& file);
    // Writes flags and size.
    void SaveContent(File& file) const;

    // Returns the texture that mirrors the pixels; null when the factory could not make one.
    GFXTexture* GetTexture() const { return pTexture; }
    // Returns the width in pixels.
    u16 GetWidth() const { return iWidth; }
    // Returns the height in pixels.
    u16 GetHeight() const { return iHeight; }
    // Returns the flags word of the file.
    u32 GetFileFlags() const { return iFileFlags; }
    // Sets the flags word written to the file.
    void SetFileFlags(u32 flags) { iFileFlags = flags; }
    // Returns the pixels, width × height × 4 bytes (red, green, blue, alpha), row 0 first; null when empty.
    const u8* GetPixels() const { return aPixels.GetData(); }
    // Returns whether the map is open for writing.
    bool IsLocked() const { return (iState & kStateLocked) != 0; }
    // Returns the changed area as columns x0 to x1 − 1 and rows y0 to y1 − 1.
    void GetChangedArea(u16& x0, u16& y0, u16& x1, u16& y1) const {
        x0 = iChangedX0;
        y0 = iChangedY0;
        x1 = iChangedX1;
        y1 = iChangedY1;
    }

    // Recreates the texture at w × h (streamed, empty), then sizes the pixels to match with the whole map marked
    // as changed. False, with the map's size and pixels unchanged, when the texture or the pixels cannot be had.
    bool Resize(u16 width, u16 height);
    // Opens the map for writing: true when the texture holds something of exactly the map's non-zero size.
    bool Lock();
    // Uploads the whole map when anything changed since the last upload, then closes the map for writing.
    void Unlock();
    // While locked, stores the colour unchanged at (x, y) and grows the changed area; a point outside the map is
    // ignored.
    void SetPixel(u16 x, u16 y, GFXColor colour);
    // Reads the pixel at (x, y), locked or not; false, colour untouched, outside the map.
    bool GetPixel(u16 x, u16 y, GFXColor& colour) const;

    // Appends the map encoded as a run-length TGA file (its own lock cycle); false when the map cannot be locked
    // or encoded.
    bool EncodeToTGA(Buffer* buffer);
    // Appends the map encoded as a JPG file of quality 90 (its own lock cycle); false as EncodeToTGA.
    bool EncodeToJPG(Buffer* buffer);
    // Writes the map into the cache as a TGA ("name" or "name.tga") or JPG ("name.jpg", any case) file and
    // reloads the texture of that name if one is loaded; false for another extension or when encoding or the
    // cache fails. The two sides are not used.
    bool SaveToTexture(const String& name, u16 unusedWidth, u16 unusedHeight);

    // Combines the colour into the pixel at that index by the blend mode (no lock test, no changed area).
    void WritePixel(u32 pixelIndex, GFXColor colour);
    // While locked: the point in the pen's mode (solid: the pen colour stored clamped into the map; brush: the
    // pen brush stamped with its origin on the point).
    void DrawPoint(u16 x, u16 y);
    // While locked: a line between the clamped end points in the pen's mode, through the blend mode.
    void DrawLine(u16 x1, u16 y1, u16 x2, u16 y2);
    // While locked: the clamped rectangle of the two corners filled by the fill mode, then outlined by the pen.
    void DrawRectangle(u16 x1, u16 y1, u16 x2, u16 y2);
    // DrawPoint's solid branch, without its lock and mode tests.
    void DrawPoint_Solid(u16 x, u16 y);
    // DrawPoint's brush branch, without its lock and mode tests.
    void DrawPoint_Brush(u16 x, u16 y);
    // Stamps the brush with its origin on (x, y), clipped to the map; pixels modulated by a pen colour that is
    // not opaque white.
    void DrawPoint_BrushFast(u16 x, u16 y, const Brush* brush);
    // DrawLine's solid branch, without its lock and mode tests.
    void DrawLine_Solid(u16 x1, u16 y1, u16 x2, u16 y2);
    // DrawLine's brush branch, without its lock and mode tests.
    void DrawLine_Brush(u16 x1, u16 y1, u16 x2, u16 y2);

    // Finds the brush of that name or adds one, and makes it w × h with origin (0, 0) and zeroed pixels; null for
    // an empty name, a zero side or when memory is short.
    Brush* CreateEmptyBrush(const String& name, u16 width, u16 height);
    // Makes the brush from the image of a texture file found under the texture name (extensions in the order of
    // the kernel's mode); false when no file is found, it cannot be decoded, or its pixels are not 24 or 32 bits.
    bool CreateBrushFromTexture(const String& brushName, const String& textureName);
    // Makes the brush a copy of the clamped rectangle of the two corners, both included; false for an empty name
    // or a map without pixels.
    bool CreateBrushFromRectangle(const String& name, u16 x1, u16 y1, u16 x2, u16 y2);
    // Sets the brush's origin, held below its width and height; nothing when there is no such brush.
    void SetBrushOrigin(const String& name, u16 x, u16 y);
    // Removes the brush; nothing when there is no such brush.
    void DestroyBrush(const String& name);
    // Returns the brush of that name, or null.
    const Brush* GetBrush(const String& name) const;
    // Returns the number of brushes.
    u32 GetBrushCount() const { return oBrushes.GetCount(); }

    // While locked: convolves the map with a (2r + 1)² kernel, row by row, edges repeated; every channel, alpha
    // included, replaced by the clamped sum.
    void ApplyCustomKernel(u16 radius, const float* kernel);
    // While locked: sharpens with a 3 × 3 kernel of −0.125 around 2.
    void ApplyFilterSharpen();
    // While locked: Laplace edge detection with a 3 × 3 kernel of −1 around 8.
    void ApplyFilterLaplace();
    // While locked and for a radius above 0: a box blur of (2r + 1)² equal weights.
    void ApplyFilterBox(u16 radius);
    // Does nothing.
    void ApplyFilterGaussian(u16 radius);
    // Does nothing.
    void ApplyFilterMedian();
    // Does nothing.
    void ApplyFilterSobel();

    // Drawing state, set directly by the script package and persisting between lock cycles.
    u8 iPenMode;            // PenMode
    u8 iFillMode;           // FillMode
    u8 iBlendMode;          // BlendMode
    GFXColor iPenColor;     // 0xFFFFFFFF when new
    GFXColor iFillColor;    // 0xFFFFFFFF when new
    String oPenBrush;       // the brush the pen stamps; looked up at each drawing
    String oFillBrush;      // the brush the fill tiles

protected:
    // An empty resource of its type, which can be saved, with a new empty texture from the factory.
    GFXPixelMap();

private:
    // State bits.
    enum State : u8 {
        kStateRepack = 1,  // the texture's format wants the pixels repacked on upload
        kStateLocked = 2,
    };

    // Returns whether the pixel array holds exactly width × height pixels, at least one.
    bool HasPixels() const;
    // Returns whether the texture holds something of exactly the map's non-zero size, with the pixels to match.
    bool TextureMatches() const;
    // Stores the colour's bytes at (x, y), inside the map, and grows the changed area to include it.
    void StorePixel(u16 x, u16 y, GFXColor colour);
    // Grows the changed area to columns x0 to x1 − 1 and rows y0 to y1 − 1.
    void GrowChangedArea(u32 x0, u32 y0, u32 x1, u32 y1);
    // Marks the whole map as changed.
    void MarkAllChanged() { GrowChangedArea(0, 0, iWidth, iHeight); }
    // Returns the brush of that name for drawing: null for an empty or unknown name.
    const Brush* FindDrawingBrush(const String& name) const;
    // Clamps the end points into the map, grows the changed area to their box and walks the line between them,
    // plotting each pixel: the pen colour through the blend mode, or the brush stamped when one is given.
    void WalkLine(u16 x1, u16 y1, u16 x2, u16 y2, const Brush* brush);
    // Decodes the first texture file found for the name into RGB or RGBA bytes; false when there is none.
    bool DecodeBrushTexture(const String& textureName, Array<u8, 0>& pixels, u32& width, u32& height,
                            u32& bytesPerPixel) const;
    // While locked: fills the kernel array with (2r + 1)² weights, `centre` in the middle and `other` elsewhere,
    // then applies it.
    void ApplyBuiltInKernel(u16 radius, float other, float centre);

    u32 iFileFlags;                        // read from and written back to the file; not interpreted
    u16 iWidth;
    u16 iHeight;
    GFXTexture* pTexture;                  // a temporary texture; one reference
    Array<u8, 0> aPixels;                  // width × height × 4 bytes, red, green, blue, alpha
    u16 iChangedX0, iChangedY0;            // the changed area: empty when x1 ≤ x0 and y1 ≤ y0
    u16 iChangedX1, iChangedY1;
    u8 iState;                             // State bits
    StringHashTable<Brush, 0> oBrushes;    // by name, sorted
    Array<u8, 0> aScratch;                 // the repacked pixels of an upload, the source copy of a filter
    Array<float, 0> aKernel;               // the weights of the last built-in filter
};

}  // namespace EngineCore
}  // namespace Veltane
