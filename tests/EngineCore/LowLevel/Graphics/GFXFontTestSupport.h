#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {
namespace FontTestSupport {

// The glyph picture of the golden font: 64 x 64 texels, 16 x 16 cells of 4 x 4, black but for a red cell at
// 'A', a green one at 'B' and a blue one at 0xA4.
const u32 kGlyphsSide = 64;
const u32 kCellSide = kGlyphsSide / 16;
const u8 kRedGlyph = 'A';
const u8 kGreenGlyph = 'B';
const u8 kBlueGlyph = 0xA4;

// Returns the first texel row (counted from the bottom, as decoded images hold them) and column of a glyph's cell.
inline void CellOrigin(u8 glyph, u32& row, u32& column) {
    column = (glyph % 16) * kCellSide;
    row = kGlyphsSide - (glyph / 16 + 1) * kCellSide;
}

// Returns the RGB texels of the glyph picture, bottom row first.
inline std::vector<u8> GlyphsPixels() {
    std::vector<u8> pixels(kGlyphsSide * kGlyphsSide * 3, 0);
    const u8 glyphs[3] = {kRedGlyph, kGreenGlyph, kBlueGlyph};
    for (u32 channel = 0; channel < 3; ++channel) {
        u32 row, column;
        CellOrigin(glyphs[channel], row, column);
        for (u32 y = row; y < row + kCellSide; ++y)
            for (u32 x = column; x < column + kCellSide; ++x) pixels[(y * kGlyphsSide + x) * 3 + channel] = 255;
    }
    return pixels;
}

// Returns the glyph picture as a TGA file, written by the engine's TGA writer.
inline std::string GlyphsTGA() {
    const std::vector<u8> pixels = GlyphsPixels();
    std::vector<u8> file(ImageUtils::GetTGAWorstCaseSize(kGlyphsSide, kGlyphsSide, 3, true));
    u32 size = static_cast<u32>(file.size());
    if (!ImageUtils::CompressTGA(kGlyphsSide, kGlyphsSide, 3, pixels.data(), file.data(), size, true, false))
        return std::string();
    return std::string(file.begin(), file.begin() + size);
}

// Makes the golden font in code: code page 15, the given texture, 'A' half a cell wide and 0xA4 a quarter.
inline GFXFont* MakeGoldenFont(const char* name, GFXTexture* texture) {
    GFXFont* font = nullptr;
    if (!GFXFont::Create(GFXFont::kFontTypeTexture, font)) return nullptr;
    font->SetName(String(name));
    font->StaticFontSetCodePage(GFXFont::kCodePageISO8859_15);
    font->StaticFontSetTexture(texture);
    font->StaticFontSetGlyphWidth(kRedGlyph, 0.5f);
    font->StaticFontSetGlyphWidth(kBlueGlyph, 0.25f);
    return font;
}

// Writes the golden font and its glyph picture under `source` (a folder path ending in "/"), packs them with the
// `extra` entries already there into `packs`/`name`.zvk with the pack builder and registers the pack with the
// manager, so that resources come out of it; false when a step fails.
inline bool PackGoldenFont(FileManager& manager, const std::string& source, const std::string& packs, const char* name,
                           const std::vector<const char*>& extra = {}) {
    using FileManagerTestSupport::ReadFile;
    using FileManagerTestSupport::WriteFile;
    const char kFontEntry[] = "Resources/Fonts/Golden.fnt";
    const char kGlyphsEntry[] = "Resources/Textures/Glyphs.tga";
    if (!WriteFile(source + kFontEntry, ReadFile(std::string(VELTANE_TEST_DATA) + "/fonts/Golden.fnt")) ||
        !WriteFile(source + kGlyphsEntry, GlyphsTGA()) || mkdir(packs.c_str(), 0755) != 0)
        return false;
    Kernel* kernel = Kernel::GetInstance();
    const String work = kernel->GetWorkPath();
    kernel->SetWorkPath(String(source.c_str()));
    PakFile builder;
    builder.SetName(name);
    bool built = builder.AddFile(kFontEntry, false) && builder.AddFile(kGlyphsEntry, false);
    for (const char* entry : extra) built = built && builder.AddFile(entry, false);
    built = built && builder.BuildPakFile("", packs.c_str(), false, true);
    kernel->SetWorkPath(work);
    if (!built) return false;

    PakFile* pak = new PakFile;
    if (!pak->LoadPakFile((packs + "/" + name + ".zvk").c_str(), false, nullptr, String(), 0)) {
        delete pak;
        return false;
    }
    pak->SetUsePakSystem(true);
    return manager.AddPakFile(pak);
}

}  // namespace FontTestSupport
}  // namespace EngineCore
}  // namespace Veltane
