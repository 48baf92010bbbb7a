#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "EngineCore/LowLevel/Sound/VoiceStreamTestSupport.h"
#include "EngineCore/LowLevel/Sound/WaveMixTestSupport.h"
#include "Support/Sound/OggVorbisWriter.h"

using namespace Veltane::EngineCore;

// Sounds, musics and streams on the library's null driver (real time: sources advance and stop), and what was
// mixed, read back from the wave writer's file in a child process of its own (the library reads its driver
// settings once per process).
namespace ALPlay {

using ResourceTestSupport::LogRecorder;
using Veltane::Testing::OggVorbisWriter;

// A work folder, a resource factory and the OpenAL device started on the null driver, installed in the kernel.
struct World {
    World() {
        setenv("ALSOFT_DRIVERS", "null", 0);
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        kernel->pSNDDevice = &oDevice;
        bStarted = oDevice.Init();
    }
    ~World() {
        oDevice.oConverterThread.StopAndWait();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSNDDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // Loads a sound from its file's bytes; released by the caller.
    SNDSound* Sound(const std::string& name, const std::string& bytes) {
        ResourceTestSupport::WriteFile(sWork + "Resources/Sounds/" + name + ".snd", bytes);
        SNDSound* sound = nullptr;
        SNDSound::Create(sound);
        sound->SetName(String(name.c_str()));
        EXPECT_TRUE(sound->Load()) << name;
        return sound;
    }
    // Loads a music from its file's bytes; released by the caller.
    SNDMusic* Music(const std::string& name, const std::string& bytes) {
        ResourceTestSupport::WriteFile(sWork + "Resources/Musics/" + name + ".mus", bytes);
        SNDMusic* music = nullptr;
        SNDMusic::Create(music);
        music->SetName(String(name.c_str()));
        music->Load();
        return music;
    }
    ALuint Source(int channel) const { return oDevice.oOpenAL.GetSource(static_cast<u32>(channel)); }
    ALint SourceInt(int channel, ALenum attribute) const {
        ALint value = 0;
        alGetSourcei(Source(channel), attribute, &value);
        return value;
    }
    float SourceFloat(int channel, ALenum attribute) const {
        ALfloat value = 0;
        alGetSourcef(Source(channel), attribute, &value);
        return value;
    }
    void Update() { oDevice.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0)); }

    FileManagerTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
    SNDDevice oDevice;
    bool bStarted;
};

// VAG data: the header, then `frames` frames of 28 samples each.
std::string VAG(int frames) {
    std::string data = "VAGp";
    data.resize(64, '\0');
    for (int i = 0; i < frames; ++i) {
        std::string frame(16, '\x35');
        frame[0] = 0x00;
        frame[1] = 0x00;
        data += frame;
    }
    return data;
}

