/*
 * Takes a movie from opening to picture and leaves the Ogg work to the OGG methods. After an open,
 * OnOpenStream makes the texture and pixel buffer and registers the movie with the player and the
 * sound device. A frame then passes through two flags: BufferFrame raises bFrameBuffered,
 * DecodeFrame fills the pixel buffer and raises bFrameDecoded, and GetTexture uploads the picture
 * and lowers that flag. Pause and Stop only set bits; the rewind and the retried open are done
 * inside GetTexture, under the movie's mutex.
 */
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cctype>
#include <cstring>
#include <new>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "MOVMovie.cpp";
// The one movie file extension this player decodes.
const char* const kOggExtension = "ogg";
// Alpha of an opaque texel.
const u8 kOpaque = 255;

}  // namespace

MOVMovie::MOVMovie()
    : Resource(kTypeMovie),
      iMovieFlags(0),
      fPlaybackClock(0.0f),
      fFrameRate(0.0f),
      fFrameDuration(0.0f),
      fAudioWindow(0.0f),
      iRecentFrameCount(0),
      iFrameWidth(0),
      iFrameHeight(0),
      iTextureWidth(0),
      iTextureHeight(0),
      pTexture(nullptr),
      pPixelBuffer(nullptr),
      iPixelBufferSize(0),
      bFrameBuffered(0),
      bFrameDecoded(0),
      oColorKey(0),
      iStreamKind(kStreamKindNone),
      bSyncLive(false),
      bTheoraInfoLive(false),
      bVorbisInfoLive(false),
      bTheoraDecoderLive(false),
      bVorbisDecoderLive(false),
      iTheoraHeaderCount(0),
      iVorbisHeaderCount(0),
      bDataPageSeen(0),
      iFeedCursor(0),
      bVideoFrameReady(0),
      iLastGranulePosition(0),
      fNextFrameTime(0.0),
      iConsumedBytes(0),
      iPostProcessingMaximum(0),
      iPostProcessingLevel(0),
      iPostProcessingIncrement(0),
      bDecodedAudioReady(0),
      fAudioTime(0.0),
      bAudioStarted(false) {
    // These are plain C records without constructors, so they are zeroed by hand. The Live flags,
    // false until a record is really set up, tell which ones hold something.
    std::memset(&oSyncState, 0, sizeof(oSyncState));
    std::memset(&oPage, 0, sizeof(oPage));
    std::memset(&oPacket, 0, sizeof(oPacket));
    std::memset(&oVorbisStream, 0, sizeof(oVorbisStream));
    std::memset(&oTheoraStream, 0, sizeof(oTheoraStream));
    std::memset(&oTheoraInfo, 0, sizeof(oTheoraInfo));
    std::memset(&oTheoraComment, 0, sizeof(oTheoraComment));
    std::memset(&oTheoraState, 0, sizeof(oTheoraState));
    std::memset(&oVorbisInfo, 0, sizeof(oVorbisInfo));
    std::memset(&oVorbisComment, 0, sizeof(oVorbisComment));
    std::memset(&oVorbisDSP, 0, sizeof(oVorbisDSP));
    std::memset(&oVorbisBlock, 0, sizeof(oVorbisBlock));
}

MOVMovie::~MOVMovie() {
    // The sound device and the player are told to let go before the stream and the picture they
    // work with are freed.
    UnregisterEverywhere();
    if (iStreamKind == kStreamKindOGG) OGGStreamClose();
    FreePicture();
}

bool MOVMovie::Create(MOVMovie*& resource) {
    resource = new MOVMovie;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate movie");
    return resource != nullptr;
}

// ---------------------------------------------------------------------------
// Opening

bool MOVMovie::Load() {
    // The kind is set before the open and taken back on failure, because the destructor and the
    // getters rely on it to know whether there is an Ogg stream. The null name below selects the
    // resource's own file.
    iStreamKind = kStreamKindOGG;
    if (!OGGStreamOpen(nullptr)) {
        iStreamKind = kStreamKindNone;
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", oName.CStr());
        return false;
    }
    if (!OnOpenStream()) return false;
    ClearFlags(kFlagModified);
    return true;
}

