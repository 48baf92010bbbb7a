#include "EngineCore/LowLevel/Core/FFTransform.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourcePath = "EngineCore/LowLevel/Core/FFTransform";
const double kTableStep = 0.0007669904152862728;  // 2π / 8192
const float kTableScale = 1303.7972f;              // 8192 / 2π
const float kQuarterTurn = 1.5707964f;
// Starting guess of the reciprocal square root estimate.
const u32 kReciprocalSqrtMagic = 0x5F375A84;

float sinTab[FFTransform::kTableSize];
float cosTab[FFTransform::kTableSize];
bool tablesInitialized = false;

bool BuildTables() {
    double angle = 0.0;
    for (int k = 0; k < FFTransform::kTableSize; ++k) {
        const float a = static_cast<float>(angle);
        sinTab[k] = Math::Sin(a);
        cosTab[k] = Math::Cos(a);
        angle += kTableStep;
    }
    tablesInitialized = true;
    return true;
}

// Magic static: the first constructor builds the tables, even if two threads
// construct transforms at once.
void EnsureTables() {
    static const bool sBuilt = BuildTables();
    (void)sBuilt;
}

// cos θ and sin θ for θ in [0, 2π), from the first-quadrant tables: the whole
// quarter turns taken off rotate the pair (cos, sin) by 90° each.
void CosSin(float theta, float& c, float& s) {
    int quarters = 0;
    while (theta >= kQuarterTurn && quarters < 3) {
        theta -= kQuarterTurn;
        ++quarters;
    }
    int index = static_cast<int>(theta * kTableScale);
    if (index < 0) index = 0;
    if (index >= FFTransform::kTableSize) index = FFTransform::kTableSize - 1;
    const float tc = cosTab[index];
    const float ts = sinTab[index];
    switch (quarters) {
        case 0: c = tc; s = ts; break;
        case 1: c = -ts; s = tc; break;
        case 2: c = -tc; s = -ts; break;
        default: c = ts; s = -tc; break;
    }
}

// The low `bits` bits of value in reverse order (bits is 0 … 31).
u32 ReverseBits(u32 value, int bits) {
    if (bits == 0) return 0;
    value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
    value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
    value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
    value = ((value >> 8) & 0x00FF00FFu) | ((value & 0x00FF00FFu) << 8);
    value = (value >> 16) | (value << 16);
    return value >> (32 - bits);
}

// |X| from |X|²: one reciprocal square root estimate refined by a Newton step.
float FastMagnitude(float squared) {
    u32 bits;
    std::memcpy(&bits, &squared, sizeof(bits));
    bits = kReciprocalSqrtMagic - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    y = y * (1.5f - 0.5f * squared * y * y);
    return 1.0f / y;
}

float* AllocateArray(s32 count) {
    return static_cast<float*>(Memory::OptimizedMallocWithHeader(static_cast<u32>(count) * sizeof(float),
                                                                 static_cast<u32>(count), 0, kSourcePath, __LINE__));
}

void FreeArray(float*& array) {
    if (array) Memory::OptimizedFreeWithHeader(array, Memory::GetHeaderWord(array) * sizeof(float));
    array = nullptr;
}

// The sample at `position`, which the caller has checked lies inside the data.
float ReadSample(const u8* data, s64 position, s32 bytesPerSample) {
    if (bytesPerSample == 1) return static_cast<float>(static_cast<s8>(data[position]));
    s16 sample;
    std::memcpy(&sample, data + position, sizeof(sample));
    return static_cast<float>(sample);
}

}  // namespace

FFTransform::FFTransform()
    : iSampleRate(0), iSampleCount(0), iCapacity(0), pOutput(nullptr), pReal(nullptr), pImaginary(nullptr) {
    EnsureTables();
}

FFTransform::~FFTransform() { FreeArrays(); }

void FFTransform::FreeArrays() {
    FreeArray(pOutput);
    FreeArray(pReal);
    FreeArray(pImaginary);
}

bool FFTransform::Init(int sampleRate, int capacity) {
    FreeArrays();
    iSampleRate = sampleRate;
    iCapacity = 0;
    if (capacity == 0) return true;
    // Each array carries its count in a 32-bit word and is sized in 32-bit bytes.
    if (capacity < 0 || static_cast<u64>(capacity) * sizeof(float) > UINT32_MAX - Memory::kBlockHeaderSize) {
        Log::ErrorF(kLogCategoryNone, "FFTransform: capacity %d refused", capacity);
        return false;
    }
    pOutput = AllocateArray(capacity);
    pReal = AllocateArray(capacity);
    pImaginary = AllocateArray(capacity);
    if (!pOutput || !pReal || !pImaginary) {
        FreeArrays();
        Log::ErrorF(kLogCategoryNone, "FFTransform: not enough memory for %d samples", capacity);
        return false;
    }
    iCapacity = capacity;
    return true;
}