void PutU32(std::string& out, unsigned int value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit WAV image of `samples` samples at `frequency`.
std::string WAV(unsigned int samples, unsigned int frequency) {
    std::string out = "RIFF";
    PutU32(out, 36 + samples * 2);
    out += "WAVEfmt ";
    PutU32(out, 16);
    out += std::string("\x01\x00\x01\x00", 4);
    PutU32(out, frequency);
    PutU32(out, frequency * 2);
    out += std::string("\x02\x00\x10\x00", 4);
    out += "data";
    PutU32(out, samples * 2);
    for (unsigned int i = 0; i < samples; ++i) out += std::string("\x10\x20", 2);
    return out;
}

// Waits, within a bound that only catches a hang, until the condition holds.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A movie with decoded sound of its own, as the movie player leaves it.
class SoundMovie : public MOVMovie {
public:
    SoundMovie(int channels, int frequency, u32 samples, u32 headers = 3) {
        iStreamKind = kStreamKindOGG;
        iVorbisHeaderCount = headers;
        oVorbisInfo.channels = channels;
        oVorbisInfo.rate = frequency;
        Feed(samples);
    }
    void Feed(u32 samples) {
        LockDecodedAudioBuffer();
        for (u32 i = 0; i < samples; ++i) aDecodedAudio.Add(static_cast<s16>(i % 2 ? 3000 : -3000));
        bDecodedAudioReady.store(1);
        UnlockDecodedAudioBuffer();
    }
};

using WaveMixTest::MixedToWave;
using WaveMixTest::ReadWave;

// The longest run of silent stereo frames between the first and the last sounding one.
size_t LongestGap(const std::vector<short>& samples) {
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            first = std::min(first, i);
            last = i;
        }
    }
    size_t longest = 0, run = 0;
    for (size_t i = first; i + 1 < last; i += 2) {
        run = samples[i] == 0 && samples[i + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace ALPlay

TEST(SNDDeviceOpenALPlayTest, SoundsTakeFreeSourcesFrom8AndLoopingOnesAreNeverTaken) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDSound* sound = w.Sound("loop", ALPlay::VAG(200));
    SNDDevice& device = w.oDevice;
    // A looping sound is never free, so each play takes the next source.
    EXPECT_EQ(device.PlaySound(sound, 1.0f, true, 0, nullptr, 0.0f, 1.0f, 0.0f), 8);
    EXPECT_EQ(device.PlaySound(sound, 1.0f, true, 0, nullptr, 0.0f, 1.0f, 0.0f), 9);
    device.PauseChannel(9, true);
    EXPECT_TRUE(device.IsChannelPlaying(9)) << "a looping paused source counts as playing";
    EXPECT_TRUE(device.IsChannelPaused(9));
    for (int channel = 10; channel < 64; ++channel)
        ASSERT_EQ(device.PlaySound(sound, 1.0f, true, 0, nullptr, 0.0f, 1.0f, 0.0f), channel);
    EXPECT_EQ(device.oOpenAL.GetNextSoundSource(), 8u) << "source 63 sends the search back to 8";
    EXPECT_EQ(device.PlaySound(sound, 1.0f, true, 0, nullptr, 0.0f, 1.0f, 0.0f), -1) << "none free";
    device.StopChannel(12);
    EXPECT_EQ(device.PlaySound(sound, 1.0f, false, 0, nullptr, 0.0f, 1.0f, 0.0f), 12);
    EXPECT_EQ(device.oOpenAL.GetNextSoundSource(), 12u);
    device.StopAllChannels();
    sound->Release();
}

TEST(SNDDeviceOpenALPlayTest, SourceSettingsSamplesAndRefusedImages) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    SNDSound* vag = w.Sound("vag", ALPlay::VAG(100));
    // VAG data plays mono at 44100 Hz, whatever its header says.
    ALint frequency = 0, channels = 0;
    alGetBufferi(vag->GetSampleHandle(), AL_FREQUENCY, &frequency);
    alGetBufferi(vag->GetSampleHandle(), AL_CHANNELS, &channels);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(channels, 1);
    EXPECT_NEAR(vag->GetLength(), 2800.0f / 44100.0f, 1e-4f);

    const float place[3] = {1, 2, 3};
    const int channel = device.PlaySound(vag, 0.5f, true, 0, place, 0.0f, 2.0f, 0.0f);
    ASSERT_GE(channel, 8);
    EXPECT_EQ(w.SourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE) << "rolloff 0 plays relative to the listener";
    device.SetChannelRolloffFactor(channel, 0.5f);
    EXPECT_EQ(w.SourceInt(channel, AL_SOURCE_RELATIVE), AL_FALSE) << "rolloff 0.5 is positional";
    EXPECT_FLOAT_EQ(w.SourceFloat(channel, AL_REFERENCE_DISTANCE), 2.0f);
    device.SetChannelPitch(channel, 0.0f);
    EXPECT_FLOAT_EQ(w.SourceFloat(channel, AL_PITCH), 0.03125f);
    // Progress: a share of the buffer, clamped, NaN the start.
    device.SetChannelPlaybackProgress(channel, 1.5f);
    const float end = device.GetChannelPlaybackProgress(channel);
    EXPECT_GE(end, 0.0f);
    EXPECT_LE(end, 1.0f);
    device.StopChannel(channel);
    EXPECT_EQ(device.GetChannelPlaybackProgress(channel), 0.0f) << "a stopped channel has no progress";
    // Below 0 and NaN go to the start. The channel is paused, so that it does not move while the test looks,
    // however long the machine takes between two calls.
    SNDSound* longer = w.Sound("longer", ALPlay::VAG(20000));
    const int at = device.PlaySound(longer, 0.5f, true, 0, place, 0.0f, 2.0f, 0.0f);
    ASSERT_GE(at, 8);
    device.PauseChannel(at, true);
    const float kOneSample = 1.0f / (20000.0f * 28.0f);  // 28 samples to a VAG frame
    for (const float start : {-0.5f, std::nanf("")}) {
        device.SetChannelPlaybackProgress(at, 0.75f);
        EXPECT_NEAR(device.GetChannelPlaybackProgress(at), 0.75f, 0.001f);
        device.SetChannelPlaybackProgress(at, start);
        EXPECT_LT(device.GetChannelPlaybackProgress(at), kOneSample) << start;
    }
    device.StopChannel(at);
    longer->Release();

    // A WAV image goes through ALUT; an image it cannot read logs the driver's error.
    unsigned int id = 0;
    const std::string wav = ALPlay::WAV(1000, 22050);
    ASSERT_TRUE(device.SampleLoad(id, wav.data(), static_cast<unsigned int>(wav.size()), false, 0, 0));
    EXPECT_NEAR(device.SampleGetLength(id), 1000.0f / 22050.0f, 1e-4f);
    device.SampleFree(id);
    ALPlay::LogRecorder log;
    unsigned int refused = 7;
    const std::string junk = "JUNKJUNKJUNKJUNK";
    EXPECT_FALSE(device.SampleLoad(refused, junk.data(), static_cast<unsigned int>(junk.size()), false, 0, 0));
    EXPECT_EQ(refused, 0u);
    EXPECT_TRUE(log.Has("SND Driver Error : ")) << (log.Lines().empty() ? "" : log.Lines()[0]);
    vag->Release();
}

