#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Sound/VoiceStreamTestSupport.h"

using namespace Veltane::EngineCore;

namespace SNDStreamTest {

// The decoding of one code written plainly, as the oracle of the codec's steps.
struct ReferenceDecoder {
    int iPredicted = 0;
    int iIndex = 0;
    short Decode(int code) {
        const int step = SNDStream::stepsizeTable[iIndex];
        // The codec's own rounding: (step · magnitude) / 4 + step / 8, not the bit-by-bit sum.
        const int diff = ((step * (code & 7)) >> 2) + (step >> 3);
        iPredicted += (code & 8) ? -diff : diff;
        iPredicted = std::max(-32768, std::min(32767, iPredicted));
        iIndex = std::max(0, std::min(88, iIndex + SNDStream::indexTable[code]));
        return static_cast<short>(iPredicted);
    }
    void DecodeByte(unsigned char byte, std::vector<short>& out) {
        out.push_back(Decode(byte >> 4));
        out.push_back(Decode(byte & 15));
    }
};

void Append(Buffer& buffer, const std::vector<unsigned char>& bytes) {
    buffer.AddData(static_cast<u32>(bytes.size()), bytes.data());
}

void AppendSamples(Buffer& buffer, const std::vector<short>& samples) {
    buffer.AddData(static_cast<u32>(samples.size() * 2), samples.data());
}

std::vector<short> Samples(const Buffer& buffer) {
    std::vector<short> out(buffer.GetSize() / 2);
    if (!out.empty()) std::memcpy(out.data(), buffer.GetData(), out.size() * 2);
    return out;
}

std::vector<unsigned char> Bytes(const Buffer& buffer) {
    return std::vector<unsigned char>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// A mono stream opened by the codec for encoding or decoding at `frequency`.
void OpenADPCM(SNDStream& stream, int frequency, bool encode) {
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(frequency);
    stream.SetAudioEncodeQuality(1.0f);
    ASSERT_TRUE(encode ? stream.OpenStreamForEncode(nullptr, true) : stream.OpenStreamForDecode(nullptr, true));
    ASSERT_EQ(stream.iCodec, static_cast<u32>(SNDStream::kCodecADPCM));
}

// Encodes the samples window by window, taking the output after each step as the owner does.
std::vector<unsigned char> EncodeAll(SNDStream& stream, const std::vector<short>& samples) {
    AppendSamples(stream.oInput, samples);
    std::vector<unsigned char> encoded;
    for (int i = 0; i < 1000; ++i) {
        const u32 cursor = stream.iInputCursor;
        EXPECT_TRUE(stream.BufferAndEncodeAudio());
        const std::vector<unsigned char> step = Bytes(stream.oOutput.oBytes);
        encoded.insert(encoded.end(), step.begin(), step.end());
        stream.ClearOutputAudioBuffer(stream.oOutput.oBytes.GetSize());
        if (stream.iInputCursor == cursor) break;
    }
    return encoded;
}

std::vector<short> Sine(int count, double hertz, int frequency, double amplitude) {
    std::vector<short> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hertz * i / frequency)));
    return out;
}

// A decoding stream at `frequency` whose first step has measured `first` bytes.
void StartDecoding(SNDStream& stream, int frequency, const std::vector<unsigned char>& first) {
    OpenADPCM(stream, frequency, false);
    Append(stream.oInput, first);
    stream.BufferAndDecodeAudio();
}

}  // namespace SNDStreamTest

using namespace SNDStreamTest;

