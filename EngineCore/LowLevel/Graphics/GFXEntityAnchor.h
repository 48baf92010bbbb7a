#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

// One grass instance of a terrain vegetation layer, as the device's grass drawing takes it: the transform places the
// unit quad (standing on its bottom edge in the local x-y plane) in world space, the colour tints its four corners.
struct GFXEntityAnchor {
    Matrix44 oTransform;
    GFXColor iColor;
};

}  // namespace EngineCore
}  // namespace Veltane
