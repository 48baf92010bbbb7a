#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Veltane {
namespace EngineCore {

INPDevice::INPDevice() : iViewportRotation(0) {}

INPDevice::~INPDevice() {}

// No input back end is attached yet: there is nothing to read.
void INPDevice::Update() {}

}  // namespace EngineCore
}  // namespace Veltane