TEST(SNDStreamTest, FastFourierTransformMatchesTheDefinition) {
    // An impulse gives a flat spectrum.
    float impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    SNDStream::FastFourierTransform(impulse, 4, 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(impulse[2 * k], 1.0f) << k;
        EXPECT_FLOAT_EQ(impulse[2 * k + 1], 0.0f) << k;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (unsigned int n = 1; n <= 4096; n *= 2) {
        std::vector<float> data(2 * n);
        for (float& v : data) v = value(random);
        const std::vector<float> input = data;
        SNDStream::FastFourierTransform(data.data(), n, 1);
        // A double-precision DFT, checked where the exponent is plain (every k for small n, a sample for large n).
        const unsigned int stride = n <= 64 ? 1 : n / 61;
        double worst = 0;
        for (unsigned int k = 0; k < n; k += stride) {
            std::complex<double> sum = 0;
            for (unsigned int j = 0; j < n; ++j)
                sum += std::complex<double>(input[2 * j], input[2 * j + 1]) *
                       std::polar(1.0, 2 * M_PI * double(j) * k / n);
            worst = std::max(worst, std::abs(sum - std::complex<double>(data[2 * k], data[2 * k + 1])));
        }
        // Single-precision butterflies with a recurrence for the twiddles: the error grows like log n · sqrt n.
        EXPECT_LT(worst, 2e-4 * std::sqrt(double(n)) * std::log2(2.0 * n)) << "n = " << n;
        SNDStream::FastFourierTransform(data.data(), n, -1);
        double back = 0;
        for (unsigned int i = 0; i < 2 * n; ++i) back = std::max(back, std::fabs(data[i] - double(n) * input[i]));
        EXPECT_LT(back, 1e-4 * n * std::log2(2.0 * n)) << "forward then backward gives n times the input, n = " << n;
    }
}

TEST(SNDStreamTest, EncoderWritesBlockHeadersBeforeDataBytes1And257) {
    SNDStream stream;
    OpenADPCM(stream, 8000, true);
    AppendSamples(stream.oInput, Sine(2000, 440, 8000, 6000));
    ASSERT_TRUE(stream.BufferAndEncodeAudio());
    const std::vector<unsigned char> out = Bytes(stream.oOutput.oBytes);
    // 4000 bytes at 8000 Hz: a window of 2048 bytes, 1024 samples, 512 data bytes in two blocks.
    ASSERT_EQ(out.size(), 4u + 256u + 4u + 256u);
    EXPECT_EQ(stream.iInputCursor, 2048u);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // The second header carries the state after the first block's 512 samples, predicted sample big-endian.
    ReferenceDecoder reference;
    std::vector<short> decoded;
    for (int i = 4; i < 260; ++i) reference.DecodeByte(out[i], decoded);
    EXPECT_EQ(out[260], 0x55);
    EXPECT_EQ(out[261], reference.iIndex);
    EXPECT_EQ(static_cast<short>((out[262] << 8) | out[263]), reference.iPredicted);
    EXPECT_FLOAT_EQ(stream.GetPlaybackCursorInSeconds(), 2048.0f / 16000.0f);
    // The owner has not taken the bytes: the next step does nothing.
    AppendSamples(stream.oInput, Sine(4000, 440, 8000, 6000));
    EXPECT_FALSE(stream.BufferAndEncodeAudio());
    EXPECT_EQ(stream.iInputCursor, 2048u);
}

TEST(SNDStreamTest, EncoderWindowIsAPowerOfTwoOfAtMostHalfASecond) {
    struct Case {
        int iFrequency;
        u32 iAvailable;
        u32 iWindow;  // bytes consumed; 0 when the step waits for more
    };
    const Case cases[] = {
        {8000, 4000, 2048},    // the largest power of two below what is there
        {11025, 2048, 0},      // 1024 is not above f / 8 = 1378: wait
        {11025, 10000, 4096},  // f / 2 = 5512 caps it: the largest power of two not above the cap
        {22050, 40000, 8192},  // f / 2 = 11025 is odd: still an even window
        {8, 3, 2},             // one sample: an odd count
    };
    for (const Case& c : cases) {
        SNDStream stream;
        OpenADPCM(stream, c.iFrequency, true);
        std::vector<short> samples(c.iAvailable / 2, 1000);
        AppendSamples(stream.oInput, samples);
        if (c.iAvailable % 2) stream.oInput.AddData(1, "x");
        ASSERT_TRUE(stream.BufferAndEncodeAudio());
        EXPECT_EQ(stream.iInputCursor, c.iWindow) << c.iFrequency << " Hz, " << c.iAvailable << " bytes";
        const u32 samplesCoded = c.iWindow / 2;
        const u32 expected = samplesCoded ? 4 * ((samplesCoded + 511) / 512) + (samplesCoded + 1) / 2 : 0;
        EXPECT_EQ(stream.oOutput.oBytes.GetSize(), expected) << c.iFrequency << " Hz, " << c.iAvailable << " bytes";
        if (samplesCoded == 1) { EXPECT_EQ(stream.oOutput.oBytes.GetData()[4] & 0x0F, 0) << "an odd count's low nibble"; }
    }
}

TEST(SNDStreamTest, EncoderGainFollowsTheWindowPeak) {
    struct Case {
        short iPeak;
        double fTarget;
    };
    const Case cases[] = {
        {0, 1.2637},       // quiet: taken as a peak of 2048
        {8912, 2.8},       // x = 1: 6 / 2 - 1 / 5
        {32767, 0.7840},   // loud: less than unity
    };
    for (const Case& c : cases) {
        SNDStream stream;
        OpenADPCM(stream, 8000, true);
        std::vector<short> samples(1024, 0);
        samples[100] = c.iPeak;
        AppendSamples(stream.oInput, samples);
        ASSERT_TRUE(stream.BufferAndEncodeAudio());
        EXPECT_NEAR(stream.iEncoderGain / 65536.0, c.fTarget, 0.005) << "peak " << c.iPeak;
    }
}

TEST(SNDStreamTest, DecoderRestoresAnEncodedSine) {
    const int frequency = 8000;
    const std::vector<short> original = Sine(frequency * 2, 440, frequency, 8912);
    SNDStream encoder;
    OpenADPCM(encoder, frequency, true);
    const std::vector<unsigned char> encoded = EncodeAll(encoder, original);
    ASSERT_GT(encoded.size(), 7000u);

    // Fed as it would arrive, a little ahead of the clock.
    SNDStream decoder;
    StartDecoding(decoder, frequency, std::vector<unsigned char>(encoded.begin(), encoded.begin() + 400));
    size_t fed = 400;
    while (fed < encoded.size()) {
        const size_t chunk = std::min<size_t>(210, encoded.size() - fed);
        decoder.oInput.AddData(static_cast<u32>(chunk), encoded.data() + fed);
        fed += chunk;
        decoder.fClock += 0.05f;
        decoder.BufferAndDecodeAudio();
    }
    const std::vector<short> decoded = Samples(decoder.oOutput.oBytes);
    ASSERT_GT(decoded.size(), 12000u);
    EXPECT_EQ(decoder.iDecoded, 1u);
    // The encoder's gain control scales the voice: compare after the best fitting scale.
    double cross = 0, power = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        cross += double(decoded[i]) * original[i];
        power += double(original[i]) * original[i];
    }
    const double scale = cross / power;
    EXPECT_GT(scale, 1.0);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const double expected = scale * original[i];
        signal += expected * expected;
        noise += (decoded[i] - expected) * (decoded[i] - expected);
    }
    const double kMinSignalToNoiseDb = 15.0;
    EXPECT_GT(10 * std::log10(signal / noise), kMinSignalToNoiseDb);
}

