// Front end of the primitive draw every drawing path of the device ends in.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

void GFXDevice::DrawPrimitives() {
    if (eDriver == kDriverGL) DrawPrimitives_GL();
}

bool GFXDevice::BlendColor(GFXColor colour, float factor) {
    if (!Draw2DBegin()) return true;
    // 2D colours are on a half scale: the halved colour draws at its full value.
    const GFXColor blended = MakeGFXColor(GetGFXColorRed(colour) / 2, GetGFXColorGreen(colour) / 2,
                                          GetGFXColorBlue(colour) / 2, GFXColorChannelFromFloat(factor));
    Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, blended, 0, nullptr, 0.0f, 0.0f, 0.0f,
                    0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
    Draw2DEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
