/*
 * Handles microphone sound once a back end delivers it: measures its level and spectrum, and
 * records it as a music file or a live encoded stream. Each batch of 16-bit samples enters through
 * ProcessCapturedData, which feeds the recorder while bRecording is set and then updates the
 * levels. A music recording gathers PCM in oRecordingBuffer, and StopRecording normalises, encodes
 * and caches it. A stream recording passes batches to an SNDStream registered with the converter
 * thread. Whether pRecordingStream is set decides which buffer and which lock the recording
 * accessors use.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The capability word that tells the library captures.
const u32 kCaptureCapsWord = 5;
// The rates the microphone is opened at, highest first.
const u16 kCaptureRates[] = {44100, 22050, 11025, 8000, 5000};
// Samples the spectrum analyser is made for, and the fewest and most of a batch it analyses.
const int kAnalyzerCapacity = 2048;
const u32 kMinAnalysedSamples = 128;
const u32 kMaxAnalysedSamples = 1024;
// The analyser's sample iterator: 3 at creation, 2 before each analysis; both read the first sample of a pair.
const u32 kIteratorChannelAtCreation = 3;
const u32 kIteratorChannelForAnalysis = 2;
// A magnitude of 255 makes a spectrum level of 1.
const float kLevelScale = 1.0f / 255.0f;
// The encoder takes the samples in chunks of this many bytes.
const u32 kEncodeChunkBytes = 16384;
// The most the encoded recording reserves up front.
const u64 kMaxEncodedReserve = 64u << 20;

// Returns the largest power of two not above n (n ≥ 1).
u32 FloorPowerOfTwo(u32 n) {
    // Comparing with n / 2 keeps the doubling from overflowing for large n. For n = 300, power 128
    // is still within 150 and becomes 256, which is not, so 256 is returned.
    u32 power = 1;
    while (power <= n / 2) power *= 2;
    return power;
}

// Returns the largest magnitude of `count` 16-bit samples, -32768 counting as 32768; 0 for none.
u32 PeakOf(const void* samples, u32 count) {
    // Samples are copied out with memcpy because the data comes as bytes with no promise of 16-bit
    // alignment.
    const u8* bytes = static_cast<const u8*>(samples);
    u32 peak = 0;
    for (u32 i = 0; i < count; ++i) {
        s16 sample;
        std::memcpy(&sample, bytes + 2 * i, 2);
        // The sample is widened before it is negated, since 32768 does not fit in an s16.
        const u32 magnitude = sample < 0 ? static_cast<u32>(-static_cast<s32>(sample)) : static_cast<u32>(sample);
        if (magnitude > peak) peak = magnitude;
    }
    return peak;
}

}  // namespace

// Capture -------------------------------------------------------------------------------------------------------------

bool SNDDevice::EnableAudioCapture(bool enable) {
    if (!bInitialized) return false;
    // Recording ends before the microphone closes, so a music recording is encoded and cached as
    // part of switching capture off.
    if (!enable && bRecording) StopRecording();
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    return iBackEnd == kBackEndOpenAL && backEnd && backEnd->EnableAudioCapture(enable);
}

// Takes the highest listed rate not above the request: 48000 gives 44100 and 16000 gives 11025. A
// request below 5000 runs through the whole list and keeps 5000. Only the stored rate changes
// here; the microphone is not reopened.
void SNDDevice::SetAudioCaptureFrequency(unsigned int frequency) {
    if (!bInitialized) return;
    for (u16 rate : kCaptureRates) {
        iAudioCaptureFrequency = rate;
        if (frequency >= rate) return;
    }
}

void SNDDevice::SetAudioCaptureSpectrumLevelCount(unsigned int count) {
    iAudioCaptureSpectrumLevelCount = count < kMaxSpectrumLevelCount ? count : kMaxSpectrumLevelCount;
}

// The bound is the table's size, not the level count in use.
float SNDDevice::GetAudioCaptureSpectrumLevelAt(unsigned int index) const {
    return index < kMaxSpectrumLevelCount ? aAudioCaptureSpectrumLevels[index] : 0.0f;
}

// Switching off works in any state, as deleting null does nothing. Switching on again keeps the
// existing analyser, with the capture rate it was created for.
bool SNDDevice::EnableAudioCaptureSpectrumAnalyzer(bool enable) {
    if (!enable) {
        delete pSpectrumAnalyzer;
        delete pSpectrumSampleIter;
        pSpectrumAnalyzer = nullptr;
        pSpectrumSampleIter = nullptr;
        return true;
    }
    if (oCaps.aWords[kCaptureCapsWord] == 0) return false;
    if (pSpectrumAnalyzer) return true;
    pSpectrumAnalyzer = new (std::nothrow) FFTransform;
    pSpectrumSampleIter = new (std::nothrow) FFTSampleIter;
    if (!pSpectrumAnalyzer || !pSpectrumSampleIter || !pSpectrumAnalyzer->Init(iAudioCaptureFrequency, kAnalyzerCapacity)) {
        Log::Error(kLogCategorySound, "Not enougth memory to create the spectrum analyzer");
        // Frees whichever of the two objects was created, so both pointers are null again after a
        // failure.
        EnableAudioCaptureSpectrumAnalyzer(false);
        return false;
    }
    pSpectrumSampleIter->iChannel = kIteratorChannelAtCreation;
    pSpectrumSampleIter->iBytesPerSample = 0;
    return true;
}

void SNDDevice::SetRecordingQuality(float quality) {
    // The comparisons are ordered so that NaN ends up as 0.
    fRecordingQuality = quality > 0.0f ? (quality < 1.0f ? quality : 1.0f) : 0.0f;
}

void SNDDevice::ProcessCapturedData(const char* samples, unsigned int byteCount) {
    if (bRecording) RecordCapturedData(samples, byteCount);
    ComputeActivityAndSpectrumLevels(samples, byteCount);
}

void SNDDevice::RecordCapturedData(const char* samples, unsigned int byteCount) {
    if (!pRecordingStream) {
        // The same mutex guards the buffer for callers of LockRecordingBuffer. A batch that finds
        // no memory is left out, and the recording goes on.
        oRecordingMutex.Lock();
        const bool kept = oRecordingBuffer.AddData(byteCount, samples);
        oRecordingMutex.Unlock();
        if (!kept) Log::Warning(kLogCategorySound, "Not enough memory to record the captured sound");
        return;
    }
    pRecordingStream->LockInputAudioBuffer();
    pRecordingStream->ClearInputAudioBuffer();
    pRecordingStream->GetInputAudioBuffer().AddData(byteCount, samples);
    pRecordingStream->UnlockInputAudioBuffer();
}

void SNDDevice::ComputeActivityAndSpectrumLevels(const char* samples, unsigned int byteCount) {
    const u32 count = byteCount / 2;
    const u32 peak = PeakOf(samples, count);
    // Full scale is 32768, so the level runs from 0 to exactly 1. An empty batch gives 0.
    fAudioCaptureActivityLevel = static_cast<float>(peak) * (1.0f / 32768.0f);
    if (!pSpectrumAnalyzer || count < kMinAnalysedSamples) return;

    // The transform gets a power of two, taken from the start of the batch: 300 samples give 256,
    // and 1500 give 1024 after the cap. The remaining samples count only towards the activity
    // level.
    u32 analysed = FloorPowerOfTwo(count);
    if (analysed > kMaxAnalysedSamples) analysed = kMaxAnalysedSamples;
    FFTSampleIter& iterator = *pSpectrumSampleIter;
    iterator.iChannel = kIteratorChannelForAnalysis;
    iterator.pData = reinterpret_cast<const u8*>(samples);
    iterator.iSize = static_cast<s32>(2 * analysed);
    iterator.iBytesPerSample = 2;
    iterator.iStereo = 0;
    iterator.iOffset = 0;
    if (!pSpectrumAnalyzer->fftTransformMag(iterator, true)) return;
    iterator.pData = nullptr;

    // Bins are gathered in groups; the first group (the constant component and the lowest bins) is dropped, each
    // following one gives the next level its largest magnitude.
    const float* magnitudes = pSpectrumAnalyzer->GetOutput();
    const u32 bins = analysed / 2;
    const u32 levels = iAudioCaptureSpectrumLevelCount;
    // The + 1 rounds the group size up, so there are at most levels + 1 groups, the dropped one
    // included. With 512 bins and 15 levels a group is 512 / 16 + 1 = 33 bins, which makes 16
    // groups and fills all 15 levels. It also keeps the size above zero, without which the loop
    // would not advance.
    const u32 group = bins / (levels + 1) + 1;
    s32 reached = -1;  // the last level a group gave
    for (u32 first = 0, index = 0; first < bins; first += group, ++index) {
        s32 largest = 0;
        const u32 end = first + group < bins ? first + group : bins;
        for (u32 bin = first; bin < end; ++bin)
            if (magnitudes[bin] > static_cast<float>(largest)) largest = static_cast<s32>(magnitudes[bin]);
        if (index == 0) continue;
        const u32 level = index - 1;
        if (level >= levels) break;
        aAudioCaptureSpectrumLevels[level] = static_cast<float>(largest > 0 ? largest : 0) * kLevelScale;
        reached = static_cast<s32>(level);
    }
    // Rounding up can leave too few groups. 64 bins and 15 levels give groups of 5, hence 13
    // groups: levels 0 to 11 are set, and 12 to 14 are cleared here so they don't keep values from
    // an earlier batch.
    for (u32 level = static_cast<u32>(reached + 1); level < levels; ++level) aAudioCaptureSpectrumLevels[level] = 0.0f;
}

// Recording -----------------------------------------------------------------------------------------------------------

bool SNDDevice::StartRecordingAsMusic(const String& name) {
    if (!bInitialized || bRecording) return false;
    oRecordingFileName = name + "." + ResourceFactory::GetTypeExtension(Resource::kTypeMusic, 0);
    // With no stream left, RecordCapturedData and the buffer accessors use oRecordingBuffer.
    DestroyRecordingStream();
    oEncodedRecording.SetDataSize(0);
    oRecordingMutex.Lock();
    oRecordingBuffer.SetDataSize(0);
    oRecordingMutex.Unlock();
    // Set last, so no batch is recorded before the buffers are emptied.
    bRecording = true;
    return true;
}

bool SNDDevice::StartRecordingAsStream() {
    if (!bInitialized || bRecording) return false;
    oRecordingFileName = String();
    oRecordingMutex.Lock();
    oRecordingBuffer.SetDataSize(0);
    oRecordingMutex.Unlock();
    oEncodedRecording.SetDataSize(0);
    DestroyRecordingStream();
    SNDStream* stream = new (std::nothrow) SNDStream;
    if (!stream) {
        Log::Error(kLogCategorySound, "Not enougth memory to allocate the recording stream");
        return false;
    }
    // The format and quality are set before RegisterStream hands the stream to the converter
    // thread.
    stream->iMode = SNDStream::kModeEncode;
    stream->SetAudioChannelCount(iAudioCaptureChannels);
    stream->SetAudioFrequency(iAudioCaptureFrequency);
    stream->SetAudioEncodeQuality(fRecordingQuality);
    if (!oConverterThread.RegisterStream(stream)) {
        Log::Error(kLogCategorySound, "Cannot start the recording stream");
        delete stream;
        return false;
    }
    // Published only after registration succeeded; on the failure paths the device holds no stream
    // and is not recording.
    pRecordingStream = stream;
    bRecording = true;
    return true;
}

void SNDDevice::StopRecording() {
    if (!bRecording) return;
    bRecording = false;
    if (pRecordingStream) {
        // The stream is unregistered but not deleted, so its encoded output can still be read
        // through GetRecordingBuffer. The next start of a recording destroys it.
        oConverterThread.UnregisterStream(pRecordingStream);
        return;
    }
    if (!oRecordingFileName.IsEmpty() && oRecordingBuffer.GetSize() != 0) {
        NormalizeCapturedData();
        if (VorbisEncodeCapturedData()) {
            // The PCM is no longer needed once encoded, so it is dropped before the cache file is
            // made.
            oRecordingBuffer.SetDataSize(0);
            oRecordingBuffer.FreeExtra();
            if (!Kernel::GetInstance()->CreateCacheFile(oRecordingFileName, oEncodedRecording))
                Log::WarningF(kLogCategorySound, "Cannot keep the recording '%s': the cache refused it",
                              oRecordingFileName.CStr());
        }
    }
    // Reached whether or not the recording was kept, so a failed encode or a refused file discards
    // it.
    oRecordingFileName = String();
    oRecordingBuffer.SetDataSize(0);
    oRecordingBuffer.FreeExtra();
    oEncodedRecording.SetDataSize(0);
    oEncodedRecording.FreeExtra();
}

void SNDDevice::DestroyRecordingStream() {
    delete pRecordingStream;
    pRecordingStream = nullptr;
}

// Callers lock, use GetRecordingBuffer or ClearRecordingBuffer, then unlock. Each call looks at
// pRecordingStream afresh, so no recording may be started in between, or the unlock would reach a
// different lock.
void SNDDevice::LockRecordingBuffer() {
    if (pRecordingStream) pRecordingStream->LockOutputAudioBuffer();
    else oRecordingMutex.Lock();
}

Buffer& SNDDevice::GetRecordingBuffer() {
    return pRecordingStream ? pRecordingStream->GetOutputAudioBuffer().oBytes : oRecordingBuffer;
}

void SNDDevice::ClearRecordingBuffer() {
    if (pRecordingStream) pRecordingStream->ClearOutputAudioBuffer(pRecordingStream->GetOutputAudioBuffer().oBytes.GetSize());
    else oRecordingBuffer.SetDataSize(0);
}

void SNDDevice::UnlockRecordingBuffer() {
    if (pRecordingStream) pRecordingStream->UnlockOutputAudioBuffer();
    else oRecordingMutex.Unlock();
}

void SNDDevice::NormalizeCapturedData() {
    const u32 count = oRecordingBuffer.GetSize() / 2;
    u8* bytes = oRecordingBuffer.GetData();
    const u32 peak = PeakOf(bytes, count);
    // Silence has no gain to compute and would divide by zero; a peak already at full scale needs
    // none.
    if (peak == 0 || peak >= 32767) return;
    // A peak of 8192 gives a gain of about 3.9999, so a sample of 100 becomes 399 after
    // truncation.
    const float gain = 32767.0f / static_cast<float>(peak);
    for (u32 i = 0; i < count; ++i) {
        s16 sample;
        std::memcpy(&sample, bytes + 2 * i, 2);
        const float scaled = gain * static_cast<float>(sample);
        const s16 result = scaled <= -32767.0f ? -32767 : scaled >= 32768.0f ? 32767 : static_cast<s16>(scaled);
        std::memcpy(bytes + 2 * i, &result, 2);
    }
}

namespace {

// Appends a page, header then body; false when the buffer cannot grow.
bool AppendPage(Buffer& out, const ogg_page& page) {
    // The page points into the Ogg stream's own memory, so it is copied before the next call on
    // that stream.
    return out.AddData(static_cast<u32>(page.header_len), page.header) &&
           out.AddData(static_cast<u32>(page.body_len), page.body);
}

}  // namespace

bool SNDDevice::VorbisEncodeCapturedData() {
    oEncodedRecording.SetDataSize(0);
    // Only a first guess that spares regrowth: 1,000,000 bytes of PCM at quality 0.5 reserve
    // 500,000. AddData still grows the buffer if more is needed.
    const u64 reserve = static_cast<u64>(static_cast<double>(oRecordingBuffer.GetSize()) * fRecordingQuality);
    oEncodedRecording.Reserve(static_cast<u32>(reserve < kMaxEncodedReserve ? reserve : kMaxEncodedReserve));

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, iAudioCaptureFrequency, fRecordingQuality) != 0) {
        vorbis_info_clear(&info);
        Log::WarningF(kLogCategorySound, "The encoder refused a recording at %u Hz", iAudioCaptureFrequency);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", kRecordingEncoderTag);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    srand(static_cast<unsigned int>(time(nullptr)));
    ogg_stream_state stream;
    // The random number is the serial that marks every page of this logical stream.
    ogg_stream_init(&stream, rand());

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // Vorbis requires these three packets first and in this order: identification, comment, setup.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Remembers a failed append while encoding runs on, so the encoder state is still released at
    // the end. Flushing the headers below makes the audio start on a fresh page, as Vorbis in Ogg
    // requires.
    bool whole = true;
    while (ogg_stream_flush(&stream, &page) != 0) whole &= AppendPage(oEncodedRecording, page);

    const u8* bytes = oRecordingBuffer.GetData();
    // An odd last byte is not a whole sample and is dropped.
    const u32 size = oRecordingBuffer.GetSize() & ~1u;
    u32 done = 0;
    bool ended = false, endWritten = false;
    // The end mark makes the last packet flush its page; a stream that still ends without one stops here too.
    while (!ended && !(endWritten && done >= size)) {
        // 40000 bytes go in as 16384, 16384 and 7232; the next pass finds nothing left and writes
        // the end mark.
        const u32 chunk = size - done < kEncodeChunkBytes ? size - done : kEncodeChunkBytes;
        const u32 samples = chunk / 2;
        if (samples == 0) {
            // Zero samples tell the encoder that the input is over, which lets it release its last
            // blocks.
            vorbis_analysis_wrote(&dsp, 0);
            endWritten = true;
        } else {
            float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(samples));
            for (u32 i = 0; i < samples; ++i) {
                s16 sample;
                std::memcpy(&sample, bytes + done + 2 * i, 2);
                // The encoder expects floats from -1 to 1.
                channels[0][i] = static_cast<float>(sample) / 32768.0f;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(samples));
            done += chunk;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is asked for here because the bitrate manager hands them out below; one
            // block may give none or several.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                // Pages come out only when full enough, or when the packet carrying the end mark
                // arrives.
                while (!ended && ogg_stream_pageout(&stream, &page) != 0) {
                    whole &= AppendPage(oEncodedRecording, page);
                    ended = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    // Torn down in reverse order of setup: the block and the analysis state refer to info, so it
    // is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (!whole) Log::Error(kLogCategorySound, "Not enough memory to hold the encoded recording");
    return whole;
}

}  // namespace EngineCore
}  // namespace Veltane
