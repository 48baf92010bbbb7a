// Arbitrary bytes as a movie file, played through every step of the movie:
// the Ogg stream's opening, the audio step, the video step and the picture
// conversion, with the colour key and in both byte orders and texel sizes. The
// file is either whole on disk, or a stream whose window grows between steps
// (its first quarter at the open, the rest in slices). Nothing is read or
// written outside a buffer, the feed cursor never passes the window's end,
// the progress figures stay within 0 and 1, and the decoded audio holds whole
// frames of samples.
//
// The first byte chooses: bit 0 streamed, bit 1 colour key, bit 2 blue first,
// bit 3 3-byte texels. The seeds in fuzz/corpus/movie_stream are clips
// written by the reference encoders through fuzz/make_fuzz_corpus.cpp.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "fuzz/FuzzWorkFolder.h"

using namespace Veltane::EngineCore;

namespace {

const uint8_t kModeStreamed = 1;
const uint8_t kModeColorKey = 2;
const uint8_t kModeBlueFirst = 4;
const uint8_t kModeThreeBytes = 8;
// The largest texture side of the device the movie meets: keeps a run's pictures small.
const u32 kMaxTextureSide = 512;
// Steps a run takes at most; a clip ends before.
const int kMaxSteps = 300;
// The clock moves by a frame of 25 per second at each step.
const float kStepSeconds = 0.04f;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A movie whose picture is a pixel buffer and a texture record without a device behind it.
class FuzzMovie : public MOVMovie {
public:
    static FuzzMovie* Make() { return new FuzzMovie; }

    // Opens the stream; true once it is open with a picture to convert into.
    bool Open(const char* path, uint8_t mode) {
        iStreamKind = kStreamKindOGG;
        if (!OGGStreamOpen(path) || HasMovieFlags(kFlagStreamNotOpen) || iFrameWidth == 0) return false;
        if (!pTexture) {
            GFXTexture::CreateEmpty(pTexture);
            pTexture->eFormat = (mode & kModeThreeBytes) ? ((mode & kModeBlueFirst) ? 2 : 1)
                                                         : ((mode & kModeBlueFirst) ? 5 : 3);
            iTextureWidth = u16(PowerOfTwoAtLeast(iFrameWidth));
            iTextureHeight = u16(PowerOfTwoAtLeast(iFrameHeight));
            pTexture->iWidth = iTextureWidth;
            pTexture->iHeight = iTextureHeight;
            iPixelBufferSize = u32(iTextureWidth) * iTextureHeight * pTexture->GetTexelSize();
            pPixelBuffer = static_cast<u8*>(Memory::OptimizedMalloc(iPixelBufferSize, 0, __FILE__, __LINE__));
        }
        if (mode & kModeColorKey) EnableTransparentColorKey(0xFA0A0A0Au);
        return pPixelBuffer != nullptr;
    }
    // One pass of the player's thread, then the sound device's and the renderer's parts.
    void Step() {
        AdvancePlaybackClock(kStepSeconds);
        BufferAndDecodeAudio();
        BufferFrame();
        DecodeFrame();
        LockDecodedAudioBuffer();
        const int channels = GetAudioChannelCount();
        if (IsDecodedAudioBufferReady()) {
            Check(channels > 0 && aDecodedAudio.GetCount() % u32(channels) == 0);
            ClearDecodedAudioBuffer();
        }
        UnlockDecodedAudioBuffer();
        bFrameDecoded.store(0);
        const float progress = GetPlaybackProgress(), buffered = GetBufferringProgress();
        Check(progress >= 0.0f && progress <= 1.0f && buffered >= 0.0f && buffered <= 1.0f);
        oFile.LockStream(true);
        Check(iFeedCursor.load() <= oFile.GetStream().GetSize());
        oFile.LockStream(false);
    }
    // Appends bytes to a streamed window, as the file manager would.
    void Grow(const uint8_t* data, size_t size) {
        oFile.LockStream(true);
        oFile.GetStream().AddData(u32(size), data);
        oFile.LockStream(false);
    }
    bool Playing() const { return !HasMovieFlags(kFlagPaused); }
};

// The bytes a streamed open is given first.
struct StreamSource {
    std::string sName;
    const uint8_t* pData = nullptr;
    size_t iSize = 0;
    bool bServed = false;
};

StreamSource sSource;
// The file manager's thread asks the cache too.
std::mutex sSourceMutex;

// The host cache: hands out the first part of the stream once; the window then grows under the run's control.
bool ServeStream(String& name, Buffer* data, float* progress, unsigned int&, unsigned int& totalSize, void*) {
    std::lock_guard<std::mutex> lock(sSourceMutex);
    if (sSource.sName != name.CStr()) return false;
    *progress = 0.5f;
    totalSize = u32(sSource.iSize);
    if (!sSource.bServed && sSource.iSize) data->AddData(u32(sSource.iSize), sSource.pData);
    sSource.bServed = true;
    return true;
}

// A kernel with a device record that bounds the picture, a file manager for streams and a folder for whole files.
struct MovieWorld {
    GFXDevice oDevice;
    std::string sFolder;
    MovieWorld() {
        sFolder = FuzzWorkFolder::Make("veltane-movie-fuzz");
        oDevice.oCaps.iMaxTextureSize = kMaxTextureSide;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oDevice;
        kernel->pFileManager = new FileManager;
        File::SetOpenCacheFileCallback(ServeStream, nullptr);
    }
};

MovieWorld& TheWorld() {
    static MovieWorld* world = new MovieWorld;  // kept to the end: the engine's statics outlive the runs
    return *world;
}

void PlayWhole(const uint8_t* data, size_t size, uint8_t mode) {
    const std::string path = TheWorld().sFolder + "/whole.ogg";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) return;
    FuzzMovie* movie = FuzzMovie::Make();
    if (movie->Open(path.c_str(), mode)) {
        for (int step = 0; step < kMaxSteps && movie->Playing(); ++step) movie->Step();
    }
    movie->Release();
}

void PlayStreamed(const uint8_t* data, size_t size, uint8_t mode) {
    static unsigned serial = 0;
    const size_t first = size / 4;
    const std::string name = TheWorld().sFolder + "/stream" + std::to_string(++serial) + ".ogg";
    {
        std::lock_guard<std::mutex> lock(sSourceMutex);
        sSource.sName = name;
        sSource.pData = data;
        sSource.iSize = first;
        sSource.bServed = false;
    }
    FuzzMovie* movie = FuzzMovie::Make();
    size_t given = first;
    const size_t slice = size / 8 + 1;
    bool open = movie->Open(name.c_str(), mode);
    for (int step = 0; step < kMaxSteps; ++step) {
        const bool grew = given < size;
        if (grew) {
            const size_t count = size - given < slice ? size - given : slice;
            movie->Grow(data + given, count);
            given += count;
        }
        // A stream that was not open yet is opened again once more has come, as the movie's GetTexture does.
        if (!open && grew) open = movie->Open(name.c_str(), mode);
        if (!open && !grew) break;
        if (open) movie->Step();
        if (!grew && !movie->Playing()) break;
    }
    movie->Release();
    std::lock_guard<std::mutex> lock(sSourceMutex);
    sSource.sName.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    if (mode & kModeStreamed)
        PlayStreamed(data + 1, size - 1, mode);
    else
        PlayWhole(data + 1, size - 1, mode);
    return 0;
}