bool MOVMovie::LoadExternal(const String& name) {
    const u32 length = name.GetLength();
    // The name must end in a dot and three characters: "intro.ogg" has length 9 and its dot at
    // index 9 - 4 = 5.
    if (length < 4 || name.CStr()[length - 4] != '.') return false;
    // The name comes from a script or a game: it must not reach outside the work folder.
    if (!FileUtils::StaysInsideFolder(name.CStr())) {
        Log::ErrorF(kLogCategoryLoadSave, "Error while opening movie '%s' : the name leaves the work folder",
                    name.CStr());
        return false;
    }
    char extension[4];
    // Lower-casing lets "INTRO.OGG" pass as well. The cast matters because tolower is undefined
    // for negative values other than EOF.
    for (u32 i = 0; i < 3; ++i)
        extension[i] = char(std::tolower(static_cast<unsigned char>(name.CStr()[length - 3 + i])));
    extension[3] = '\0';
    if (std::strcmp(extension, kOggExtension) != 0) {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : unsupported file extension.",
                      name.CStr());
        return false;
    }
    String path(Kernel::GetInstance()->GetWorkPath());
    path += name;
    iStreamKind = kStreamKindOGG;
    // The path is kept because RetryOpen and ReallyStop open the file again from it; when it is
    // empty they pass null instead.
    oExternalFilePath = path;
    if (!OGGStreamOpen(oExternalFilePath.CStr())) {
        iStreamKind = kStreamKindNone;
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", name.CStr());
        return false;
    }
    return OnOpenStream();
}

bool MOVMovie::Reload() {
    UnregisterEverywhere();
    if (iStreamKind == kStreamKindOGG) OGGStreamClose();
    FreePicture();
    return Load();
}

bool MOVMovie::Save() {
    ClearFlags(kFlagModified);
    return true;
}

bool MOVMovie::OnOpenStream() {
    // Without a picture size there is nothing to allocate. This counts as success but leaves the
    // movie unregistered, and GetTexture tries the open again while kFlagStreamNotOpen is set.
    if (iFrameWidth == 0 || iFrameHeight == 0) return true;
    // The open has checked the sides against the device's largest texture.
    iTextureWidth = u16(PowerOfTwoAtLeast(iFrameWidth));
    iTextureHeight = u16(PowerOfTwoAtLeast(iFrameHeight));

    FreePicture();
    ResourceFactory* factory = GetFactory();
    pTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture)) : nullptr;
    if (!pTexture) return false;
    if (!pTexture->CreateColor32(iTextureWidth, iTextureHeight, GFXTexture::kUsageStreamed, 0, nullptr, 0, false)) {
        FreePicture();
        return false;
    }
    // A 640 x 480 picture gets a 1024 x 512 texture, which at 4 bytes a texel makes 2,097,152
    // bytes. The product is formed in 64 bits so that a size beyond u32 is refused instead of
    // wrapping.
    const u64 bytes = u64(iTextureWidth) * iTextureHeight * pTexture->GetTexelSize();
    if (bytes == 0 || bytes > UINT32_MAX) {
        FreePicture();
        return false;
    }
    pPixelBuffer = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes), 0, kSourceFile, __LINE__));
    if (!pPixelBuffer) {
        FreePicture();
        return false;
    }
    iPixelBufferSize = u32(bytes);
    // Clear needs the texture, the buffer and its size, all set by now. Registration comes last,
    // so a player that has just been given the movie finds a complete picture.
    Clear();
    RegisterEverywhere();
    return true;
}

void MOVMovie::FreePicture() {
    // The free needs the size the buffer was allocated with, so the size is reset only afterwards.
    // With both pointers nulled, a second call does nothing.
    if (pPixelBuffer) Memory::OptimizedFree(pPixelBuffer, iPixelBufferSize);
    pPixelBuffer = nullptr;
    iPixelBufferSize = 0;
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

void MOVMovie::RegisterEverywhere() {
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pMOVPlayer) kernel->pMOVPlayer->RegisterMovie(this);
    if (kernel->pSNDDevice) kernel->pSNDDevice->RegisterMovie(this);
}

void MOVMovie::UnregisterEverywhere() {
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pSNDDevice) kernel->pSNDDevice->UnregisterMovie(this);
    if (kernel->pMOVPlayer) kernel->pMOVPlayer->UnregisterMovie(this);
}

