/*
 * Turns a clip description into the bytes of an Ogg file, and turns such bytes back into raw luma
 * and chroma pixels. Encode paints each frame through PictureColor and ToYCbCr, feeds it to the
 * Theora encoder and collects the finished pages with their end times through TakePages; a sine
 * wave goes the same way through Vorbis. Header pages are gathered separately, and the two timed
 * lists are merged only after both streams are complete. Decode works on its own, reading only the
 * bytes it is given. No state is kept between calls, so equal clips give equal source pictures.
 */
#include "Support/Movie/OggTheoraWriter.h"

#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Veltane {
namespace Testing {

const OggTheoraWriter::RGB OggTheoraWriter::kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
const OggTheoraWriter::RGB OggTheoraWriter::kBand = {40, 60, 200};

namespace {

// Frames of sound handed to the encoder at a time.
const int kSoundBlock = 1024;

// A finished page with its end time in seconds, which is the key the merge at the end of Encode
// works on.
struct TimedPage {
    double fTime;
    std::string sBytes;
};

// Copies header and body at once, because an ogg_page only points into the stream's own buffers
// and the next call on that stream may overwrite them.
std::string PageBytes(const ogg_page& page) {
    std::string bytes(reinterpret_cast<const char*>(page.header), page.header_len);
    bytes.append(reinterpret_cast<const char*>(page.body), page.body_len);
    return bytes;
}

// The clamp comes before the cast, so a value outside 0 to 255 saturates instead of wrapping.
unsigned char ToByte(double value) { return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 255.0))); }

// Full-range BT.601, the conversion the engine undoes.
void ToYCbCr(const OggTheoraWriter::RGB& c, unsigned char& y, unsigned char& cb, unsigned char& cr) {
    // Pure red (255, 0, 0) has luma 76.245 and gives y 76 and cb 85; its cr comes to about 255.5
    // and is clamped to 255.
    const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    y = ToByte(luma);
    cb = ToByte((c.b - luma) / 1.772 + 128.0);
    cr = ToByte((c.r - luma) / 1.402 + 128.0);
}

// Every page the stream holds now (flushing what is pending when `flush`), each stamped with the time it ends at.
template <class TimeOf>
void TakePages(ogg_stream_state& stream, bool flush, std::vector<TimedPage>& pages, double& lastTime, TimeOf timeOf) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        // A granule position of -1 means that no packet ends on the page. Such a page keeps the
        // time of the one before it, so times never run backwards within a stream and the merge
        // keeps the page order.
        if (granule >= 0) lastTime = timeOf(granule);
        pages.push_back({lastTime, PageBytes(page)});
    }
}

}  // namespace

OggTheoraWriter::RGB OggTheoraWriter::PictureColor(const Clip& clip, int x, int y, int frame) {
    // With a height of 240 the band covers rows 180 to 239. Heights below 4 have no band, as the
    // quarter rounds down to 0.
    if (y >= clip.iHeight - clip.iHeight / 4) {
        if (clip.bNoise) {
            // The noise is a hash of position and frame number, not a random generator, so a
            // caller can ask for the same pixel again and get the same colour.
            unsigned state = unsigned(x * 7919 + y * 104729 + frame * 1299709) * 2654435761u;
            state ^= state >> 15;
            return {int(state & 0xFF), int((state >> 8) & 0xFF), int((state >> 16) & 0xFF)};
        }
        if (!clip.bMoving) return kBand;
        // At x 10, y 200, frame 3 the shade is 20 + 200 + 24 = 244, giving (244, 11, 220). The 8
        // steps per frame bring the gradient back to its start after 32 frames.
        const int shade = (x * 2 + y + frame * 8) % 256;
        return {shade, 255 - shade, (shade * 3) % 256};
    }
    // With a width of 320, x = 100 gives 800 / 320 = 2, the cyan bar. The limit of 7 keeps the
    // index inside the table for an x at or past the right edge.
    return kBars[std::min(7, x * 8 / clip.iWidth)];
}

// The fraction is dropped: 0.25 s at 22050 Hz is 5512 frames. Encode takes its own sound length
// from here, so the two agree.
long OggTheoraWriter::SoundFrames(const Clip& clip) { return long(clip.fSoundSeconds * clip.iFrequency); }

