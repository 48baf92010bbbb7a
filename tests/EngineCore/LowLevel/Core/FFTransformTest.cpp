/*
 * Checks FFTransform against a transform summed straight from the definition, and against inputs
 * whose spectrum can be worked out by hand. Each test wraps raw sample bytes in an FFTSampleIter,
 * hands it to fftTransformMag and reads the result through GetOutput; the last argument picks
 * magnitudes (false) or signed real parts (true). A successful call moves the iterator's offset
 * past the data, so each call here gets a fresh iterator. Init must come first and sets the
 * capacity, while the iterator's data decide the size of each transform.
 */
#include "EngineCore/LowLevel/Core/FFTransform.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {

// The iterator keeps a bare pointer into the vector, so the vector must outlive it and must not
// grow meanwhile. iSize counts bytes, not samples: 4 samples give 8.
FFTSampleIter MakeIterator(const std::vector<s16>& samples, bool stereo, u32 channel) {
    FFTSampleIter iterator;
    iterator.pData = reinterpret_cast<const u8*>(samples.data());
    iterator.iSize = static_cast<s32>(samples.size() * sizeof(s16));
    iterator.iBytesPerSample = 2;
    iterator.iStereo = stereo ? 1 : 0;
    iterator.iChannel = channel;
    return iterator;
}