TEST(SNDStreamTest, DecoderPacesItselfOnTheClockAndDoesNotCatchUpAWait) {
    // One block of codes that all decode to something.
    std::vector<unsigned char> block = {0x55, 10, 0, 0};
    for (int i = 0; i < 256; ++i) block.push_back(0x17);
    SNDStream stream;
    StartDecoding(stream, 8000, {0x55});
    EXPECT_EQ(stream.iPendingInput, 1);
    // No time has passed: nothing is due.
    Append(stream.oInput, std::vector<unsigned char>(block.begin() + 1, block.begin() + 10));
    stream.BufferAndDecodeAudio();
    EXPECT_EQ(stream.oOutput.oBytes.GetSize(), 0u);
    // A long wait with too little data: the decoder waits and forgets the time.
    stream.fClock = 1.0f;
    Append(stream.oInput, {block[10]});
    stream.BufferAndDecodeAudio();
    EXPECT_EQ(stream.oOutput.oBytes.GetSize(), 0u);
    EXPECT_FLOAT_EQ(stream.fLastStepTime, 1.0f);
    // Data arrives; 1/80 s later 100 samples are due, not the second waited.
    Append(stream.oInput, std::vector<unsigned char>(block.begin() + 11, block.end()));
    stream.fClock = 1.0f + 1.0f / 80.0f;
    stream.BufferAndDecodeAudio();
    EXPECT_EQ(Samples(stream.oOutput.oBytes).size(), 100u);
    EXPECT_EQ(stream.iInputCursor, 4u + 50u);
    EXPECT_EQ(stream.iPendingInput, static_cast<s32>(block.size() - 54));
}

