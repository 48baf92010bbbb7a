/*
 * Checks the engine's zlib wrapper and its NRV2B decoder, whose length argument carries the
 * buffer's capacity in and the byte count out. Streams for the decoder come from three sources:
 * StreamWriter builds them bit by bit, UclCompress takes them from the UCL library, and the last
 * two tests cut or mutate the library's output. They go through Decode, which reports the verdict,
 * the length and the whole output buffer, so a test can also look at what a failed run left
 * behind. The library's own safe decoder serves as the reference, and the fixture initialises that
 * library before the first test.
 */
#include "EngineCore/LowLevel/Core/Compressor.h"

#include <gtest/gtest.h>
#include <ucl/ucl.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::EngineCore;

namespace {

typedef std::vector<u8> Bytes;

// Writes NRV2B streams by hand: control bits go eight to a byte, most
// significant first, into a byte reserved where the first of them is due.
class StreamWriter {
public:
    // A 1 bit announces a literal, and the byte itself follows in the byte stream, not in the
    // control bits.
    void Literal(u8 byte) {
        Bit(1);
        Byte(byte);
    }
    // A match of `count` bytes (count >= 2) at `offset` (0: reuse the previous offset).
    void Match(u32 offset, u32 count) {
        // A 0 bit announces a match. The offset comes next, then the length.
        Bit(0);
        if (offset == 0) {
            // The prefix 2 means "same offset as before" and has no low byte. Real offsets start
            // at prefix 3, hence the + 3 below.
            Gamma(2);
        } else {
            const u32 value = offset - 1;
            // For offset 0xD01 the value is 0xD00, so the prefix is 13 + 3 = 16 and the low byte
            // is 0.
            Gamma((value >> 8) + 3);
            Byte(static_cast<u8>(value & 0xFF));
        }
        // The decoder copies one byte more than the code says, and another one when the offset is
        // above 0xD00, so both are taken off here. Past 0xD00 the count must therefore be at least
        // 3: a count of 2 would give code 0, whose two zero bits announce the long form. A reused
        // offset gets no such correction, since the writer does not remember it.
        u32 code = count - 1 - (offset > 0xD00 ? 1 : 0);
        if (code <= 3) {
            Bit(code >> 1);
            Bit(code & 1);
        } else {
            // Two zero bits switch to the long form. The smallest code here is 4, so Gamma gets at
            // least 2 and writes at least one pair of bits.
            Bit(0);
            Bit(0);
            Gamma(code - 2);
        }
    }
    // The end marker is an offset field of all ones: (0x1000002 - 3) * 256 + 0xFF = 0xFFFFFFFF.
    void End() {
        Bit(0);
        Gamma(0x1000002);
        Byte(0xFF);
    }
    void Bit(u32 bit) {
        if (iBitsLeft == 0) {
            // An index rather than a pointer, because later bytes may reallocate the vector while
            // this control byte is still being filled.
            iControl = aBytes.size();
            aBytes.push_back(0);
            iBitsLeft = 8;
        }
        --iBitsLeft;
        // A literal written first gives 0x80 followed by its byte. The next seven bits still go
        // into that first byte, behind which the literal already stands.
        if (bit) aBytes[iControl] |= static_cast<u8>(1u << iBitsLeft);
    }
    void Byte(u8 byte) { aBytes.push_back(byte); }
    // The value's bits below its leading 1, each followed by 0 (more) or 1 (last).
    void Gamma(u32 value) {
        // The value must not be 0, or this loop would find no leading 1. A value of 1 writes
        // nothing at all. Gamma(2) writes 0 1, and Gamma(5), binary 101, writes 0 0 1 1.
        int top = 31;
        while (!(value >> top)) --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            Bit((value >> bit) & 1);
            Bit(bit == 0 ? 1 : 0);
        }
    }
    Bytes aBytes;

private:
    size_t iControl = 0;
    int iBitsLeft = 0;
};

// iLength is the count the decoder reported, on failure too, while aOutput holds the full
// capacity, including bytes never written.
struct DecodeResult {
    bool bOk;
    unsigned int iLength;
    Bytes aOutput;
};

