#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourcePath = "EngineCore/LowLevel/Core/IFFTransform";

float* AllocateArray(u32 count) {
    return static_cast<float*>(
        Memory::OptimizedMallocWithHeader(count * sizeof(float), count, 0, kSourcePath, __LINE__));
}

void FreeArray(float*& array) {
    if (array) Memory::OptimizedFreeWithHeader(array, Memory::GetHeaderWord(array) * sizeof(float));
    array = nullptr;
}


// The index after j in bit-reversed counting over n = 2^m (wrapping to 0).
int NextReversed(int j, int n) {
    int k = n >> 1;
    while (k >= 1 && k <= j) {
        j -= k;
        k >>= 1;
    }
    return j + k;
}

// The twiddle factors of every stage, l1 = 1, 2, 4 … n/2, one after the
// other (n − 1 complex values in all), from the half-angle recurrence that
// starts at c1 = −1, c2 = 0 and keeps c2 positive for the inverse direction.
// Every row and column uses the same ones, so they are made once per size.
void BuildTwiddles(float* twiddles, int n) {
    float c1 = -1.0f, c2 = 0.0f;
    int offset = 0;
    for (int l1 = 1; l1 < n; l1 <<= 1) {
        float ur = 1.0f, ui = 0.0f;
        for (int j = 0; j < l1; ++j) {
            twiddles[2 * (offset + j)] = ur;
            twiddles[2 * (offset + j) + 1] = ui;
            const float z = ur * c1 - ui * c2;
            ui = ur * c2 + ui * c1;
            ur = z;
        }
        offset += l1;
        c2 = Math::Sqrt((1.0f - c1) / 2.0f);
        c1 = Math::Sqrt((1.0f + c1) / 2.0f);
    }
}

// Swaps an n × n array with its transpose in place, by tiles, so both sides
// of each swap stay in cache.
void Transpose(float* values, int n) {
    const int kTile = 16;
    for (int r0 = 0; r0 < n; r0 += kTile) {
        for (int c0 = r0; c0 < n; c0 += kTile) {
            const int rEnd = r0 + kTile < n ? r0 + kTile : n;
            const int cEnd = c0 + kTile < n ? c0 + kTile : n;
            for (int r = r0; r < rEnd; ++r) {
                for (int c = (c0 == r0 ? r + 1 : c0); c < cEnd; ++c) {
                    std::swap(values[static_cast<size_t>(r) * n + c], values[static_cast<size_t>(c) * n + r]);
                }
            }
        }
    }
}

// One stage of inverse butterflies x[i + l1] = x[i] − t, x[i] = x[i] + t with
// t = u·x[i + l1], down every column at once: each step pairs two whole rows,
// so memory is walked row by row and the inner loop runs over a full row.
void RadixTwoStage(float* re, float* im, const float* twiddles, int n, int l1) {
    for (int j = 0; j < l1; ++j) {
        const float ur = twiddles[2 * j], ui = twiddles[2 * j + 1];
        for (int i = j; i < n; i += 2 * l1) {
            float* __restrict re0 = re + static_cast<size_t>(i) * n;
            float* __restrict im0 = im + static_cast<size_t>(i) * n;
            float* __restrict re1 = re + static_cast<size_t>(i + l1) * n;
            float* __restrict im1 = im + static_cast<size_t>(i + l1) * n;
            for (int c = 0; c < n; ++c) {
                const float tr = ur * re1[c] - ui * im1[c];
                const float ti = ur * im1[c] + ui * re1[c];
                re1[c] = re0[c] - tr;
                im1[c] = im0[c] - ti;
                re0[c] += tr;
                im0[c] += ti;
            }
        }
    }
}