std::string OggTheoraWriter::Encode(const Clip& clip) {
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16 by 16 blocks, so offset plus picture is rounded up: a width of 100 at
    // offset 4 gives 119 & ~15 = 112.
    info.frame_width = (clip.iWidth + clip.iPictureX + 15) & ~15;
    info.frame_height = (clip.iHeight + clip.iPictureY + 15) & ~15;
    info.pic_width = clip.iWidth;
    info.pic_height = clip.iHeight;
    info.pic_x = clip.iPictureX;
    info.pic_y = clip.iPictureY;
    info.fps_numerator = clip.iFpsNumerator;
    info.fps_denominator = clip.iFpsDenominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = clip.iQuality;
    // A target bitrate of 0 leaves the quality setting in charge of the frame sizes.
    info.target_bitrate = 0;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (!encoder) {
        th_info_clear(&info);
        return std::string();
    }
    ogg_stream_state video;
    // The serial number is what tells the pages of the two streams apart, so it must differ from
    // the one given to the sound stream below.
    ogg_stream_init(&video, 0x54484F52);
    std::vector<TimedPage> videoPages, soundPages;
    std::string headers, laterHeaders;

    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    // The header packets must be drained before the first frame goes in. The first is flushed onto
    // a page of its own; the others wait in the stream until the sound's first page has been
    // added.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        if (first) {
            ogg_page page;
            ogg_stream_flush(&video, &page);
            headers += PageBytes(page);
            first = false;
        }
    }
    th_comment_clear(&comment);

    vorbis_info soundInfo;
    vorbis_comment soundComment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state sound;
    if (clip.bSound) {
        vorbis_info_init(&soundInfo);
        vorbis_encode_init_vbr(&soundInfo, clip.iChannels, clip.iFrequency, 0.3f);
        vorbis_comment_init(&soundComment);
        vorbis_analysis_init(&dsp, &soundInfo);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&sound, 0x564F5242);
        ogg_packet a, b, c;
        vorbis_analysis_headerout(&dsp, &soundComment, &a, &b, &c);
        ogg_stream_packetin(&sound, &a);
        ogg_page page;
        ogg_stream_flush(&sound, &page);
        headers += PageBytes(page);
        ogg_stream_packetin(&sound, &b);
        ogg_stream_packetin(&sound, &c);
    }
    // Every stream's first page comes first, then the rest of the headers, then the data.
    ogg_page page;
    while (ogg_stream_flush(&video, &page)) headers += PageBytes(page);
    if (clip.bSound)
        while (ogg_stream_flush(&sound, &page)) headers += PageBytes(page);

    const int planeWidth = int(info.frame_width), planeHeight = int(info.frame_height);
    // The planes are reused for every frame and only the picture area is rewritten, so the padding
    // stays at this dark grey throughout.
    std::vector<unsigned char> y(size_t(planeWidth) * planeHeight, 16), cb(size_t(planeWidth / 2) * (planeHeight / 2), 128),
        cr(cb.size(), 128);
    double videoTime = 0.0;
    auto videoTimeOf = [&](ogg_int64_t granule) { return th_granule_time(encoder, granule); };
    for (int frame = 0; frame < clip.iFrames; ++frame) {
        for (int py = 0; py < clip.iHeight; ++py) {
            for (int px = 0; px < clip.iWidth; ++px) {
                unsigned char l, u, v;
                ToYCbCr(PictureColor(clip, px, py, frame), l, u, v);
                const int fx = px + clip.iPictureX, fy = py + clip.iPictureY;
                y[size_t(fy) * planeWidth + fx] = l;
                // Chroma has half the resolution both ways, so each sample comes from the one
                // pixel at even frame coordinates, without averaging its neighbours.
                if ((fx % 2) == 0 && (fy % 2) == 0) {
                    cb[size_t(fy / 2) * (planeWidth / 2) + fx / 2] = u;
                    cr[size_t(fy / 2) * (planeWidth / 2) + fx / 2] = v;
                }
            }
        }
        th_ycbcr_buffer buffer;
        buffer[0] = {planeWidth, planeHeight, planeWidth, y.data()};
        buffer[1] = {planeWidth / 2, planeHeight / 2, planeWidth / 2, cb.data()};
        buffer[2] = {planeWidth / 2, planeHeight / 2, planeWidth / 2, cr.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // The last frame must be announced, so that the encoder marks the end of the stream and
        // TakePages flushes the partly filled page.
        const int last = frame == clip.iFrames - 1;
        while (th_encode_packetout(encoder, last, &packet) > 0) ogg_stream_packetin(&video, &packet);
        TakePages(video, last != 0, videoPages, videoTime, videoTimeOf);
    }

    if (clip.bSound) {
        double soundTime = 0.0;
        auto soundTimeOf = [&](ogg_int64_t granule) { return vorbis_granule_time(&dsp, granule); };
        const long frames = SoundFrames(clip);
        // Counted in sound frames, as Vorbis granule positions are. The limit later moves on by
        // this fixed step, not from where a page really ended, so overshoot does not add up.
        ogg_int64_t pageEnd = ogg_int64_t(clip.fSoundPageSeconds * double(clip.iFrequency));
        for (long done = 0;;) {
            const int count = int(std::min<long>(kSoundBlock, frames - done));
            if (count == 0) {
                // Writing zero frames tells Vorbis that the sound is over. The packets still held
                // back come out in the loop below, which is why the exit test stands after it. One
                // second at 22050 Hz takes 21 blocks of 1024, one of 546, then this pass.
                vorbis_analysis_wrote(&dsp, 0);
            } else {
                float** out = vorbis_analysis_buffer(&dsp, count);
                // The phase comes from the position in the whole clip, so the sine runs on without
                // a jump between blocks. All channels carry the same samples.
                for (int i = 0; i < count; ++i)
                    for (int c = 0; c < clip.iChannels; ++c)
                        out[c][i] = clip.fAmplitude * float(std::sin(2.0 * M_PI * 440.0 * double(done + i) /
                                                                     double(clip.iFrequency)));
                vorbis_analysis_wrote(&dsp, count);
                done += count;
            }
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                ogg_packet op;
                while (vorbis_bitrate_flushpacket(&dsp, &op)) {
                    ogg_stream_packetin(&sound, &op);
                    // A page ends once it holds its share of time.
                    if (clip.fSoundPageSeconds > 0.0 && op.granulepos >= pageEnd) {
                        TakePages(sound, true, soundPages, soundTime, soundTimeOf);
                        pageEnd += ogg_int64_t(clip.fSoundPageSeconds * double(clip.iFrequency));
                    }
                }
            }
            if (clip.fSoundPageSeconds <= 0.0) TakePages(sound, false, soundPages, soundTime, soundTimeOf);
            if (count == 0) break;
        }
        TakePages(sound, true, soundPages, soundTime, soundTimeOf);
        // Page times were worked out from dsp as the pages were taken, so it can go now. The order
        // matters: the block and dsp refer to soundInfo, which is cleared last.
        ogg_stream_clear(&sound);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&soundComment);
        vorbis_info_clear(&soundInfo);
    }
    ogg_stream_clear(&video);
    th_encode_free(encoder);
    th_info_clear(&info);

    // The pages of both streams interleaved by the time they end at, video first on a tie.
    std::string out = headers;
    size_t v = 0, s = 0;
    while (v < videoPages.size() || s < soundPages.size()) {
        // Testing for the end of the sound list first keeps both indexes in range; once one list
        // runs out, the rest of the other follows.
        const bool takeVideo =
            s == soundPages.size() || (v < videoPages.size() && videoPages[v].fTime <= soundPages[s].fTime);
        out += takeVideo ? videoPages[v++].sBytes : soundPages[s++].sBytes;
    }
    return out;
}

