/*
 * Follows a sound file through SNDSound::Load to the device and checks what arrives there. Ogg
 * Vorbis data is decoded first and handed over as PCM with its channels and frequency; other data
 * goes over unchanged, with both given as 0. The recording back end keeps each sample it is
 * offered and numbers them from 1, so handles can be matched with loads and frees. The log is
 * watched as well, because some refusals must be silent and others must leave a message.
 */
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Sound/SoundResourceTestSupport.h"
#include "Support/Sound/OggVorbisWriter.h"
#include "Support/Sound/PlainVorbisDecoder.h"

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;
using SoundResourceTest::NewNamed;
using SoundResourceTest::SoundWorld;
using Veltane::Testing::OggVorbisWriter;
using Veltane::Testing::PlainVorbisDecoder;


TEST(SNDSoundTest, WithoutAnInitialisedDeviceNothingLoadsAndNothingIsLogged) {
    // Two ways to have no usable device: none installed in the kernel, and one installed but not
    // initialised. The file exists in both, so a missing file cannot be the cause of the failure.
    for (bool installed : {false, true}) {
        SoundWorld world(false);
        if (!installed) Kernel::GetInstance()->pSNDDevice = nullptr;
        world.WriteSound("beep", std::string(100, 'x'));
        LogRecorder log;
        SNDSound* sound = NewNamed<SNDSound>("beep");
        EXPECT_FALSE(sound->Load()) << installed;
        EXPECT_TRUE(log.Lines().empty()) << installed;
        EXPECT_EQ(sound->GetSampleHandle(), 0u);
        sound->Release();
    }
}

TEST(SNDSoundTest, AnOggSoundReachesTheDeviceAsPCM) {
    SoundWorld world;
    const std::string ogg = OggVorbisWriter::EncodeSine(1.0f, 1, 22050);
    world.WriteSound("sine", ogg);
    LogRecorder log;
    SNDSound* sound = NewNamed<SNDSound>("sine");
    sound->SetFlags(Resource::kFlagModified);
    ASSERT_TRUE(sound->Load());
    ASSERT_EQ(world.BackEnd().aSamples.size(), 1u);
    // This reference points into aSamples, which grows on Reload and may then move its elements;
    // it must not be used after that.
    const SNDDeviceTest::RecordingBackEnd::Sample& sample = world.BackEnd().aSamples[0];
    EXPECT_TRUE(sample.bPCM);
    EXPECT_EQ(sample.iChannels, 1u);
    EXPECT_EQ(sample.iFrequency, 22050u);
    // A separate decoder gives the expected PCM, so the bytes are checked and not just their
    // format.
    EXPECT_EQ(sample.sBytes, PlainVorbisDecoder::Decode(ogg));
    EXPECT_EQ(sound->GetSampleHandle(), 1u);
    // 22050 samples at 22050 Hz make 1 second; the recorder would have answered 1.5.
    EXPECT_NEAR(sound->GetLength(), 1.0f, 1e-3f) << "the length comes from the header, not from the device";
    EXPECT_FALSE(sound->GetFlags() & Resource::kFlagModified);
    EXPECT_TRUE(log.Lines().empty());
    // Equal to the base class's figure: the decoded PCM is not counted as held by the sound once
    // the device has it.
    EXPECT_EQ(sound->ComputeSystemMemoryUsed(), sound->Resource::ComputeSystemMemoryUsed());
    EXPECT_TRUE(sound->FinishLoading());

    EXPECT_TRUE(sound->Reload());
    // The recorder gives each load its position plus one, so the second load gets 2.
    EXPECT_EQ(sound->GetSampleHandle(), 2u);
    sound->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(sound->Save());
    EXPECT_FALSE(sound->GetFlags() & Resource::kFlagModified);
    sound->Release();
    const std::vector<std::string>& calls = world.BackEnd().aCalls;
    // Only the last four calls are compared, as Init comes before them. Sample 1 is freed before
    // its replacement is loaded.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"SampleLoad", "SampleFree 1", "SampleLoad", "SampleFree 2"}))
        << "Reload and the destructor free the sample";
}