TEST(SNDDeviceOpenALPlayTest, MusicsQueue64BuffersRefillTwoAFrameAndRestartFromTheBeginning) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    // 0.2 s of stereo at 44.1 kHz: much less than 64 buffers, so it repeats within the queue.
    SNDMusic* music = w.Music("short", ALPlay::OggVorbisWriter::EncodeSine(0.2f, 2, 44100));
    ASSERT_NE(music->GetStreamHandle(), 0u);
    const int channel = device.PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_EQ(channel, static_cast<int>(music->GetStreamHandle()) - 1);
    EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64);
    EXPECT_EQ(w.SourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    const SNDDevice_OpenAL::ALStream* stream = device.oOpenAL.GetStream(static_cast<u32>(channel));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->iNextBuffer, 0u);
    // Once a few buffers played, a frame tops the queue up by two.
    ASSERT_TRUE(ALPlay::WaitFor([&] { return w.SourceInt(channel, AL_BUFFERS_PROCESSED) >= 3; }));
    w.Update();
    EXPECT_EQ(stream->iNextBuffer, 2u) << "two refills a frame";
    EXPECT_LE(w.SourceInt(channel, AL_BUFFERS_QUEUED), 63);
    // Stopping rewinds: the next play starts from the beginning with a full queue.
    device.StopChannel(channel);
    EXPECT_FLOAT_EQ(device.StreamGetCursor(music->GetStreamHandle()), 0.0f);
    EXPECT_FALSE(device.IsChannelPlaying(channel));
    EXPECT_EQ(device.PlayMusic(music, 1.0f, true, 1.0f), channel);
    EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64);
    device.StopChannel(channel);

    // Data that is not Ogg, and a ninth stream, are refused.
    unsigned int id = 0;
    const std::string wav = ALPlay::WAV(10, 8000);
    EXPECT_FALSE(device.StreamOpen(id, wav.data(), static_cast<unsigned int>(wav.size())));
    const std::string ogg = ALPlay::OggVorbisWriter::EncodeSine(0.1f, 1, 8000);
    std::vector<unsigned int> ids;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(device.StreamOpen(id, ogg.data(), static_cast<unsigned int>(ogg.size()))) << i;
        ids.push_back(id);
    }
    EXPECT_FALSE(device.StreamOpen(id, ogg.data(), static_cast<unsigned int>(ogg.size())));
    // The music in the last slot plays and closes like the others.
    device.StreamClose(ids.back());
    EXPECT_EQ(device.oOpenAL.GetStream(SNDDevice::kStreamCount - 1), nullptr) << "the last slot closes";
    SNDMusic* last = w.Music("last", ogg);
    ASSERT_EQ(last->GetStreamHandle(), SNDDevice::kStreamCount) << "the last slot again";
    ids.pop_back();
    const int lastChannel = device.PlayMusic(last, 1.0f, true, 1.0f);
    EXPECT_EQ(lastChannel, static_cast<int>(SNDDevice::kStreamCount) - 1);
    EXPECT_EQ(w.SourceInt(lastChannel, AL_BUFFERS_QUEUED), 64);
    EXPECT_TRUE(device.IsChannelPlaying(lastChannel));
    last->Release();
    EXPECT_EQ(device.oOpenAL.GetStream(SNDDevice::kStreamCount - 1), nullptr) << "released, it closes its slot";
    EXPECT_FALSE(device.IsChannelPlaying(lastChannel));
    for (unsigned int open : ids) device.StreamClose(open);
    music->Release();
}

