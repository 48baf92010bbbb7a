#pragma once

namespace Veltane {
namespace EngineCore {

// The Wii remote glue as the input device calls it: it owns the one remote
// controller and caches the remote's state once a frame, so that the device
// reads plain values. Cached values keep what they last held while no remote
// is available. Main thread only.

// Starts the controller, which starts the driver's discovery, and clears the button states; 1.
int INPDevice_WiiRemote_Init();
// Drops the controller, which lets its remote go.
void INPDevice_WiiRemote_Shutdown();
// Caches the available remote's buttons, its and the nunchuk's acceleration while the accelerometers are on, the
// nunchuk stick, and the infrared points while the camera is on.
void INPDevice_WiiRemote_Update();
// Returns whether a controller exists and has a remote available.
bool INPDevice_WiiRemote_IsAvailable();
// Always true: the nunchuk's values read neutral without one.
bool INPDevice_WiiRemote_IsNunchukAvailable();
// Switches the available remote's accelerometers; switching off resets the cached accelerations to (0, 0, 1) and
// the nunchuk stick to (0, 0).
void INPDevice_WiiRemote_EnableMotionSensors(bool enable);
// Switches the available remote's infrared camera.
void INPDevice_WiiRemote_EnableIRMotionSensors(bool enable);
// Switches the rumble of the controller's remote.
void INPDevice_WiiRemote_EnableVibrations(bool enable);
// Returns the cached state of button 0 to 12; false for another.
bool INPDevice_WiiRemote_IsButtonPressed(int button);
// Return the cached acceleration of the remote.
float INPDevice_WiiRemote_GetAccelerationX();
float INPDevice_WiiRemote_GetAccelerationY();
float INPDevice_WiiRemote_GetAccelerationZ();
// Return the cached nunchuk stick.
float INPDevice_WiiRemote_GetNunchukAxisX();
float INPDevice_WiiRemote_GetNunchukAxisY();
// Return the cached acceleration of the nunchuk.
float INPDevice_WiiRemote_GetNunchukAccelerationX();
float INPDevice_WiiRemote_GetNunchukAccelerationY();
float INPDevice_WiiRemote_GetNunchukAccelerationZ();
// Return the cached x, y or size of infrared point 0 to 3; (0, 0, -1) for another point.
float INPDevice_WiiRemote_GetIRPointX(int point);
float INPDevice_WiiRemote_GetIRPointY(int point);
float INPDevice_WiiRemote_GetIRPointS(int point);

}  // namespace EngineCore
}  // namespace Veltane
