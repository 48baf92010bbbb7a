// The IMA ADPCM codec of audio streams: the voice exchanged between users.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Veltane {
namespace EngineCore {

const s16 SNDStream::stepsizeTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const s8 SNDStream::indexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

const s32 kMaxStepIndex = 88;
const float kTwoPi = 6.2831855f;
// A decoding step whose due samples end with this many or fewer left in a block leaves its header for later.
const s32 kShortBlockTail = 8;
// Encoder windows below an eighth of a second of input wait for more.
const u32 kMinWindowDivisor = 8;
// The spectral floor acts while the measured noise stays inside this bound.
const float kMaxNoiseLevel = 16000.0f;
const float kNoiseKeep = 0.8f;
const float kNoiseTake = 0.2f;
const float kFloorOverNoise = 1.5f;
// Quiet windows are amplified as if they peaked here.
const s32 kMinGainPeak = 2048;
// 65536 / 8912: a window peaking at 8912 gets x = 1.0 in 16.16.
const float kPeakToFixed = 7.3536806f;
// 1 / 5 in 16.16, rounded down.
const u32 kOneFifth = 0x3333;
const s32 kSamplesPerByte = 2;

s32 ClampIndex(s32 index) {
    if (index < 0) return 0;
    if (index > kMaxStepIndex) return kMaxStepIndex;
    return index;
}

// Returns the largest power of two not above `value` (at least 1).
u32 FloorPowerOfTwo(u32 value) {
    u32 power = 1;
    while (power <= value / 2) power <<= 1;
    return power;
}

// Returns the largest power of two strictly below `value`; 1 when value is 2 or less.
u32 PowerOfTwoBelow(s64 value) {
    if (value <= 2) return 1;
    return FloorPowerOfTwo(static_cast<u32>(value - 1));
}

// The square of a 16.16 value, from the 16-bit halves of its magnitude (low 32 bits).
u32 FixedSquare(s32 x) {
    const u32 magnitude = x < 0 ? 0u - static_cast<u32>(x) : static_cast<u32>(x);
    const u32 high = magnitude >> 16;
    const u32 low = magnitude & 0xFFFF;
    return ((high * high) << 16) + 2u * high * low + ((low * low) >> 16);
}

// A 16.16 division: the integer quotient, then a 16-bit fraction from the remainder, both halved with the divisor
// while the remainder does not fit 16 bits. The sign follows the operands.
s32 FixedDivide(s32 numerator, s32 denominator) {
    if (denominator == 0) return 0;
    const bool negative = (numerator < 0) != (denominator < 0);
    u32 a = numerator < 0 ? 0u - static_cast<u32>(numerator) : static_cast<u32>(numerator);
    u32 b = denominator < 0 ? 0u - static_cast<u32>(denominator) : static_cast<u32>(denominator);
    const u32 quotient = a / b;
    u32 remainder = a % b;
    while (remainder > 0xFFFF) {
        remainder >>= 1;
        b >>= 1;
    }
    const u32 magnitude = (quotient << 16) + (remainder << 16) / b;
    return negative ? static_cast<s32>(0u - magnitude) : static_cast<s32>(magnitude);
}

// x / 5 in 16.16: the magnitude times 0x3333, from its 16-bit halves, with the sign of x.
s32 FixedFifth(s32 x) {
    const u32 magnitude = x < 0 ? 0u - static_cast<u32>(x) : static_cast<u32>(x);
    const u32 fifth = (((magnitude & 0xFFFF) * kOneFifth) >> 16) + (magnitude >> 16) * kOneFifth;
    return x < 0 ? static_cast<s32>(0u - fifth) : static_cast<s32>(fifth);
}

// The gain a window is moved towards: 6x / (x² + 1) - x / 5 in 16.16, with x the window's peak over 8912.
s32 GainTarget(s16 peak) {
    const s32 x = static_cast<s32>(static_cast<float>(peak) * kPeakToFixed);
    const s32 square = static_cast<s32>(FixedSquare(x) + static_cast<u32>(SNDStream::kUnitGain));
    const s32 sixTimes = static_cast<s32>(6u * static_cast<u32>(x));
    return static_cast<s32>(static_cast<u32>(FixedDivide(sixTimes, square)) - static_cast<u32>(FixedFifth(x)));
}

// Keeps the low 16 bits of a float truncated toward zero; values far outside the 32-bit range saturate first.
s16 LowBits(float value) {
    double truncated = std::trunc(static_cast<double>(value));
    if (!(truncated > -2147483648.0)) truncated = -2147483648.0;
    if (truncated > 2147483647.0) truncated = 2147483647.0;
    return static_cast<s16>(static_cast<u16>(static_cast<u32>(static_cast<s32>(truncated))));
}

s16 ReadSample(const u8* bytes) {
    s16 sample;
    std::memcpy(&sample, bytes, sizeof(sample));
    return sample;
}

void WriteSample(u8* bytes, s16 sample) { std::memcpy(bytes, &sample, sizeof(sample)); }

}  // namespace