// A voice whose format changes is stopped and registered again: each run starts from clock 0, and the new run plays
// as a fresh stream would, its first samples as soon, the same ones and no more of them, however long the runs before
// it lasted, however late their steps came and wherever in a block they stopped.
TEST(SNDStreamTest, AStreamStoppedAndOpenedAgainKeepsNoPacingOfItsLastRun) {
    const std::vector<unsigned char> encoded = VoiceStreamTest::EncodedTone();
    ASSERT_GT(encoded.size(), 3000u);
    const float kTick = 0.01f;
    const float kStall = 0.3f;
    struct Run {
        float fFirst = -1.0f;  // the clock at the first decoded sample
        size_t iSamples = 0;   // the samples decoded in the run
        std::vector<u8> oFirstBytes;  // what the first step that decoded anything gave
    };
    // Runs the stream for `seconds` of its clock, fed ahead of it as the thread's passes and the owner do; with
    // `stall`, one pass comes kStall late half way.
    auto run = [&](SNDStream& stream, float seconds, bool stall) {
        size_t fed = 0;
        Run result;
        const int ticks = static_cast<int>(seconds / kTick);
        for (int tick = 1; tick <= ticks; ++tick) {
            VoiceStreamTest::Feed(stream, encoded, fed, 80);
            if (fed >= encoded.size()) fed = 0;
            stream.fClock += stall && tick == ticks / 2 ? kStall : kTick;
            stream.BufferAndDecodeAudio();
            const u32 bytes = stream.oOutput.oBytes.GetSize();
            if (result.fFirst < 0.0f && bytes != 0) {
                result.fFirst = stream.fClock;
                result.oFirstBytes.assign(stream.oOutput.oBytes.GetData(), stream.oOutput.oBytes.GetData() + bytes);
            }
            result.iSamples += bytes / 2;
            stream.ClearOutputAudioBuffer(bytes);
        }
        return result;
    };
    SNDStream stream;
    OpenADPCM(stream, 8000, false);
    const Run fresh = run(stream, 1.0f, false);
    ASSERT_GT(fresh.fFirst, 0.0f);
    // 2.07 s of 80 bytes a tick stop inside a block.
    for (const float lastRun : {2.07f, 4.0f, 8.0f}) {
        SCOPED_TRACE(lastRun);
        run(stream, lastRun, true);
        stream.ReallyStop();
        EXPECT_EQ(stream.fClock, 0.0f);
        EXPECT_EQ(stream.GetPlaybackCursorInSeconds(), 0.0f);
        // Set up again as the owner does for a new format: its input emptied, the codec opened by the registration.
        stream.oInput.SetDataSize(0);
        ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
        const Run again = run(stream, 1.0f, false);
        EXPECT_NEAR(again.fFirst, fresh.fFirst, 1.5f * kTick) << "as soon as a fresh stream's";
        EXPECT_NEAR(static_cast<double>(again.iSamples), static_cast<double>(fresh.iSamples), 8000 * kTick)
            << "no catching up of the last run's late steps";
        EXPECT_EQ(again.oFirstBytes, fresh.oFirstBytes) << "the new run's first header read as a header";
    }
}

TEST(SNDStreamTest, DecoderWaitsForItsBytesAndAHeaderAllowance) {
    // 1/8 s at 8000 Hz: 1000 samples due, 500 data bytes. A step waits until more than those bytes, one byte per
    // 128 samples for the block headers among them and one header are there: 500 + 7 + 4 = 511.
    const struct {
        u32 iAvailable;
        bool bDecodes;
    } cases[] = {{505, false}, {511, false}, {512, true}};
    for (const auto& c : cases) {
        std::vector<unsigned char> input;
        while (input.size() < c.iAvailable) {
            if (input.size() % 260 == 0) input.insert(input.end(), {0x55, 10, 0, 0});
            else input.push_back(0x17);
        }
        input.resize(c.iAvailable);
        SNDStream stream;
        StartDecoding(stream, 8000, {input[0]});
        Append(stream.oInput, std::vector<unsigned char>(input.begin() + 1, input.end()));
        stream.fClock = 0.125f;
        stream.BufferAndDecodeAudio();
        EXPECT_EQ(Samples(stream.oOutput.oBytes).size(), c.bDecodes ? 1000u : 0u) << c.iAvailable << " bytes";
    }
}