// A music asked for again while it plays (a cross-fade back to it, or a second scene) keeps its reader, its queue and
// its place in what it plays; only its volume follows the request. A paused one resumes where it was.
TEST(SNDDeviceOpenALPlayTest, AMusicAskedForAgainWhileItPlaysKeepsItsPlace) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    // 13 s of stereo at 44.1 kHz: longer than two full queues (about 6 s each), so a second fill would not wrap.
    SNDMusic* music = w.Music("long", ALPlay::OggVorbisWriter::EncodeSine(13.0f, 2, 44100));
    ASSERT_NE(music->GetStreamHandle(), 0u);
    const unsigned int id = music->GetStreamHandle();
    const int channel = device.PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_GE(channel, 0);
    const float cursor = device.StreamGetCursor(id);
    EXPECT_NEAR(cursor, 64.0f * 16384 / (44100 * 4), 0.05f) << "one full queue read";
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (paused) device.PauseChannel(channel, true);
        alGetError();
        EXPECT_EQ(device.PlayMusic(music, 0.25f, true, 1.0f), channel);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_FLOAT_EQ(device.StreamGetCursor(id), cursor) << "the reader stays where it was";
        EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64) << "nothing queued again";
        EXPECT_FLOAT_EQ(w.SourceFloat(channel, AL_GAIN), 0.25f);
        EXPECT_EQ(w.SourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    }
    // A frame after it tops the same queue up, within its 64 buffers.
    ASSERT_TRUE(ALPlay::WaitFor([&] { return w.SourceInt(channel, AL_BUFFERS_PROCESSED) >= 2; }));
    w.Update();
    EXPECT_LE(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64);
    EXPECT_NEAR(device.StreamGetCursor(id), cursor + 2.0f * 16384 / (44100 * 4), 0.01f) << "two refills on from there";
    device.StopChannel(channel);
    music->Release();
}

// A music whose PCM ends exactly on a buffer's edge gives two whole buffers and then an empty read: it repeats from
// its beginning like any other music, and so a request for it while it plays still finds it sounding.
TEST(SNDDeviceOpenALPlayTest, AMusicEndingOnABuffersEdgeRepeatsAndPlaysOn) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    // 16384 mono frames at 8192 Hz: 32768 bytes of PCM, two buffers exactly.
    SNDMusic* music = w.Music("edge", ALPlay::OggVorbisWriter::EncodeSine(2.0f, 1, 8192));
    ASSERT_NE(music->GetStreamHandle(), 0u);
    ASSERT_FLOAT_EQ(music->GetLength(), 2.0f);
    const int channel = device.PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_GE(channel, 0);
    EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64) << "the queue repeats the music";
    const SNDDevice_OpenAL::ALStream* stream = device.oOpenAL.GetStream(static_cast<u32>(channel));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->iQueued, 64u);
    EXPECT_EQ(device.PlayMusic(music, 0.5f, true, 1.0f), channel);
    EXPECT_EQ(w.SourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    device.StopChannel(channel);
    music->Release();
}

// A music keeps its stream id across a shutdown, which frees the records; once a PCM stream or a movie took the slot
// again, the music's id reaches a sound that is not its own: playing it neither takes that channel as its own nor
// changes its volume, and closing it leaves the other owner's record.
TEST(SNDDeviceOpenALPlayTest, AMusicWhoseSlotWentToAnotherStreamLeavesItAlone) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    SNDMusic* music = w.Music("stale", ALPlay::OggVorbisWriter::EncodeSine(0.2f, 1, 8000));
    const unsigned int id = music->GetStreamHandle();
    ASSERT_NE(id, 0u);
    device.Shutdown();
    ASSERT_TRUE(device.Init());
    SNDStream::AudioBuffer pcm;
    pcm.iChannelCount = 1;
    pcm.iFrequency = 8000;
    ALPlay::SoundMovie& movie = *new ALPlay::SoundMovie(1, 11025, 0);
    for (bool isMovie : {false, true}) {
        SCOPED_TRACE(isMovie ? "movie" : "PCM stream");
        ASSERT_TRUE(isMovie ? device.RegisterMovie(&movie) : device.RegisterPCMStream(&pcm));
        const int slot = static_cast<int>(id) - 1;
        ASSERT_NE(device.oOpenAL.GetStream(static_cast<u32>(slot)), nullptr) << "the slot the music had";
        EXPECT_EQ(device.PlayMusic(music, 0.0f, true, 1.0f), SNDDevice::kNoChannel);
        EXPECT_FLOAT_EQ(w.SourceFloat(slot, AL_GAIN), 1.0f) << "the other stream's volume";
        device.StreamClose(id);
        EXPECT_NE(device.oOpenAL.GetStream(static_cast<u32>(slot)), nullptr) << "the other stream keeps its record";
        if (isMovie)
            device.UnregisterMovie(&movie);
        else
            device.UnregisterPCMStream(&pcm);
    }
    movie.Release();
    music->Release();
}

