#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// First glyph code of an ISO-8859-6 font that has joined forms.
constexpr u32 kGFXFontFirstCursiveGlyph = 0xC0;
// Joined forms of a cursive glyph, in the order of a row of the variation map.
enum GFXFontCursiveForm : u32 {
    kGFXFontFormIsolated = 0,
    kGFXFontFormInitial = 1,
    kGFXFontFormMedial = 2,
    kGFXFontFormFinal = 3,
    kGFXFontFormCount = 4,
};

// Returns the code page's 256 code points, indexed by glyph code (0: the cell shows nothing), or null for a code
// page without a table.
const u32* GFXFont_GetCharMap(u8 codePage);

// The four forms of each ISO-8859-6 glyph from 0xC0 to 0xFF; a letter that does not join keeps its own code.
extern const u8 GFXFont_CharMap_ISO8859_6_CursiveVariationMap[256 - kGFXFontFirstCursiveGlyph][kGFXFontFormCount];

}  // namespace EngineCore
}  // namespace Veltane
