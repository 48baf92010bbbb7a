#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

// Fills the capability record from the current context through glDriver and logs what it found. False when the
// driver reports GL 1.0 or no version at all. The second argument is not used. At low render level the programs,
// framebuffer objects, rectangle and depth textures, shadows, anisotropy, multisampling, program parameter arrays
// and ranged element drawing are reported missing.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps* caps, void*, bool bLowRenderLevel);

}  // namespace EngineCore
}  // namespace Veltane