std::vector<OggTheoraWriter::Picture> OggTheoraWriter::Decode(const std::string& ogg) {
    std::vector<Picture> pictures;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* target = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(target, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    ogg_stream_state stream;
    bool haveStream = false;
    int headers = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        if (!haveStream) {
            // Only a page that begins a stream can be the video's first. A stream whose first
            // packet is not a Theora header, such as the sound, is dropped and the search goes on.
            if (!ogg_page_bos(&page)) continue;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&stream, &packet) == 1 && th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                haveStream = true;
                headers = 1;
            } else {
                ogg_stream_clear(&stream);
            }
            continue;
        }
        // Pages with another serial number are refused here, which is how sound pages are passed
        // over.
        if (ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) ++headers;
                // The decoder is created once, when the third header has been read or a data
                // packet turns up. Header packets stop at the check below, while a data packet
                // goes on to be decoded.
                if (headers == 3 || th_packet_isheader(&packet) == 0) {
                    if (!decoder) {
                        // The post-processing a player applies when it keeps up: the most there is.
                        decoder = th_decode_alloc(&info, setup);
                        int level = 0;
                        th_decode_ctl(decoder, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof(level));
                        th_decode_ctl(decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
                    }
                    headers = 3;
                }
                if (th_packet_isheader(&packet)) continue;
            }
            if (!decoder) continue;
            // Only errors are skipped. A packet that repeats the previous frame returns a positive
            // code and still yields a picture, so the count follows the frames.
            if (th_decode_packetin(decoder, &packet, nullptr) < 0) continue;
            th_ycbcr_buffer buffer;
            th_decode_ycbcr_out(decoder, buffer);
            Picture picture;
            picture.iWidth = int(info.pic_width);
            picture.iHeight = int(info.pic_height);
            for (int row = 0; row < picture.iHeight; ++row) {
                const int fy = row + int(info.pic_y);
                for (int x = 0; x < picture.iWidth; ++x) {
                    const int fx = x + int(info.pic_x);
                    // The planes belong to the decoder and change with the next packet, so pixels
                    // are copied out. Rows are found by stride, which may differ from the width.
                    picture.aY.push_back(buffer[0].data[ptrdiff_t(fy) * buffer[0].stride + fx]);
                    // Up to four pixels share one chroma sample. It is repeated for each, so row *
                    // iWidth + x indexes all three arrays alike.
                    picture.aCb.push_back(buffer[1].data[ptrdiff_t(fy / 2) * buffer[1].stride + fx / 2]);
                    picture.aCr.push_back(buffer[2].data[ptrdiff_t(fy / 2) * buffer[2].stride + fx / 2]);
                }
            }
            pictures.push_back(std::move(picture));
        }
    }
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    if (haveStream) ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    return pictures;
}

}  // namespace Testing
}  // namespace Veltane
