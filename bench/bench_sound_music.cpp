// Streaming musics: one frame's Update of the sound device with 8 musics
// playing on OpenAL's null driver, beside the same refill written plainly on
// OpenAL and vorbisfile (unqueue what played, ov_read a buffer, alBufferData,
// queue, keep the source playing). Before each timed frame every source is
// stopped, which marks its whole queue as played, so that each frame has the
// same work: unqueue it all and refill. The limit: the engine within 1.2x of
// the plain loop, and at most 2 x 16384 bytes decoded per stream per frame.

#include <AL/al.h>
#include <AL/alut.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "Support/Sound/OggVorbisWriter.h"
#include "Support/Sound/PlainVorbisDecoder.h"

using namespace Veltane::EngineCore;
using Veltane::Testing::OggVorbisWriter;
using Veltane::Testing::PlainVorbisDecoder;

namespace {

const int kMusics = 8;
const long kBufferBytes = 16384;
const int kRefills = 2;

const std::string& Music() {
    static const std::string ogg = OggVorbisWriter::EncodeSine(4.0f, 2, 44100, 330.0f, 0.4f);
    return ogg;
}

// Stops every source: its queue counts as played.
void StopSources(const ALuint* sources) {
    for (int i = 0; i < kMusics; ++i) alSourceStop(sources[i]);
}

// A work folder holding the music's file, and the device installed in the kernel, so that musics load as the
// game loads them.
struct MusicWorld {
    MusicWorld() {
        char pattern[] = "/tmp/veltane-bench-music-XXXXXX";
        if (mkdtemp(pattern)) sFolder = pattern;
        const std::string folder = sFolder + "/Resources/Musics/";
        mkdir((sFolder + "/Resources").c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        FILE* file = fopen((folder + "theme.mus").c_str(), "wb");
        if (file) {
            fwrite(Music().data(), 1, Music().size(), file);
            fclose(file);
        }
        Kernel::GetInstance()->SetWorkPath(String((sFolder + "/").c_str()));
        Kernel::GetInstance()->pSNDDevice = &oDevice;
    }
    ~MusicWorld() {
        Kernel::GetInstance()->pSNDDevice = nullptr;
        Kernel::GetInstance()->SetWorkPath(String());
        remove((sFolder + "/Resources/Musics/theme.mus").c_str());
        rmdir((sFolder + "/Resources/Musics").c_str());
        rmdir((sFolder + "/Resources").c_str());
        rmdir(sFolder.c_str());
    }
    std::string sFolder;
    SNDDevice oDevice;
};

void BM_MusicUpdate_Engine(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    MusicWorld world;
    SNDDevice& device = world.oDevice;
    if (!device.Init()) {
        state.SkipWithError("OpenAL did not start");
        return;
    }
    SNDMusic* musics[kMusics] = {};
    ALuint sources[kMusics];
    for (int i = 0; i < kMusics; ++i) {
        SNDMusic::Create(musics[i]);
        musics[i]->SetName(String("theme"));
        const int channel = musics[i]->Load() ? device.PlayMusic(musics[i], 1.0f, true, 1.0f) : -1;
        if (channel < 0) {
            state.SkipWithError("the music did not play");
            return;
        }
        sources[i] = device.oOpenAL.GetSource(static_cast<u32>(channel));
    }
    const Vector3 origin, front(0, 0, -1), up(0, 1, 0);
    double refills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StopSources(sources);
        state.ResumeTiming();
        device.Update(origin, front, up);
        state.PauseTiming();
        // Every buffer had played: what is queued now is what this frame decoded.
        ALint queued = 0;
        alGetSourcei(sources[0], AL_BUFFERS_QUEUED, &queued);
        refills += queued;
        state.ResumeTiming();
    }
    state.counters["bytes_per_stream_frame"] = refills * kBufferBytes / static_cast<double>(state.iterations());
    state.counters["limit_bytes"] = 2.0 * kBufferBytes;
    device.StopAllChannels();
    for (SNDMusic* music : musics) music->Release();
    device.Shutdown();
}

void BM_MusicUpdate_PlainOpenAL(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (!alutInit(nullptr, nullptr)) {
        state.SkipWithError("OpenAL did not start");
        return;
    }
    const std::string& ogg = Music();
    std::vector<PlainVorbisDecoder*> decoders;
    ALuint sources[kMusics];
    ALuint buffers[kMusics][64];
    int next[kMusics] = {};
    std::vector<char> pcm(kBufferBytes);
    alGenSources(kMusics, sources);
    for (int i = 0; i < kMusics; ++i) {
        decoders.push_back(new PlainVorbisDecoder(ogg));
        alGenBuffers(64, buffers[i]);
        for (int b = 0; b < 64; ++b) {
            const long n = decoders[i]->ReadLooping(pcm.data(), kBufferBytes);
            alBufferData(buffers[i][b], AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(n), 44100);
        }
        alSourceQueueBuffers(sources[i], 64, buffers[i]);
        alSourcePlay(sources[i]);
    }
    for (auto _ : state) {
        state.PauseTiming();
        StopSources(sources);
        state.ResumeTiming();
        alListener3f(AL_POSITION, 0, 0, 0);
        for (int i = 0; i < kMusics; ++i) {
            ALint processed = 0;
            alGetSourcei(sources[i], AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0) {
                ALuint done = 0;
                alSourceUnqueueBuffers(sources[i], 1, &done);
            }
            for (int r = 0; r < kRefills; ++r) {
                const long n = decoders[i]->ReadLooping(pcm.data(), kBufferBytes);
                ALuint buffer = buffers[i][next[i]];
                alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(n), 44100);
                alSourceQueueBuffers(sources[i], 1, &buffer);
                next[i] = (next[i] + 1) % 64;
            }
            ALint playing = 0;
            alGetSourcei(sources[i], AL_SOURCE_STATE, &playing);
            if (playing != AL_PLAYING) alSourcePlay(sources[i]);
        }
    }
    for (int i = 0; i < kMusics; ++i) {
        alSourceStop(sources[i]);
        alSourcei(sources[i], AL_BUFFER, 0);
        alDeleteBuffers(64, buffers[i]);
        delete decoders[i];
    }
    alDeleteSources(kMusics, sources);
    alutExit();
}

}  // namespace

BENCHMARK(BM_MusicUpdate_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicUpdate_PlainOpenAL)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
