#pragma once

namespace Veltane {
namespace EngineCore {

// The Wii remote driver's glue as the input device calls it. This platform
// has no remote driver yet: it never finds a remote, so the device reads no
// joypad from it.

// Starts remote discovery; 1.
int INPDevice_WiiRemote_Init();
// Stops discovery and drops any remote.
void INPDevice_WiiRemote_Shutdown();
// Returns whether a remote is connected and ready.
bool INPDevice_WiiRemote_IsAvailable();
// Switches the remote's accelerometers when one is available.
void INPDevice_WiiRemote_EnableMotionSensors(bool enable);
// Switches the remote's infrared camera when one is available.
void INPDevice_WiiRemote_EnableIRMotionSensors(bool enable);

}  // namespace EngineCore
}  // namespace Veltane
