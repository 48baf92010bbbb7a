/*
 * Synthesises sine samples, encodes 16-bit PCM into an in-memory Ogg Vorbis stream, and patches
 * the last page of such a stream. Samples pass through libvorbis as blocks, then packets, which
 * libogg gathers into pages that are appended to the output string. The encoder state is local to
 * each call, so calls share nothing. The patching step works on finished bytes and needs no
 * encoder.
 */
#include "Support/Sound/OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace Veltane {
namespace Testing {

namespace {

// Frames handed to the encoder at a time.
const int kBlockFrames = 1024;

// A page's header and body sit in separate buffers lent by the stream, so both are copied out
// before the next page is requested.
void AppendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), page.header_len);
    out.append(reinterpret_cast<const char*>(page.body), page.body_len);
}

}  // namespace

std::vector<short> OggVorbisWriter::Sine(float seconds, int channels, long frequency, float hertz) {
    // A fractional last frame is cut off: 0.5 s at 11025 Hz gives 5512 frames.
    const long frames = static_cast<long>(seconds * frequency);
    std::vector<short> samples(static_cast<size_t>(frames) * channels);
    for (long i = 0; i < frames; ++i) {
        const double value = 16384.0 * std::sin(2.0 * M_PI * hertz * i / frequency);
        for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i) * channels + c] = static_cast<short>(value);
    }
    return samples;
}

std::string OggVorbisWriter::EncodeSine(float seconds, int channels, long frequency, float hertz, float quality) {
    return Encode(Sine(seconds, channels, frequency, hertz), channels, frequency, quality);
}

std::string OggVorbisWriter::Encode(const std::vector<short>& samples, int channels, long frequency, float quality) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, frequency, quality) != 0) {
        vorbis_info_clear(&info);
        return std::string();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number: the same samples always give the same bytes.
    ogg_stream_init(&stream, 0x56454C54);

    std::string out;
    ogg_packet header, headerComment, headerCode;
    // A Vorbis stream must open with these three packets in this order. Flushing them afterwards
    // makes the first audio packet start on a new page.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

    // Samples that do not fill a whole frame are dropped: 5 samples in 2 channels give 2 frames.
    const size_t frames = samples.size() / channels;
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // Reaches 0 once all frames are submitted, or at once for empty input, which then yields a
        // stream without audio frames.
        const int count = static_cast<int>(std::min<size_t>(kBlockFrames, frames - done));
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, count);
            done += count;
        }
        // One write can complete no block or several, so the encoder is drained before more
        // samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    // Only the page marked end-of-stream stops the outer loop, so packets still
                    // buffered after the last samples are written too.
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    // The block and the DSP state refer to the info structure, so it is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool OggVorbisWriter::SetLastGranulePosition(std::string& ogg, unsigned long long granule) {
    const size_t kHeaderSize = 27;
    size_t page = 0;
    size_t last = 0;
    while (page + kHeaderSize <= ogg.size()) {
        const unsigned char segments = static_cast<unsigned char>(ogg[page + 26]);
        // The segment table must lie within the data before its lengths are summed into the body
        // size.
        if (page + kHeaderSize + segments > ogg.size()) return false;
        size_t body = 0;
        for (unsigned char i = 0; i < segments; ++i) body += static_cast<unsigned char>(ogg[page + kHeaderSize + i]);
        last = page;
        page += kHeaderSize + segments + body;
    }
    // A truncated last body pushes `page` past the end, so only an exact landing counts as whole
    // pages.
    if (page != ogg.size() || ogg.size() < kHeaderSize) return false;
    // The field is little-endian at byte 6 of the page: 0x0102 stores 02, then 01, then six zeros.
    for (int i = 0; i < 8; ++i) ogg[last + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
    ogg_page rewritten;
    rewritten.header = reinterpret_cast<unsigned char*>(&ogg[last]);
    rewritten.header_len = static_cast<long>(kHeaderSize + static_cast<unsigned char>(ogg[last + 26]));
    rewritten.body = rewritten.header + rewritten.header_len;
    rewritten.body_len = static_cast<long>(ogg.size() - last - rewritten.header_len);
    // The checksum covers the granule field, so it is computed after the rewrite, directly in the
    // string's bytes.
    ogg_page_checksum_set(&rewritten);
    return true;
}

}  // namespace Testing
}  // namespace Veltane