void MOVMovie::Clear() {
    if (!pPixelBuffer || !pTexture) return;
    std::memset(pPixelBuffer, 0, iPixelBufferSize);
    // Alpha is the last byte of each 4-byte texel, at offsets 3, 7, 11 and so on; left at zero,
    // the black would be transparent.
    if (pTexture->GetTexelSize() == 4) {
        for (u32 i = 3; i < iPixelBufferSize; i += 4) pPixelBuffer[i] = kOpaque;
    }
    pTexture->UpdateData(pPixelBuffer, 0, 0, iTextureWidth, iTextureHeight);
}

// ---------------------------------------------------------------------------
// Playback control

bool MOVMovie::Play() {
    // Only the pause goes: after a Stop, the stop request stays set and the next GetTexture still
    // rewinds, after which the movie runs on from the start.
    ClearMovieFlags(kFlagPaused);
    return true;
}

void MOVMovie::Pause() { SetMovieFlags(kFlagPaused); }

void MOVMovie::Stop() { SetMovieFlags(kFlagPaused | kFlagStopRequested); }

GFXTexture* MOVMovie::GetTexture() {
    // A stop takes effect only here, so a movie whose texture nobody asks for is not rewound. It
    // goes before a retried open, and a paused movie does not retry.
    if (HasMovieFlags(kFlagStopRequested)) {
        ReallyStop();
    } else if (!HasMovieFlags(kFlagPaused) && HasMovieFlags(kFlagStreamNotOpen)) {
        RetryOpen();
    }
    // The player converts a frame only once it is due, at most one per frame duration of its clock, so a waiting
    // picture goes up at once: holding it back for a frame duration after the last upload would show every frame
    // late, the first one when the second is already due.
    if (bFrameDecoded.load(std::memory_order_acquire)) UploadDecodedFrame();
    return pTexture;
}

void MOVMovie::UploadDecodedFrame() {
    // The flag is lowered only after the upload, since DecodeFrame converts nothing while it is
    // set and so cannot overwrite the picture halfway. The release store pairs with the acquire
    // load there.
    UploadFrame();
    bFrameDecoded.store(0, std::memory_order_release);
}

void MOVMovie::RetryOpen() {
    // The player thread may hold the movie already (it skips it only while the frame rate is 0, which the open
    // sets): the texture and the pixel buffer are replaced under the movie's mutex.
    Lock();
    const char* name = oExternalFilePath.IsEmpty() ? nullptr : oExternalFilePath.CStr();
    if (OGGStreamOpen(name)) OnOpenStream();
    Unlock();
}

void MOVMovie::ReallyStop() {
    // A stream that is not open has nothing to rewind, so only the request is cleared.
    if (!HasMovieFlags(kFlagStreamNotOpen)) {
        Lock();
        fPlaybackClock.store(0.0f, std::memory_order_release);
        fFrameRate.store(0.0f, std::memory_order_release);
        fFrameDuration = 0.0f;
        fAudioWindow = 0.0f;
        iRecentFrameCount = 0;
        // Both frame flags are dropped, so that a frame decoded before the stop is not shown after
        // the rewind.
        bFrameBuffered.store(0, std::memory_order_release);
        bFrameDecoded.store(0, std::memory_order_release);
        if (iStreamKind == kStreamKindOGG) {
            Kernel* kernel = Kernel::GetInstance();
            if (kernel->pSNDDevice) kernel->pSNDDevice->UnregisterMovie(this);
            OGGStreamClose();
            const char* name = oExternalFilePath.IsEmpty() ? nullptr : oExternalFilePath.CStr();
            if (OGGStreamOpen(name)) {
                // Still paused means a plain stop, which shows black. If Play came in between, the
                // old picture stays until the first new frame is uploaded.
                if (HasMovieFlags(kFlagPaused)) Clear();
                RegisterEverywhere();
            }
        }
        Unlock();
    }
    ClearMovieFlags(kFlagStopRequested);
}

void MOVMovie::EnableTransparentColorKey(GFXColor key) {
    // The player thread reads the key while it converts a frame, under the movie's mutex.
    Lock();
    oColorKey = key;
    SetMovieFlags(kFlagColorKey);
    Unlock();
}

