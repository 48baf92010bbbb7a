#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The input device: keyboard, mouse, joysticks and remotes, read once a frame.
class INPDevice {
public:
    // A device with nothing pressed and no viewport rotation.
    INPDevice();
    // Releases the devices.
    virtual ~INPDevice();

    // Reads the frame's input from the keyboard, mouse, joysticks and remotes.
    virtual void Update();

    // Rotates the input coordinates by `degrees` to match the viewport.
    void SetViewportRotation(s16 degrees) { iViewportRotation = degrees; }
    // Returns the rotation applied to input coordinates, in degrees.
    s16 GetViewportRotation() const { return iViewportRotation; }

    s16 iViewportRotation;

private:
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