// Decodes from an input and into an output of exactly the given sizes, on the
// heap, so that the address sanitizer sees any access outside them.
DecodeResult Decode(const Bytes& stream, size_t capacity) {
    // An empty stream or a zero capacity still gets one byte of storage, while the decoder is told
    // the true size, 0.
    std::unique_ptr<u8[]> input(new u8[stream.size() ? stream.size() : 1]);
    if (!stream.empty()) memcpy(input.get(), stream.data(), stream.size());
    std::unique_ptr<u8[]> output(new u8[capacity ? capacity : 1]);
    // The fill value marks untouched bytes, so a test can tell whether anything was written past
    // the reported length.
    memset(output.get(), 0xEE, capacity ? capacity : 1);
    unsigned int length = static_cast<unsigned int>(capacity);
    const bool ok = Compressor::DecompressUCL(input.get(), static_cast<unsigned int>(stream.size()), output.get(),
                                              &length);
    DecodeResult result{ok, length, Bytes(output.get(), output.get() + capacity)};
    return result;
}

// The same size and seed give the same bytes, so a failure can be reproduced.
Bytes Sample(size_t size, u32 seed) {
    // Text-like data with repeats near and far, runs and some noise.
    std::mt19937 random(seed);
    const char* words[] = {"mesh", "bone", "scene", "texture", "sound", " ", "\n", "AAAAAAAA"};
    Bytes data;
    while (data.size() < size) {
        // Picks 0 to 7 append a word and 8 repeats an earlier stretch once there is enough data.
        // Pick 9, and 8 before that, add one random byte.
        const u32 pick = random() % 10;
        if (pick < 8) {
            data.insert(data.end(), words[pick], words[pick] + strlen(words[pick]));
        } else if (pick == 8 && data.size() > 5000) {
            // The start lies at least 4001 bytes behind the end, which is beyond 0xD00 (3328), the
            // offset where match lengths change.
            const size_t from = random() % (data.size() - 4000);
            data.insert(data.end(), data.begin() + from, data.begin() + from + 50);
        } else {
            data.push_back(static_cast<u8>(random()));
        }
    }
    // The last piece may overshoot the requested size, so this only ever shortens.
    data.resize(size);
    return data;
}

Bytes UclCompress(const Bytes& data) {
    // Data that does not compress makes the stream longer than its input, so the buffer has
    // headroom: one byte of input gets 1 + 0 + 256 = 257.
    Bytes stream(data.size() + data.size() / 8 + 256);
    ucl_uint length = static_cast<ucl_uint>(stream.size());
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function must return one.
    EXPECT_EQ(ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), stream.data(), &length, nullptr,
                                    10, nullptr, nullptr),
              UCL_E_OK);
    stream.resize(length);
    return stream;
}

class CompressorTest : public ::testing::Test {
protected:
    // The library must be initialised before its other functions are used; once for the whole
    // suite is enough.
    static void SetUpTestSuite() { ASSERT_EQ(ucl_init(), UCL_E_OK); }
};

// A copy of the last warning, kept in a global because the callback is a plain function and has no
// state of its own.
std::string sWarning;
void RecordWarning(int, const char* text) { sWarning = text; }

}  // namespace