bool FFTransform::fftTransformMag(FFTSampleIter& iterator, bool realOnly) {
    if (!pOutput || !pReal || !pImaginary) return false;
    const s32 bytesPerSample = iterator.iBytesPerSample;
    if (bytesPerSample <= 0) {
        Log::ErrorF(kLogCategoryNone, "FFTransform: %d bytes per sample refused", bytesPerSample);
        return false;
    }
    s32 n = (iterator.pData && iterator.iSize > 0) ? iterator.iSize / bytesPerSample : 0;
    if (iterator.iStereo) n /= 2;
    if (n > iCapacity) return false;
    if (n & (n - 1)) {
        Log::ErrorF(kLogCategoryNone, "FFTransform: %d samples is not a power of two", n);
        return false;
    }

    // Only 8- and 16-bit samples are read; the stride and channel must keep every read inside the data.
    const bool readsData = bytesPerSample == 1 || bytesPerSample == 2;
    const s64 stride = static_cast<s64>(bytesPerSample) * (iterator.iStereo ? 2 : 1);
    // Mono data has one channel only: channel 1 then reads that one.
    const s64 channelShift = (iterator.iChannel == 1 && iterator.iStereo) ? bytesPerSample : 0;
    if (readsData && n > 0) {
        const s64 last = static_cast<s64>(iterator.iOffset) + (n - 1) * stride + channelShift;
        if (iterator.iOffset < 0 || last + bytesPerSample > iterator.iSize) {
            Log::ErrorF(kLogCategoryNone, "FFTransform: samples from offset %d lie outside the %d bytes of data",
                        iterator.iOffset, iterator.iSize);
            return false;
        }
    }

    iSampleCount = n;
    int stages = 0;
    while ((1 << stages) < n) ++stages;

    s64 offset = iterator.iOffset;
    for (s32 k = 0; k < n; ++k) {
        const float sample = readsData ? ReadSample(iterator.pData, offset + channelShift, bytesPerSample) : -1.0f;
        pReal[k] = sample;
        pImaginary[k] = 0.0f;
        if (realOnly) pOutput[k] = sample;
        offset += stride;
    }
    iterator.iOffset = static_cast<s32>(offset > INT32_MAX ? INT32_MAX : offset);

    // In-place butterflies on natural-order input; the twiddle of each block
    // is the bit-reversed block index, so the spectrum comes out bit-reversed.
    s32 half = n / 2;
    int shift = stages - 1;
    for (int stage = 0; stage < stages; ++stage) {
        for (s32 k0 = 0; k0 < n; k0 += 2 * half) {
            const u32 p = ReverseBits(static_cast<u32>(k0 >> shift), stages);
            const float theta = Math::kTwoPi * static_cast<float>(p) / static_cast<float>(n);
            float c, s;
            CosSin(theta, c, s);
            float* __restrict lowRe = pReal + k0;
            float* __restrict lowIm = pImaginary + k0;
            float* __restrict highRe = pReal + k0 + half;
            float* __restrict highIm = pImaginary + k0 + half;
            for (s32 k = 0; k < half; ++k) {
                const float tr = c * highRe[k] + s * highIm[k];
                const float ti = c * highIm[k] - s * highRe[k];
                highRe[k] = lowRe[k] - tr;
                highIm[k] = lowIm[k] - ti;
                lowRe[k] += tr;
                lowIm[k] += ti;
            }
        }
        half /= 2;
        --shift;
    }

    for (s32 k = 0; k < n; ++k) {
        const s32 r = static_cast<s32>(ReverseBits(static_cast<u32>(k), stages));
        if (k < r) {
            std::swap(pReal[k], pReal[r]);
            std::swap(pImaginary[k], pImaginary[r]);
        }
    }

    const float count = static_cast<float>(n);
    for (s32 k = 0; k < n / 2; ++k) {
        if (realOnly) {
            pOutput[k] = 2.0f * pReal[k] / count;
        } else {
            const float magnitude = FastMagnitude(pReal[k] * pReal[k] + pImaginary[k] * pImaginary[k]);
            pOutput[k] = (k == 0 ? magnitude : 2.0f * magnitude) / count;
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
