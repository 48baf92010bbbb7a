#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Where the forward transform reads its samples: a block of signed 8- or
// 16-bit samples, mono or interleaved stereo. The transform advances iOffset.
struct FFTSampleIter {
    // An empty iterator: no data, 16-bit mono samples from offset 0.
    FFTSampleIter() : iChannel(0), pData(nullptr), iSize(0), iBytesPerSample(2), iStereo(0), iOffset(0) {}

    u32 iChannel;         // 1 reads the second sample of each stereo frame; any other value the first
    const u8* pData;      // the samples; null means no samples
    s32 iSize;            // byte count of the data
    s32 iBytesPerSample;  // 1: signed 8-bit; 2: signed 16-bit in host order; other positive values read as -1
    u32 iStereo;          // non-zero: frames of two interleaved samples
    s32 iOffset;          // byte offset of the next sample
};

// A one-dimensional radix-2 forward transform of audio samples, giving the
// first half of the spectrum as magnitudes or as real parts. Its twiddles come
// from shared quarter-wave tables and its magnitudes from a reciprocal square
// root estimate, since it runs on every captured block.
class FFTransform {
public:
    // Number of entries in each shared quarter-wave table.
    static const int kTableSize = 2048;

    // Builds the shared tables on first use; no arrays until Init.
    FFTransform();
    // Frees the three arrays.
    ~FFTransform();
    FFTransform(const FFTransform&) = delete;
    FFTransform& operator=(const FFTransform&) = delete;

    // Stores the rate and the capacity and allocates the output and working arrays of `capacity` floats (none for 0);
    // false, with no arrays and a capacity of 0, when the capacity is negative or too large or the heap refuses.
    bool Init(int sampleRate, int capacity);

    // Transforms the iterator's samples into the output: magnitudes of bins 0 … n/2 − 1, or twice the real parts
    // over n with `realOnly`. False, with the arrays untouched, when an array is missing, the sample count exceeds
    // the capacity or is not a power of two, or the samples would be read outside the data.
    bool fftTransformMag(FFTSampleIter& iterator, bool realOnly);

    // Returns the output array (null before Init).
    const float* GetOutput() const { return pOutput; }
    // Returns the number of samples of the last transform.
    int GetSampleCount() const { return iSampleCount; }
    // Returns the sample rate given to Init.
    int GetSampleRate() const { return iSampleRate; }
    // Returns the largest sample count accepted.
    int GetCapacity() const { return iCapacity; }

private:
    void FreeArrays();

    s32 iSampleRate;
    s32 iSampleCount;
    s32 iCapacity;
    float* pOutput;
    float* pReal;
    float* pImaginary;
};

}  // namespace EngineCore
}  // namespace Veltane