TEST(SNDStreamTest, DecoderHeadersOutOfSyncShortTailsAndBadIndices) {
    // 1040 Hz over half a second: 520 samples due, 260 bytes.
    const float kHalfSecond = 0.5f;
    struct Case {
        const char* pName;
        std::vector<unsigned char> aPrefix;  // before the first block header
        int iIndex;                          // the header's index byte
        int iExpectedIndex;
    };
    const Case cases[] = {
        {"in sync", {}, 20, 20},
        {"three bytes out of sync", {0x11, 0x22, 0x33}, 20, 20},
        {"index 200 clamps to 88", {}, 200, 88},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> input = c.aPrefix;
        const std::vector<unsigned char> header = {0x55, static_cast<unsigned char>(c.iIndex), 0x12, 0x34};
        input.insert(input.end(), header.begin(), header.end());
        for (int i = 0; i < 256; ++i) input.push_back(static_cast<unsigned char>(0x19 + i * 7));
        // A bogus header that must not be applied: 8 samples are left when it comes.
        const std::vector<unsigned char> bogus = {0x55, 88, 0x7F, 0x00};
        input.insert(input.end(), bogus.begin(), bogus.end());
        for (int i = 0; i < 300; ++i) input.push_back(0x42);

        SNDStream stream;
        StartDecoding(stream, 1040, {input[0]});
        Append(stream.oInput, std::vector<unsigned char>(input.begin() + 1, input.end()));
        stream.fClock = kHalfSecond;
        stream.BufferAndDecodeAudio();

        // Out-of-sync bytes are data; the header found after them is applied; the block's 256 data bytes follow.
        ReferenceDecoder oracle;
        std::vector<short> want;
        for (unsigned char b : c.aPrefix) oracle.DecodeByte(b, want);
        oracle.iIndex = c.iExpectedIndex;
        oracle.iPredicted = 0x1234;
        const size_t dataStart = c.aPrefix.size() + 4;
        for (size_t i = 0; i < 256; ++i) oracle.DecodeByte(input[dataStart + i], want);
        // The step ends at the next header with 8 samples or fewer left: it passes over that header unused.
        const std::vector<short> got = Samples(stream.oOutput.oBytes);
        ASSERT_EQ(got.size(), want.size()) << c.pName;
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << c.pName << " sample " << i;
        EXPECT_EQ(stream.iInputCursor, c.aPrefix.size() + 4u + 256u + 4u) << c.pName;
        // The next step goes on in the same block numbering, with the state the codes left, not the header's.
        Append(stream.oInput, {0x42});
        stream.fClock += 0.01f;
        stream.BufferAndDecodeAudio();
        const std::vector<short> next = Samples(stream.oOutput.oBytes);
        ASSERT_GT(next.size(), want.size()) << c.pName;
        EXPECT_EQ(next[want.size()], oracle.Decode(0x4)) << c.pName;
        EXPECT_LE(stream.iStepIndex, 88) << c.pName;
    }
}

