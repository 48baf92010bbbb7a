// Front end of the primitive draw every drawing path of the device ends in.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

void GFXDevice::DrawPrimitives() {
    if (eDriver == kDriverGL) DrawPrimitives_GL();
}

bool GFXDevice::BlendColor(GFXColor colour, float factor) {
    if (eDriver != kDriverGL) return false;
    // Half the colour: a full fade darkens to it rather than painting it.
    const GFXColor blended = MakeGFXColor(GetGFXColorRed(colour) / 2, GetGFXColorGreen(colour) / 2,
                                          GetGFXColorBlue(colour) / 2, GFXColorChannelFromFloat(factor));
    return BlendColor_GL(blended);
}

}  // namespace EngineCore
}  // namespace Veltane