TEST(SNDSoundTest, OtherDataGoesToTheDeviceWholeAndBigFilesAreNamed) {
    struct Case {
        u32 iSize;
        bool bWarned;
    };
    // The warning starts above 102400 bytes, not at it. The single byte covers a file shorter than
    // a four-letter tag.
    const Case cases[] = {{1, false}, {102400, false}, {102401, true}};
    for (const Case& c : cases) {
        SoundWorld world;
        // This builds iSize + 3 bytes, and substr cuts them to iSize; for size 1 only "V" is left.
        const std::string bytes = "VAGp" + std::string(c.iSize - 1, 'v');
        world.WriteSound("big", bytes.substr(0, c.iSize));
        LogRecorder log;
        SNDSound* sound = NewNamed<SNDSound>("big");
        EXPECT_TRUE(sound->Load()) << c.iSize;
        ASSERT_EQ(world.BackEnd().aSamples.size(), 1u);
        const SNDDeviceTest::RecordingBackEnd::Sample& sample = world.BackEnd().aSamples[0];
        EXPECT_EQ(sample.sBytes, bytes.substr(0, c.iSize)) << "the file whole";
        EXPECT_FALSE(sample.bPCM);
        EXPECT_EQ(sample.iChannels + sample.iFrequency, 0u);
        EXPECT_EQ(sound->GetLength(), world.BackEnd().fSampleLength) << "the length comes from the device";
        if (c.bWarned) {
            ASSERT_EQ(log.Lines().size(), 1u) << c.iSize;
            EXPECT_EQ(log.Lines()[0], "3 Loading a big sound file : 'big' (102401 bytes)");
        } else {
            EXPECT_TRUE(log.Lines().empty()) << c.iSize;
        }
        sound->Release();
    }
}

TEST(SNDSoundTest, SoundsThatCannotBeLoadedAreRefused) {
    std::string huge = OggVorbisWriter::EncodeSine(12.0f, 1, 11025);
    // The last granule position of an Ogg Vorbis stream tells its sample count. 2^40 does not fit
    // in 32 bits, so the claim has to be refused before a buffer is sized by it.
    ASSERT_TRUE(OggVorbisWriter::SetLastGranulePosition(huge, 1ULL << 40));
    // bReachesDevice separates files refused by the sound itself from those the device turned
    // down. A null sLogged leaves the log unchecked.
    struct Case {
        const char* sName;
        std::string sBytes;  // empty: no file
        bool bDeviceLoads;
        bool bReachesDevice;
        const char* sLogged;
    };
    const Case cases[] = {
        {"no file", "", true, false, "Cannot open resource file"},
        {"a stream of no samples", OggVorbisWriter::EncodeSine(0.0f, 1, 22050), true, false, nullptr},
        {"a stream claiming 2^40 samples", huge, true, false, "unusable decoded size"},
        {"a device refusing PCM", OggVorbisWriter::EncodeSine(0.1f, 2, 8000), false, true, nullptr},
        {"a device refusing other data", "RIFF", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SoundWorld world;
        world.BackEnd().bSampleLoads = c.bDeviceLoads;
        if (!c.sBytes.empty()) world.WriteSound("bad", c.sBytes);
        LogRecorder log;
        SNDSound* sound = NewNamed<SNDSound>("bad");
        EXPECT_FALSE(sound->Load()) << c.sName;
        // The recorder stores a sample before it refuses it, so a refused load still counts as 1.
        EXPECT_EQ(world.BackEnd().aSamples.size(), c.bReachesDevice ? 1u : 0u) << c.sName;
        EXPECT_EQ(sound->GetSampleHandle(), 0u) << c.sName;
        if (c.sLogged) { EXPECT_TRUE(log.Has(c.sLogged)) << c.sName; }
        sound->Release();
    }
}
