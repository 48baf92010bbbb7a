#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

// The GL platform layer in its windowed form, over SDL2: what the display
// services report. The first call brings SDL's video up and keeps it, so the
// queries work before the device is initialised and fail cleanly where there
// is no display.
class GFXDeviceGL_SDL {
public:
    // Stores the main display's size; false when there is no display.
    static bool GetMainDisplayBounds(s32& width, s32& height);
    // Fills the main display's modes in the order SDL lists them and the bits per pixel of its current mode;
    // false when there is no display. SDL lists only modes it can set unstretched: all count as safe.
    static bool GetMainDisplayModes(Array<GFXDevice::PlatformDisplayMode>& out, s32& currentBitsPerPixel);
};

}  // namespace EngineCore
}  // namespace Veltane
