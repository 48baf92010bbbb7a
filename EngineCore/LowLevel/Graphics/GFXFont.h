#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A font: how the device's text drawing turns characters into glyph images.
// A texture font is a picture of glyph cells, one width per glyph and a code
// page saying which character each cell shows; a dynamic font only carries
// the bytes of a font file, kept and saved but never rasterised here. The
// text operations turn a string into glyph codes, break them into lines that
// fit a box, measure lines, join Arabic letters and reorder right to left;
// they change only the caller's glyph list.
class GFXFont : public Resource {
public:
    // What a font's glyphs are made of.
    enum FontType : u8 {
        kFontTypeNone = 0,            // nothing follows the flags in the file
        kFontTypeTexture = 1,         // 256 glyphs in a 16 x 16 grid of cells
        kFontTypeNumericTexture = 2,  // 16 glyphs in a 4 x 4 grid
        kFontTypeDynamic = 3,         // raw font-file bytes
    };

    // Which characters the glyph codes of a texture font show.
    enum CodePage : u8 {
        kCodePageANSI = 0,        // Windows code page 1252
        kCodePageISO8859_2 = 2,   // Central European
        kCodePageISO8859_5 = 5,   // Cyrillic
        kCodePageISO8859_6 = 6,   // Arabic, with the joined forms in the unused cells
        kCodePageISO8859_7 = 7,   // Greek
        kCodePageISO8859_9 = 9,   // Turkish
        kCodePageISO8859_15 = 15, // Western European with the euro sign
    };

    // Version of the font files Save writes and Load knows.
    static constexpr u8 kFileVersion = 2;
    // Glyph codes of a font, and entries of its width table.
    static constexpr u32 kGlyphCount = 256;
    // Glyph code that breaks a line in every glyph list.
    static constexpr u8 kGlyphLineBreak = 10;
    // Caret position meaning "no caret".
    static constexpr u16 kNoCaret = 0xFFFF;

    // Prepares the font system for the whole program: nothing is needed here; true.
    static bool Init() { return true; }
    // Closes the font system: nothing to close.
    static void Shutdown() {}

    // Allocates an empty font of the given type with one reference; false, with a null pointer, when memory is short.
    static bool Create(FontType type, GFXFont*& font);

    // Releases the texture, the character map and the font data.
    ~GFXFont() override;

    // Lists the glyph texture (type 1), once, under the type filter and the modified-only rule, then asks the
    // texture for its own (`second` is only passed on); true when anything was listed.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool second) const override;
    // Reads the font file; a damaged or cut file leaves the font as it was and returns false.
    bool Load() override;
    // Lets the texture go, then reads the font file again.
    bool Reload() override;
    // Writes the font file; false when it cannot be written.
    bool Save() override;

    // Reads a font file's body after its header: the whole body is read and checked before anything changes;
    // false, logged, with the font untouched when it is damaged or cut short. The texture is looked up last.
    bool LoadContent(File& file, u8 version);
    // Writes a font file's body, as Save does after the header.
    void SaveContent(File& file) const;

    // Returns the font type.
    FontType GetFontType() const { return iFontType; }
    // Stores the font type and nothing else.
    void SetType(FontType type) { iFontType = type; }
    // Returns the code page.
    CodePage GetCodePage() const { return iCodePage; }
    // Returns the flags word the file carries (no bit has a meaning here).
    u32 GetFontFlags() const { return iFontFlags; }
    // Returns the glyph texture, or null.
    GFXTexture* GetTexture() const { return pTexture; }
    // Returns the width byte of a glyph: the used part of its cell, times 255.
    u8 GetGlyphWidth(u8 glyph) const { return aGlyphWidths[glyph]; }
    // Returns the character map: code point to glyph code, lowest glyph first for a shared code point.
    const IntegerHashTable<u8, 0>& GetCharMap() const { return aCharMap; }
    // Returns the bytes of a dynamic font.
    const Buffer& GetFontData() const { return oFontData; }

