#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kOGGMagic[4] = {'O', 'g', 'g', 'S'};
// Whole-stream decoding goes through a scratch area of this many bytes.
const unsigned int kOGGPieceSize = 32768;
const unsigned int kOGGSleepWhileRunningMs = 10;

// The VAG image: a header that is not read, then frames of 28 four-bit samples.
const unsigned int kVAGHeaderSize = 64;
const unsigned int kVAGFrameSize = 16;
const unsigned int kVAGSamplesPerFrame = 28;
const unsigned int kVAGFrameOutputSize = kVAGSamplesPerFrame * 2;
const u8 kVAGFlagEnd = 7;
// The coefficients of predictors 0 to 4; no other predictor has any.
const double kVAGCoefficients[][2] = {
    {0.0, 0.0}, {60.0 / 64.0, 0.0}, {115.0 / 64.0, -52.0 / 64.0}, {98.0 / 64.0, -55.0 / 64.0}, {122.0 / 64.0, -60.0 / 64.0}};
const int kVAGPredictorCount = sizeof(kVAGCoefficients) / sizeof(kVAGCoefficients[0]);

bool StartsWithOGGMagic(const char* data, unsigned int size) {
    return data && size >= sizeof(kOGGMagic) && std::memcmp(data, kOGGMagic, sizeof(kOGGMagic)) == 0;
}

// The low 16 bits of a sample rounded as the format wants (+0.5, then toward zero); no clamping.
s16 VAGSampleBits(double sample) {
    const double rounded = std::trunc(sample + 0.5);
    // fmod keeps the conversion defined whatever the size of the prediction.
    const long long low = static_cast<long long>(std::fmod(rounded, 65536.0));
    return static_cast<s16>(static_cast<u16>(low & 0xFFFF));
}

// Decodes one frame's 28 samples into `out`, carrying the two prediction terms.
void DecodeVAGFrame(const u8* frame, char* out, double& s1, double& s2) {
    int predictor = frame[0] >> 4;
    if (predictor >= 8) predictor -= 16;  // a signed four-bit value
    const int shift = frame[0] & 0x0F;
    if (predictor < 0 || predictor >= kVAGPredictorCount) {
        // A predictor without coefficients: the frame is silent and the prediction starts afresh.
        std::memset(out, 0, kVAGFrameOutputSize);
        s1 = 0.0;
        s2 = 0.0;
        return;
    }
    const double f0 = kVAGCoefficients[predictor][0];
    const double f1 = kVAGCoefficients[predictor][1];
    for (unsigned int i = 0; i < kVAGSamplesPerFrame; ++i) {
        const u8 byte = frame[2 + i / 2];
        const u8 nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
        const int v = static_cast<s16>(static_cast<u16>(nibble << 12)) >> shift;
        const double s = v + s1 * f0 + s2 * f1;
        s2 = s1;
        s1 = s;
        const s16 sample = VAGSampleBits(s);
        std::memcpy(out + 2 * i, &sample, sizeof(sample));
    }
}

}  // namespace

bool SNDDevice::ReadHeaderInfosOGG(const char* data, unsigned int size, unsigned int& channels,
                                   unsigned int& frequency, float& seconds, unsigned int& pcmBytes) {
    if (!StartsWithOGGMagic(data, size)) return false;
    OGGMemoryFile reader;
    if (!reader.Open(data, size)) return false;
    channels = reader.GetChannelCount();
    frequency = reader.GetFrequency();
    seconds = reader.GetLengthInSeconds();
    const long long bytes = reader.GetLengthInBytes();
    if (bytes < 0 || bytes > kMaxDecodedOGGSize) {
        Log::ErrorF(kLogCategorySound, "Ogg Vorbis data claims an unusable decoded size (%lld bytes, at most %u)",
                    bytes, kMaxDecodedOGGSize);
        pcmBytes = 0;
    } else {
        pcmBytes = static_cast<unsigned int>(bytes);
    }
    reader.Close();
    return true;
}

bool SNDDevice::DecompressOGG(const char* data, unsigned int size, unsigned int capacity, char* out,
                              unsigned int& written, bool& overflow) {
    written = 0;
    overflow = false;
    if (!StartsWithOGGMagic(data, size)) return false;
    OGGMemoryFile reader;
    if (!reader.Open(data, size)) return false;
    char piece[kOGGPieceSize];
    for (;;) {
        const long count = reader.Read(piece, sizeof(piece));
        if (count <= 0) break;
        const unsigned int bytes = static_cast<unsigned int>(count);
        // A piece that does not fit is dropped, but reading goes on: a later, shorter one may still fit.
        if (bytes > capacity - written) {
            overflow = true;
            continue;
        }
        std::memcpy(out + written, piece, bytes);
        written += bytes;
    }
    reader.Close();
    return !overflow;
}

bool SNDDevice::DecompressVAG(const char* data, unsigned int size, unsigned int capacity, char* out,
                              unsigned int& written, bool&) {
    written = 0;
    double s1 = 0.0;
    double s2 = 0.0;
    const u8* bytes = reinterpret_cast<const u8*>(data);
    for (u64 offset = kVAGHeaderSize; offset + kVAGFrameSize <= size; offset += kVAGFrameSize) {
        if (written >= capacity || capacity - written < kVAGFrameOutputSize) break;
        const u8* frame = bytes + offset;
        if (frame[1] == kVAGFlagEnd) break;
        DecodeVAGFrame(frame, out + written, s1, s2);
        written += kVAGFrameOutputSize;
    }
    return true;
}

SNDDevice::OGGDecompressor::OGGDecompressor()
    : pInput(nullptr), iInputSize(0), iOutputCapacity(0), pOutput(nullptr), iWritten(0), bOverflow(false) {
    SetName("OGGDecompressorThread");
}

SNDDevice::OGGDecompressor::~OGGDecompressor() {
    while (IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(kOGGSleepWhileRunningMs));
    if (pInput) Memory::OptimizedFreeWithHeader(pInput, Memory::GetHeaderWord(pInput));
    if (pOutput) Memory::OptimizedFreeWithHeader(pOutput, Memory::GetHeaderWord(pOutput));
    pInput = nullptr;
    pOutput = nullptr;
}

int SNDDevice::OGGDecompressor::Run() {
    try {
        DecompressOGG(pInput, iInputSize, iOutputCapacity, pOutput, iWritten, bOverflow);
    } catch (...) {
        return 1;
    }
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
