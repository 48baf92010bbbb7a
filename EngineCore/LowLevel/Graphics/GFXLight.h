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
    // The kinds of light; the values are those stored in object records. The
    // device draws anything but directional as a point light.
    enum LightType : u32 {
        kLightTypeNone = 0,
        kLightTypePoint = 1,        // reaches as far as its range, all around its position
        kLightTypeDirectional = 2,  // lights everything from one direction, without a position
    };

    u32 iType;          // LightType
    u32 iReserved;      // not read by the device
    Vector3 vPosition;  // world position of a point light, or the direction a directional light shines in
    float fRange;       // of a point light: the value the device hands on as its attenuation
    GFXColor cColor;    // red, green and blue at zero switch the light off
};

}  // namespace EngineCore
}  // namespace Veltane