    // Makes the texture the glyph texture, holding one reference on it (null clears it).
    void StaticFontSetTexture(GFXTexture* texture);
    // Sets the code page and rebuilds the character map when it changes.
    void StaticFontSetCodePage(CodePage codePage);
    // Rebuilds the character map from the code page's table; a code page without one leaves it empty.
    void StaticFontReloadCharMap();
    // Stores a glyph's width byte: 0 at or below 0 (and for NaN), 255 from 1, else width x 255 truncated.
    void StaticFontSetGlyphWidth(u8 glyph, float width);
    // Returns the code point the code page shows in a glyph's cell; 0 for none.
    u32 StaticFontSetCharCodeFromGlyphIndex(u8 glyph) const;

    // Replaces the font data with the whole file at the path; false when it cannot be read.
    bool DynamicFontImportData(const String& path);
    // Font files are not rasterised here: false.
    bool DynamicFontFaceOpen();
    // Nothing to close.
    void DynamicFontFaceClose();
    // Font files are not rasterised here: false.
    bool DynamicFontGenerateGlyph(u32 codePoint);

    // Turns the first `length` bytes of the text into glyph codes ended by a 0 byte (`glyphs` holds length + 1
    // bytes); with `utf8` the caret, a byte offset (kNoCaret for none), becomes a glyph index. False, with an
    // empty list, for a font of no glyphs.
    bool ConvertTextToGlyphList(u8* glyphs, u32& count, const char* text, u32 length, u16& caret, bool utf8) const;
    // Breaks the list into lines of box width / glyph height glyph heights, writing glyph 10 at each break, and
    // cuts it where the lines outgrow the box; both spacings are in glyph heights. A word longer than a line goes on
    // on the next line with no glyph between: `lineStarts` (count bytes) gets 1 at each glyph that starts such a
    // line and 0 elsewhere. The lines drawn (the first `lineCount`) draw every glyph the box has room for; none of
    // them holding two glyphs or more reaches past the box with any glyph, and they fit its height; a word moves
    // down only from a glyph its line had no room for; `truncated` is true exactly when a glyph that shows is not
    // drawn. Returns the breaks, as an 8-bit count that wraps past 255 (0 for a null list or a null `lineStarts`);
    // `lineCount`, when given, gets the number of lines in full.
    u8 ComputeGlyphListBreaks(u8* glyphs, u32 count, bool fixedWidth, float glyphSpacing, float lineSpacing,
                              float glyphHeight, float boxWidth, bool& truncated, u8* lineStarts,
                              u32* lineCount = nullptr) const;
    // Returns the width of `count` glyphs from `first`, in glyph heights, spacing included.
    float ComputeGlyphListWidth(const u8* glyphs, bool fixedWidth, float glyphSpacing, u32 first, u32 count) const;
    // Gives the Arabic letters of the range their joined forms (ISO-8859-6 texture fonts only). False for a font
    // of no glyphs.
    bool ConvertGlyphListToCursive(u8* glyphs, u32 first, u32 count) const;
    // Mirrors the range for right-to-left display, each run of digits keeping its order (texture fonts only).
    // False for a font of no glyphs.
    bool ConvertGlyphListToRTL(u8* glyphs, u32 first, u32 count) const;

protected:
    // An empty font of type 0, code page 0, widths 255, no texture, which can be saved.
    GFXFont();

private:
    // A font file's body as read, before it is applied.
    struct FileContent;

    // Reads the body into `content`; false when it is damaged or cut short.
    static bool ReadContent(File& file, u8 version, FileContent& content);
    // Makes the font what the body says; false, with the font untouched, when the font data cannot be held.
    bool ApplyContent(const FileContent& content);
    // Looks the named glyph texture up (under the current pack) and makes it the font's texture.
    void ResolveTexture(const String& name);
    // Returns the glyph the character map gives a code point, or 0.
    u8 GetGlyphFromCharCode(u32 codePoint) const;

    u32 iFontFlags;                    // carried by the file, never interpreted
    FontType iFontType;                // what the glyphs are made of
    CodePage iCodePage;                // which characters the glyph codes show
    GFXTexture* pTexture;              // glyph cells; one reference, or null
    u8 aGlyphWidths[kGlyphCount];      // per glyph, the used width of its cell times 255
    IntegerHashTable<u8, 0> aCharMap;  // code point to glyph code
    Buffer oFontData;                  // a dynamic font's file bytes
};

}  // namespace EngineCore
}  // namespace Veltane