TEST_F(CompressorTest, ZlibRoundTripAndExactCapacity) {
    for (size_t size : {1u, 100u, 70000u}) {
        const Bytes data = Sample(size, static_cast<u32>(size));
        // compressBound gives the worst-case size, so compression cannot fail here for want of
        // room.
        Bytes packed(compressBound(static_cast<uLong>(size)));
        unsigned int packedLength = static_cast<unsigned int>(packed.size());
        ASSERT_TRUE(Compressor::CompressZLIB(data.data(), static_cast<unsigned int>(size), packed.data(),
                                             &packedLength));
        // Shows that the length was replaced by the real stream size and is no longer the capacity
        // passed in.
        ASSERT_LT(packedLength, packed.size());

        Bytes unpacked(size);
        unsigned int unpackedLength = static_cast<unsigned int>(size);
        ASSERT_TRUE(Compressor::DecompressZLIB(packed.data(), packedLength, unpacked.data(), &unpackedLength));
        EXPECT_EQ(unpackedLength, size);
        EXPECT_EQ(unpacked, data);

        // For size 1 this is a capacity of 0. The decoder must report failure rather than hand
        // back a shortened result.
        unsigned int shortLength = static_cast<unsigned int>(size - 1);
        EXPECT_FALSE(Compressor::DecompressZLIB(packed.data(), packedLength, unpacked.data(), &shortLength))
            << "capacity one byte short of " << size;
        // Damaged data is refused too.
        packed[packedLength / 2] ^= 0x55;
        // The full capacity again, so that the refusal can only come from the damage and not from
        // missing room.
        unpackedLength = static_cast<unsigned int>(size);
        EXPECT_FALSE(Compressor::DecompressZLIB(packed.data(), packedLength, unpacked.data(), &unpackedLength));
    }
    // An empty input round-trips into no room at all.
    Bytes packed(64);
    unsigned int packedLength = static_cast<unsigned int>(packed.size());
    ASSERT_TRUE(Compressor::CompressZLIB(nullptr, 0, packed.data(), &packedLength));
    unsigned int emptyLength = 0;
    EXPECT_TRUE(Compressor::DecompressZLIB(packed.data(), packedLength, nullptr, &emptyLength));
    EXPECT_EQ(emptyLength, 0u);

    // A compressed stream that does not fit its buffer fails.
    const Bytes noise = Sample(64, 3);
    // Four bytes can never do: a zlib stream carries a 2-byte header and a 4-byte checksum besides
    // its data.
    Bytes tiny(4);
    unsigned int tinyLength = 4;
    EXPECT_FALSE(Compressor::CompressZLIB(noise.data(), 64, tiny.data(), &tinyLength));
}

