/*
 * Tests the sound decoding of SNDDevice on data built in memory, with no call to the device's
 * Init. Ogg streams are encoded from a sine, and the decoded bytes are compared with those of a
 * separate plain decoder. VAG files are assembled nibble by nibble, so each expected sample can be
 * worked out by hand from shift, predictor and the samples before it. Output variables start with
 * values the decoder should not produce, which shows whether a call wrote them or left them alone.
 * The last test runs the same Ogg decoding on a thread and follows the ownership of its two
 * buffers.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "Support/Sound/OggVorbisWriter.h"
#include "Support/Sound/PlainVorbisDecoder.h"

using namespace Veltane::EngineCore;
using Veltane::Testing::OggVorbisWriter;
using Veltane::Testing::PlainVorbisDecoder;

namespace SNDDecodingTest {

// A second of a mono 22050 Hz sine: 44100 bytes of PCM.
const std::string& OneSecondMono() {
    // Encoded at the first call and kept for the whole run, so the reference stays valid and the
    // tests share one stream.
    static const std::string ogg = OggVorbisWriter::EncodeSine(1.0f, 1, 22050);
    return ogg;
}

// A VAG frame: predictor and shift, the flag byte, then 28 nibbles (low nibble of each byte first).
std::string VAGFrame(int predictor, int shift, u8 flag, const std::vector<int>& nibbles) {
    // 16 bytes: two of control, then 14 that hold the 28 nibbles. Nibbles not given stay 0.
    std::string frame(16, '\0');
    // The masks keep each value in its half of the byte: predictor 1 with shift 9 gives 0x19.
    frame[0] = static_cast<char>(((predictor & 0x0F) << 4) | (shift & 0x0F));
    frame[1] = static_cast<char>(flag);
    for (size_t i = 0; i < nibbles.size() && i < 28; ++i) {
        // The mask keeps a negative value in 4 bits of two's complement: -8 becomes 8 and -1
        // becomes 15.
        const u8 nibble = static_cast<u8>(nibbles[i] & 0x0F);
        // An even index fills the low half and the next odd one the high half of the same byte: 7
        // then -8 give 0x87.
        frame[2 + i / 2] = static_cast<char>(static_cast<u8>(frame[2 + i / 2]) | (i & 1 ? nibble << 4 : nibble));
    }
    return frame;
}

// The header is 64 bytes, all zero after the four letters, so the frames start at offset 64.
std::string VAGFile(const std::vector<std::string>& frames) {
    std::string data("VAGp");
    data.resize(64, '\0');
    for (const std::string& frame : frames) data += frame;
    return data;
}

// Decodes into a buffer of `capacity` bytes and returns the samples written.
std::vector<s16> DecodeVAG(const std::string& data, unsigned int capacity) {
    std::vector<char> out(capacity);
    // Neither starting value is a plausible result: written must be set even when nothing decodes,
    // while the flag must come back as it went in.
    unsigned int written = 12345;
    bool flag = true;
    EXPECT_TRUE(SNDDevice::DecompressVAG(data.data(), static_cast<unsigned int>(data.size()), capacity, out.data(),
                                         written, flag));
    EXPECT_TRUE(flag) << "the flag is not written";
    EXPECT_LE(written, capacity);
    std::vector<s16> samples(written / 2);
    // An empty vector may give a null pointer, which memcpy must not receive even for 0 bytes.
    if (written) std::memcpy(samples.data(), out.data(), written);
    return samples;
}

}  // namespace SNDDecodingTest

using namespace SNDDecodingTest;

TEST(SNDDeviceDecodingTest, ReadHeaderInfosOGGReadsOnlyOggVorbis) {
    unsigned int channels = 7, frequency = 7, pcmBytes = 7;
    float seconds = 7.0f;
    // In turn: shorter than the capture pattern, the pattern alone, another container, and the
    // pattern followed by bytes that are no Ogg page.
    const std::string refused[] = {"Ogg", "OggS", "RIFF....WAVEfmt ", "OggS" + std::string(60, 'x')};
    for (const std::string& bytes : refused) {
        EXPECT_FALSE(SNDDevice::ReadHeaderInfosOGG(bytes.data(), static_cast<unsigned int>(bytes.size()), channels,
                                                   frequency, seconds, pcmBytes))
            << bytes;
        EXPECT_EQ(channels + frequency + pcmBytes, 21u) << "outputs untouched";
        EXPECT_EQ(seconds, 7.0f);
    }
    const std::string& ogg = OneSecondMono();
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(ogg.data(), static_cast<unsigned int>(ogg.size()), channels, frequency,
                                              seconds, pcmBytes));
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(frequency, 22050u);
    EXPECT_NEAR(seconds, 1.0f, 1e-3f);
    EXPECT_EQ(pcmBytes, 44100u);
}

// The last page's granule position is what the library takes for the stream's sample count: a damaged one may
// claim any size, which is refused (decoded size 0) rather than reserved.
TEST(SNDDeviceDecodingTest, AnOggStreamClaimingAHugeSizeIsRefusedWithAnError) {
    // Long enough for several audio pages: the first one's granule fixes the start, the last one's the end.
    std::string ogg = OggVorbisWriter::EncodeSine(12.0f, 1, 11025);
    // 2^40 mono samples of 2 bytes are 2^41 bytes, far more than an unsigned int can hold.
    ASSERT_TRUE(OggVorbisWriter::SetLastGranulePosition(ogg, 1ULL << 40));

    ResourceTestSupport::LogRecorder log;
    unsigned int channels = 0, frequency = 0, pcmBytes = 99;
    float seconds = 0.0f;
    // The header itself is readable, so the call succeeds; only the size of 0 tells the caller
    // that the stream can't be decoded into a buffer.
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(ogg.data(), static_cast<unsigned int>(ogg.size()), channels, frequency,
                                              seconds, pcmBytes));
    EXPECT_EQ(pcmBytes, 0u);
    EXPECT_TRUE(log.Has("unusable decoded size")) << "refused with a logged error";
}

TEST(SNDDeviceDecodingTest, DecompressOGGMatchesVorbisfileAndReportsOverflow) {
    const std::string& ogg = OneSecondMono();
    const std::string expected = PlainVorbisDecoder::Decode(ogg);
    ASSERT_EQ(expected.size(), 44100u);
    const unsigned int size = static_cast<unsigned int>(ogg.size());

    std::vector<char> out(44100, 'z');
    unsigned int written = 1;
    bool overflow = true;
    EXPECT_TRUE(SNDDevice::DecompressOGG(ogg.data(), size, 44100, out.data(), written, overflow));
    EXPECT_FALSE(overflow);
    ASSERT_EQ(written, 44100u);
    EXPECT_EQ(std::string(out.data(), written), expected) << "byte-identical to a plain ov_read loop";

    // Filled again because the first decode left real samples here: the check for 'z' after the
    // written bytes would otherwise prove nothing.
    std::fill(out.begin(), out.end(), 'z');
    // After a first piece of 32768 bytes, 11332 remain but only 11331 fit. The second piece is
    // dropped whole, not cut.
    EXPECT_FALSE(SNDDevice::DecompressOGG(ogg.data(), size, 44099, out.data(), written, overflow))
        << "one byte short";
    EXPECT_TRUE(overflow);
    ASSERT_EQ(written, 32768u) << "the first piece fitted, the second did not";
    EXPECT_EQ(std::string(out.data(), written), expected.substr(0, written));
    EXPECT_EQ(out[written], 'z') << "nothing of the dropped piece";

    // The call before left overflow true and written at 32768, so this also shows that both are
    // reset. A false result without overflow means unreadable data, not a short buffer.
    EXPECT_FALSE(SNDDevice::DecompressOGG("Ogg", 3, 44100, out.data(), written, overflow));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(overflow);
}

TEST(SNDDeviceDecodingTest, DecompressVAGFollowsTheFrames) {
    const std::vector<int> silent(28, 0);
    struct Case {
        const char* sName;
        std::string sData;
        unsigned int iCapacity;
        std::vector<s16> aFirst;  // the first samples expected
        size_t iCount;            // samples expected in all
    };
    // With predictor 0 and shift 12 a nibble stands for itself, then 0.5 is added and the fraction
    // cut towards zero: 7.5 gives 7, -7.5 gives -7 and -0.5 gives 0.
    std::vector<int> ramp = {7, -8, -1};
    ramp.resize(28, 0);
    std::vector<int> twoSevens = {7, 7};
    twoSevens.resize(28, 0);
    // A nibble counts as its value times 4096, shifted right by the frame's shift: 4 with shift 4
    // is 1024, 5 with shift 9 is 40. In the overflow case the second sample is 28672 + 28672 x
    // 60/64 = 55552, which wraps to -9984. A frame yields 56 bytes, so capacities of 55 and 111
    // hold no frame and one frame.
    const Case cases[] = {
        {"a header only", VAGFile({}), 1000, {}, 0},
        {"less than a header", std::string("VAGp"), 1000, {}, 0},
        {"flag 7 ends the data", VAGFile({VAGFrame(0, 0, 0, silent), VAGFrame(0, 0, 7, silent), VAGFrame(0, 0, 0, silent)}),
         1000, {}, 28},
        {"flags 3 and 6 decode", VAGFile({VAGFrame(0, 0, 3, silent), VAGFrame(0, 0, 6, silent)}), 1000, {}, 56},
        {"predictor 0, shift 12", VAGFile({VAGFrame(0, 12, 0, ramp)}), 1000, {7, -7, 0}, 28},
        {"predictor 1 after 1000",
         VAGFile({VAGFrame(0, 4, 0, std::vector<int>(28, 4)), VAGFrame(1, 9, 0, {5, 0})}),
         1000, {1024}, 56},
        {"a prediction above 32767 keeps its low 16 bits", VAGFile({VAGFrame(1, 0, 0, twoSevens)}), 1000,
         {28672, -9984}, 28},
        {"a frame whose output does not fit", VAGFile({VAGFrame(0, 12, 0, ramp)}), 55, {}, 0},
        {"a truncated frame", VAGFile({VAGFrame(0, 12, 0, ramp)}).substr(0, 64 + 15), 1000, {}, 0},
        {"the capacity ends the data", VAGFile({VAGFrame(0, 12, 0, ramp), VAGFrame(0, 12, 0, ramp)}), 56 + 55, {7}, 28},
    };
    for (const Case& c : cases) {
        const std::vector<s16> samples = DecodeVAG(c.sData, c.iCapacity);
        EXPECT_EQ(samples.size(), c.iCount) << c.sName;
        // Bounded by both sizes, so a short result fails on its count above instead of being read
        // past its end.
        for (size_t i = 0; i < c.aFirst.size() && i < samples.size(); ++i)
            EXPECT_EQ(samples[i], c.aFirst[i]) << c.sName << " sample " << i;
    }

    // Sample 28 is the first of the second frame and is predicted from the last of the first, so
    // the history must carry over between frames.
    const std::vector<s16> chained =
        DecodeVAG(VAGFile({VAGFrame(0, 4, 0, std::vector<int>(28, 4)), VAGFrame(1, 9, 0, {5, 0})}), 1000);
    ASSERT_EQ(chained.size(), 56u);
    EXPECT_EQ(chained[28], 1000) << "40 + 1024 x 60/64";
    EXPECT_EQ(chained[29], 938) << "937.5 + 0.5, truncated";
}

// Predictors 2 to 4 weigh the sample before last too. A frame of predictor 0 leaves the terms 256 (s2) and 512 (s1);
// a silent frame of predictor p then gives s = 512 f0 + 256 f1, and so on, with the coefficients 115/64 and -52/64,
// 98/64 and -55/64, 122/64 and -60/64 (the values below were worked out in exact fractions, then +0.5 truncated).
TEST(SNDDeviceDecodingTest, VAGPredictorsTwoToFourWeighTheLastTwoSamples) {
    // Only the last two nibbles matter to the next frame: with shift 4 they decode to 256 and 512.
    std::vector<int> primer(28, 0);
    primer[26] = 1;
    primer[27] = 2;
    const struct {
        int iPredictor;
        // The history keeps its fractions; only the output is rounded. For predictor 2 the second
        // sample is 863.375, and the third comes to 972.877, hence 973. Predicting from the
        // rounded 863 would give 972.
        std::vector<s16> aExpected;
    } cases[] = {{2, {712, 863, 973, 1047}}, {3, {564, 424, 164, -112}}, {4, {736, 923, 1069, 1173}}};
    for (const auto& c : cases) {
        const std::string data = VAGFile({VAGFrame(0, 4, 0, primer), VAGFrame(c.iPredictor, 12, 0, std::vector<int>(28, 0))});
        const std::vector<s16> samples = DecodeVAG(data, 1000);
        ASSERT_EQ(samples.size(), 56u) << c.iPredictor;
        EXPECT_EQ(samples[26], 256);
        EXPECT_EQ(samples[27], 512);
        const std::vector<s16> first(samples.begin() + 28, samples.begin() + 32);
        EXPECT_EQ(first, c.aExpected) << "predictor " << c.iPredictor;
    }
}

// Predictors 5 to 7 and -8 to -1 have no coefficients: such a frame is silent and the prediction starts afresh.
TEST(SNDDeviceDecodingTest, AVAGPredictorWithoutCoefficientsGivesSilence) {
    // Predictors 8 to 15 are the 4-bit forms of -8 to -1.
    for (int predictor : {5, 6, 7, 8, 12, 15}) {
        const std::vector<s16> samples = DecodeVAG(VAGFile({VAGFrame(0, 0, 0, std::vector<int>(28, 7)),
                                                            VAGFrame(predictor, 0, 0, std::vector<int>(28, 7)),
                                                            VAGFrame(1, 12, 0, std::vector<int>(28, 0))}),
                                                   1000);
        ASSERT_EQ(samples.size(), 84u) << predictor;
        // Covers the third frame too. It uses predictor 1 with zero nibbles, so it is silent only
        // if the history was cleared: the 28672 that ends the first frame would otherwise make it
        // start at 26880.
        for (size_t i = 28; i < 84; ++i) EXPECT_EQ(samples[i], 0) << "predictor " << predictor << " sample " << i;
    }
}

TEST(SNDDeviceDecodingThreads, TheDecompressorThreadDecodesOnceAndFreesItsBlocks) {
    const std::string& ogg = OneSecondMono();
    // Taken before the decompressor exists, as the baseline for the check after its scope ends.
    const u32 count = Memory::GetAllocCount();
    {
        SNDDevice::OGGDecompressor decompressor;
        EXPECT_EQ(decompressor.iWritten, 0u);
        const u32 size = static_cast<u32>(ogg.size());
        // The decompressor frees this block in its destructor, so it gets a copy from the engine's
        // allocator and not the shared string's own bytes.
        decompressor.pInput = static_cast<char*>(Memory::OptimizedMallocWithHeader(size, size, 20, __FILE__, __LINE__));
        std::memcpy(decompressor.pInput, ogg.data(), size);
        decompressor.iInputSize = size;
        decompressor.iOutputCapacity = 44100;
        decompressor.pOutput =
            static_cast<char*>(Memory::OptimizedMallocWithHeader(44100, 44100, 20, __FILE__, __LINE__));
        // Input, sizes and output are all set before the start, since the thread works from these
        // fields. The results are read only once it has stopped running.
        ASSERT_TRUE(decompressor.Start());
        while (decompressor.IsRunning()) std::this_thread::yield();
        EXPECT_EQ(decompressor.iWritten, 44100u);
        EXPECT_FALSE(decompressor.bOverflow);
        EXPECT_EQ(std::string(decompressor.pOutput, 44100), PlainVorbisDecoder::Decode(ogg));
    }
    EXPECT_EQ(Memory::GetAllocCount(), count) << "the destructor freed the input and the output";
}
