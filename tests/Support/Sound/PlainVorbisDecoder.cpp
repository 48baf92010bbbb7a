/*
 * Decodes an Ogg Vorbis stream held in memory to 16-bit PCM through vorbisfile. The constructor
 * opens the stream over three callbacks, which treat the caller's string as a file and share one
 * read position in State. Both decoding methods then pull from the same OggVorbis_File, so each
 * continues where the last one stopped.
 */
#include "Support/Sound/PlainVorbisDecoder.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace Veltane {
namespace Testing {

struct PlainVorbisDecoder::State {
    OggVorbis_File oFile;
    const std::string* pBytes;
    size_t iPosition;
};

namespace {

size_t ReadBytes(void* out, size_t size, size_t count, void* source) {
    auto* state = static_cast<PlainVorbisDecoder::State*>(source);
    size_t n = size * count;
    // Cannot wrap below zero: the position starts at 0, reads are clamped to what is left, and
    // SeekBytes refuses anything past the end.
    const size_t left = state->pBytes->size() - state->iPosition;
    if (n > left) n = left;
    std::memcpy(out, state->pBytes->data() + state->iPosition, n);
    state->iPosition += n;
    return n;
}

int SeekBytes(void* source, ogg_int64_t offset, int whence) {
    auto* state = static_cast<PlainVorbisDecoder::State*>(source);
    long long position = whence == SEEK_SET ? offset
                         : whence == SEEK_CUR ? static_cast<long long>(state->iPosition) + offset
                                              : static_cast<long long>(state->pBytes->size()) + offset;
    // The end itself is allowed: with 100 bytes, SEEK_END and -10 give 90, position 100 passes,
    // and 101 is refused without moving.
    if (position < 0 || position > static_cast<long long>(state->pBytes->size())) return -1;
    state->iPosition = static_cast<size_t>(position);
    return 0;
}

long TellBytes(void* source) { return static_cast<long>(static_cast<PlainVorbisDecoder::State*>(source)->iPosition); }

}  // namespace

PlainVorbisDecoder::PlainVorbisDecoder(const std::string& ogg) : pState(new State()), bOpen(false) {
    pState->pBytes = &ogg;
    // No close callback, since the string belongs to the caller.
    const ov_callbacks callbacks = {ReadBytes, SeekBytes, nullptr, TellBytes};
    bOpen = ov_open_callbacks(pState, &pState->oFile, nullptr, 0, callbacks) == 0;
}

PlainVorbisDecoder::~PlainVorbisDecoder() {
    if (bOpen) ov_clear(&pState->oFile);
    delete pState;
}

bool PlainVorbisDecoder::DecodeAll(std::string& out) {
    if (!bOpen) return false;
    const ogg_int64_t frames = ov_pcm_total(&pState->oFile, -1);
    // Two bytes per sample: 44100 stereo frames need 176400 bytes.
    const size_t size = static_cast<size_t>(frames) * ov_info(&pState->oFile, -1)->channels * 2;
    out.resize(size);
    size_t written = 0;
    int bitstream = 0;
    while (written < size) {
        // One call may return far less than asked, hence the loop; 0, 2, 1 select little-endian,
        // 16-bit, signed.
        const long n = ov_read(&pState->oFile, &out[written], static_cast<int>(size - written), 0, 2, 1, &bitstream);
        if (n < 0) return false;
        if (n == 0) break;
        written += static_cast<size_t>(n);
    }
    out.resize(written);
    return true;
}

long PlainVorbisDecoder::ReadLooping(char* out, long length) {
    if (!bOpen) return -1;
    long written = 0;
    int bitstream = 0;
    while (written < length) {
        const long n = ov_read(&pState->oFile, out + written, static_cast<int>(length - written), 0, 2, 1, &bitstream);
        if (n < 0) return -1;
        if (n == 0) break;
        written += n;
    }
    // A short count means the end was reached, so the next call starts over; this call does not
    // wrap. A stream ending exactly at `length` rewinds only on the next call, which returns 0.
    if (written < length) ov_pcm_seek(&pState->oFile, 0);
    return written;
}

int PlainVorbisDecoder::GetChannels() const { return bOpen ? ov_info(&pState->oFile, -1)->channels : 0; }

long PlainVorbisDecoder::GetFrequency() const { return bOpen ? ov_info(&pState->oFile, -1)->rate : 0; }

std::string PlainVorbisDecoder::Decode(const std::string& ogg) {
    PlainVorbisDecoder decoder(ogg);
    std::string pcm;
    decoder.DecodeAll(pcm);
    return pcm;
}

}  // namespace Testing
}  // namespace Veltane
