#pragma once

// A movie whose inner state the tests read, clips written under a work folder,
// a player thread the test runs pass by pass, and a host cache that streams a
// clip in as the test releases its bytes.

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "Support/Movie/OggTheoraWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace MovieTestSupport {

using Testing::OggTheoraWriter;

// A movie with its inner state open to the tests.
class TestMovie : public MOVMovie {
public:
    static bool Create(Resource*& resource) {
        resource = new TestMovie;
        return true;
    }
    static TestMovie* Make() { return new TestMovie; }

    const u8* Pixels() const { return pPixelBuffer; }
    u32 PixelBytes() const { return iPixelBufferSize; }
    GFXTexture* Texture() const { return pTexture; }
    u16 TextureWidth() const { return iTextureWidth; }
    u16 TextureHeight() const { return iTextureHeight; }
    bool FrameWaitsForUpload() const { return bFrameDecoded.load() != 0; }
    void SetClock(float seconds) { fPlaybackClock.store(seconds); }
    File& GetFile() { return oFile; }
    u32 FeedCursor() const { return iFeedCursor.load(); }
    float FrameDuration() const { return fFrameDuration; }
    float AudioWindow() const { return fAudioWindow; }

    // Opens a clip without a graphics device, for the suites that run without one: the open checks the picture
    // against the largest texture of a device that is never started, and the pictures go into a pixel buffer
    // behind a texture that holds only its format (an upload reaches no device). False when the clip does not open.
    bool OpenWithoutDevice(const std::string& path) {
        GFXDevice device;
        device.oCaps.iMaxTextureSize = 4096;
        Kernel* kernel = Kernel::GetInstance();
        GFXDevice* previous = kernel->pGFXDevice;
        kernel->pGFXDevice = &device;
        iStreamKind = kStreamKindOGG;
        oExternalFilePath = String(path.c_str());
        const bool opened = OGGStreamOpen(path.c_str()) && !HasMovieFlags(kFlagStreamNotOpen);
        kernel->pGFXDevice = previous;
        if (!opened || !GFXTexture::CreateEmpty(pTexture)) return false;
        pTexture->eFormat = GFXTexture::kFormatRGBA;
        iTextureWidth = u16(PowerOfTwoAtLeast(iFrameWidth));
        iTextureHeight = u16(PowerOfTwoAtLeast(iFrameHeight));
        iPixelBufferSize = u32(iTextureWidth) * iTextureHeight * 4;
        pPixelBuffer = static_cast<u8*>(Memory::OptimizedMalloc(iPixelBufferSize, 0, __FILE__, __LINE__));
        return pPixelBuffer != nullptr;
    }

protected:
    TestMovie() = default;
};

// A host cache holding one clip under one name, which hands out only the bytes the test has released: the file
// it opens streams in as the file manager's thread asks for more.
class StreamingCache {
public:
    StreamingCache(const std::string& name, const std::string& bytes) : sName(name), sBytes(bytes) {
        File::SetOpenCacheFileCallback(&StreamingCache::Open, this);
    }
    ~StreamingCache() { File::SetOpenCacheFileCallback(nullptr, nullptr); }

    // Lets the first `count` bytes of the clip through.
    void Release(size_t count) {
        std::lock_guard<std::mutex> lock(oMutex);
        iReleased = count < sBytes.size() ? count : sBytes.size();
    }
    // Waits until every released byte has been handed to the file; false after a bound that only catches a hang.
    bool WaitUntilServed() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            {
                std::lock_guard<std::mutex> lock(oMutex);
                if (iServed == iReleased) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    static bool Open(String& name, Buffer* data, float* progress, unsigned int&, unsigned int& totalSize, void* owner) {
        StreamingCache* cache = static_cast<StreamingCache*>(owner);
        if (cache->sName != name.CStr()) return false;
        std::lock_guard<std::mutex> lock(cache->oMutex);
        // A download in progress: the file streams from the cache's memory.
        *progress = 0.5f;
        totalSize = u32(cache->sBytes.size());
        // As much as the window has room for.
        const size_t room = data->GetSize() < FileManager::kMaxEntrySize ? FileManager::kMaxEntrySize - data->GetSize() : 0;
        const size_t count = std::min(cache->iReleased - cache->iServed, room);
        if (count) {
            data->AddData(u32(count), cache->sBytes.data() + cache->iServed);
            cache->iServed += count;
        }
        return true;
    }

    std::string sName;
    std::string sBytes;
    std::mutex oMutex;
    size_t iReleased = 0;
    size_t iServed = 0;
};

// The kernel as a movie test needs it: a work folder, a resource factory that makes test movies, no sound device
// and no movie player (the test runs its own thread's passes), and, when asked, a file manager for streams.
class MovieWorld {
public:
    MovieWorld() {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousFactory = kernel->pResourceFactory;
        pPreviousPlayer = kernel->pMOVPlayer;
        pPreviousSound = kernel->pSNDDevice;
        pPreviousFiles = kernel->pFileManager;
        kernel->pResourceFactory = &oFactory;
        kernel->pMOVPlayer = nullptr;
        kernel->pSNDDevice = nullptr;
        kernel->pFileManager = nullptr;
        oFactory.SetResourceCreator(Resource::kTypeMovie, TestMovie::Create);
        sWork = oFolder / "work/";
        kernel->SetWorkPath(String(sWork.c_str()));
    }
    ~MovieWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String());
        kernel->pResourceFactory = pPreviousFactory;
        kernel->pMOVPlayer = pPreviousPlayer;
        kernel->pSNDDevice = pPreviousSound;
        kernel->pFileManager = pPreviousFiles;
        delete pFiles;
    }
    // Gives the kernel a file manager, whose thread refills streamed files.
    void StartFileManager() {
        pFiles = new FileManager;
        Kernel::GetInstance()->pFileManager = pFiles;
    }
    // Writes bytes under the work folder.
    void Write(const std::string& relative, const std::string& bytes) const {
        FileManagerTestSupport::WriteFile(sWork + relative, bytes);
    }
    // Opens a clip written as work/name through LoadExternal; null when it does not open.
    TestMovie* OpenExternal(const std::string& name) {
        TestMovie* movie = TestMovie::Make();
        if (!movie->LoadExternal(String(name.c_str()))) {
            movie->Release();
            return nullptr;
        }
        oPlayer.RegisterMovie(movie);
        return movie;
    }
    // Writes a clip and opens it.
    TestMovie* Open(const OggTheoraWriter::Clip& clip, const std::string& name = "clip.ogg") {
        Write(name, OggTheoraWriter::Encode(clip));
        return OpenExternal(name);
    }
    // Takes the movie off the test's player and releases it.
    void Drop(MOVMovie* movie) {
        if (!movie) return;
        oPlayer.UnregisterMovie(movie);
        movie->Release();
    }
    // One pass of the player over its movies.
    void Pass(float seconds) { oPlayer.RunOnePass(seconds); }

    FileManagerTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
    MOVPlayerThread oPlayer;  // never started: the test runs its passes
    FileManager* pFiles = nullptr;

private:
    ResourceFactory* pPreviousFactory;
    MOVPlayer* pPreviousPlayer;
    SNDDevice* pPreviousSound;
    FileManager* pPreviousFiles;
};

}  // namespace MovieTestSupport
}  // namespace EngineCore
}  // namespace Veltane
