/*
 * Drives the sound device's microphone side with scripted samples: the choice of a rate, the
 * activity and spectrum levels, and recordings kept as an Ogg Vorbis file or given out as ADPCM
 * blocks. CaptureWorld feeds a batch and runs one device frame, which takes it; the test then
 * reads the results from the device. The recording tests turn capture on first, and a second
 * recording is refused while one runs. A music recording reaches the kernel's cache callback by
 * the time StopRecording returns, while a stream recording is encoded by the converter thread as
 * capture goes on.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "EngineCore/LowLevel/Sound/CaptureTestSupport.h"
#include "Support/Sound/PlainVorbisDecoder.h"


using namespace Veltane::EngineCore;
using CaptureTest::CaptureWorld;

namespace SNDDeviceCaptureTest {

// `count` samples of a sine (or, with `phase` pi/2, a cosine) whose period is `period` samples, at amplitude `peak`.
std::vector<s16> Sine(u32 count, double period, double peak, double phase = 0.0) {
    // A `peak` above 32767 would not fit the s16 the values are cast to. With a period of 16,
    // sample 4 is a quarter turn in and equals the peak.
    std::vector<s16> samples(count);
    for (u32 i = 0; i < count; ++i)
        samples[i] = static_cast<s16>(std::lround(peak * std::sin(2.0 * M_PI * i / period + phase)));
    return samples;
}

// What the kernel's cache-create callback received.
struct CreatedFile {
    std::string sName;
    std::string sBytes;
    bool bAccept = true;
};
bool RecordCreate(const String& name, const Buffer& data, void* user) {
    // `user` is the CreatedFile handed over with the callback. Name and bytes are copied, so they
    // can be examined after the call, and they are noted before the answer is given, so a refused
    // file is recorded too.
    CreatedFile& file = *static_cast<CreatedFile*>(user);
    file.sName = name.CStr();
    // Copied by length, because encoded audio may contain zero bytes.
    file.sBytes.assign(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    return file.bAccept;
}

}  // namespace SNDDeviceCaptureTest

using namespace SNDDeviceCaptureTest;

TEST(SNDDeviceCaptureTest, RatesSnapAndRefusedRatesFallBack) {
    CaptureWorld w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    // A rate goes down to the nearest of 44100, 22050, 11025, 8000 and 5000, and anything lower
    // becomes 5000. So 30000 gives 22050, and 11024, one short of 11025, gives 8000.
    const struct {
        unsigned int iAsked, iStored;
    } snaps[] = {{48000, 44100}, {30000, 22050}, {11025, 11025}, {11024, 8000}, {7999, 5000}, {0, 5000}};
    for (const auto& c : snaps) {
        device.SetAudioCaptureFrequency(c.iAsked);
        EXPECT_EQ(device.GetAudioCaptureFrequency(), c.iStored) << c.iAsked;
    }
    struct Case {
        const char* sName;
        std::set<u32> aRefused;
        bool bRefuseAll;
        bool bOpens;
        std::vector<u32> aTried;
        u32 iRate;
    };
    // The stored rate is tried first, then the list from 44100 down. The list is not shortened by
    // what was already refused, so 11025 appears twice when the search gets that far.
    const Case cases[] = {
        {"the stored rate opens", {}, false, true, {11025}, 11025},
        {"refused: the first of the fallbacks that opens", {11025, 44100}, false, true, {11025, 44100, 22050}, 22050},
        {"down to 5000", {11025, 44100, 22050, 8000}, false, true, {11025, 44100, 22050, 11025, 8000, 5000}, 5000},
        {"none opens: false, the rate unchanged", {}, true, false, {11025, 44100, 22050, 11025, 8000, 5000}, 11025},
    };
    for (const Case& c : cases) {
        // Set anew for each row, since a successful fallback replaces the stored rate with the one
        // that opened.
        device.iAudioCaptureFrequency = 11025;
        w.oCapture.aRefused = c.aRefused;
        w.oCapture.bRefuseAll = c.bRefuseAll;
        w.oCapture.aTried.clear();
        EXPECT_EQ(device.EnableAudioCapture(true), c.bOpens) << c.sName;
        EXPECT_EQ(w.oCapture.aTried, c.aTried) << c.sName;
        EXPECT_EQ(device.GetAudioCaptureFrequency(), c.iRate) << c.sName;
        EXPECT_EQ(w.oCapture.bStarted, c.bOpens) << c.sName;
        // Turning capture off succeeds even in the last row, where nothing had opened.
        EXPECT_TRUE(device.EnableAudioCapture(false)) << c.sName;
        EXPECT_FALSE(w.oCapture.bOpen) << c.sName;
    }

    // The library's own capture device: the null driver opens none at any rate.
    device.oOpenAL.SetCaptureSource(nullptr);
    device.iAudioCaptureFrequency = 8000;
    EXPECT_FALSE(device.EnableAudioCapture(true));
    EXPECT_EQ(device.GetAudioCaptureFrequency(), 8000u);
    // With the scripted microphone back, the refusals below come from the cleared capability word
    // and not from the driver.
    device.oOpenAL.SetCaptureSource(&w.oCapture);

    // Without capture offered, or before Init, nothing opens.
    device.oCaps.aWords[5] = 0;
    EXPECT_FALSE(device.EnableAudioCapture(true));
    EXPECT_FALSE(device.EnableAudioCaptureSpectrumAnalyzer(true));
    // A device without Init ignores the request: 48000 would have been stored as 44100, yet the
    // rate stays at 11025.
    SNDDevice idle;
    idle.SetAudioCaptureFrequency(48000);
    EXPECT_EQ(idle.GetAudioCaptureFrequency(), 11025u);
    EXPECT_FALSE(idle.EnableAudioCapture(true));
}

TEST(SNDDeviceCaptureTest, ActivityAndSpectrumLevels) {
    CaptureWorld w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    ASSERT_TRUE(device.EnableAudioCapture(true));
    // Activity: the largest magnitude over 32768, from what a frame takes.
    const struct {
        // -32768 gives exactly 1.0, though its magnitude does not fit an s16. The row of zeros,
        // coming after louder ones, shows that the level follows the latest batch and is not a
        // running maximum.
        std::vector<s16> aSamples;
        float fLevel;
    } peaks[] = {{{3, -32768, 100}, 1.0f}, {{-5, 16384, 0}, 0.5f}, {{0, 0, 0, 0}, 0.0f}, {{-16384}, 0.5f}};
    for (const auto& c : peaks) {
        w.Capture(c.aSamples);
        EXPECT_FLOAT_EQ(device.GetAudioCaptureActivityLevel(), c.fLevel);
    }
    EXPECT_TRUE(w.oCapture.aWaiting.empty()) << "a frame takes every waiting sample";
    // A frame with nothing waiting; the 0.5 comes from the lone -16384 of the last row.
    device.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(device.GetAudioCaptureActivityLevel(), 0.5f) << "kept while no batch comes";

    // How many samples the analyser takes: a power of two, 1024 at most; under 128, none.
    ASSERT_TRUE(device.EnableAudioCaptureSpectrumAnalyzer(true));
    EXPECT_TRUE(device.EnableAudioCaptureSpectrumAnalyzer(true)) << "already on";
    ASSERT_TRUE(device.IsAudioCaptureSpectrumAnalyzerEnabled());
    for (const auto& c : {std::make_pair(300u, 256), std::make_pair(5000u, 1024), std::make_pair(128u, 128)}) {
        w.Capture(Sine(c.first, 16.0, 8000.0));
        EXPECT_EQ(device.pSpectrumAnalyzer->GetSampleCount(), c.second) << c.first;
    }
    // 7 is a mark: a level that still reads 7 after a frame was not written by it.
    for (u32 i = 0; i < SNDDevice::kMaxSpectrumLevelCount; ++i) device.aAudioCaptureSpectrumLevels[i] = 7.0f;
    w.Capture(Sine(127, 16.0, 8000.0));
    EXPECT_EQ(device.GetAudioCaptureSpectrumLevelAt(0), 7.0f) << "127 samples leave the levels";
    EXPECT_EQ(device.GetAudioCaptureSpectrumLevelAt(256), 0.0f) << "past the levels";
    EXPECT_EQ(device.GetAudioCaptureSpectrumLevelAt(0xFFFFFFFFu), 0.0f);

    // Tones at bins 40 and 500 of 1024 samples (512 magnitudes). The analysis reads the transform's real parts
    // (twice their sum over the count: a cosine's amplitude), so the tones are cosines.
    std::vector<s16> tones = Sine(1024, 1024.0 / 40.0, 6000.0, M_PI / 2);
    // Both tones fit a whole number of periods into the 1024 samples, 40 and 500, so each one
    // gathers in a single bin instead of leaking into its neighbours.
    const std::vector<s16> high = Sine(1024, 1024.0 / 500.0, 6000.0, M_PI / 2);
    // Two amplitudes of 6000 add up to at most 12000, well inside the s16 range.
    for (size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<s16>(tones[i] + high[i]);
    struct Grouping {
        u32 iLevels;
        u32 iLowLevel, iHighLevel;  // where bins 40 and 500 land
    };
    // 256 levels: pairs, the first pair dropped (bin 40 is in pair 20, level 19; bin 500 in pair 250, level 249).
    // 16 levels: groups of 31, the first dropped (bin 40 in group 1, level 0); level 15 is the last 16 bins.
    for (const Grouping& g : {Grouping{256, 19, 249}, Grouping{16, 0, 15}}) {
        device.SetAudioCaptureSpectrumLevelCount(g.iLevels);
        for (u32 i = 0; i < SNDDevice::kMaxSpectrumLevelCount; ++i) device.aAudioCaptureSpectrumLevels[i] = 7.0f;
        w.Capture(tones);
        const float low = device.GetAudioCaptureSpectrumLevelAt(g.iLowLevel);
        const float top = device.GetAudioCaptureSpectrumLevelAt(g.iHighLevel);
        EXPECT_GT(low, 1.0f) << g.iLevels;
        EXPECT_GT(top, 1.0f) << g.iLevels;
        for (u32 i = 0; i < g.iLevels; ++i) {
            if (i == g.iLowLevel || i == g.iHighLevel) continue;
            EXPECT_LT(device.GetAudioCaptureSpectrumLevelAt(i), low / 4.0f) << g.iLevels << " level " << i;
        }
        // Dropping the first pair means level 255 would need bins 512 and 513, past the 512
        // magnitudes.
        if (g.iLevels == 256) { EXPECT_EQ(device.GetAudioCaptureSpectrumLevelAt(255), 0.0f) << "no pair left for it"; }
        // Index 256 lies outside the array and answers 0, while index 16 is inside it and still
        // holds the mark written above.
        EXPECT_EQ(device.GetAudioCaptureSpectrumLevelAt(g.iLevels), g.iLevels == 256 ? 0.0f : 7.0f)
            << "levels past the count stay";
    }
    device.SetAudioCaptureSpectrumLevelCount(1000);
    EXPECT_EQ(device.GetAudioCaptureSpectrumLevelCount(), 256u);
    EXPECT_TRUE(device.EnableAudioCaptureSpectrumAnalyzer(false));
    EXPECT_FALSE(device.IsAudioCaptureSpectrumAnalyzerEnabled());
}

TEST(SNDDeviceCaptureTest, NormalisingScalesUpToTheFullPeak) {
    // Samples are scaled by 32767 over the largest magnitude and cut towards zero: 100 * 32767 /
    // 16384 = 199.99 gives 199, and 3 * 3.2767 = 9.83 gives 9. Silence has no peak to divide by
    // and stays as it is. A peak of -32768 is not scaled down, which would have turned the 7 into
    // 6.
    const struct {
        std::vector<s16> aIn, aOut;
    } cases[] = {
        {{16384, -16384, 100, -1}, {32767, -32767, 199, -1}},
        {{0, 0}, {0, 0}},
        {{32767, -5}, {32767, -5}},
        {{-32768, 7}, {-32768, 7}},
        {{-10000, 10000, 3}, {-32767, 32767, 9}},
    };
    for (const auto& c : cases) {
        // The device is not initialised, since the scaling works in place on the recording buffer
        // alone.
        SNDDevice device;
        device.oRecordingBuffer.AddData(static_cast<u32>(c.aIn.size() * 2), c.aIn.data());
        device.NormalizeCapturedData();
        std::vector<s16> out(c.aIn.size());
        std::memcpy(out.data(), device.oRecordingBuffer.GetData(), out.size() * 2);
        EXPECT_EQ(out, c.aOut) << c.aIn[0];
    }
}

TEST(SNDDeviceCaptureTest, ARecordingAsMusicBecomesAnOggCacheFile) {
    CaptureWorld w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    CreatedFile created;
    Kernel::GetInstance()->SetCacheCreateFileCallback(RecordCreate, &created);
    ASSERT_TRUE(device.EnableAudioCapture(true));
    device.SetRecordingQuality(0.5f);
    ASSERT_TRUE(device.StartRecordingAsMusic(String("take1")));
    EXPECT_FALSE(device.StartRecordingAsMusic(String("take2"))) << "one recording at a time";
    EXPECT_FALSE(device.StartRecordingAsStream());
    // One second at 11025 Hz of a 441 Hz sine of peak 16384, in frames of 1000 samples.
    const std::vector<s16> input = Sine(11025, 25.0, 16384.0);
    // Eleven batches of 1000 samples and a last one of 25; the minimum keeps that one inside the
    // input.
    for (size_t at = 0; at < input.size(); at += 1000)
        w.Capture(std::vector<s16>(input.begin() + at, input.begin() + std::min(input.size(), at + 1000)));
    device.StopRecording();
    EXPECT_FALSE(device.IsRecording());
    ASSERT_FALSE(created.sBytes.empty());
    // Nine is the length of "take1.mus", so whatever path stands before it is left open. The name
    // also shows that the refused second start did not replace the first recording.
    EXPECT_EQ(created.sName.substr(created.sName.size() - 9), "take1.mus") << created.sName;
    Veltane::Testing::PlainVorbisDecoder reader(created.sBytes);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetChannels(), 1);
    EXPECT_EQ(reader.GetFrequency(), 11025);
    // The comment header holds its tags as plain "NAME=value" texts.
    EXPECT_NE(created.sBytes.find("ENCODER=Orvik/Quorin"), std::string::npos);
    // Decoded, it is the input scaled by 32767 / 16384, within the codec's error.
    const std::string pcm = Veltane::Testing::PlainVorbisDecoder::Decode(created.sBytes);
    // The equal size also keeps the copy below, which takes its length from `pcm`, inside
    // `decoded`.
    ASSERT_EQ(pcm.size(), input.size() * 2) << "every sample, no more";
    std::vector<s16> decoded(input.size());
    std::memcpy(decoded.data(), pcm.data(), pcm.size());
    double error = 0.0, signal = 0.0;
    for (size_t i = 0; i < input.size(); ++i) {
        // With 25 samples a period the sine misses its crest and reaches about 16352, so a factor
        // taken from the real peak is some 0.2 % larger. That is far below the 10 % allowed for
        // the lossy codec.
        const double expected = input[i] * (32767.0 / 16384.0);
        error += (decoded[i] - expected) * (decoded[i] - expected);
        signal += expected * expected;
    }
    EXPECT_LT(std::sqrt(error / signal), 0.1) << "relative error";
    // Both the raw samples and the encoded bytes are released once the file has been handed over.
    EXPECT_EQ(device.oRecordingBuffer.GetSize(), 0u);
    EXPECT_EQ(device.GetEncodedRecording().GetSize(), 0u);

    // A cache that refuses the file: the loss is logged. A recording stopped before any sample: no file.
    created = CreatedFile();
    created.bAccept = false;
    {
        // Lives just for this block, because it takes over the log's callbacks until it is
        // destroyed.
        ResourceTestSupport::LogRecorder log;
        ASSERT_TRUE(device.StartRecordingAsMusic(String("take2")));
        w.Capture(Sine(2000, 25.0, 1000.0));
        device.StopRecording();
        EXPECT_FALSE(created.sBytes.empty());
        EXPECT_TRUE(log.Has("Cannot keep the recording 'take2.mus'"));
    }
    created = CreatedFile();
    ASSERT_TRUE(device.StartRecordingAsMusic(String("take3")));
    device.StopRecording();
    // The callback was not called at all: any call would have filled in the name.
    EXPECT_TRUE(created.sName.empty());
    // The callback holds the address of the local `created`, so it must be removed before the test
    // returns.
    Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
}

TEST(SNDDeviceCaptureThreads, ARecordingAsStreamComesOutAsADPCMBlocks) {
    CaptureWorld w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    ASSERT_TRUE(device.EnableAudioCapture(true));
    ASSERT_TRUE(device.StartRecordingAsStream());
    EXPECT_TRUE(device.IsRecordingForStream());
    EXPECT_FALSE(device.StartRecordingAsMusic(String("take"))) << "one recording at a time";
    std::string taken;
    // A bound that only catches a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The converter thread encodes at its own pace, so frames go on until at least four bytes have
    // come out.
    while (taken.size() < 4 && std::chrono::steady_clock::now() < limit) {
        w.Capture(Sine(2205, 25.0, 8000.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Held from the read to the clear. Without it, the converter thread could add bytes in
        // between, and the clear would drop them unread.
        device.LockRecordingBuffer();
        Buffer& out = device.GetRecordingBuffer();
        taken.append(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
        device.ClearRecordingBuffer();
        EXPECT_EQ(device.GetRecordingBuffer().GetSize(), 0u);
        device.UnlockRecordingBuffer();
    }
    ASSERT_GE(taken.size(), 4u) << "the converter thread encoded what was captured";
    // `taken` gathers from the start of the recording, so its first byte is the first byte of the
    // first block.
    EXPECT_EQ(static_cast<u8>(taken[0]), 0x55) << "an ADPCM block header";
    // Fetched before the stop, to check that the device still answers with this stream's output
    // afterwards.
    SNDStream* stream = device.pRecordingStream;
    device.StopRecording();
    EXPECT_FALSE(device.IsRecordingForStream());
    EXPECT_FALSE(device.IsRecording());
    EXPECT_EQ(&device.GetRecordingBuffer(), &stream->GetOutputAudioBuffer().oBytes) << "the old output still answered";

    // A music recording after it gathers its own samples again.
    ASSERT_TRUE(device.StartRecordingAsMusic(String("after")));
    // Starting a music recording lets go of the old stream, so `stream` is not used from here on.
    EXPECT_EQ(device.pRecordingStream, nullptr);
    w.Capture({1, 2, 3});
    // Three samples of two bytes: the buffer is the device's own again, holding raw samples and
    // not ADPCM.
    EXPECT_EQ(device.GetRecordingBuffer().GetSize(), 6u);
    device.StopRecording();
}