// After a restart the slots are handed out again: a music of the earlier run whose slot a music of the new run took
// neither plays, reads nor closes that music, which plays on.
TEST(SNDDeviceOpenALPlayTest, AMusicOfAnEarlierRunNeverReachesAMusicOfTheNext) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    const std::string ogg = ALPlay::OggVorbisWriter::EncodeSine(0.5f, 1, 8000);
    SNDMusic* before = w.Music("before", ogg);
    const unsigned int stale = before->GetStreamHandle();
    ASSERT_EQ(stale, 1u);
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        device.Shutdown();
        ASSERT_TRUE(device.Init());
        SNDMusic* after = w.Music("after", ogg);
        const unsigned int id = after->GetStreamHandle();
        ASSERT_NE(id, 0u);
        ASSERT_NE(id, stale) << "the same slot, another run";
        ASSERT_NE(device.oOpenAL.GetStream(0), nullptr) << "the slot the earlier music had";
        EXPECT_EQ(device.PlayMusic(before, 1.0f, true, 1.0f), SNDDevice::kNoChannel);
        EXPECT_FALSE(device.IsChannelPlaying(0));
        EXPECT_EQ(device.StreamGetLength(stale), 0.0f);
        EXPECT_NEAR(device.StreamGetLength(id), 0.5f, 0.01f);
        device.StreamClose(stale);
        ASSERT_NE(device.oOpenAL.GetStream(0), nullptr) << "the new music keeps its record";
        EXPECT_EQ(device.PlayMusic(after, 1.0f, true, 1.0f), 0);
        EXPECT_TRUE(device.IsChannelPlaying(0));
        after->Release();
        EXPECT_EQ(device.oOpenAL.GetStream(0), nullptr) << "its own id closes it";
    }
    before->Release();
}

// A music whose whole queue played before an update came has a stopped source: asked for again, it plays at once
// with a full queue, as it would after the next update.
TEST(SNDDeviceOpenALPlayTest, AMusicWhoseQueueRanDryPlaysWhenAskedForAgain) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    // 0.02 s of mono at 8000 Hz: each buffer holds the whole music, so the queue runs dry after 1.28 s.
    SNDMusic* music = w.Music("dry", ALPlay::OggVorbisWriter::EncodeSine(0.02f, 1, 8000));
    const int channel = device.PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_GE(channel, 0);
    ASSERT_TRUE(ALPlay::WaitFor([&] { return w.SourceInt(channel, AL_SOURCE_STATE) == AL_STOPPED; }));
    EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_PROCESSED), 64);
    alGetError();
    EXPECT_EQ(device.PlayMusic(music, 0.5f, true, 1.0f), channel);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_TRUE(device.IsChannelPlaying(channel));
    EXPECT_EQ(w.SourceInt(channel, AL_BUFFERS_QUEUED), 64);
    EXPECT_LT(w.SourceInt(channel, AL_BUFFERS_PROCESSED), 64) << "the played queue went";
    EXPECT_FLOAT_EQ(w.SourceFloat(channel, AL_GAIN), 0.5f);
    device.StopChannel(channel);
    music->Release();
}