// The stages l1 and 2·l1 in one walk over the rows: the four rows that the two
// stages mix among themselves are read and written once instead of twice. The
// arithmetic is that of two radix-2 stages, in the same order, so the results
// are the same to the bit.
void FusedStages(float* re, float* im, const float* twiddlesA, const float* twiddlesB, int n, int l1) {
    for (int j = 0; j < l1; ++j) {
        const float ar = twiddlesA[2 * j], ai = twiddlesA[2 * j + 1];
        const float br = twiddlesB[2 * j], bi = twiddlesB[2 * j + 1];
        const float cr = twiddlesB[2 * (j + l1)], ci = twiddlesB[2 * (j + l1) + 1];
        for (int i = j; i < n; i += 4 * l1) {
            float* __restrict re0 = re + static_cast<size_t>(i) * n;
            float* __restrict im0 = im + static_cast<size_t>(i) * n;
            float* __restrict re1 = re + static_cast<size_t>(i + l1) * n;
            float* __restrict im1 = im + static_cast<size_t>(i + l1) * n;
            float* __restrict re2 = re + static_cast<size_t>(i + 2 * l1) * n;
            float* __restrict im2 = im + static_cast<size_t>(i + 2 * l1) * n;
            float* __restrict re3 = re + static_cast<size_t>(i + 3 * l1) * n;
            float* __restrict im3 = im + static_cast<size_t>(i + 3 * l1) * n;
            for (int c = 0; c < n; ++c) {
                // Stage l1: rows 0 and 1, rows 2 and 3, both with twiddle a.
                float tr = ar * re1[c] - ai * im1[c];
                float ti = ar * im1[c] + ai * re1[c];
                const float r1 = re0[c] - tr, i1 = im0[c] - ti;
                const float r0 = re0[c] + tr, i0 = im0[c] + ti;
                tr = ar * re3[c] - ai * im3[c];
                ti = ar * im3[c] + ai * re3[c];
                const float r3 = re2[c] - tr, i3 = im2[c] - ti;
                const float r2 = re2[c] + tr, i2 = im2[c] + ti;
                // Stage 2·l1: rows 0 and 2 with twiddle b, rows 1 and 3 with twiddle c.
                tr = br * r2 - bi * i2;
                ti = br * i2 + bi * r2;
                re2[c] = r0 - tr;
                im2[c] = i0 - ti;
                re0[c] = r0 + tr;
                im0[c] = i0 + ti;
                tr = cr * r3 - ci * i3;
                ti = cr * i3 + ci * r3;
                re3[c] = r1 - tr;
                im3[c] = i1 - ti;
                re1[c] = r1 + tr;
                im1[c] = i1 + ti;
            }
        }
    }
}

// The inverse transform of every column: one lone radix-2 stage when the
// stage count is odd, then the stages two at a time.
void TransformColumns(float* re, float* im, const float* twiddles, int n) {
    int l1 = 1;
    int offset = 0;
    int stages = 0;
    for (int m = n; m > 1; m >>= 1) ++stages;
    if (stages & 1) {
        RadixTwoStage(re, im, twiddles, n, 1);
        offset = 1;
        l1 = 2;
    }
    for (; l1 < n; l1 <<= 2) {
        FusedStages(re, im, twiddles + 2 * offset, twiddles + 2 * (offset + l1), n, l1);
        offset += 3 * l1;
    }
}

}  // namespace

IFFTransform::IFFTransform()
    : pSource(nullptr), pReal(nullptr), pImaginary(nullptr), pTwiddles(nullptr), iResolution(-1),
      fMaximalValue(-1.0f) {}

IFFTransform::~IFFTransform() { FreeArrays(); }

void IFFTransform::FreeArrays() {
    FreeArray(pReal);
    FreeArray(pImaginary);
    FreeArray(pTwiddles);
}

