#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

// One light as the renderer hands it to the graphics device. The device only
// reads it and keeps the pointer, never a copy: the owner keeps the record
// unchanged until the device's light lists are emptied.
class GFXLight {
public:
    // What the light is; anything but directional is drawn as a point light.
    enum LightType : u32 {
        kLightTypePoint = 1,
        kLightTypeDirectional = 2
    };

    u32 iType;          // LightType
    u32 iReserved;      // not read by the device
    Vector3 vPosition;  // world position of a point light, or the direction a directional light shines in
    float fRange;       // of a point light: the value the device hands on as its attenuation
    GFXColor cColor;    // red, green and blue at zero switch the light off
};

}  // namespace EngineCore
}  // namespace Veltane
