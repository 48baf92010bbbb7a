#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"

#include <climits>
#include <cstring>

namespace {

// PCM is asked for as signed 16-bit samples in the host's byte order (little-endian here).
const int kBigEndian = 0;
const int kWordSize = 2;
const int kSigned = 1;

// The seek origins the library passes, as in fseek.
const int kSeekFromStart = 0;
const int kSeekFromCurrent = 1;
const int kSeekFromEnd = 2;

}  // namespace

OGGMemoryFile::OGGMemoryFile() : oSource(), oCallbacks(), pInfo(nullptr) {
    std::memset(&oVorbisFile, 0, sizeof(oVorbisFile));
}

OGGMemoryFile::~OGGMemoryFile() {
    if (pInfo) Close();
}

bool OGGMemoryFile::Open(const char* data, unsigned long size) {
    if (pInfo) Close();
    oSource.pData = data;
    oSource.iSize = size > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(size);
    oSource.iPosition = 0;
    oCallbacks.read_func = VorbisRead;
    oCallbacks.seek_func = VorbisSeek;
    oCallbacks.close_func = VorbisClose;
    oCallbacks.tell_func = VorbisTell;
    // On failure the library clears the decoder state itself.
    if (ov_open_callbacks(&oSource, &oVorbisFile, nullptr, 0, oCallbacks) != 0) return false;
    pInfo = ov_info(&oVorbisFile, -1);
    return true;
}

long OGGMemoryFile::Read(char* out, unsigned long length) {
    if (length < 1) return 0;
    unsigned long total = 0;
    long last = 0;
    int bitstream = 0;
    for (;;) {
        const unsigned long missing = length - total;
        last = ov_read(&oVorbisFile, out + total, missing > INT_MAX ? INT_MAX : static_cast<int>(missing), kBigEndian,
                       kWordSize, kSigned, &bitstream);
        if (last <= 0) break;
        total += static_cast<unsigned long>(last);
        if (total >= length) return static_cast<long>(total);
    }
    return last == 0 ? static_cast<long>(total) : -1;
}

bool OGGMemoryFile::Rewind() {
    if (!ov_seekable(&oVorbisFile)) return false;
    return ov_pcm_seek(&oVorbisFile, 0) == 0;
}

int OGGMemoryFile::Close() {
    const int result = ov_clear(&oVorbisFile);
    oSource = MemorySource();
    oCallbacks = ov_callbacks();
    pInfo = nullptr;
    return result;
}

unsigned int OGGMemoryFile::GetChannelCount() const { return pInfo ? static_cast<unsigned int>(pInfo->channels) : 0; }

unsigned int OGGMemoryFile::GetFrequency() const { return pInfo ? static_cast<unsigned int>(pInfo->rate) : 0; }

long OGGMemoryFile::GetNominalBitRate() const { return pInfo ? pInfo->bitrate_nominal : 0; }

long OGGMemoryFile::GetMinimalBitRate() const { return pInfo ? pInfo->bitrate_lower : 0; }

long OGGMemoryFile::GetMaximalBitRate() const { return pInfo ? pInfo->bitrate_upper : 0; }

bool OGGMemoryFile::IsSeakable() const { return ov_seekable(&oVorbisFile) != 0; }

bool OGGMemoryFile::HasSeekableStream() const { return pInfo && IsSeakable(); }

long long OGGMemoryFile::GetLengthInBytes() const {
    if (!HasSeekableStream()) return -1;
    // Formed in 64 bits: a damaged header may claim any sample count, which a 32-bit product would wrap.
    const long long frames = ov_pcm_total(&oVorbisFile, -1);
    if (frames < 0) return -1;
    return frames * static_cast<long long>(GetChannelCount()) * kWordSize;
}

float OGGMemoryFile::GetLengthInSeconds() const {
    return HasSeekableStream() ? static_cast<float>(ov_time_total(&oVorbisFile, -1)) : 0.0f;
}

float OGGMemoryFile::GetReadCursorInSeconds() const {
    return HasSeekableStream() ? static_cast<float>(ov_time_tell(&oVorbisFile)) : 0.0f;
}

size_t OGGMemoryFile::VorbisRead(void* out, size_t elementSize, size_t count, void* source) {
    MemorySource* memory = static_cast<MemorySource*>(source);
    const size_t left = memory->iSize - memory->iPosition;
    // The library reads with an element size of 1; a product that overflows asks for more than is left anyway.
    size_t wanted = elementSize * count;
    if ((count && wanted / count != elementSize) || wanted > left) wanted = left;
    if (wanted) std::memcpy(out, memory->pData + memory->iPosition, wanted);
    memory->iPosition += static_cast<unsigned int>(wanted);
    return wanted;
}

int OGGMemoryFile::VorbisSeek(void* source, ogg_int64_t offset, int whence) {
    MemorySource* memory = static_cast<MemorySource*>(source);
    const long long size = memory->iSize;
    long long position = memory->iPosition;
    if (whence == kSeekFromStart) {
        position = offset;
    } else if (whence == kSeekFromCurrent) {
        // Compared before adding, so that no forward offset can overflow the sum (a backward one cannot).
        position = offset > size - position ? size : position + offset;
    } else if (whence == kSeekFromEnd) {
        position = size;  // the library only seeks to the very end
    } else {
        return 0;
    }
    // Going back stops at the start (the unsigned position would wrap), going on stops at the end.
    if (position < 0) position = 0;
    if (position > size) position = size;
    memory->iPosition = static_cast<unsigned int>(position);
    return 0;
}

int OGGMemoryFile::VorbisClose(void*) { return 1; }

long OGGMemoryFile::VorbisTell(void* source) { return static_cast<MemorySource*>(source)->iPosition; }
