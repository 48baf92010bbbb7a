/*
 * Checks the reader that decodes an Ogg Vorbis stream held in memory, from its seek, tell, read
 * and close callbacks up to decoding a whole stream. The callbacks are driven by hand over small
 * arrays first. A synthesised stereo sine is then read through the class and compared byte for
 * byte with a separate decoder's output, before and after a rewind and a reopen. The last test
 * opens cut or foreign bytes and expects the failure to show in later calls too.
 */
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/Sound/OggVorbisWriter.h"
#include "Support/Sound/PlainVorbisDecoder.h"

using Veltane::Testing::OggVorbisWriter;
using Veltane::Testing::PlainVorbisDecoder;

namespace {

// One Ogg stream for the whole file: encoding is the slow part.
const std::string& HalfSecondStereo() {
    // Encoded on the first call and kept until the program ends, so the returned reference stays
    // valid. Half a second at 22050 Hz is 11025 stereo frames.
    static const std::string ogg = OggVorbisWriter::EncodeSine(0.5f, 2, 22050);
    return ogg;
}

}  // namespace

TEST(OGGMemoryFileTest, TheCallbacksKeepThePositionInsideTheData) {
    const char data[10] = {};
    struct Case {
        const char* sName;
        unsigned int iStart;
        long long iOffset;
        int iWhence;
        unsigned int iExpected;
    };
    // The origins use the stdio numbers: 0 start, 1 current position, 2 end. From 8, a step of 5
    // would reach 13 and stops at 10; from 2, a step of -3 would reach -1 and stops at 0. The huge
    // offset added to 2 does not fit a signed 64-bit value, so the clamp must hold there as well.
    const Case cases[] = {
        {"from the start", 3, 7, 0, 7},
        {"from the start past the end stops at the size", 3, 11, 0, 10},
        {"from the end ignores the offset", 2, -4, 2, 10},
        {"from the end ignores a positive offset", 2, 5, 2, 10},
        {"from here forward", 2, 5, 1, 7},
        {"from here forward past the end stops at the size", 8, 5, 1, 10},
        {"from here back", 8, -3, 1, 5},
        {"from here back past the start stops at 0", 2, -3, 1, 0},
        {"from here by a huge offset", 2, 0x7FFFFFFFFFFFFFFFLL, 1, 10},
        {"an unknown origin changes nothing", 4, 2, 3, 4},
    };
    for (const Case& c : cases) {
        OGGMemoryFile::MemorySource source = {data, sizeof(data), c.iStart};
        // The seek answers 0 even when it was clamped or its origin is unknown.
        EXPECT_EQ(OGGMemoryFile::VorbisSeek(&source, c.iOffset, c.iWhence), 0) << c.sName;
        EXPECT_EQ(source.iPosition, c.iExpected) << c.sName;
        EXPECT_EQ(OGGMemoryFile::VorbisTell(&source), static_cast<long>(c.iExpected)) << c.sName;
    }

    const char bytes[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    OGGMemoryFile::MemorySource source = {bytes, sizeof(bytes), 0};
    char out[8] = {};
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 4, &source), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 8, &source), 2u) << "what is left";
    EXPECT_EQ(std::string(out, 2), "ef");
    OGGMemoryFile::VorbisSeek(&source, 100, 0);
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 8, &source), 0u) << "a read at the end gives nothing";
    EXPECT_EQ(OGGMemoryFile::VorbisClose(&source), 1);
    EXPECT_EQ(source.pData, bytes) << "the data belongs to the caller";
}

TEST(OGGMemoryFileTest, ReadsTheStreamAsPlainVorbisfileDoes) {
    const std::string& ogg = HalfSecondStereo();
    const std::string expected = PlainVorbisDecoder::Decode(ogg);
    // 11025 frames of 2 channels at 2 bytes, 44100 bytes in all.
    ASSERT_EQ(expected.size(), 11025u * 2 * 2);

    OGGMemoryFile reader;
    EXPECT_EQ(reader.GetChannelCount(), 0u) << "nothing before Open";
    EXPECT_EQ(reader.GetFrequency(), 0u);
    EXPECT_EQ(reader.GetLengthInBytes(), -1);
    EXPECT_EQ(reader.GetLengthInSeconds(), 0.0f);
    ASSERT_TRUE(reader.Open(ogg.data(), ogg.size()));
    EXPECT_EQ(reader.GetChannelCount(), 2u);
    EXPECT_EQ(reader.GetFrequency(), 22050u);
    EXPECT_GT(reader.GetNominalBitRate(), 0);
    EXPECT_TRUE(reader.IsSeakable());
    EXPECT_EQ(reader.GetLengthInBytes(), static_cast<long long>(expected.size()));
    EXPECT_NEAR(reader.GetLengthInSeconds(), 0.5f, 1e-3f);

    // The extra 1000 bytes let the second read ask for 45000 when 44000 are left.
    std::string pcm(expected.size() + 1000, '\0');
    EXPECT_EQ(reader.Read(&pcm[0], 0), 0) << "a read of nothing decodes nothing";
    EXPECT_EQ(reader.GetReadCursorInSeconds(), 0.0f);
    EXPECT_EQ(reader.Read(&pcm[0], 100), 100) << "a short read is filled whole";
    EXPECT_EQ(reader.Read(&pcm[100], pcm.size() - 100), static_cast<long>(expected.size() - 100))
        << "the end of the stream gives the shorter count";
    EXPECT_EQ(pcm.substr(0, expected.size()), expected);
    EXPECT_EQ(reader.Read(&pcm[0], 100), 0) << "nothing after the end";

    ASSERT_TRUE(reader.Rewind());
    EXPECT_EQ(reader.Read(&pcm[0], 4), 4);
    EXPECT_EQ(pcm.substr(0, 4), expected.substr(0, 4));

    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.GetChannelCount(), 0u) << "the stream information went with the decoder";
    ASSERT_TRUE(reader.Open(ogg.data(), ogg.size())) << "a closed reader opens again";
    std::string again(expected.size(), '\0');
    EXPECT_EQ(reader.Read(&again[0], again.size()), static_cast<long>(expected.size()));
    EXPECT_EQ(again, expected);
    reader.Close();
}

TEST(OGGMemoryFileTest, DataTheLibraryRefusesDoesNotOpen) {
    const std::string& ogg = HalfSecondStereo();
    // The last two rows are the first 40 and 24 bytes of the real stream, which end inside its
    // first Ogg page.
    const std::string cases[] = {"", "OggS", "not an ogg stream at all", ogg.substr(0, 40), "OggS" + ogg.substr(4, 20)};
    for (const std::string& bytes : cases) {
        OGGMemoryFile reader;
        EXPECT_FALSE(reader.Open(bytes.data(), bytes.size())) << bytes.size() << " bytes";
        EXPECT_EQ(reader.GetChannelCount(), 0u);
        char out[16];
        // -1 keeps this case apart from the 0 that marks the end of a stream.
        EXPECT_EQ(reader.Read(out, sizeof(out)), -1) << "a reader that did not open reports an error";
        EXPECT_FALSE(reader.Rewind());
    }
}
