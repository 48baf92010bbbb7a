// The video step of a movie: a 640 x 480, 25 fps clip decoded frame by frame
// by the movie's own steps (BufferFrame, then DecodeFrame: the YUV to RGB
// conversion into the pixel buffer with the colour key on), beside libtheora's
// own example decode loop (theora_decode_packetin, then theora_decode_YUVout,
// with the same post-processing) over the same clip, made at start-up with the
// reference encoder. The limit: the engine within 1.5x of the plain loop. A
// third figure times the conversion alone, for its share of the engine's step.

#include <benchmark/benchmark.h>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "Support/Movie/OggTheoraWriter.h"

using namespace Veltane::EngineCore;
using Veltane::Testing::OggTheoraWriter;

namespace {

const int kFrames = 50;

const std::string& Clip() {
    static const std::string ogg = [] {
        OggTheoraWriter::Clip clip;
        clip.iWidth = 640;
        clip.iHeight = 480;
        clip.iFrames = kFrames;
        clip.bMoving = true;
        return OggTheoraWriter::Encode(clip);
    }();
    return ogg;
}

// The clip written to a file of a fresh temporary folder, which the movie opens.
const std::string& ClipPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltane-movie-XXXXXX";
        if (!mkdtemp(&pattern[0])) return std::string();
        const std::string file = pattern + "/clip.ogg";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return std::string();
        std::fwrite(Clip().data(), 1, Clip().size(), out);
        std::fclose(out);
        return file;
    }();
    return path;
}

// A device record in the kernel, never started: the open checks the picture against its largest texture.
void InstallDeviceRecord() {
    static GFXDevice* device = [] {
        GFXDevice* record = new GFXDevice;  // kept to the end: the engine's statics outlive the runs
        record->oCaps.iMaxTextureSize = 4096;
        return record;
    }();
    Kernel::GetInstance()->pGFXDevice = device;
}

// A movie whose picture lives in memory only: a texture record of the device's usual RGBA layout without a device
// behind it, so that the steps run without drawing.
class BenchMovie : public MOVMovie {
public:
    bool Open(const char* path) {
        InstallDeviceRecord();
        iStreamKind = kStreamKindOGG;
        if (!OGGStreamOpen(path) || iFrameWidth == 0) return false;
        if (!pTexture) {
            GFXTexture::CreateEmpty(pTexture);
            pTexture->eFormat = GFXTexture::kFormatRGBA;
            pTexture->iWidth = 1024;
            pTexture->iHeight = 512;
            iTextureWidth = 1024;
            iTextureHeight = 512;
            iPixelBufferSize = 1024u * 512u * 4u;
            pPixelBuffer = static_cast<u8*>(Memory::OptimizedMalloc(iPixelBufferSize, 0, __FILE__, __LINE__));
        }
        EnableTransparentColorKey(0xFA0A0A0Au);
        return pPixelBuffer != nullptr;
    }
    void Rewind(const char* path) {
        OGGStreamClose();
        fPlaybackClock.store(0.0f);
        Open(path);
    }
    // One frame shown: due now, decoded and converted, then handed back as if uploaded.
    bool Step() {
        fPlaybackClock.store(float(GetNextFrameTime()));
        if (!BufferFrame()) return false;
        const bool converted = DecodeFrame();
        bFrameDecoded.store(0);
        return converted;
    }
    // The conversion of the current picture alone.
    bool Convert() {
        bFrameBuffered.store(1);
        return OGGStreamDecodeFrame();
    }
};

void BM_MovieVideoStep_Engine(benchmark::State& state) {
    BenchMovie* movie = new BenchMovie;
    if (!movie->Open(ClipPath().c_str())) state.SkipWithError("the movie did not open");
    for (auto _ : state) {
        int frames = 0;
        while (movie->Step()) ++frames;
        if (frames != kFrames) state.SkipWithError("the movie did not show every frame");
        state.PauseTiming();
        movie->Rewind(ClipPath().c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    movie->Release();
}

void BM_MovieVideoStep_TheoraExampleLoop(benchmark::State& state) {
    const std::string& ogg = Clip();
    for (auto _ : state) {
        state.PauseTiming();
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        std::memcpy(ogg_sync_buffer(&sync, long(ogg.size())), ogg.data(), ogg.size());
        ogg_sync_wrote(&sync, long(ogg.size()));
        theora_info info;
        theora_comment comment;
        theora_info_init(&info);
        theora_comment_init(&comment);
        ogg_stream_state stream;
        ogg_page page;
        ogg_packet packet;
        ogg_sync_pageout(&sync, &page);
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        ogg_stream_pagein(&stream, &page);
        int headers = 0;
        while (headers < 3) {
            if (ogg_stream_packetout(&stream, &packet) > 0) {
                theora_decode_header(&info, &comment, &packet);
                ++headers;
            } else if (ogg_sync_pageout(&sync, &page) > 0) {
                ogg_stream_pagein(&stream, &page);
            }
        }
        theora_state decoder;
        theora_decode_init(&decoder, &info);
        int level = 0;
        theora_control(&decoder, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof(level));
        theora_control(&decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
        state.ResumeTiming();

        int frames = 0;
        for (;;) {
            if (ogg_stream_packetout(&stream, &packet) > 0) {
                theora_decode_packetin(&decoder, &packet);
                yuv_buffer yuv;
                theora_decode_YUVout(&decoder, &yuv);
                benchmark::DoNotOptimize(yuv.y);
                ++frames;
            } else if (ogg_sync_pageout(&sync, &page) > 0) {
                ogg_stream_pagein(&stream, &page);
            } else {
                break;
            }
        }

        state.PauseTiming();
        if (frames != kFrames) state.SkipWithError("the loop did not decode every frame");
        theora_clear(&decoder);
        ogg_stream_clear(&stream);
        theora_comment_clear(&comment);
        theora_info_clear(&info);
        ogg_sync_clear(&sync);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_MovieConversion_Engine(benchmark::State& state) {
    BenchMovie* movie = new BenchMovie;
    if (!movie->Open(ClipPath().c_str()) || !movie->Step()) state.SkipWithError("the movie did not open");
    for (auto _ : state) {
        if (!movie->Convert()) state.SkipWithError("nothing converted");
    }
    state.SetItemsProcessed(state.iterations());
    movie->Release();
}

}  // namespace

BENCHMARK(BM_MovieVideoStep_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieVideoStep_TheoraExampleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieConversion_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
