/*
 * Clamps and stores the silent device's master volume, out of line because the header only
 * forward-declares SNDDevice.
 */
#include "EngineCore/LowLevel/Sound/SNDDeviceBackEnd.h"

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

void SNDDeviceBackEnd_Silent::SetMasterVolume(float volume) { oDevice.fMasterVolume = SNDDevice::ClampVolume(volume); }

}  // namespace EngineCore
}  // namespace Veltane