TEST_F(CompressorTest, UclCompressionIsRefusedWithAWarning) {
    Log::SetWarningCallback(&RecordWarning);
    u8 output[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned int length = sizeof(output);
    EXPECT_FALSE(Compressor::CompressUCL(output, 4, output + 4, &length));
    // The callback is removed before the checks, so warnings from later tests do not end up in
    // sWarning.
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(sWarning, "UCL compression not supported anymore, use ZLIB instead...");
    // A refused call leaves both the length and the first output byte as they were.
    EXPECT_EQ(length, sizeof(output));
    EXPECT_EQ(output[4], 5);
}

TEST_F(CompressorTest, HandMadeStreams) {
    // Each case gives a stream, a capacity, the expected verdict and the exact bytes expected. For
    // a failing case these are the bytes decoded before the error.
    const struct Case {
        const char* name;
        void (*write)(StreamWriter&);
        size_t capacity;
        bool ok;
        Bytes output;
    } cases[] = {
        {"end marker alone", [](StreamWriter& w) { w.End(); }, 4, true, {}},
        {"end marker then a trailing byte",
         [](StreamWriter& w) {
             // Success requires that the end marker also uses up the input, so a single leftover
             // byte turns it into a failure.
             w.End();
             w.Byte(0);
         },
         4, false, {}},
        {"reused initial offset repeats the last literal",
         [](StreamWriter& w) {
             w.Literal('x');
             // No match came before, so this relies on the decoder starting with a previous offset
             // of 1.
             w.Match(0, 2);
             w.End();
         },
         3, true, {'x', 'x', 'x'}},
        {"overlapping match repeats a pattern",
         [](StreamWriter& w) {
             w.Literal('a');
             w.Literal('b');
             // The copy reads bytes it has itself just written: from "ab", five bytes at distance
             // 2 give "ababa". A block copy of the source would not produce this.
             w.Match(2, 5);
             w.End();
         },
         7, true, {'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
        {"long length code",
         [](StreamWriter& w) {
             w.Literal('z');
             // The length code is 40 - 1 = 39, which is above 3 and so goes out as Gamma(37).
             w.Match(1, 40);
             w.End();
         },
         41, true, Bytes(41, 'z')},
        {"match before the start of the output",
         [](StreamWriter& w) {
             w.Literal('a');
             // Only one byte has been produced, so distance 2 points in front of the buffer.
             w.Match(2, 2);
             w.End();
         },
         8, false, {'a'}},
        {"match beyond the capacity writes nothing of it",
         [](StreamWriter& w) {
             w.Literal('a');
             // Three bytes of room are left for a match of four. It is refused as a whole, not cut
             // to fit.
             w.Match(1, 4);
             w.End();
         },
         4, false, {'a'}},
        {"length code reaching the capacity fails before it can grow further",
         [](StreamWriter& w) {
             // 65 bits of length code: without the bound the value would wrap
             // to 1 and a 4-byte copy would pass.
             w.Literal('a');
             w.Bit(0);
             w.Gamma(2);  // offset: the previous one, 1
             w.Bit(0);
             w.Bit(0);
             // 64 pairs of zeros, then 1 1: the value becomes 2^65 + 1, which is 1 in 32 bits. The
             // copy would then be 1 + 2 + 1 = 4 bytes, just what capacity 5 leaves after the
             // literal.
             for (int i = 0; i < 65; ++i) {
                 w.Bit(i == 64 ? 1 : 0);
                 w.Bit(i == 64 ? 1 : 0);
             }
             w.End();
         },
         5, false, {'a'}},
        {"literal beyond the capacity",
         [](StreamWriter& w) {
             w.Literal('a');
             w.Literal('b');
             w.End();
         },
         1, false, {'a'}},
    };
    for (const Case& c : cases) {
        StreamWriter writer;
        c.write(writer);
        const DecodeResult result = Decode(writer.aBytes, c.capacity);
        EXPECT_EQ(result.bOk, c.ok) << c.name;
        // Fatal, because the checks below use this length to separate written bytes from untouched
        // ones.
        ASSERT_EQ(result.iLength, c.output.size()) << c.name;
        EXPECT_TRUE(std::equal(c.output.begin(), c.output.end(), result.aOutput.begin())) << c.name;
        // Nothing is written past the bytes reported.
        for (size_t i = result.iLength; i < c.capacity; ++i) EXPECT_EQ(result.aOutput[i], 0xEE) << c.name;
    }
}

TEST_F(CompressorTest, LongOffsetsCopyOneMoreByte) {
    // 0xD00 and 0xD01 bytes back: the same length code yields 3 and 4 bytes.
    for (u32 offset : {0xD00u, 0xD01u}) {
        StreamWriter writer;
        Bytes expected;
        for (u32 i = 0; i < offset; ++i) {
            // Neighbouring bytes differ, so an offset wrong by one copies visibly wrong values.
            writer.Literal(static_cast<u8>(i * 7));
            expected.push_back(static_cast<u8>(i * 7));
        }
        // Written out by hand because Match would subtract the extra byte and hide the very
        // difference tested here.
        writer.Bit(0);
        writer.Gamma(((offset - 1) >> 8) + 3);
        writer.Byte(static_cast<u8>((offset - 1) & 0xFF));
        writer.Bit(1);  // length code 2
        writer.Bit(0);
        writer.End();
        const u32 copied = offset > 0xD00 ? 4 : 3;
        // The vector grows with each step, so the index moves forward by one each time, starting
        // at 0.
        for (u32 i = 0; i < copied; ++i) expected.push_back(expected[expected.size() - offset]);
        // With the exact capacity, a byte too many does not fit and a byte too few leaves the fill
        // value at the end.
        const DecodeResult result = Decode(writer.aBytes, expected.size());
        EXPECT_TRUE(result.bOk) << "offset " << offset;
        EXPECT_EQ(result.aOutput, expected) << "offset " << offset;
    }
}

TEST_F(CompressorTest, LibraryStreamsDecodeLikeTheLibrary) {
    for (size_t size : {1u, 2u, 100u, 4000u, 20000u, 300000u}) {
        const Bytes data = Sample(size, static_cast<u32>(size) + 1);
        const Bytes stream = UclCompress(data);

        Bytes reference(size);
        ucl_uint referenceLength = static_cast<ucl_uint>(size);
        // Proves first that the stream is good, so a later mismatch points to the engine's
        // decoder.
        ASSERT_EQ(ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()), reference.data(),
                                              &referenceLength, nullptr),
                  UCL_E_OK);
        ASSERT_EQ(reference, data);

        DecodeResult result = Decode(stream, size);
        EXPECT_TRUE(result.bOk) << "size " << size;
        EXPECT_EQ(result.iLength, size);
        EXPECT_EQ(result.aOutput, data) << "size " << size;

        // One byte short of the capacity fails; so does trailing garbage.
        EXPECT_FALSE(Decode(stream, size - 1).bOk) << "size " << size;
        Bytes trailing = stream;
        trailing.push_back(0);
        result = Decode(trailing, size);
        EXPECT_FALSE(result.bOk) << "size " << size;
        // The data was complete before the leftover byte was noticed, so the length is still the
        // full size.
        EXPECT_EQ(result.iLength, size);
    }
}

TEST_F(CompressorTest, EveryTruncationFails) {
    const Bytes data = Sample(3000, 99);
    const Bytes stream = UclCompress(data);
    // Stops short of the full length, the one cut that would succeed. The end marker comes last,
    // so every shorter stream lacks part of it.
    for (size_t length = 0; length < stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + length);
        const DecodeResult result = Decode(cut, data.size());
        ASSERT_FALSE(result.bOk) << "cut to " << length;
        // Must hold before the comparison below, which reads that many bytes of the original data.
        ASSERT_LE(result.iLength, data.size());
        // What was produced is a correct prefix.
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + result.iLength, result.aOutput.begin()));
    }
}

