// The Ogg back end of the movie: Theora video and optional Vorbis audio read
// from the file's streamed window, fed to the Ogg sync state in small chunks.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Most bytes handed to the sync state at a time.
const u32 kFeedChunk = 16384;
// Once this many bytes of a streamed window have been fed, they are dropped from its front.
const u32 kTrimThreshold = 1048576;
// A streamed file this far behind its clock stops to buffer.
const float kBufferingLag = 2.0f;
// The most samples the decoded audio reserves when the stream opens; it grows past it as blocks come.
const u64 kMaxAudioReserve = 1u << 20;
// Theora's three header packets, and Vorbis's.
const u32 kHeaderPacketCount = 3;
// Fixed-point YUV to RGB factors (16.16): 1.402, 0.344136, 0.714136 and 1.772.
const s32 kRFromV = 91881;
const s32 kGFromU = 22553;
const s32 kGFromV = 46801;
const s32 kBFromU = 116129;
// Chroma is centred on this value.
const s32 kChromaZero = 128;

inline u8 ClampToByte(s32 value) { return u8(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// Whether the texture's texels store blue, green, red (else red, green, blue).
bool IsBlueFirst(u32 format) { return format == 2 || format == 5 || format == 6 || format == 9 || format == 10; }

// The channel range a colour key covers: key ± tolerance, within 0..255.
struct KeyRange {
    s32 iLow;
    s32 iHigh;
    bool Contains(u8 value) const { return value >= iLow && value <= iHigh; }
};

KeyRange MakeKeyRange(u32 key, u32 tolerance) {
    const s32 k = s32(key), t = s32(tolerance);
    return {k - t < 0 ? 0 : k - t, k + t > 255 ? 255 : k + t};
}

// The part of a decoded picture to convert and where it goes.
struct PictureRows {
    const yuv_buffer& oYUV;
    u64 iLeft, iTop;  // the picture region's corner in the planes
    u32 iWidth;
    u32 iRows;
    u8* pPixels;
    u32 iPitch;       // bytes from one texture row to the next
};

// What one chroma sample adds to the luma of the pixels it covers.
struct ChromaOffsets {
    s32 iRed, iGreen, iBlue;
};

inline ChromaOffsets MakeChromaOffsets(u8 u, u8 v) {
    const s32 cb = s32(u) - kChromaZero, cr = s32(v) - kChromaZero;
    return {(cr * kRFromV) >> 16, ((cb * kGFromU) >> 16) + ((cr * kGFromV) >> 16), (cb * kBFromU) >> 16};
}

// The colour key's ranges, one per channel.
struct KeyRanges {
    KeyRange oRed, oGreen, oBlue;
};

// One texel in the texture's colour order, with the colour key's alpha when `Keyed`. Everything comes by value so
// that the inlined stores leave the offsets and ranges in registers.
template <bool BlueFirst, bool Keyed>
inline void PutTexel(u8* texel, s32 luma, ChromaOffsets chroma, KeyRanges key) {
    const u8 r8 = ClampToByte(luma + chroma.iRed), g8 = ClampToByte(luma - chroma.iGreen),
             b8 = ClampToByte(luma + chroma.iBlue);
    texel[BlueFirst ? 2 : 0] = r8;
    texel[1] = g8;
    texel[BlueFirst ? 0 : 2] = b8;
    if (Keyed) texel[3] = key.oRed.Contains(r8) && key.oGreen.Contains(g8) && key.oBlue.Contains(b8) ? 0 : 255;
}

// Converts the rows from YUV to the texture's colour order, the picture flipped (its bottom row lands in the
// texture's row 0), with the colour key's alpha when `Keyed`. The layout is fixed at compile time so that the
// inner loop is plain byte stores. Each chroma sample covers a pair of pixels from an even plane column on; a
// region that starts or ends halfway through a pair converts that pixel alone, so every column is converted.
template <u32 TexelSize, bool BlueFirst, bool Keyed>
void ConvertRows(const PictureRows& picture, u32 key) {
    const u32 tolerance = key & 0xFF;
    const KeyRanges ranges = {MakeKeyRange((key >> 24) & 0xFF, tolerance), MakeKeyRange((key >> 16) & 0xFF, tolerance),
                              MakeKeyRange((key >> 8) & 0xFF, tolerance)};
    const yuv_buffer& yuv = picture.oYUV;
    // A region at an odd column starts with the second pixel of a pair.
    const u32 lead = u32(picture.iLeft & 1), width = picture.iWidth;
    const u32 pairs = (width - lead) / 2;
    const bool trail = lead + 2 * pairs < width;
    for (u32 r = 0; r < picture.iRows; ++r) {
        const s64 source = s64(picture.iTop) + picture.iRows - 1 - r;
        const u8* y = yuv.y + source * yuv.y_stride + picture.iLeft;
        const u8* u = yuv.u + (source / 2) * yuv.uv_stride + picture.iLeft / 2;
        const u8* v = yuv.v + (source / 2) * yuv.uv_stride + picture.iLeft / 2;
        u8* texel = picture.pPixels + size_t(r) * picture.iPitch;
        if (lead) {
            PutTexel<BlueFirst, Keyed>(texel, y[0], MakeChromaOffsets(u[0], v[0]), ranges);
            ++y, ++u, ++v;
            texel += TexelSize;
        }
        for (u32 k = 0; k < pairs; ++k) {
            const ChromaOffsets chroma = MakeChromaOffsets(u[k], v[k]);
            for (u32 p = 0; p < 2; ++p, texel += TexelSize)
                PutTexel<BlueFirst, Keyed>(texel, y[2 * k + p], chroma, ranges);
        }
        if (trail) PutTexel<BlueFirst, Keyed>(texel, y[2 * pairs], MakeChromaOffsets(u[pairs], v[pairs]), ranges);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

bool MOVMovie::OGGStreamOpen(const char* name, bool, unsigned int) {
    iFeedCursor.store(0, std::memory_order_release);
    const bool opened = name ? oFile.OpenForLoad(name, true, "", true, nullptr, true)
                             : Resource::OpenForLoad(oFile, true, nullptr);
    if (!opened) return false;
    // A file that holds nothing yet is waited for.
    oFile.LockStream(true);
    const bool empty = oFile.GetStream().GetSize() == 0;
    oFile.LockStream(false);
    if (empty) {
        SetMovieFlags(kFlagStreamNotOpen);
        return true;
    }
    ClearMovieFlags(kFlagStreamNotOpen);
    ogg_sync_init(&oSyncState);
    vorbis_info_init(&oVorbisInfo);
    vorbis_comment_init(&oVorbisComment);
    theora_comment_init(&oTheoraComment);
    theora_info_init(&oTheoraInfo);
    bSyncLive = true;
    bTheoraInfoLive = true;
    bVorbisInfoLive = true;

    if (!OGGIdentifyStreams() || !OGGReadHeaders()) return OGGFailOpen();
    return OGGStartDecoders();
}

bool MOVMovie::OGGIdentifyStreams() {
    while (!bDataPageSeen) {
        if (!OGGFeedData()) return true;
        while (ogg_sync_pageout(&oSyncState, &oPage) > 0) {
            if (!ogg_page_bos(&oPage)) {
                OGGQueuePage();
                bDataPageSeen = 1;
                break;
            }
            ogg_stream_state scratch;
            ogg_stream_init(&scratch, ogg_page_serialno(&oPage));
            ogg_stream_pagein(&scratch, &oPage);
            // A first page without a whole packet identifies nothing.
            const bool packet = ogg_stream_packetout(&scratch, &oPacket) == 1;
            if (packet) iConsumedBytes.fetch_add(u32(oPacket.bytes), std::memory_order_acq_rel);
            if (packet && iTheoraHeaderCount == 0 &&
                theora_decode_header(&oTheoraInfo, &oTheoraComment, &oPacket) >= 0) {
                std::memcpy(&oTheoraStream, &scratch, sizeof(scratch));
                iTheoraHeaderCount = 1;
            } else if (packet && iVorbisHeaderCount == 0 &&
                       vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oPacket) == 0) {
                std::memcpy(&oVorbisStream, &scratch, sizeof(scratch));
                iVorbisHeaderCount = 1;
            } else {
                ogg_stream_clear(&scratch);
            }
        }
    }
    return true;
}

bool MOVMovie::OGGReadHeaders() {
    for (;;) {
        while (iTheoraHeaderCount > 0 && iTheoraHeaderCount < kHeaderPacketCount) {
            const int result = ogg_stream_packetout(&oTheoraStream, &oPacket);
            if (result == 0) break;
            if (result < 0) return false;
            iConsumedBytes.fetch_add(u32(oPacket.bytes), std::memory_order_acq_rel);
            if (theora_decode_header(&oTheoraInfo, &oTheoraComment, &oPacket) != 0) return false;
            ++iTheoraHeaderCount;
        }
        while (iVorbisHeaderCount > 0 && iVorbisHeaderCount < kHeaderPacketCount) {
            const int result = ogg_stream_packetout(&oVorbisStream, &oPacket);
            if (result == 0) break;
            if (result < 0) return false;
            iConsumedBytes.fetch_add(u32(oPacket.bytes), std::memory_order_acq_rel);
            if (vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oPacket) != 0) return false;
            ++iVorbisHeaderCount;
        }
        const bool theoraDone = iTheoraHeaderCount == 0 || iTheoraHeaderCount == kHeaderPacketCount;
        const bool vorbisDone = iVorbisHeaderCount == 0 || iVorbisHeaderCount == kHeaderPacketCount;
        if (theoraDone && vorbisDone) {
            // A file without video is no movie.
            return iTheoraHeaderCount != 0;
        }
        if (ogg_sync_pageout(&oSyncState, &oPage) > 0) {
            OGGQueuePage();
        } else if (!OGGFeedData()) {
            return false;
        }
    }
}

bool MOVMovie::OGGCheckPictureSize() {
    // Sizes from the stream: checked in 64 bits before the decoder allocates its frames from them.
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const u64 limit = device ? u64(device->oCaps.iMaxTextureSize) : 0;
    const u64 width = oTheoraInfo.frame_width, height = oTheoraInfo.frame_height;
    const u64 right = u64(oTheoraInfo.offset_x) + width, bottom = u64(oTheoraInfo.offset_y) + height;
    const bool fits = PowerOfTwoAtLeast(width) <= limit && PowerOfTwoAtLeast(height) <= limit &&
                      oTheoraInfo.width <= ((limit + 15) & ~u64(15)) && oTheoraInfo.height <= ((limit + 15) & ~u64(15));
    if (width == 0 || height == 0 || right > oTheoraInfo.width || bottom > oTheoraInfo.height) {
        Log::ErrorF(kLogCategoryLoadSave, "Error while opening movie '%s' : its picture lies outside its frame",
                    oName.CStr());
        return false;
    }
    if (!fits) {
        Log::ErrorF(kLogCategoryLoadSave, "Error while opening movie '%s' : a %llu x %llu picture needs a larger "
                    "texture than the device has", oName.CStr(), (unsigned long long)width, (unsigned long long)height);
        return false;
    }
    return true;
}

bool MOVMovie::OGGStartDecoders() {
    if (!OGGCheckPictureSize()) {
        OGGStreamClose();
        return false;
    }
    theora_decode_init(&oTheoraState, &oTheoraInfo);
    bTheoraDecoderLive = true;
    int maximum = 0;
    theora_control(&oTheoraState, TH_DECCTL_GET_PPLEVEL_MAX, &maximum, sizeof(maximum));
    iPostProcessingMaximum = maximum;
    iPostProcessingLevel = maximum;
    theora_control(&oTheoraState, TH_DECCTL_SET_PPLEVEL, &iPostProcessingLevel, sizeof(iPostProcessingLevel));
    iPostProcessingIncrement = 0;
    if (iVorbisHeaderCount) {
        vorbis_synthesis_init(&oVorbisDSP, &oVorbisInfo);
        vorbis_block_init(&oVorbisDSP, &oVorbisBlock);
        bVorbisDecoderLive = true;
        // One second of audio ahead; the stream states the rate, so the room taken up front is bounded.
        u64 second = u64(oVorbisInfo.rate > 0 ? oVorbisInfo.rate : 0) *
                     u64(oVorbisInfo.channels > 0 ? oVorbisInfo.channels : 0);
        if (second > kMaxAudioReserve) second = kMaxAudioReserve;
        const u64 wanted = aDecodedAudio.GetCount() + second;
        if (wanted > aDecodedAudio.GetCapacity() && wanted <= UINT32_MAX)
            aDecodedAudio.Grow(u32(wanted - aDecodedAudio.GetCapacity()));
    } else {
        vorbis_info_clear(&oVorbisInfo);
        vorbis_comment_clear(&oVorbisComment);
        bVorbisInfoLive = false;
    }
    OGGQueueAllPages();

    const float numerator = float(oTheoraInfo.fps_numerator);
    const float denominator = float(oTheoraInfo.fps_denominator);
    const float rate = denominator > 0.0f ? numerator / denominator : 0.0f;
    fFrameDuration = std::fabs(rate) < 1e-6f ? 0.0f : 1.0f / rate;
    fAudioWindow = fFrameDuration;
    // The picture region, not the encoded frame: the frame is padded to whole blocks of 16.
    const u64 width = oTheoraInfo.frame_width, height = oTheoraInfo.frame_height;
    iFrameWidth = u16(width);
    iFrameHeight = u16(height);
    fFrameRate.store(rate, std::memory_order_release);
    return true;
}

bool MOVMovie::OGGFailOpen() {
    oFile.LockStream(true);
    const bool streaming = oFile.IsStreaming();
    oFile.LockStream(false);
    if (streaming) {
        // Incomplete headers of a file still coming in: the open is tried again once more has arrived.
        SetMovieFlags(kFlagStreamNotOpen);
        OGGStreamClose();
        return true;
    }
    OGGStreamClose();
    return false;
}

void MOVMovie::OGGStreamClose() {
    LockDecodedAudioBuffer();
    aDecodedAudio.RemoveAll(false);
    UnlockDecodedAudioBuffer();
    if (iVorbisHeaderCount) ogg_stream_clear(&oVorbisStream);
    if (bVorbisDecoderLive) {
        vorbis_block_clear(&oVorbisBlock);
        vorbis_dsp_clear(&oVorbisDSP);
    }
    if (bVorbisInfoLive) {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbisInfo);
    }
    bVorbisDecoderLive = false;
    bVorbisInfoLive = false;
    bDecodedAudioReady.store(0, std::memory_order_release);
    fAudioTime = 0.0;
    bAudioStarted = false;
    iVorbisHeaderCount = 0;

    if (iTheoraHeaderCount) ogg_stream_clear(&oTheoraStream);
    if (bTheoraDecoderLive) theora_clear(&oTheoraState);
    if (bTheoraInfoLive) {
        theora_comment_clear(&oTheoraComment);
        theora_info_clear(&oTheoraInfo);
    }
    bTheoraDecoderLive = false;
    bTheoraInfoLive = false;
    iLastGranulePosition = 0;
    fNextFrameTime.store(0.0, std::memory_order_release);
    iConsumedBytes.store(0, std::memory_order_release);
    bVideoFrameReady = 0;
    iTheoraHeaderCount = 0;

    if (bSyncLive) ogg_sync_clear(&oSyncState);
    bSyncLive = false;
    if (!HasMovieFlags(kFlagStreamNotOpen)) oFile.Close();
    bDataPageSeen = 0;
    fFrameRate.store(0.0f, std::memory_order_release);
    iFeedCursor.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Feeding

bool MOVMovie::OGGFeedData() {
    u32 fed = 0;
    oFile.LockStream(true);
    Buffer& buffer = oFile.GetStream();
    const u32 size = buffer.GetSize();
    const u32 cursor = iFeedCursor.load(std::memory_order_relaxed);
    // Every byte is handed over: the cursor reaching the size means all of it is in the sync state.
    if (size != 0 && cursor < size) {
        fed = size - cursor < kFeedChunk ? size - cursor : kFeedChunk;
        char* target = ogg_sync_buffer(&oSyncState, long(fed));
        if (target) {
            std::memcpy(target, buffer.GetData() + cursor, fed);
            ogg_sync_wrote(&oSyncState, long(fed));
            iFeedCursor.store(cursor + fed, std::memory_order_release);
        } else {
            fed = 0;
        }
    }
    oFile.LockStream(false);
    return fed != 0;
}

void MOVMovie::OGGQueuePage() {
    // Each stream takes only the pages of its own serial number.
    if (iTheoraHeaderCount) ogg_stream_pagein(&oTheoraStream, &oPage);
    if (iVorbisHeaderCount) ogg_stream_pagein(&oVorbisStream, &oPage);
}

void MOVMovie::OGGQueueAllPages() {
    while (ogg_sync_pageout(&oSyncState, &oPage) > 0) OGGQueuePage();
}

bool MOVMovie::OGGFeedAndQueuePages() {
    const bool fed = OGGFeedData();
    OGGQueueAllPages();
    return fed;
}

bool MOVMovie::OGGIsAllHandedOver() {
    oFile.LockStream(true);
    const u32 size = oFile.GetStream().GetSize();
    oFile.LockStream(false);
    return size != 0 && iFeedCursor.load(std::memory_order_acquire) >= size;
}

void MOVMovie::OGGEmptyHandedOverBuffer() {
    oFile.LockStream(true);
    oFile.GetStream().SetDataSize(0);
    iFeedCursor.store(0, std::memory_order_release);
    oFile.LockStream(false);
}

void MOVMovie::OGGTrimFedBytes() {
    oFile.LockStream(true);
    const u32 cursor = iFeedCursor.load(std::memory_order_relaxed);
    if (oFile.IsStreaming() && cursor > kTrimThreshold) {
        oFile.GetStream().RemoveLeft(cursor);
        iFeedCursor.store(0, std::memory_order_release);
    }
    oFile.LockStream(false);
}

u32 MOVMovie::OGGUnfedBytes() {
    oFile.LockStream(true);
    const u32 size = oFile.GetStream().GetSize();
    oFile.LockStream(false);
    const u32 cursor = iFeedCursor.load(std::memory_order_acquire);
    return size > cursor ? size - cursor : 0;
}

bool MOVMovie::OGGEndsStepWithoutPacket(bool& streaming) {
    oFile.LockStream(true);
    const bool empty = oFile.GetStream().GetSize() == 0;
    streaming = oFile.IsStreaming();
    oFile.LockStream(false);
    if (iConsumedBytes.load(std::memory_order_acquire) > 0 && empty) {
        OGGOnDataExhausted();
        return true;
    }
    if (OGGIsAllHandedOver()) {
        OGGEmptyHandedOverBuffer();
        return true;
    }
    return false;
}

bool MOVMovie::OGGStreamHasQueuedPacket(ogg_stream_state& stream) {
    // A hole in the stream reads as -1 once and is passed over, as the steps' own reads pass over it.
    int result;
    while ((result = ogg_stream_packetpeek(&stream, nullptr)) < 0) {
    }
    return result > 0;
}

void MOVMovie::OGGOnDataExhausted() {
    oFile.LockStream(true);
    const bool streaming = oFile.IsStreaming();
    const u32 total = oFile.GetTotalSize();
    oFile.LockStream(false);
    if (streaming) {
        SetMovieFlags(kFlagBuffering);
    } else {
        // Sound may run on past the last frame, and frames past the last sound: the movie ends only once both
        // streams have handed over all they hold. Sound that nobody takes (its time falls ever further behind the
        // clock) does not keep the movie running.
        if (iTheoraHeaderCount && OGGStreamHasQueuedPacket(oTheoraStream)) return;
        if (iVorbisHeaderCount && fAudioTime + double(kBufferingLag) > double(GetPlaybackClock()) &&
            (OGGStreamHasQueuedPacket(oVorbisStream) || vorbis_synthesis_pcmout(&oVorbisDSP, nullptr) > 0))
            return;
        Pause();
        // The whole file counts as played.
        iConsumedBytes.store(total, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------
// Video

void MOVMovie::OGGUpdateNextFrameTime() {
    iLastGranulePosition = oTheoraState.granulepos;
    const float frame = float(theora_granule_frame(&oTheoraState, iLastGranulePosition));
    fNextFrameTime.store(double((frame + 1.0f) * fFrameDuration), std::memory_order_release);
}

double MOVMovie::OGGPacketEndTime() {
    // The packet holds the frame after the one decoded last (frame 0 before any), which shows until the next one
    // is due.
    const float frame =
        GetNextFrameTime() > 0.0 ? float(theora_granule_frame(&oTheoraState, iLastGranulePosition)) + 1.0f : 0.0f;
    return double((frame + 1.0f) * fFrameDuration);
}

bool MOVMovie::OGGStreamBufferFrame() {
    if (HasMovieFlags(kFlagStreamNotOpen) || GetNextFrameTime() > double(GetPlaybackClock())) return false;
    bVideoFrameReady = 0;
    // Late frames decode without post-processing; the level wanted for a shown frame is set again below.
    int off = 0;
    theora_control(&oTheoraState, TH_DECCTL_SET_PPLEVEL, &off, sizeof(off));
    iPostProcessingLevel += iPostProcessingIncrement;
    u32 frameCount = 1;

    while (iTheoraHeaderCount && !bVideoFrameReady) {
        if (ogg_stream_packetout(&oTheoraStream, &oPacket) <= 0) {
            bool streaming = false;
            if (OGGEndsStepWithoutPacket(streaming)) break;
            if (streaming) {
                if (iFeedCursor.load(std::memory_order_acquire) > kTrimThreshold) {
                    OGGTrimFedBytes();
                    break;
                }
                if (OGGUnfedBytes() < kFeedChunk) {
                    const float lag = GetPlaybackClock() - float(GetNextFrameTime());
                    if (lag > kBufferingLag)
                        SetMovieFlags(kFlagBuffering);
                    else
                        ClearMovieFlags(kFlagBuffering);
                    return bVideoFrameReady != 0;
                }
            }
            OGGFeedAndQueuePages();
            continue;
        }
        iConsumedBytes.fetch_add(u32(oPacket.bytes), std::memory_order_acq_rel);
        // The time this frame has left on screen: none once the next frame is due.
        const float lead = float(OGGPacketEndTime() - double(GetPlaybackClock()));
        if (lead <= 0.0f) {
            // Late: decoded, since later frames depend on it, but not shown.
            theora_decode_packetin(&oTheoraState, &oPacket);
            OGGUpdateNextFrameTime();
            iPostProcessingIncrement = iPostProcessingLevel > 0 ? -1 : 0;
            ++frameCount;
            continue;
        }
        theora_control(&oTheoraState, TH_DECCTL_SET_PPLEVEL, &iPostProcessingLevel, sizeof(iPostProcessingLevel));
        theora_decode_packetin(&oTheoraState, &oPacket);
        OGGUpdateNextFrameTime();
        const double quarterFrame = oTheoraInfo.fps_numerator
                                        ? double(oTheoraInfo.fps_denominator) * 0.25 / oTheoraInfo.fps_numerator
                                        : 0.0;
        if (double(lead) > quarterFrame)
            iPostProcessingIncrement = iPostProcessingLevel < iPostProcessingMaximum ? 1 : 0;
        if (frameCount < iRecentFrameCount || float(frameCount) >= GetFrameRate()) {
            fAudioWindow = 0.0f;
            if (iRecentFrameCount > 0) --iRecentFrameCount;
        } else {
            iRecentFrameCount = frameCount;
            fAudioWindow = float(frameCount) * fFrameDuration;
        }
        bVideoFrameReady = 1;
    }
    if (iFeedCursor.load(std::memory_order_acquire) > kTrimThreshold) OGGTrimFedBytes();
    return bVideoFrameReady != 0;
}

bool MOVMovie::OGGStreamDecodeFrame() {
    if (HasMovieFlags(kFlagStreamNotOpen) || !bFrameBuffered.load(std::memory_order_acquire) || !pPixelBuffer ||
        !pTexture)
        return false;
    yuv_buffer yuv;
    std::memset(&yuv, 0, sizeof(yuv));
    if (theora_decode_YUVout(&oTheoraState, &yuv) != 0 || !yuv.y || !yuv.u || !yuv.v) return false;

    const u32 texelSize = pTexture->GetTexelSize();
    const u32 width = iFrameWidth < iTextureWidth ? iFrameWidth : iTextureWidth;
    const u32 rows = iFrameHeight < iTextureHeight ? iFrameHeight : iTextureHeight;
    if (width == 0 || rows == 0 || texelSize < 3) return false;
    // The picture region must lie inside the planes the decoder gave, and the rows inside the pixel buffer.
    const u64 left = oTheoraInfo.offset_x, top = oTheoraInfo.offset_y;
    if (left + width > u64(yuv.y_width) || top + rows > u64(yuv.y_height) ||
        (left + width + 1) / 2 > u64(yuv.uv_width) || (top + rows - 1) / 2 >= u64(yuv.uv_height) ||
        u64(texelSize) * iTextureWidth * rows > iPixelBufferSize)
        return false;

    const PictureRows picture = {yuv, left, top, width, rows, pPixelBuffer, texelSize * iTextureWidth};
    const bool blueFirst = IsBlueFirst(pTexture->GetFormat());
    // 3-byte texels have no alpha for the colour key.
    if (texelSize == 3) {
        blueFirst ? ConvertRows<3, true, false>(picture, oColorKey) : ConvertRows<3, false, false>(picture, oColorKey);
    } else if (HasMovieFlags(kFlagColorKey)) {
        blueFirst ? ConvertRows<4, true, true>(picture, oColorKey) : ConvertRows<4, false, true>(picture, oColorKey);
    } else {
        blueFirst ? ConvertRows<4, true, false>(picture, oColorKey) : ConvertRows<4, false, false>(picture, oColorKey);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Audio

void MOVMovie::OGGAppendSamples(float** pcm, int count) {
    const u32 channels = u32(oVorbisInfo.channels);
    const u64 added = u64(count) * channels;
    LockDecodedAudioBuffer();
    const u32 first = added <= UINT32_MAX ? aDecodedAudio.AddEmpty(u32(added), false) : Array<s16, 0>::kInvalidIndex;
    if (first != Array<s16, 0>::kInvalidIndex) {
        s16* out = aDecodedAudio.GetData() + first;
        for (int i = 0; i < count; ++i) {
            for (u32 c = 0; c < channels; ++c) {
                const float f = pcm[c][i];
                if (f > 1.0f)
                    *out++ = 32767;
                else if (f < -1.0f)
                    *out++ = -32767;
                else
                    *out++ = s16(std::rint(f * 32767.0f));
            }
        }
    }
    UnlockDecodedAudioBuffer();
}

bool MOVMovie::OGGStreamBufferAndDecodeAudio() {
    if (HasMovieFlags(kFlagStreamNotOpen)) return false;
    LockDecodedAudioBuffer();
    const bool holding = aDecodedAudio.GetCount() != 0;
    UnlockDecodedAudioBuffer();
    if (holding) {
        // The sound device has not taken the last block yet.
        bDecodedAudioReady.store(1, std::memory_order_release);
        return true;
    }
    const double clock = GetPlaybackClock();
    // The first step starts the audio one window behind the clock and decodes at once: were it to wait for the
    // next step, the clock would have moved on and the first samples would count as too old.
    if (fAudioTime == 0.0) fAudioTime = clock - fAudioWindow;
    if (fAudioTime - fAudioWindow > clock) {
        bDecodedAudioReady.store(0, std::memory_order_release);
        return true;
    }
    while (iVorbisHeaderCount && fAudioTime < clock + fAudioWindow) {
        float** pcm = nullptr;
        const int pending = vorbis_synthesis_pcmout(&oVorbisDSP, &pcm);
        if (pending > 0) {
            // The sound starts with its first samples, one window behind the clock as the first step does: a
            // streamed file's first sound page may arrive steps after the first one, and none of its sound could
            // have played before it came.
            if (!bAudioStarted) {
                bAudioStarted = true;
                fAudioTime = clock - fAudioWindow;
            }
            // Samples already too old for the clock are dropped; none are kept while buffering.
            if (!HasMovieFlags(kFlagBuffering) && fAudioTime + fAudioWindow >= clock) OGGAppendSamples(pcm, pending);
            vorbis_synthesis_read(&oVorbisDSP, pending);
            if (oVorbisInfo.rate > 0) fAudioTime += double(pending) / double(oVorbisInfo.rate);
            continue;
        }
        if (ogg_stream_packetout(&oVorbisStream, &oPacket) > 0) {
            iConsumedBytes.fetch_add(u32(oPacket.bytes), std::memory_order_acq_rel);
            if (vorbis_synthesis(&oVorbisBlock, &oPacket) == 0) vorbis_synthesis_blockin(&oVorbisDSP, &oVorbisBlock);
            continue;
        }
        bool streaming = false;
        if (OGGEndsStepWithoutPacket(streaming)) break;
        if (streaming) {
            if (iFeedCursor.load(std::memory_order_acquire) > kTrimThreshold) OGGTrimFedBytes();
            // The video step decides when a file still coming in runs short: audio reads ahead of a streamed
            // window only while a whole chunk is waiting. A whole file's last bytes hold its last second of sound
            // and are fed like any others.
            if (OGGUnfedBytes() < kFeedChunk) break;
        }
        if (!OGGFeedAndQueuePages()) break;
    }
    LockDecodedAudioBuffer();
    const bool samples = aDecodedAudio.GetCount() != 0;
    UnlockDecodedAudioBuffer();
    bDecodedAudioReady.store(!HasMovieFlags(kFlagBuffering) && samples ? 1 : 0, std::memory_order_release);
    return true;
}

bool MOVMovie::OGGIsDecodedAudioBufferReady() const { return bDecodedAudioReady.load(std::memory_order_acquire) != 0; }

void MOVMovie::OGGClearDecodedAudioBuffer() {
    aDecodedAudio.RemoveAll(false);
    bDecodedAudioReady.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Cursor, progress and audio format

float MOVMovie::OGGStreamGetPlaybackCursorInSeconds() const { return float(GetNextFrameTime()); }

float MOVMovie::OGGStreamGetPlaybackProgress() const {
    // The file manager's thread sets the total size of a stream under the stream's lock.
    File& file = const_cast<File&>(oFile);
    file.LockStream(true);
    const u32 total = file.GetTotalSize();
    const bool streaming = file.IsStreaming();
    file.LockStream(false);
    if (total == 0) return 0.0f;
    const u32 consumed = iConsumedBytes.load(std::memory_order_acquire);
    if (consumed == total && !streaming) return 1.0f;
    const float progress = float(s32(consumed)) / float(total);
    return progress > 0.99f ? 0.99f : progress;
}

float MOVMovie::OGGStreamGetBufferProgress() const {
    File& file = const_cast<File&>(oFile);
    file.LockStream(true);
    const Buffer& buffer = file.GetStream();
    const u32 size = buffer.GetSize(), capacity = buffer.GetCapacity();
    const bool streaming = file.IsStreaming();
    file.LockStream(false);
    if (size == 0) return 0.0f;
    if (!streaming || iFeedCursor.load(std::memory_order_acquire) >= size) return 1.0f;
    if (capacity == 0) return 0.0f;
    const float progress = float(size) / float(capacity);
    return progress > 0.99f ? 0.99f : progress;
}

int MOVMovie::OGGGetAudioChannelCount() const { return iVorbisHeaderCount ? oVorbisInfo.channels : 0; }

int MOVMovie::OGGGetAudioFrequency() const { return iVorbisHeaderCount ? int(oVorbisInfo.rate) : 0; }

int MOVMovie::OGGGetAudioMinimalBitRate() const { return iVorbisHeaderCount ? int(oVorbisInfo.bitrate_lower) : 0; }

int MOVMovie::OGGGetAudioNominalBitRate() const { return iVorbisHeaderCount ? int(oVorbisInfo.bitrate_nominal) : 0; }

int MOVMovie::OGGGetAudioMaximalBitRate() const { return iVorbisHeaderCount ? int(oVorbisInfo.bitrate_upper) : 0; }

}  // namespace EngineCore
}  // namespace Veltane
