#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A packed colour: red in the top byte, then green, blue, and alpha in the low byte.
typedef u32 GFXColor;

}  // namespace EngineCore
}  // namespace Veltane
