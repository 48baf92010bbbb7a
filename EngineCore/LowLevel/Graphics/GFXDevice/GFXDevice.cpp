#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

GFXDevice::GFXDevice() : bInitialized(0) {}

GFXDevice::~GFXDevice() {}

}  // namespace EngineCore
}  // namespace Veltane