bool IFFTransform::Initialize(int n) {
    if (n <= 0 || (n & (n - 1)) != 0) return false;
    if (n > kMaxResolution) {
        Log::ErrorF(kLogCategoryNone, "IFFTransform: resolution %d is too large", n);
        return false;
    }
    const u32 count = static_cast<u32>(n) * static_cast<u32>(n);
    float* real = AllocateArray(count);
    float* imaginary = AllocateArray(count);
    float* twiddles = AllocateArray(2 * static_cast<u32>(n));
    if (!real || !imaginary || !twiddles) {
        FreeArray(real);
        FreeArray(imaginary);
        FreeArray(twiddles);
        Log::ErrorF(kLogCategoryNone, "IFFTransform: not enough memory for a %d x %d grid", n, n);
        return false;
    }
    // A field read before the first Execute is flat rather than leftover heap bytes.
    std::memset(real, 0, count * sizeof(float));
    std::memset(imaginary, 0, count * sizeof(float));
    BuildTwiddles(twiddles, n);
    FreeArrays();
    pReal = real;
    pImaginary = imaginary;
    pTwiddles = twiddles;
    // A grid set for another resolution is the wrong size now: reading it
    // would run past its end, so it must be set again.
    if (n != iResolution) pSource = nullptr;
    iResolution = n;
    return true;
}

bool IFFTransform::SetSource(Vector2* source) {
    if (!source) return false;
    pSource = source;
    return true;
}

bool IFFTransform::Execute() {
    if (!pReal || !pImaginary) return false;
    if (!pSource) {
        Log::Error(kLogCategoryNone, "IFFTransform: no source to transform");
        return false;
    }
    const int n = iResolution;

    // The source goes in transposed, rows and entries within rows at their
    // bit-reversed places: the butterflies along the rows then run down the
    // columns of the working arrays, where every step covers a whole row.
    int sourceColumn = 0;
    for (int c = 0; c < n; ++c) {
        float* re = pReal + static_cast<size_t>(c) * n;
        float* im = pImaginary + static_cast<size_t>(c) * n;
        int sourceRow = 0;
        for (int r = 0; r < n; ++r) {
            const Vector2& value = pSource[static_cast<size_t>(sourceRow) * n + sourceColumn];
            re[r] = value.x;
            im[r] = value.y;
            sourceRow = NextReversed(sourceRow, n);
        }
        sourceColumn = NextReversed(sourceColumn, n);
    }
    TransformColumns(pReal, pImaginary, pTwiddles, n);  // along the rows of the grid
    Transpose(pReal, n);
    Transpose(pImaginary, n);
    TransformColumns(pReal, pImaginary, pTwiddles, n);  // along its columns

    // The checkerboard sign moves the field's origin to the grid's centre.
    for (int r = 0; r < n; ++r) {
        float* re = pReal + static_cast<size_t>(r) * n;
        for (int c = (r & 1); c < n; c += 2) re[c] = -re[c];
    }
    return true;
}

bool IFFTransform::Normalize(float scale) {
    if (!pReal) return false;
    const size_t count = static_cast<size_t>(iResolution) * iResolution;
    if (scale == 0.0f) {
        float smallest = 1e7f, largest = -1e7f;
        for (size_t i = 0; i < count; ++i) {
            if (pReal[i] < smallest) smallest = pReal[i];
            if (pReal[i] > largest) largest = pReal[i];
        }
        const float magnitude = std::fabs(smallest) > std::fabs(largest) ? std::fabs(smallest) : std::fabs(largest);
        // The maximal value only grows: a calmer field is scaled by the roughest seen so far.
        if (magnitude > fMaximalValue) fMaximalValue = magnitude;
        scale = fMaximalValue + 1e-6f;
    }
    const float factor = 0.5f / scale;
    for (size_t i = 0; i < count; ++i) {
        float value = factor * (scale + pReal[i]);
        if (value < 0.0f) value = 0.0f;
        if (value > 1.0f) value = 1.0f;
        pReal[i] = value;
    }
    return true;
}

float IFFTransform::GetValue(int row, int column) const {
    if (!pReal || row < 0 || column < 0 || row >= iResolution || column >= iResolution) return 0.0f;
    return pReal[static_cast<size_t>(row) * iResolution + column];
}

}  // namespace EngineCore
}  // namespace Veltane
