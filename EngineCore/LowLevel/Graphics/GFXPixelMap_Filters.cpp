// Pixel map filters: a direct convolution of the whole map with a square
// kernel, and the built-in kernels that fill the map's kernel array.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kBytesPerPixel = 4;
const float kByteToUnit = 1.0f / 255.0f;

// Each byte value times 1/255, the same single rounding as computing it in the loop.
struct UnitTable {
    float aValues[256];
    UnitTable() {
        for (u32 i = 0; i < 256; ++i) aValues[i] = float(i) * kByteToUnit;
    }
};
const UnitTable kUnits;

// Holds a sample's row or column inside 0 to side − 1.
s32 Clamp(s32 value, s32 side) { return value < 0 ? 0 : (value >= side ? side - 1 : value); }

u8 ChannelFromSum(float sum) {
    if (sum <= 0.0f) return 0;
    if (sum >= 1.0f) return 255;
    return u8(sum * 255.0f);
}

}  // namespace

void GFXPixelMap::ApplyCustomKernel(u16 radius, const float* kernel) {
    if (!IsLocked() || !kernel || !HasPixels()) return;
    // Every sample is read from a copy, so that each output depends only on the pixels as they were.
    aScratch.RemoveAll(false);
    if (aScratch.AddEmpty(aPixels.GetCount(), false) == Array<u8, 0>::kInvalidIndex) return;
    std::memcpy(aScratch.GetData(), aPixels.GetData(), aPixels.GetCount());

    const s32 r = radius;
    const s32 side = 2 * r + 1;
    const s32 width = iWidth, height = iHeight;
    const u8* source = aScratch.GetData();
    const float* units = kUnits.aValues;
    u8* out = aPixels.GetData();
    for (s32 y = 0; y < height; ++y) {
        for (s32 x = 0; x < width; ++x) {
            float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
            const float* weight = kernel;
            // Samples beyond the edges repeat the edge pixels.
            for (s32 ky = 0; ky < side; ++ky) {
                const s32 sy = Clamp(y - r + ky, height);
                const u8* row = source + u32(sy) * u32(width) * kBytesPerPixel;
                for (s32 kx = 0; kx < side; ++kx) {
                    const u8* p = row + u32(Clamp(x - r + kx, width)) * kBytesPerPixel;
                    const float w = *weight++;
                    red = std::fmaf(units[p[0]], w, red);
                    green = std::fmaf(units[p[1]], w, green);
                    blue = std::fmaf(units[p[2]], w, blue);
                    alpha = std::fmaf(units[p[3]], w, alpha);
                }
            }
            u8* pixel = out + (u32(x) + u32(y) * u32(width)) * kBytesPerPixel;
            pixel[0] = ChannelFromSum(red);
            pixel[1] = ChannelFromSum(green);
            pixel[2] = ChannelFromSum(blue);
            pixel[3] = ChannelFromSum(alpha);
        }
    }
    MarkAllChanged();
}

void GFXPixelMap::ApplyBuiltInKernel(u16 radius, float other, float centre) {
    if (!IsLocked()) return;
    const u64 side = 2u * u64(radius) + 1;
    const u64 count = side * side;
    aKernel.RemoveAll(false);
    // The weights of the largest radii do not fit one array: such a filter does nothing.
    if (count > UINT32_MAX || aKernel.AddEmpty(u32(count), false) == Array<float, 0>::kInvalidIndex) return;
    for (u32 i = 0; i < count; ++i) aKernel[i] = other;
    aKernel[count / 2] = centre;
    ApplyCustomKernel(radius, aKernel.GetData());
}

void GFXPixelMap::ApplyFilterSharpen() { ApplyBuiltInKernel(1, -0.125f, 2.0f); }

void GFXPixelMap::ApplyFilterLaplace() { ApplyBuiltInKernel(1, -1.0f, 8.0f); }

void GFXPixelMap::ApplyFilterBox(u16 radius) {
    if (radius == 0) return;
    const u64 side = 2u * u64(radius) + 1;
    const float weight = 1.0f / float(side * side);
    ApplyBuiltInKernel(radius, weight, weight);
}

void GFXPixelMap::ApplyFilterGaussian(u16) {}

void GFXPixelMap::ApplyFilterMedian() {}

void GFXPixelMap::ApplyFilterSobel() {}

}  // namespace EngineCore
}  // namespace Veltane
