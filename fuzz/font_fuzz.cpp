// Reads arbitrary bytes as a whole font file: the engine file header, then the
// body GFXFont::LoadContent reads after it. Whatever the bytes, the reader
// stays inside the data and a failed read leaves the font as it was; a font it
// read is written, read back and written again, and both writings are the
// same bytes. The bytes are then laid out as text in the font, as the device
// lays out a label, in every mode.
//
// No resource factory is installed, so texture names are not looked up and no
// input reaches the disk.
//
// The seeds in fuzz/corpus/font are written by GFXFont::SaveContent through
// fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// Reads a whole file into the font; false when the header or the body is refused.
bool ReadFont(GFXFont* font, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const GFXFont::FontType typeBefore = font->GetFontType();
    const u32 dataBefore = font->GetFontData().GetSize();
    const bool read = font->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    if (!read) Check(font->GetFontType() == typeBefore && font->GetFontData().GetSize() == dataBefore);
    return read;
}

void WriteFont(const GFXFont* font, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXFont::kFileVersion);
    font->SaveContent(out);
    out.Rewind();
}

// Lays the bytes out as the device does: glyphs, breaks, then per line its width, joining and mirroring.
void LayOut(const GFXFont* font, const uint8_t* data, size_t size, bool utf8) {
    // A list of exactly the size the caller promises, so that a write past it is reported.
    std::vector<u8> glyphs(size + 1);
    std::vector<char> text(data, data + size);
    text.push_back(0);
    u32 count = 0;
    u16 caret = static_cast<u16>(size / 2);
    if (!font->ConvertTextToGlyphList(glyphs.data(), count, text.data(), static_cast<u32>(size), caret, utf8)) return;
    Check(count <= size && (caret == GFXFont::kNoCaret || caret <= count));
    bool truncated = false;
    const float glyphHeight = size ? 1.0f / static_cast<float>(1 + data[0] % 8) : 0.25f;
    std::vector<u8> lineStarts(count);
    font->ComputeGlyphListBreaks(glyphs.data(), count, utf8, 0.05f, 0.1f, glyphHeight, 0.75f, truncated,
                                 lineStarts.data());
    u32 start = 0;
    for (u32 i = 0; i <= count; ++i) {
        // A line that starts inside a word begins at its glyph; one after a break glyph, behind it.
        const bool inWord = i < count && glyphs[i] != GFXFont::kGlyphLineBreak;
        if (inWord && !(i > start && lineStarts[i])) continue;
        const u32 length = i - start;
        font->ComputeGlyphListWidth(glyphs.data(), false, 0.05f, start, length);
        font->ConvertGlyphListToCursive(glyphs.data(), start, length);
        font->ConvertGlyphListToRTL(glyphs.data(), start, length);
        start = inWord ? i : i + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    GFXFont* font = nullptr;
    if (!GFXFont::Create(GFXFont::kFontTypeTexture, font)) return 0;
    if (ReadFont(font, file)) {
        FuzzFile first;
        WriteFont(font, first);
        GFXFont* copy = nullptr;
        if (GFXFont::Create(GFXFont::kFontTypeTexture, copy)) {
            Check(ReadFont(copy, first));
            FuzzFile second;
            WriteFont(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    LayOut(font, data, size, false);
    LayOut(font, data, size, true);
    font->Release();
    return 0;
}
