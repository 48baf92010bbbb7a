#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXFont::GFXFont() : Resource(kTypeFont), iFontType(kFontTypeNone) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXFont::Create(FontType type, GFXFont*& font) {
    font = new GFXFont;
    if (!font) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate font");
        return false;
    }
    font->SetType(type);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
