#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A font: glyphs drawn from a texture.
class GFXFont : public Resource {
public:
    // What a font's glyphs are made of.
    enum FontType : u8 {
        kFontTypeNone = 0,            // nothing follows the flags in the file
        kFontTypeTexture = 1,         // 256 glyphs in a 16 x 16 grid of cells
        kFontTypeNumericTexture = 2,  // 16 glyphs in a 4 x 4 grid
        kFontTypeDynamic = 3,         // raw font-file bytes
    };

    // Prepares the font system for the whole program: nothing is needed here; true.
    static bool Init() { return true; }
    // Closes the font system: nothing to close.
    static void Shutdown() {}

    // Allocates an empty font of the given type with one reference; false, with a null pointer, when memory is short.
    static bool Create(FontType type, GFXFont*& font);

    // Returns the font type.
    FontType GetFontType() const { return iFontType; }
    // Stores the font type.
    void SetType(FontType type) { iFontType = type; }

protected:
    // An empty font of type 0, which can be saved.
    GFXFont();

private:
    FontType iFontType;  // what the glyphs are made of
};

}  // namespace EngineCore
}  // namespace Veltane