TEST(SNDDeviceOpenALPlayTest, PCMStreamsAndMovieSoundPlayOnceDataComes) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    device.SetMusicsVolume(0.2f);
    device.SetSoundsVolume(0.3f);
    SNDStream::AudioBuffer mono, wide;
    mono.iChannelCount = 1;
    mono.iFrequency = 8000;
    wide.iChannelCount = 3;
    wide.iFrequency = 8000;
    ASSERT_TRUE(device.RegisterPCMStream(&mono));
    ASSERT_TRUE(device.RegisterPCMStream(&wide));
    // Movies are counted resources: they live on the heap and go with their last reference.
    ALPlay::SoundMovie& movie = *new ALPlay::SoundMovie(1, 11025, 4000);
    ALPlay::SoundMovie& wideMovie = *new ALPlay::SoundMovie(3, 11025, 4000);
    ASSERT_TRUE(device.RegisterMovie(&movie));
    ASSERT_TRUE(device.RegisterMovie(&wideMovie));
    // The gain of a stream ignores the musics and sounds volumes.
    for (int slot = 0; slot < 4; ++slot) EXPECT_FLOAT_EQ(w.SourceFloat(slot, AL_GAIN), 1.0f) << slot;
    w.Update();
    EXPECT_NE(w.SourceInt(0, AL_SOURCE_STATE), AL_PLAYING) << "no data yet";
    std::vector<short> tone(800, 2000);
    mono.oBytes.AddData(static_cast<u32>(tone.size() * 2), tone.data());
    wide.oBytes.AddData(static_cast<u32>(tone.size() * 2), tone.data());
    ALPlay::LogRecorder log;
    w.Update();
    EXPECT_EQ(w.SourceInt(0, AL_SOURCE_STATE), AL_PLAYING) << "played once data came";
    EXPECT_EQ(mono.oBytes.GetSize(), 0u) << "the device took the bytes";
    EXPECT_EQ(wide.oBytes.GetSize(), 1600u) << "three channels are not filled";
    EXPECT_EQ(w.SourceInt(1, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(w.SourceInt(2, AL_SOURCE_STATE), AL_PLAYING) << "the movie's sound";
    EXPECT_EQ(movie.GetDecodedAudioBuffer().GetCount(), 0u);
    EXPECT_FALSE(movie.IsDecodedAudioBufferReady());
    EXPECT_NEAR(device.GetMovieQueuedTime(&movie), 16384.0f / (11025 * 2), 1e-4f);
    EXPECT_TRUE(log.Has("Too many audio channels (1 or 2 supported)"));
    EXPECT_EQ(wideMovie.GetDecodedAudioBuffer().GetCount(), 4000u);
    // A movie without sound takes no slot; unregistering frees the slots for others.
    ALPlay::SoundMovie& mute = *new ALPlay::SoundMovie(1, 11025, 0, 0);
    EXPECT_FALSE(device.RegisterMovie(&mute));
    device.UnregisterMovie(&movie);
    device.UnregisterMovie(&wideMovie);
    device.UnregisterPCMStream(&mono);
    device.UnregisterPCMStream(&wide);
    for (u32 slot = 0; slot < 8; ++slot) EXPECT_EQ(device.oOpenAL.GetStream(slot), nullptr) << slot;
    EXPECT_FLOAT_EQ(device.GetMovieQueuedTime(&movie), 0.0f);
    movie.Release();
    wideMovie.Release();
    mute.Release();
}

TEST(SNDDeviceOpenALPlayTest, AShortMusicRepeatsWithoutAGapInWhatIsMixed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string ogg = ALPlay::OggVorbisWriter::EncodeSine(0.2f, 2, 44100, 440.0f, 0.5f);
    // Exit codes: 0 fine, 2 nothing mixed, 3 too little sounding, 4 a gap between repeats.
    EXPECT_EXIT(
        {
            const std::vector<short> mixed = ALPlay::MixedToWave([&] {
                ALPlay::World w;
                if (!w.bStarted) return false;
                SNDMusic* music = w.Music("short", ogg);
                const bool playing = w.oDevice.PlayMusic(music, 1.0f, true, 1.0f) >= 0;
                for (int i = 0; playing && i < 80; ++i) {
                    w.Update();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                music->Release();
                return playing;
            });
            size_t sounding = 0;
            for (short s : mixed) sounding += s != 0;
            // Three repeats at least of the 0.2 s music, each running straight into the next.
            // The encoded sine starts with a few frames that decode to 0: a missing buffer would be 93 ms of them.
            const size_t kGapFrames = 88;  // 2 ms
            exit(mixed.empty() ? 2 : sounding < 3u * 2u * 8820u ? 3 : ALPlay::LongestGap(mixed) >= kGapFrames ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SNDDeviceOpenALThreads, TheConverterMixOfAVoiceIsHeard) {
    const std::vector<unsigned char> encoded = VoiceStreamTest::EncodedTone();
    ASSERT_GT(encoded.size(), 3000u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes: 0 fine, 2 nothing mixed, 3 the voice was not heard.
    EXPECT_EXIT(
        {
            const std::vector<short> mixed = ALPlay::MixedToWave([&] {
                ALPlay::World w;
                if (!w.bStarted) return false;
                SNDStream voice;
                voice.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
                voice.SetAudioChannelCount(1);
                voice.SetAudioFrequency(8000);
                if (!w.oDevice.RegisterStream(&voice)) return false;
                size_t fed = 0;
                for (int i = 0; i < 100; ++i) {
                    VoiceStreamTest::Feed(voice, encoded, fed, 80);
                    w.Update();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                w.oDevice.UnregisterStream(&voice);
                return true;
            });
            size_t loud = 0;
            for (short s : mixed) loud += s > 2000 || s < -2000;
            exit(mixed.empty() ? 2 : loud < 1000 ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The slots go with the library at a shutdown while the converter thread runs on with its voices: after the next
// start its mix, and a voice that plays on its own, take slots again, and give them back when the thread ends.
TEST(SNDDeviceOpenALThreads, AfterARestartTheConverterMixAndItsOwnVoicesPlayAgain) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    SNDConverterThread& converter = device.oConverterThread;
    SNDStream voice, stereo;
    for (SNDStream* stream : {&voice, &stereo}) {
        stream->iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
        stream->SetAudioChannelCount(stream == &voice ? 1 : 2);
        stream->SetAudioFrequency(8000);
        ASSERT_TRUE(device.RegisterStream(stream));
    }
    // The slots that hold the mix and the stereo voice's output, read under the device mutex.
    auto slots = [&] {
        std::vector<const void*> held;
        device.oMutex.Lock();
        for (u32 slot = 0; slot < SNDDevice::kStreamCount; ++slot) {
            const SNDDevice_OpenAL::ALStream* stream = device.oOpenAL.GetStream(slot);
            if (stream && (stream->pAudioBuffer == &converter.oMix || stream->pAudioBuffer == &stereo.oOutput))
                held.push_back(stream->pAudioBuffer);
        }
        device.oMutex.Unlock();
        return held;
    };
    ASSERT_TRUE(ALPlay::WaitFor([&] { return slots().size() == 2; }));
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        // From the second restart on, the stereo voice comes again while the device is down, as a voice whose
        // format changed: it plays on its own once the device is back.
        if (restart > 0) device.UnregisterStream(&stereo);
        device.Shutdown();
        EXPECT_TRUE(slots().empty());
        if (restart > 0) {
            stereo.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
            ASSERT_TRUE(device.RegisterStream(&stereo));
        }
        ASSERT_TRUE(device.Init());
        EXPECT_EQ(slots().size(), 2u) << "the mix and the stereo voice, once each";
    }
    device.UnregisterStream(&stereo);
    device.UnregisterStream(&voice);
    ASSERT_TRUE(ALPlay::WaitFor([&] { return !converter.IsRunning(); }));
    EXPECT_TRUE(slots().empty()) << "given back at the end";
    // A restart while the thread starts: its own registration and the restart's give the mix one slot.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(device.RegisterStream(&voice));
        device.Shutdown();
        ASSERT_TRUE(device.Init());
        ASSERT_TRUE(ALPlay::WaitFor([&] {
            converter.oListLock.Lock();
            const bool passed = voice.fClock > 0.0f;
            converter.oListLock.Unlock();
            return passed;
        }));
        EXPECT_EQ(slots().size(), 1u);
        device.UnregisterStream(&voice);
        ASSERT_TRUE(ALPlay::WaitFor([&] { return !converter.IsRunning(); }));
        EXPECT_TRUE(slots().empty());
    }
    // Without a thread, a restart gives the mix no slot.
    device.Shutdown();
    ASSERT_TRUE(device.Init());
    EXPECT_TRUE(slots().empty());
}

TEST(SNDDeviceOpenALThreads, AMusicOpenedWhileTheConverterTakesItsSlotKeepsItsOwn) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDConverterThread& converter = w.oDevice.oConverterThread;
    const std::string ogg = ALPlay::OggVorbisWriter::EncodeSine(1.0f, 1, 8000);
    std::mt19937 random(145);
    std::uniform_int_distribution<int> pause(0, 96);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // The voice starts the converter thread, which takes a stream slot for its mix while the music takes one.
        SNDStream voice;
        voice.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
        voice.SetAudioChannelCount(1);
        voice.SetAudioFrequency(8000);
        ASSERT_TRUE(w.oDevice.RegisterStream(&voice));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        unsigned int id = 0;
        ASSERT_TRUE(w.oDevice.StreamOpen(id, ogg.data(), static_cast<unsigned int>(ogg.size())));
        EXPECT_NEAR(w.oDevice.StreamGetLength(id), 1.0f, 0.01f);
        w.oDevice.StreamClose(id);
        w.oDevice.UnregisterStream(&voice);
        // The thread ends after its last voice and gives its slot back; the next round starts it again.
        // A bound that only catches a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (converter.IsRunning() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(converter.IsRunning());
    }
}

// Every entry that reaches the back end's channels or stream slots, raced against the converter thread taking a
// slot for its mix and giving it back: giving it back stops its channel, which reads every stream record and, with
// buffers queued, replaces the channel's source in the table. Each round runs one kind of entry: on the stream
// channels and one sound channel from the converter's start until its slot is taken, then on the mix's channel
// from the voice's end until the thread ends, with nothing else taking the device mutex, so that an entry reaching
// the tables without it is seen by the thread sanitizer. (Where the entry's and the thread's library calls order
// each other through the library's own locks, the sanitizer sees the race only when the timing shows it.)
TEST(SNDDeviceOpenALThreads, EveryChannelAndSlotEntryRacesCleanlyWithTheConverter) {
    ALPlay::World w;
    ASSERT_TRUE(w.bStarted);
    SNDDevice& device = w.oDevice;
    SNDConverterThread& converter = device.oConverterThread;
    const std::vector<unsigned char> encoded = VoiceStreamTest::EncodedTone();
    ASSERT_FALSE(encoded.empty());
    // A very short music: playing it again fills its 64 buffers with little decoding.
    SNDMusic* music = w.Music("tiny", ALPlay::OggVorbisWriter::EncodeSine(0.05f, 1, 8000));
    SNDSound* sound = w.Sound("blip", ALPlay::WAV(400, 8000));
    ALPlay::SoundMovie& movie = *new ALPlay::SoundMovie(1, 11025, 0);
    const int musicChannel = device.PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_GE(musicChannel, 0);
    const std::string pcm(1600, '\x10');
    unsigned int sample = 0;
    ASSERT_TRUE(device.SampleLoad(sample, pcm.data(), static_cast<unsigned int>(pcm.size()), true, 1, 8000));
    const int kLastChannel = static_cast<int>(SNDDevice::kStreamCount);
    const std::vector<std::pair<const char*, std::function<void(int)>>> channelEntries = {
        {"IsChannelPlaying", [&](int c) { device.IsChannelPlaying(c); }},
        {"IsChannelPaused", [&](int c) { device.IsChannelPaused(c); }},
        {"GetChannelPlaybackProgress", [&](int c) { device.GetChannelPlaybackProgress(c); }},
        {"SetChannelPlaybackProgress", [&](int c) { device.SetChannelPlaybackProgress(c, 0.0f); }},
        {"PauseChannel", [&](int c) { device.PauseChannel(c, false); }},
        {"MuteChannel", [&](int c) { device.MuteChannel(c, false); }},
        {"SetChannelPitch", [&](int c) { device.SetChannelPitch(c, 1.0f); }},
        {"SetChannelLooping", [&](int c) { device.SetChannelLooping(c, false); }},
        {"SetChannelPosition", [&](int c) { device.SetChannelPosition(c, Vector3()); }},
        {"SetChannelRolloffFactor", [&](int c) { device.SetChannelRolloffFactor(c, 0.0f); }},
        {"SetMusicChannelVolume", [&](int c) { device.SetMusicChannelVolume(c, 1.0f); }},
        {"SetSoundChannelVolume", [&](int c) { device.SetSoundChannelVolume(c, 1.0f); }},
        {"StreamGetLength", [&](int c) { device.StreamGetLength(static_cast<unsigned int>(c) + 1); }},
        {"StreamGetCursor", [&](int c) { device.StreamGetCursor(static_cast<unsigned int>(c) + 1); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> deviceEntries = {
        {"PlayMusic", [&] {
             device.StopChannel(musicChannel);
             device.PlayMusic(music, 1.0f, true, 1.0f);
         }},
        {"PlaySound", [&] { device.StopChannel(device.PlaySound(sound, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f)); }},
        {"PauseAllChannels", [&] { device.PauseAllChannels(false); }},
        {"MuteAllChannels", [&] { device.MuteAllChannels(false); }},
        {"SetAllChannelsVolume", [&] { device.SetAllChannelsVolume(1.0f); }},
        // Freed the first time; later calls walk the sources all the same.
        {"SampleFree", [&] { device.SampleFree(sample); }},
        {"GetMovieQueuedTime", [&] { device.GetMovieQueuedTime(&movie); }},
    };
    // Each kind as a call on a channel; the device-wide ones leave it aside.
    std::vector<std::pair<const char*, std::function<void(int)>>> entries(channelEntries.begin(), channelEntries.end());
    for (const auto& entry : deviceEntries) {
        const std::function<void()> call = entry.second;
        entries.emplace_back(entry.first, [call](int) { call(); });
    }
    // The slot of the converter's mix, read as the device reads it: under its mutex.
    auto mixSlot = [&] {
        int found = -1;
        device.oMutex.Lock();
        for (u32 slot = 0; slot < SNDDevice::kStreamCount; ++slot) {
            const SNDDevice_OpenAL::ALStream* stream = device.oOpenAL.GetStream(slot);
            if (stream && stream->pAudioBuffer == &converter.oMix) found = static_cast<int>(slot);
        }
        device.oMutex.Unlock();
        return found;
    };
    for (size_t round = 0; round < 3 * entries.size(); ++round) {
        const auto& entry = entries[round % entries.size()];
        SCOPED_TRACE(entry.first);
        const std::function<void(int)>& run = entry.second;
        SNDStream voice;
        voice.iMode = SNDStream::kModeDecode | SNDStream::kModeMix;
        voice.SetAudioChannelCount(1);
        voice.SetAudioFrequency(8000);
        ASSERT_TRUE(device.RegisterStream(&voice));
        int slot = -1;
        // A bound that only catches a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            for (int c = 0; c <= kLastChannel; ++c) run(c);
        } while ((slot = mixSlot()) < 0 && std::chrono::steady_clock::now() < limit);
        ASSERT_GE(slot, 0) << "the converter's mix takes a slot";
        // The mix plays with buffers queued, so that giving the slot back replaces its source.
        size_t fed = 0;
        ASSERT_TRUE(ALPlay::WaitFor([&] {
            if (fed >= encoded.size()) fed = 0;
            VoiceStreamTest::Feed(voice, encoded, fed, 400);
            w.Update();
            return w.SourceInt(slot, AL_BUFFERS_QUEUED) > 0;
        }));
        // The thread gives the slot back after its last pass: the entries run on the mix's channel, as often as
        // they can, until it ends.
        device.UnregisterStream(&voice);
        do {
            run(slot);
        } while (converter.IsRunning());
        EXPECT_EQ(mixSlot(), -1) << "the slot is given back";
    }
    device.StopChannel(musicChannel);
    movie.Release();
    sound->Release();
    music->Release();
}
