#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"

namespace Veltane {
namespace EngineCore {

int INPDevice_WiiRemote_Init() { return 1; }

void INPDevice_WiiRemote_Shutdown() {}

bool INPDevice_WiiRemote_IsAvailable() { return false; }

void INPDevice_WiiRemote_EnableMotionSensors(bool) {}

void INPDevice_WiiRemote_EnableIRMotionSensors(bool) {}

}  // namespace EngineCore
}  // namespace Veltane