void SNDStream::FastFourierTransform(float* data, unsigned int n, int sign) {
    if (n == 0 || (n & (n - 1)) != 0) {
        Log::ErrorF(kLogCategorySound, "FastFourierTransform: %u is not a power of two", n);
        return;
    }
    // Bit-reversed order of the complex values.
    for (unsigned int i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        unsigned int bit = n >> 1;
        while (bit != 0 && (j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (unsigned int span = 2; span <= n; span <<= 1) {
        const float theta = static_cast<float>(sign) * kTwoPi / static_cast<float>(span);
        const double halfSine = std::sin(static_cast<double>(theta * 0.5f));
        const float stepReal = static_cast<float>(-2.0 * halfSine * halfSine);
        const float stepImaginary = static_cast<float>(std::sin(static_cast<double>(theta)));
        const unsigned int half = span / 2;
        float wReal = 1.0f;
        float wImaginary = 0.0f;
        for (unsigned int k = 0; k < half; ++k) {
            for (unsigned int i = k; i < n; i += span) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + half);
                const float real = wReal * b[0] - wImaginary * b[1];
                const float imaginary = wReal * b[1] + wImaginary * b[0];
                b[0] = a[0] - real;
                b[1] = a[1] - imaginary;
                a[0] += real;
                a[1] += imaginary;
            }
            const float previous = wReal;
            wReal += wReal * stepReal - wImaginary * stepImaginary;
            wImaginary += wImaginary * stepReal + previous * stepImaginary;
        }
    }
}

void SNDStream::DecodeCode(u32 code, s32& predicted, s32& index) const {
    const s32 step = stepsizeTable[index];
    const s32 diff = ((step * static_cast<s32>(code & 7)) >> 2) + (step >> 3);
    predicted = SaturateSample((code & 8) ? predicted - diff : predicted + diff);
    index = ClampIndex(index + indexTable[code & 15]);
}

bool SNDStream::ADPCMStreamOpenForDecode(const char*, bool live) {
    iInputCursor = 0;
    if (!live || iChannelCount == 0 || iFrequency == 0) return false;
    oOutput.oBytes.Reserve(static_cast<u32>(iFrequency) * 2);
    return true;
}

bool SNDStream::ADPCMStreamOpenForEncode(const char*, bool live) {
    iInputCursor = 0;
    if (!live || iChannelCount == 0 || iFrequency == 0 || fEncodeQuality == 0.0f) return false;
    oOutput.oBytes.Reserve(iFrequency);
    aEncoderWork.Grow(iFrequency);
    return true;
}

bool SNDStream::ADPCMStreamBufferAndDecodeAudio() {
    // The owner appends and drops input under the input lock: the whole step reads it under that lock.
    LockInputAudioBuffer();
    DecodeStep();
    UnlockInputAudioBuffer();
    return true;
}

void SNDStream::DecodeStep() {
    // 1. The first step only measures what is there.
    const s64 available = static_cast<s64>(oInput.GetSize()) - iInputCursor;
    if (iPendingInput <= 0) {
        iPendingInput = static_cast<s32>(available);
        fLastStepTime = fClock;
        return;
    }
    // 2. Nothing arrived since the last step.
    if (available - iPendingInput <= 0) return;
    // 3. The samples due by the clock.
    const float dueSeconds = fClock - fLastStepTime + fTimeAllowance;
    const float dueFloat = dueSeconds * static_cast<float>(iFrequency);
    if (!(dueFloat > -2147483648.0f && dueFloat < 2147483647.0f)) return;
    const s32 due = static_cast<s32>(dueFloat);
    s32 bytes = due >> 1;
    if (bytes <= 0) return;
    // 4. Too little data: wait for it without catching up the time waited.
    if (available <= static_cast<s64>(bytes) + (due >> 7) + static_cast<s64>(kADPCMHeaderSize)) {
        fLastStepTime = fClock;
        iPendingInput = static_cast<s32>(available);
        return;
    }
    // 5. Room for the samples.
    LockOutputAudioBuffer();
    Buffer& out = oOutput.oBytes;
    const u32 outStart = out.GetSize();
    const u64 wanted = static_cast<u64>(outStart) + 4u * static_cast<u64>(available);
    if (wanted > 0xFFFFFFFFu || !out.Reserve(static_cast<u32>(wanted))) {
        Log::Error(kLogCategorySound, "ADPCM stream: no room for the decoded samples");
        UnlockOutputAudioBuffer();
        return;
    }
    // 6. Decode, taking a block header wherever a block starts.
    const u8* in = oInput.GetData();
    const u32 end = oInput.GetSize();
    u32 position = iInputCursor < end ? iInputCursor : 0;
    u8* write = out.GetData() + outStart;
    s32 predicted = iPredictedSample;
    s32 index = ClampIndex(iStepIndex);
    u32 skippedHeader = 0;
    u32 peak = iPeak;
    s32 samplesLeft = bytes * kSamplesPerByte;
    while (samplesLeft > 0) {
        iBlockByteCounter = static_cast<u8>(iBlockByteCounter + 1);
        if (iBlockByteCounter == 1) {
            if (position < end && in[position] == iKeyMark) {
                if (samplesLeft <= kShortBlockTail) {
                    // Its samples come with the next step; this header is passed over unused.
                    skippedHeader = kADPCMHeaderSize;
                    break;
                }
                if (position + kADPCMHeaderSize >= end) {
                    // The header is here but its data is not: inspect it again next time.
                    iBlockByteCounter = 0;
                    break;
                }
                // The index comes from another user: keep it inside the table.
                index = ClampIndex(in[position + 1]);
                predicted = static_cast<s16>(static_cast<u16>((in[position + 2] << 8) | in[position + 3]));
                position += kADPCMHeaderSize;
            } else {
                // Out of sync: read this byte as data and look for a header at the next one.
                iBlockByteCounter = 0;
            }
        }
        if (position >= end) break;
        const u8 byte = in[position++];
        const u32 codes[2] = {static_cast<u32>(byte >> 4), static_cast<u32>(byte & 15)};
        for (u32 code : codes) {
            DecodeCode(code, predicted, index);
            WriteSample(write, static_cast<s16>(predicted));
            write += sizeof(s16);
            const u32 magnitude = static_cast<u32>(predicted < 0 ? -predicted : predicted);
            if (magnitude > peak) peak = magnitude;
        }
        samplesLeft -= kSamplesPerByte;
    }
    out.SetDataSize(static_cast<u32>(write - out.GetData()));
    iPeak = static_cast<u16>(peak);
    // 7. The state, the cursor past what was read, and the input left over.
    iPredictedSample = static_cast<s16>(predicted);
    iStepIndex = static_cast<u8>(index);
    iDecoded = 1;
    iInputCursor = position + skippedHeader;
    iPendingInput = static_cast<s32>(static_cast<s64>(oInput.GetSize()) - iInputCursor);
    // 8. Pacing: a step that came late lets the next ones catch up.
    const float sinceLast = fClock - fLastStepTime;
    if (fLastStepInterval > 0.0f && fLastStepInterval < sinceLast + fTimeAllowance)
        fTimeAllowance += sinceLast - fLastStepInterval;
    fLastStepInterval = sinceLast;
    fLastStepTime = fClock;
    // 9.
    UnlockOutputAudioBuffer();
}

void SNDStream::EncodeSample(s32 sample, u32& pendingByte, bool& highNibbleTaken) {
    Buffer& out = oOutput.oBytes;
    if (!highNibbleTaken) {
        iBlockByteCounter = static_cast<u8>(iBlockByteCounter + 1);
        if (iBlockByteCounter == 1) {
            const u16 predicted = static_cast<u16>(iPredictedSample);
            const u8 header[kADPCMHeaderSize] = {iKeyMark, iStepIndex, static_cast<u8>(predicted >> 8),
                                                 static_cast<u8>(predicted & 0xFF)};
            out.AddData(kADPCMHeaderSize, header);
        }
    }
    s32 predicted = iPredictedSample;
    s32 index = iStepIndex;
    const s32 step = stepsizeTable[index];
    const s32 difference = sample - predicted;
    const u32 sign = difference < 0 ? 8 : 0;
    const s32 magnitude = (difference < 0 ? -difference : difference) * 4 / step;
    const u32 code = (magnitude < 7 ? static_cast<u32>(magnitude) : 7u) | sign;
    DecodeCode(code, predicted, index);
    iPredictedSample = static_cast<s16>(predicted);
    iStepIndex = static_cast<u8>(index);
    if (!highNibbleTaken) {
        pendingByte = code << 4;
        highNibbleTaken = true;
        return;
    }
    const u8 byte = static_cast<u8>(pendingByte | code);
    out.AddData(1, &byte);
    highNibbleTaken = false;
}

bool SNDStream::ADPCMStreamBufferAndEncodeAudio() {
    // The owner feeds the input and takes the output under their locks: the whole step holds both.
    LockInputAudioBuffer();
    LockOutputAudioBuffer();
    const bool encoded = EncodeStep();
    UnlockOutputAudioBuffer();
    UnlockInputAudioBuffer();
    return encoded;
}

bool SNDStream::EncodeStep() {
    // 1. The owner has not taken the last step's bytes yet.
    if (oOutput.oBytes.GetSize() != 0) return false;
    // 2. A power-of-two window of whole samples, at most half a second's worth of bytes.
    const u32 frequency = iFrequency;
    const s64 available = static_cast<s64>(oInput.GetSize()) - iInputCursor;
    const u32 below = PowerOfTwoBelow(available);
    const u32 cap = frequency / 2;
    // The transform needs a power of two: the cap gives the largest one that fits under it.
    const u32 window = cap < below ? FloorPowerOfTwo(cap) : below;
    if (window <= frequency / kMinWindowDivisor || window < 2) return true;
    // 3.
    const u32 n = window / 2;
    u8* samples = oInput.GetData() + iInputCursor;
    // 4. The samples and as many zeros, transformed as n complex values.
    if (aEncoderWork.GetCount() < 2 * n && aEncoderWork.AddEmpty(2 * n - aEncoderWork.GetCount(), false) ==
                                                Array<float, 0>::kInvalidIndex) {
        Log::Error(kLogCategorySound, "ADPCM stream: no room for the encoder's window");
        return true;
    }
    float* work = aEncoderWork.GetData();
    for (u32 i = 0; i < n; ++i) work[i] = static_cast<float>(ReadSample(samples + 2 * i));
    for (u32 i = n; i < 2 * n; ++i) work[i] = 0.0f;
    FastFourierTransform(work, n, 1);
    // 5. The faintest real part of the first n entries.
    float faintest = FLT_MAX;
    for (u32 i = 0; i < n; i += 2) faintest = std::min(faintest, std::fabs(work[i]));
    // 6. Spectral floor: what lies under the noise is raised to a steady level, then transformed back.
    if (fEncoderNoiseLevel > 0.0f && fEncoderNoiseLevel < kMaxNoiseLevel) {
        fEncoderNoiseLevel = kNoiseKeep * fEncoderNoiseLevel + kNoiseTake * faintest;
        const float threshold = kFloorOverNoise * fEncoderNoiseLevel;
        for (u32 i = 0; i < n; i += 2) {
            if (std::fabs(work[i]) < threshold) work[i] = work[i] < 0.0f ? -threshold : threshold;
        }
        FastFourierTransform(work, n, -1);
        const float scale = 1.0f / static_cast<float>(n);
        for (u32 i = 0; i < n; ++i) WriteSample(samples + 2 * i, LowBits(work[i] * scale));
    } else {
        fEncoderNoiseLevel = faintest;
    }
    // 7. Gain control towards the target of the window's peak.
    s32 peak = kMinGainPeak;
    for (u32 i = 0; i < n; ++i) {
        const s32 sample = ReadSample(samples + 2 * i);
        const s32 magnitude = sample < 0 ? -sample : sample;
        if (magnitude > peak) peak = magnitude;
    }
    // A full-scale negative peak wraps to -32768, as the 16-bit peak of the codec does.
    const s32 target = GainTarget(static_cast<s16>(static_cast<u16>(peak)));
    // 8. Each sample scaled by a gain that moves halfway to the target, then quantised.
    Buffer& out = oOutput.oBytes;
    out.Reserve(out.GetSize() + n / 2 + 1 + kADPCMHeaderSize * (n / 512 + 2));
    u32 pendingByte = 0;
    bool highNibbleTaken = false;
    for (u32 i = 0; i < n; ++i) {
        iEncoderGain = (target + iEncoderGain) >> 1;
        const s64 product = static_cast<s64>(ReadSample(samples + 2 * i)) * iEncoderGain;
        const s32 scaled = static_cast<s32>(static_cast<u32>(static_cast<u64>(product))) >> 16;
        EncodeSample(scaled, pendingByte, highNibbleTaken);
    }
    // 9. An odd count leaves its last low nibble 0.
    if (highNibbleTaken) {
        const u8 byte = static_cast<u8>(pendingByte);
        out.AddData(1, &byte);
    }
    // 10.
    iInputCursor += window;
    fLastStepTime += static_cast<float>(window) / (static_cast<float>(iChannelCount) * frequency * 2.0f);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