void MOVMovie::DisableTransparentColorKey() {
    // The flag is cleared before the lock is taken: a conversion that still saw it ends before the
    // loop below, which then repairs its alpha. Nothing is uploaded here, so the change shows with
    // the next upload.
    ClearMovieFlags(kFlagColorKey);
    // The player thread converts into the same buffer under the movie's mutex.
    Lock();
    if (pPixelBuffer && pTexture && pTexture->GetTexelSize() == 4) {
        for (u32 i = 3; i < iPixelBufferSize; i += 4) pPixelBuffer[i] = kOpaque;
    }
    Unlock();
}

float MOVMovie::GetPlaybackCursorInSeconds() const {
    return iStreamKind == kStreamKindOGG ? OGGStreamGetPlaybackCursorInSeconds() : 0.0f;
}

float MOVMovie::GetPlaybackProgress() const {
    return iStreamKind == kStreamKindOGG ? OGGStreamGetPlaybackProgress() : 0.0f;
}

float MOVMovie::GetBufferringProgress() const {
    return iStreamKind == kStreamKindOGG ? OGGStreamGetBufferProgress() : 0.0f;
}

int MOVMovie::GetAudioChannelCount() const { return iStreamKind == kStreamKindOGG ? OGGGetAudioChannelCount() : 0; }

int MOVMovie::GetAudioFrequency() const { return iStreamKind == kStreamKindOGG ? OGGGetAudioFrequency() : 0; }

int MOVMovie::GetAudioMinimalBitRate() const {
    return iStreamKind == kStreamKindOGG ? OGGGetAudioMinimalBitRate() : 0;
}

int MOVMovie::GetAudioNominalBitRate() const {
    return iStreamKind == kStreamKindOGG ? OGGGetAudioNominalBitRate() : 0;
}

int MOVMovie::GetAudioMaximalBitRate() const {
    return iStreamKind == kStreamKindOGG ? OGGGetAudioMaximalBitRate() : 0;
}

// ---------------------------------------------------------------------------
// Decoded audio

bool MOVMovie::IsDecodedAudioBufferReady() const {
    return iStreamKind == kStreamKindOGG && OGGIsDecodedAudioBufferReady();
}

void MOVMovie::ClearDecodedAudioBuffer() {
    if (iStreamKind == kStreamKindOGG) OGGClearDecodedAudioBuffer();
}

// ---------------------------------------------------------------------------
// Steps of the player thread

bool MOVMovie::BufferAndDecodeAudio() { return iStreamKind == kStreamKindOGG && OGGStreamBufferAndDecodeAudio(); }

bool MOVMovie::BufferFrame() {
    bool buffered = false;
    if (iStreamKind == kStreamKindOGG)
        buffered = OGGStreamBufferFrame();
    else if (iStreamKind == kStreamKindVFW)
        buffered = VFWStreamBufferFrame();
    // The result is stored either way, so a step without a frame also withdraws an earlier flag.
    bFrameBuffered.store(buffered ? 1 : 0, std::memory_order_release);
    return buffered;
}

bool MOVMovie::DecodeFrame() {
    // A frame that arrives while the last picture still waits for upload is dropped: it is not
    // converted, yet bFrameBuffered is cleared below. The answer is still true, because the older
    // picture is pending.
    if (bFrameBuffered.load(std::memory_order_acquire) && !bFrameDecoded.load(std::memory_order_acquire)) {
        bool decoded = false;
        if (iStreamKind == kStreamKindOGG)
            decoded = OGGStreamDecodeFrame();
        else if (iStreamKind == kStreamKindVFW)
            decoded = VFWStreamDecodeFrame();
        bFrameDecoded.store(decoded ? 1 : 0, std::memory_order_release);
    }
    bFrameBuffered.store(0, std::memory_order_release);
    return bFrameDecoded.load(std::memory_order_acquire) != 0;
}

void MOVMovie::UploadFrame() {
    if (pTexture && pPixelBuffer) pTexture->UpdateData(pPixelBuffer, 0, 0, iTextureWidth, iTextureHeight);
}

void MOVMovie::EndBuffering() {
    // Audio decoding takes up again at the next frame's start time, so sound and picture resume at
    // the same point of the stream.
    fAudioTime = GetNextFrameTime();
    ClearMovieFlags(kFlagBuffering);
}

}  // namespace EngineCore
}  // namespace Veltane
