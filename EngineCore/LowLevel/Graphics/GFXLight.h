#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A light as the graphics device takes it. Only its kinds are known here: the
// light block of an object stores one of them.
class GFXLight {
public:
    // The kinds of light; the values are those stored in object records.
    enum LightType : u32 {
        kLightTypeNone = 0,
        kLightTypePoint = 1,        // reaches as far as its range, all around its position
        kLightTypeDirectional = 2,  // lights everything from one direction, without a position
    };
};

}  // namespace EngineCore
}  // namespace Veltane
