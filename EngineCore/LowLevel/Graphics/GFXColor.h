#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A colour packed in one 32-bit value: red in bits 24 to 31, then green, blue,
// and alpha in bits 0 to 7 (0x000000FF is opaque black). Passed by value; in
// engine files it is the packed value little-endian, so its bytes read alpha,
// blue, green, red. Pixel memory never holds it as a native word: pixels are
// written channel by channel.
typedef u32 GFXColor;

// Packs four channels into a colour.
inline GFXColor MakeGFXColor(u8 red, u8 green, u8 blue, u8 alpha) {
    return (GFXColor(red) << 24) | (GFXColor(green) << 16) | (GFXColor(blue) << 8) | alpha;
}
// Returns the red channel.
inline u8 GetGFXColorRed(GFXColor colour) { return u8(colour >> 24); }
// Returns the green channel.
inline u8 GetGFXColorGreen(GFXColor colour) { return u8(colour >> 16); }
// Returns the blue channel.
inline u8 GetGFXColorBlue(GFXColor colour) { return u8(colour >> 8); }
// Returns the alpha channel.
inline u8 GetGFXColorAlpha(GFXColor colour) { return u8(colour); }
// Returns channel `index` in the order red, green, blue, alpha (0 to 3).
inline u8 GetGFXColorChannel(GFXColor colour, u32 index) { return u8(colour >> (24 - 8 * index)); }

// Returns a channel as a float, value × (1 / 255).
inline float GFXColorChannelToFloat(u8 value) { return float(value) * (1.0f / 255.0f); }
// Returns float × 255 as a channel, truncated; values outside 0 to 1 are held at the nearer end, since
// converting an out-of-range float to an integer has no defined result.
inline u8 GFXColorChannelFromFloat(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? u8(255) : u8(scaled);
}

}  // namespace EngineCore
}  // namespace Veltane