TEST_F(CompressorTest, MutatedStreamsStayInsideTheirBuffersAndAgreeWithTheLibrary) {
    // A bounded fuzzing run: each mutation of a valid stream is decoded with
    // exact-size heap buffers; run under the address sanitizer it checks that
    // no access leaves them. The engine's verdict must equal the library's
    // safe decoder's, and where both succeed the bytes must match.
    std::mt19937 random(2024);
    std::vector<Bytes> seeds;
    std::vector<size_t> sizes;
    for (size_t size : {60u, 700u, 5000u}) {
        seeds.push_back(UclCompress(Sample(size, static_cast<u32>(size))));
        sizes.push_back(size);
    }
    // Counts the mutated streams that still decode, so the final check can show that the byte
    // comparison really ran.
    int agreed = 0;
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const size_t which = random() % seeds.size();
        Bytes stream = seeds[which];
        const int edits = 1 + random() % 4;
        // Deletions may empty the stream, and the modulo below would then divide by zero.
        for (int e = 0; e < edits && !stream.empty(); ++e) {
            const size_t at = random() % stream.size();
            switch (random() % 4) {
                case 0: stream[at] ^= static_cast<u8>(1u << (random() % 8)); break;
                case 1: stream[at] = static_cast<u8>(random()); break;
                case 2: stream.erase(stream.begin() + at); break;
                default: stream.insert(stream.begin() + at, static_cast<u8>(random())); break;
            }
        }
        // Exact room or 16 or 32 bytes more, so that a stream which now decodes to more than its
        // original size can still succeed.
        const size_t capacity = sizes[which] + (random() % 3) * 16;
        const DecodeResult result = Decode(stream, capacity);
        ASSERT_LE(result.iLength, capacity);

        Bytes reference(capacity + 1);
        ucl_uint referenceLength = static_cast<ucl_uint>(capacity);
        const int code = ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()),
                                                     reference.data(), &referenceLength, nullptr);
        ASSERT_EQ(result.bOk, code == UCL_E_OK) << "iteration " << iteration << " library code " << code;
        if (code == UCL_E_OK) {
            ASSERT_TRUE(result.bOk) << "iteration " << iteration;
            // Checked before the bytes, since the comparison uses the library's length for both
            // buffers.
            ASSERT_EQ(result.iLength, referenceLength);
            ASSERT_TRUE(std::equal(reference.begin(), reference.begin() + referenceLength, result.aOutput.begin()));
            ++agreed;
        }
    }
    EXPECT_GT(agreed, 0);
}
