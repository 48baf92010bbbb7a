// Front end of the primitive draw every drawing path of the device ends in.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

void GFXDevice::DrawPrimitives() {
    if (eDriver == kDriverGL) DrawPrimitives_GL();
}

}  // namespace EngineCore
}  // namespace Veltane
