#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A colour packed in one 32-bit value: red in bits 24 to 31, then green, blue,
// and alpha in bits 0 to 7 (0x000000FF is opaque black). Passed by value; in
// engine files it is the packed value little-endian, so its bytes read alpha,
// blue, green, red.
typedef u32 GFXColor;

}  // namespace EngineCore
}  // namespace Veltane