TEST(SNDStreamTest, ClearOutputAudioBufferTurnsAShortfallIntoASkip) {
    struct Case {
        u32 iSize, iSkip, iCount;
        bool bDecoded;
        u32 iSizeAfter, iSkipAfter;
    };
    const Case cases[] = {
        {100, 7, 40, true, 60, 0},     // more than consumed: the front goes, the skip is done
        {100, 7, 100, true, 0, 0},     // exactly what is there: emptied, and the peak with it
        {0, 5, 30, true, 0, 30},       // empty: everything consumed is owed
        {20, 10, 50, true, 0, 20},     // beyond skip + size: the rest is owed
        {20, 10, 25, true, 0, 0},      // within skip + size: nothing more is owed
        {20, 10, 30, true, 0, 0},      // exactly skip + size
        {0, 5, 30, false, 0, 5},       // before anything was decoded the skip stays
        {0, 0xFFFFFFF0u, 0xFFFFFFFFu, true, 0, 0xFFFFFFFFu},  // the count as given, owed in full
    };
    for (const Case& c : cases) {
        SNDStream stream;
        stream.oOutput.oBytes.AddData(c.iSize, nullptr);
        stream.iOutputSkip = c.iSkip;
        stream.iDecoded = c.bDecoded;
        stream.iPeak = 900;
        stream.ClearOutputAudioBuffer(c.iCount);
        EXPECT_EQ(stream.oOutput.oBytes.GetSize(), c.iSizeAfter) << c.iSize << "/" << c.iSkip << "/" << c.iCount;
        EXPECT_EQ(stream.iOutputSkip, c.iSkipAfter) << c.iSize << "/" << c.iSkip << "/" << c.iCount;
        if (c.iSizeAfter == 0) { EXPECT_EQ(stream.iPeak, 0); }
    }
    // The input keeps a header skipped past its end for the bytes that come next.
    SNDStream stream;
    stream.oInput.AddData(10, nullptr);
    stream.iInputCursor = 4;
    stream.ClearInputAudioBuffer();
    EXPECT_EQ(stream.oInput.GetSize(), 6u);
    EXPECT_EQ(stream.iInputCursor, 0u);
    stream.iInputCursor = 9;
    stream.ClearInputAudioBuffer();
    EXPECT_EQ(stream.oInput.GetSize(), 0u);
    EXPECT_EQ(stream.iInputCursor, 3u);
}

TEST(SNDStreamTest, RawCodecPassesBytesAndCountsTheirSeconds) {
    SNDStream stream;
    stream.SetAudioChannelCount(2);
    stream.SetAudioFrequency(1000);
    ASSERT_TRUE(stream.RawStreamOpenForDecode(nullptr, true));
    stream.iCodec = SNDStream::kCodecRaw;
    Append(stream.oInput, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(stream.BufferAndDecodeAudio());
    Append(stream.oInput, {9, 10, 11, 12});
    EXPECT_TRUE(stream.BufferAndDecodeAudio());
    EXPECT_EQ(Bytes(stream.oOutput.oBytes), std::vector<unsigned char>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(stream.iInputCursor, 12u);
    EXPECT_FLOAT_EQ(stream.GetPlaybackCursorInSeconds(), 12.0f / 4000.0f);
    EXPECT_FLOAT_EQ(stream.GetPlaybackProgress(), 0.99f);
    EXPECT_EQ(stream.GetAudioChannelCount(), 2);
    EXPECT_FALSE(stream.BufferAndEncodeAudio()) << "raw PCM does not encode";
}

TEST(SNDStreamTest, OpeningNeedsAChannelCountAFrequencyAndForEncodingAQuality) {
    struct Case {
        int iChannels, iFrequency;
        float fQuality;
        bool bEncode, bOpens;
    };
    const Case cases[] = {
        {1, 8000, 0.0f, false, true},  {0, 8000, 1.0f, false, false}, {1, 0, 1.0f, false, false},
        {1, 8000, 0.0f, true, false},  {1, 8000, 0.5f, true, true},   {1, 65536, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SNDStream stream;
        stream.SetAudioChannelCount(c.iChannels);
        stream.SetAudioFrequency(c.iFrequency);
        stream.SetAudioEncodeQuality(c.fQuality);
        const bool opened = c.bEncode ? stream.OpenStreamForEncode(nullptr, true)
                                      : stream.OpenStreamForDecode(nullptr, true);
        EXPECT_EQ(opened, c.bOpens) << c.iChannels << " " << c.iFrequency << " " << c.fQuality << " " << c.bEncode;
        EXPECT_EQ(stream.iCodec, c.bOpens ? 1u : 0u);
        EXPECT_EQ(stream.iMode, c.bOpens ? (c.bEncode ? 1u : 2u) : 0u);
    }
}