// Takes n * n steps and does no scaling, so callers divide by n themselves.
std::vector<std::complex<double>> NaiveDft(const std::vector<s16>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> result(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t j = 0; j < n; ++j) {
            // The factor repeats every n steps, so j * k is reduced to one turn first, which keeps
            // the angle small and exact: for n = 16, j = 5, k = 7, 35 becomes 3.
            const double angle = -2.0 * M_PI * double(j * k % n) / double(n);
            result[k] += double(x[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return result;
}

}  // namespace

TEST(FFTransform, MatchesNaiveTransform) {
    // Size 1 has no bins below n/2, so only the kept sample is checked there; 2048 fills the
    // capacity exactly.
    for (int n : {1, 2, 4, 16, 256, 2048}) {
        SCOPED_TRACE(n);
        std::vector<s16> samples(n);
        // A fixed seed gives the same samples on every run; the u32 arithmetic wraps by design of
        // the generator.
        u32 state = 12345;
        for (int i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            // Maps the high half to -1000..1000. The cast to int comes first because an unsigned
            // subtraction would wrap below zero. A high half of 65535 leaves 1503 and gives 503.
            samples[i] = static_cast<s16>(static_cast<int>(state >> 16) % 2001 - 1000);
        }
        const std::vector<std::complex<double>> expected = NaiveDft(samples);
        // Starting at 1 keeps the tolerance at 0.003 or more, even when the bins are tiny.
        double largest = 1.0;
        for (int k = 0; k < n / 2; ++k) largest = std::max(largest, 2.0 * std::abs(expected[k]) / n);

        FFTransform transform;
        ASSERT_TRUE(transform.Init(44100, 2048));
        FFTSampleIter magnitudes = MakeIterator(samples, false, 0);
        ASSERT_TRUE(transform.fftTransformMag(magnitudes, false));
        EXPECT_EQ(transform.GetSampleCount(), n);
        EXPECT_EQ(magnitudes.iOffset, 2 * n);
        // The quarter-wave tables step by 2π/8192, the magnitudes are estimates: 0.3% of the strongest bin.
        for (int k = 0; k < n / 2; ++k) {
            // A real signal splits each frequency between bins k and n - k, so the lower one is
            // doubled to give the amplitude. Bin 0 has no such partner.
            const double scale = k == 0 ? 1.0 : 2.0;
            EXPECT_NEAR(transform.GetOutput()[k], scale * std::abs(expected[k]) / n, 0.003 * largest) << k;
        }
        FFTSampleIter reals = MakeIterator(samples, false, 0);
        ASSERT_TRUE(transform.fftTransformMag(reals, true));
        for (int k = 0; k < n / 2; ++k) {
            // Real parts are doubled in every bin, bin 0 included, unlike the magnitudes above.
            EXPECT_NEAR(transform.GetOutput()[k], 2.0 * expected[k].real() / n, 0.003 * largest) << k;
        }
        // From n/2 on the output keeps the samples themselves.
        for (int k = n / 2; k < n; ++k) EXPECT_EQ(transform.GetOutput()[k], samples[k]) << k;
    }
}

TEST(FFTransform, ConstantAndSingleCosine) {
    const int n = 64;
    FFTransform transform;
    ASSERT_TRUE(transform.Init(22050, n));

    std::vector<s16> constant(n, -300);
    FFTSampleIter iterator = MakeIterator(constant, false, 0);
    ASSERT_TRUE(transform.fftTransformMag(iterator, false));
    EXPECT_NEAR(transform.GetOutput()[0], 300.0f, 0.5f);
    for (int k = 1; k < n / 2; ++k) EXPECT_NEAR(transform.GetOutput()[k], 0.0f, 0.01f) << k;
    iterator = MakeIterator(constant, false, 0);
    ASSERT_TRUE(transform.fftTransformMag(iterator, true));
    // The real part keeps the sign and the doubling: 2 * (64 * -300) / 64 = -600.
    EXPECT_NEAR(transform.GetOutput()[0], -600.0f, 0.01f);

    // A period of n/4 samples puts everything in bin 4.
    std::vector<s16> cosine(n);
    // The product starts with a double, so 4 / n is never an integer division that would yield 0.
    for (int i = 0; i < n; ++i) cosine[i] = static_cast<s16>(std::lround(10000.0 * std::cos(2.0 * M_PI * i * 4 / n)));
    iterator = MakeIterator(cosine, false, 0);
    ASSERT_TRUE(transform.fftTransformMag(iterator, false));
    for (int k = 0; k < n / 2; ++k) {
        EXPECT_NEAR(transform.GetOutput()[k], k == 4 ? 10000.0f : 0.0f, 30.0f) << k;
    }
}

TEST(FFTransform, StereoChannelsAndSampleSizes) {
    FFTransform transform;
    ASSERT_TRUE(transform.Init(44100, 16));
    // Frames of (100, -300): 8 frames from 32 bytes.
    std::vector<s16> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(100);
        frames.push_back(-300);
    }
    struct Case {
        u32 iChannel;
        float fExpected;
    };
    // Bin 0 is twice the mean of the chosen channel: 2 * 100 or 2 * -300. Channel 2 must give the
    // same as channel 0.
    for (const Case& c : {Case{0, 200.0f}, Case{2, 200.0f}, Case{1, -600.0f}}) {
        FFTSampleIter iterator = MakeIterator(frames, true, c.iChannel);
        ASSERT_TRUE(transform.fftTransformMag(iterator, true));
        EXPECT_EQ(transform.GetSampleCount(), 8);
        // The offset passes both channels of each frame, 8 * 4 bytes, although only one channel
        // was transformed.
        EXPECT_EQ(iterator.iOffset, 32);
        EXPECT_NEAR(transform.GetOutput()[0], c.fExpected, 0.01f) << c.iChannel;
    }

    // Signed 8-bit samples, mono; channel 1 on mono data reads its only channel.
    const s8 bytes[4] = {-5, -5, -5, -5};
    FFTSampleIter eightBit;
    eightBit.pData = reinterpret_cast<const u8*>(bytes);
    eightBit.iSize = 4;
    eightBit.iBytesPerSample = 1;
    eightBit.iChannel = 1;
    ASSERT_TRUE(transform.fftTransformMag(eightBit, true));
    EXPECT_EQ(transform.GetSampleCount(), 4);
    EXPECT_NEAR(transform.GetOutput()[0], -10.0f, 1e-4f);

    // Any other sample size reads every sample as -1, without touching the data.
    FFTSampleIter wide;
    wide.pData = reinterpret_cast<const u8*>(bytes);
    // The size claims 12 bytes over an array of 4, which is harmless only as long as the samples
    // are not read.
    wide.iSize = 12;
    wide.iBytesPerSample = 3;
    ASSERT_TRUE(transform.fftTransformMag(wide, true));
    EXPECT_EQ(transform.GetSampleCount(), 4);
    EXPECT_NEAR(transform.GetOutput()[0], -2.0f, 1e-4f);
}

TEST(FFTransform, RefusalsLeaveTheOutputAlone) {
    FFTransform transform;
    std::vector<s16> samples(8, 7);
    FFTSampleIter beforeInit = MakeIterator(samples, false, 0);
    EXPECT_FALSE(transform.fftTransformMag(beforeInit, false));
    EXPECT_FALSE(transform.Init(44100, -1));
    // This many floats would take 2^32 bytes, more than a 32-bit size can hold.
    EXPECT_FALSE(transform.Init(44100, 0x40000000));
    EXPECT_EQ(transform.GetOutput(), nullptr);
    EXPECT_TRUE(transform.Init(44100, 0));
    EXPECT_EQ(transform.GetOutput(), nullptr);
    ASSERT_TRUE(transform.Init(44100, 4));
    EXPECT_EQ(transform.GetSampleRate(), 44100);
    EXPECT_EQ(transform.GetCapacity(), 4);

    std::vector<s16> first = {1, 2, 3, 4};
    FFTSampleIter iterator = MakeIterator(first, false, 0);
    ASSERT_TRUE(transform.fftTransformMag(iterator, true));
    // Copied by value, since comparing through the output pointer later would compare the buffer
    // with itself.
    const std::vector<float> before(transform.GetOutput(), transform.GetOutput() + 4);

    struct Case {
        const char* pName;
        FFTSampleIter oIterator;
    };
    std::vector<Case> cases;
    cases.push_back({"more samples than the capacity", MakeIterator(samples, false, 0)});
    std::vector<s16> three = {1, 2, 3};
    cases.push_back({"not a power of two", MakeIterator(three, false, 0)});
    FFTSampleIter offset = MakeIterator(first, false, 0);
    offset.iOffset = 2;
    cases.push_back({"offset runs past the end", offset});
    FFTSampleIter negative = MakeIterator(first, false, 0);
    negative.iOffset = -2;
    cases.push_back({"negative offset", negative});
    FFTSampleIter zero = MakeIterator(first, false, 0);
    zero.iBytesPerSample = 0;
    cases.push_back({"zero bytes per sample", zero});
    for (Case& c : cases) {
        const s32 offsetBefore = c.oIterator.iOffset;
        EXPECT_FALSE(transform.fftTransformMag(c.oIterator, true)) << c.pName;
        EXPECT_EQ(c.oIterator.iOffset, offsetBefore) << c.pName;
        EXPECT_EQ(std::memcmp(before.data(), transform.GetOutput(), 4 * sizeof(float)), 0) << c.pName;
    }
    // The refusals also leave the count of the last successful transform.
    EXPECT_EQ(transform.GetSampleCount(), 4);

    // No data: success with no samples and no output written.
    FFTSampleIter empty;
    EXPECT_TRUE(transform.fftTransformMag(empty, false));
    EXPECT_EQ(transform.GetSampleCount(), 0);
    EXPECT_EQ(std::memcmp(before.data(), transform.GetOutput(), 4 * sizeof(float)), 0);
}
