#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Veltane {
namespace EngineCore {

INPDevice::INPDevice() : iViewportRotation(0) {}

INPDevice::~INPDevice() {}

}  // namespace EngineCore
}  // namespace Veltane
