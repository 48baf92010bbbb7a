/*
 * Exercises Buffer's growth, editing, searching, keying, loading and saving, along with _FSIZE,
 * itoa and strreverse. Make and Text convert between C strings and buffers, so edits are checked
 * by comparing whole contents. File data follows a pattern that depends on position, which lets
 * HoldsPattern tell from the bytes where a load began. BufferFiles provides real files in a
 * temporary folder, while ShortStream provides a FILE* whose claimed size, delivered bytes and
 * read errors the test chooses. ScopedErrorLog routes logged errors into a vector through the
 * global gErrors.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"

#include "EngineCore/LowLevel/Core/ContainerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ContainerTest::AllocTotals;
using ContainerTest::ScopedHeap;

namespace {

// The length comes from GetSize, so zero bytes inside the data survive the comparison.
std::string Text(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// The terminating NUL is not stored: Make("abcd") holds 4 bytes.
Buffer Make(const char* text) {
    Buffer buffer;
    buffer.AddData(static_cast<u32>(std::strlen(text)), text);
    return buffer;
}

// Byte i of the test files and streams.
u8 PatternByte(u64 i) { return static_cast<u8>(i * 7 + 3); }

// `from` is the file offset of the buffer's first byte. Because 7 is odd, the pattern repeats only
// after 256 bytes, so a load shifted by less than that is caught. An empty buffer passes, which is
// why the callers check the size as well.
bool HoldsPattern(const Buffer& buffer, u64 from) {
    for (u32 i = 0; i < buffer.GetSize(); ++i) {
        if (buffer.GetData()[i] != PatternByte(from + i)) return false;
    }
    return true;
}

// A stream that claims `iSize` bytes but delivers only the first `iReadable`, then reports the end
// (or, with bFail, a read error), so that loads meet short and failed reads.
struct ShortStream {
    u64 iSize;
    u64 iReadable;
    bool bFail;
    u64 iPosition;

    static ssize_t Read(void* cookie, char* out, size_t size) {
        ShortStream* s = static_cast<ShortStream*>(cookie);
        // Tested before the subtraction below, since a seek may put iPosition beyond iReadable and
        // the unsigned difference would wrap.
        if (s->iPosition >= s->iReadable) return s->bFail ? -1 : 0;
        size_t n = static_cast<size_t>(s->iReadable - s->iPosition);
        if (n > size) n = size;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(PatternByte(s->iPosition + i));
        s->iPosition += n;
        return static_cast<ssize_t>(n);
    }
    static int Seek(void* cookie, off64_t* offset, int whence) {
        ShortStream* s = static_cast<ShortStream*>(cookie);
        // SEEK_END counts from the claimed size, not from the readable part. With iSize 1000 and
        // iReadable 600, seeking to the end reports 1000 while reads stop at 600.
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s->iPosition)
                                                                          : static_cast<int64_t>(s->iSize);
        if (base + *offset < 0) return -1;
        // A target past the end is accepted, as with a real file. The new absolute position also
        // goes back through `offset`, where fopencookie expects it.
        s->iPosition = static_cast<u64>(base + *offset);
        *offset = static_cast<off64_t>(s->iPosition);
        return 0;
    }
    FILE* Open() {
        // The cookie is this object, so it must outlive the FILE. There is no write function and
        // no close function; fclose leaves the object to its owner.
        cookie_io_functions_t functions = {&Read, nullptr, &Seek, nullptr};
        return fopencookie(this, "r", functions);
    }
};

// The log callback receives no user pointer, so its target has to be global. It is set only while
// a ScopedErrorLog lives, and only one of those can be in use at a time.
std::vector<std::string>* gErrors = nullptr;
void RecordError(int, const char* text) { gErrors->push_back(text); }

// Collects the log's errors while it lives.
struct ScopedErrorLog {
    explicit ScopedErrorLog(std::vector<std::string>& errors) {
        // The target is set before the callback is installed and cleared after it is removed, so
        // RecordError does not meet a null gErrors.
        gErrors = &errors;
        Log::SetErrorCallback(&RecordError);
    }
    ~ScopedErrorLog() {
        Log::SetErrorCallback(nullptr);
        gErrors = nullptr;
    }
};

// Gives each test a folder of its own and removes it afterwards.
class BufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/buffer-XXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs a writable copy that ends in NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        sFolder = name.data();
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so a test that creates a file without MakeFile must
        // add its path to aFiles itself.
        for (const std::string& file : aFiles) unlink(file.c_str());
        rmdir(sFolder.c_str());
    }
    std::string MakeFile(const char* name, u32 size) {
        const std::string path = sFolder + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        for (u32 i = 0; i < size; ++i) fputc(PatternByte(i), file);
        fclose(file);
        aFiles.push_back(path);
        return path;
    }
    std::string sFolder;
    std::vector<std::string> aFiles;
};

}  // namespace

TEST(Buffer, GrowthIsExactAndEmptyRequestsAllocateNothing) {
    // Taken before the buffer exists, so the deltas cover every block it allocates.
    AllocTotals start;
    Buffer buffer;
    EXPECT_TRUE(buffer.AddData(0, "x"));
    EXPECT_TRUE(buffer.Reserve(0));
    EXPECT_EQ(start.CountDelta(), 0u);
    // A null source still extends the size by 8; the caller is expected to fill those bytes in.
    EXPECT_TRUE(buffer.AddData(8, nullptr));
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_TRUE(buffer.AddData(3, "abc"));
    EXPECT_EQ(buffer.GetCapacity(), 11u);
    // One block remains: 8 + 3 bytes plus its header. The earlier 8-byte block has been given
    // back.
    EXPECT_EQ(start.SizeDelta(), 11u + Memory::kBlockHeaderSize);

    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // A second snapshot shows that neither call allocates: Reserve(50) does not shrink, and 11 +
    // 80 = 91 still fits in 100.
    AllocTotals reserved;
    EXPECT_TRUE(buffer.Reserve(50));
    EXPECT_TRUE(buffer.AddData(80, nullptr));
    EXPECT_EQ(reserved.CountDelta(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // SetDataSize moves the size only within the capacity. 101 exceeds 100, so it fails and the
    // size stays at 91.
    EXPECT_FALSE(buffer.SetDataSize(101));
    EXPECT_EQ(buffer.GetSize(), 91u);

    EXPECT_TRUE(buffer.SetDataSize(10));
    EXPECT_TRUE(buffer.FreeExtra());
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    // With no data left, FreeExtra gives up the block itself, which brings both totals back to the
    // start.
    EXPECT_TRUE(buffer.SetDataSize(0));
    EXPECT_TRUE(buffer.FreeExtra());
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(start.CountDelta(), 0u);
    EXPECT_EQ(start.SizeDelta(), 0u);
}

TEST(Buffer, Editing) {
    Buffer buffer = Make("0123456789");
    // The range is half-open: (2, 5) removes the bytes 2, 3 and 4. A reversed range, or an end of
    // 8 in the 7 remaining bytes, is refused.
    EXPECT_TRUE(buffer.RemoveMid(2, 5));
    EXPECT_EQ(Text(buffer), "0156789");
    EXPECT_FALSE(buffer.RemoveMid(5, 2));
    EXPECT_FALSE(buffer.RemoveMid(2, 8));
    EXPECT_TRUE(buffer.InsertDataAt(2, "ab", 1));
    EXPECT_EQ(Text(buffer), "0ab156789");
    // An insert position equal to the size appends; one further, 11 in a buffer of 10, fails.
    EXPECT_TRUE(buffer.InsertDataAt(1, "!", buffer.GetSize()));
    EXPECT_EQ(Text(buffer), "0ab156789!");
    EXPECT_FALSE(buffer.InsertDataAt(1, "x", 11));
    // A null source is refused for a nonzero count but accepted for a count of 0.
    EXPECT_FALSE(buffer.InsertDataAt(1, nullptr, 0));
    EXPECT_TRUE(buffer.InsertDataAt(0, nullptr, 0));
    EXPECT_TRUE(buffer.InsertHoleAt(2, 0));
    EXPECT_EQ(buffer.GetSize(), 12u);
    // Cuts off the two-byte hole just opened at the front, so its contents are not compared.
    EXPECT_TRUE(buffer.RemoveLeft(2));
    EXPECT_TRUE(buffer.WriteDataAt(2, "XY", 8));
    EXPECT_EQ(Text(buffer), "0ab15678XY");
    EXPECT_TRUE(buffer.WriteDataAt(2, "ZZ", 12));  // past the end: the gap reads as zeros
    // The explicit length of 14 keeps the two zeros, at which a plain C string would end.
    EXPECT_EQ(Text(buffer), std::string("0ab15678XY\0\0ZZ", 14));
    EXPECT_FALSE(buffer.WriteDataAt(1, nullptr, 0));
    // A count above the size empties the buffer instead of failing.
    EXPECT_TRUE(buffer.RemoveLeft(100));
    EXPECT_EQ(buffer.GetSize(), 0u);

    Buffer source = Make("hello world");
    Buffer out = Make("old");
    EXPECT_TRUE(source.Mid(6, 11, &out));
    EXPECT_EQ(Text(out), "world");
    EXPECT_FALSE(source.Mid(6, 12, &out));
    EXPECT_FALSE(source.Mid(7, 6, &out));
    // The output may be the source itself.
    EXPECT_TRUE(source.Mid(0, 5, &source));
    EXPECT_EQ(Text(source), "hello");
}

TEST(Buffer, FindData) {
    const Buffer buffer = Make("abcabcxyz");
    struct Case {
        const char* pattern;
        u32 start;
        u32 expected;
    };
    // The data has 9 bytes, so "xyz" can start at 6 at the latest and a search from 7 finds
    // nothing. The ten-byte pattern is longer than the data, where size minus count would wrap in
    // u32.
    const Case cases[] = {
        {"abc", 0, 0}, {"abc", 1, 3},  {"xyz", 0, 6},  // ends exactly at the last byte
        {"xyz", 7, Buffer::kNotFound},                  // start beyond size - count
        {"cx", 0, 5},  {"zz", 0, Buffer::kNotFound}, {"abcabcxyz!", 0, Buffer::kNotFound}, {"a", 9, Buffer::kNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.FindData(static_cast<u32>(std::strlen(c.pattern)), reinterpret_cast<const u8*>(c.pattern), c.start),
                  c.expected)
            << c.pattern << " from " << c.start;
    }
    EXPECT_EQ(buffer.FindData(1, nullptr, 0), Buffer::kNotFound);
}

TEST(Buffer, ApplyKeyCyclesFromTheKeyOffsetAndUndoesItself) {
    Buffer buffer;
    buffer.AddData(10, nullptr);
    std::memset(buffer.GetData(), 0, 10);
    const u8 key[4] = {0x10, 0x20, 0x30, 0x40};
    // Over zeros, XOR shows the key itself. The count of 100 is cut to the 8 bytes after offset 2,
    // and the key offset 3 makes 0x40 come first, then wraps to 0x10.
    buffer.ApplyKey(4, key, 2, 100, 3);
    const u8 expected[10] = {0, 0, 0x40, 0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30};
    EXPECT_EQ(std::memcmp(buffer.GetData(), expected, 10), 0);

    Buffer text = Make("the pack entry");
    const Buffer original = text;
    text.ApplyKey(4, key, 1, 9, 2);
    EXPECT_NE(Text(text), Text(original));
    // XOR undoes itself only when range and key offset are the same as in the first call.
    text.ApplyKey(4, key, 1, 9, 2);
    EXPECT_EQ(Text(text), Text(original));
    text.ApplyKey(0, key, 0, 5, 0);  // no key: nothing
    text.ApplyKey(4, key, 20, 5, 0);  // offset past the data: nothing
    EXPECT_EQ(Text(text), Text(original));
}

TEST(Buffer, AssignmentReusesABlockOfTheSameSizeAndFreesForAnEmptySource) {
    Buffer target = Make("abcd");
    const u8* block = target.GetData();
    target = Make("wxyz");
    EXPECT_EQ(Text(target), "wxyz");
    // An equal size means the bytes are copied into the existing block, so its address must not
    // change.
    EXPECT_EQ(target.GetData(), block);
    target = Make("longer text");
    EXPECT_EQ(Text(target), "longer text");
    EXPECT_EQ(target.GetCapacity(), 11u);
    target = Buffer();
    EXPECT_EQ(target.GetData(), nullptr);
    EXPECT_EQ(target.GetCapacity(), 0u);
}

TEST(Buffer, OwnBytesCanBeAddedWhileTheBlockMoves) {
    ScopedHeap heap = ScopedHeap::Poisoning();
    Buffer buffer = Make("abcdef");
    // Make leaves no spare capacity, so each of these calls needs a larger block while its source
    // lies in the old one. The source must therefore be read before the old block is gone.
    EXPECT_TRUE(buffer.AddData(3, buffer.GetData() + 1));
    EXPECT_EQ(Text(buffer), "abcdefbcd");
    // The source "cdef" spans bytes 2 to 5 and the insert position 3 falls inside it, so moving
    // the tail first would split the source.
    EXPECT_TRUE(buffer.InsertDataAt(4, buffer.GetData() + 2, 3));
    EXPECT_EQ(Text(buffer), "abccdefdefbcd");
    EXPECT_TRUE(buffer.WriteDataAt(3, buffer.GetData(), 12));
    EXPECT_EQ(Text(buffer), "abccdefdefbcabc");
    // The source starts inside the buffer, but 5 + 20 passes its 15 bytes.
    EXPECT_FALSE(buffer.AddData(20, buffer.GetData() + 5));  // runs past the data
    EXPECT_EQ(Text(buffer), "abccdefdefbcabc");
}

TEST(Buffer, AFailedGrowthLeavesTheContentAsItWas) {
    Buffer buffer = Make("content");
    const u8* block = buffer.GetData();
    ScopedHeap heap = ScopedHeap::Failing(0);
    EXPECT_FALSE(buffer.AddData(10, "0123456789"));
    EXPECT_FALSE(buffer.InsertDataAt(2, "xy", 3));
    // Would overwrite byte 6 and add three more. Since growth fails, not even the byte that fits
    // may change.
    EXPECT_FALSE(buffer.WriteDataAt(4, "wxyz", 6));
    EXPECT_FALSE(buffer.InsertHoleAt(1, 0));
    EXPECT_FALSE(buffer.Reserve(100));
    Buffer out;
    EXPECT_FALSE(buffer.Mid(0, 3, &out));
    EXPECT_EQ(Text(buffer), "content");
    EXPECT_EQ(buffer.GetData(), block);
    EXPECT_EQ(buffer.GetCapacity(), 7u);
}

TEST_F(BufferFiles, LoadFromFileHonoursOffsetAndMaximum) {
    const std::string path = MakeFile("thousand.bin", 1000);
    struct Case {
        u32 offset;
        u32 maxSize;
        bool result;
        u32 size;
    };
    // A maximum of 0 means no limit. An offset equal to the file size succeeds with no bytes,
    // while one past it fails: 1000 against 1001.
    const Case cases[] = {
        {950, 100, true, 50}, {1000, 100, true, 0}, {1001, 100, false, 0}, {0, 0, true, 1000}, {10, 0, true, 990},
        {10, 20, true, 20},
    };
    for (const Case& c : cases) {
        Buffer buffer = Make("previous content");  // replaced by every load, a failed one included
        EXPECT_EQ(buffer.LoadFromFile(path.c_str(), c.offset, c.maxSize), c.result) << c.offset << "/" << c.maxSize;
        EXPECT_EQ(buffer.GetSize(), c.size) << c.offset << "/" << c.maxSize;
        EXPECT_TRUE(HoldsPattern(buffer, c.offset));
    }
    Buffer buffer;
    EXPECT_FALSE(buffer.LoadFromFile(static_cast<const char*>(nullptr), 0, 0));
    EXPECT_FALSE(buffer.LoadFromFile(static_cast<FILE*>(nullptr), 0, 0));
    EXPECT_FALSE(buffer.LoadFromFile((sFolder + "/missing").c_str(), 0, 0));
    // On Linux a folder can be opened for reading with fopen, so a successful open alone proves
    // nothing.
    EXPECT_FALSE(buffer.LoadFromFile(sFolder.c_str(), 0, 0));  // a folder is not a file
}

TEST_F(BufferFiles, LoadReadsLargeFilesInChunks) {
    // After the offset of 5, three full chunks and a last partial one of 118 bytes remain.
    const u32 size = 3 * Buffer::kFileReadChunkSize + 123;
    const std::string path = MakeFile("large.bin", size);
    Buffer buffer = Make("previous content");
    ASSERT_TRUE(buffer.LoadFromFile(path.c_str(), 5, 0));
    EXPECT_EQ(buffer.GetSize(), size - 5);
    EXPECT_TRUE(HoldsPattern(buffer, 5));
}

TEST_F(BufferFiles, AFailedGrowthFailsTheLoadAndKeepsTheContent) {
    const std::string path = MakeFile("hundred.bin", 100);
    Buffer buffer = Make("kept");
    {
        // 100 bytes do not fit the 4-byte block, so the load must grow and cannot. This failure
        // keeps the old content, whereas a bad offset or a read error leaves the buffer empty.
        ScopedHeap heap = ScopedHeap::Failing(0);
        EXPECT_FALSE(buffer.LoadFromFile(path.c_str(), 0, 0));
    }
    EXPECT_EQ(Text(buffer), "kept");
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    ASSERT_TRUE(buffer.LoadFromFile(path.c_str(), 97, 0));  // fits the block: no growth needed
    EXPECT_EQ(buffer.GetSize(), 3u);
    EXPECT_TRUE(HoldsPattern(buffer, 97));
}

TEST(Buffer, ShortAndFailedReadsAreNotReportedAsWholeReads) {
    struct Case {
        ShortStream stream;
        u32 offset;
        bool result;
        u32 size;
    };
    // An early end is a success with fewer bytes: 600 readable minus offset 100 gives 500. A read
    // error is a failure and discards what had already arrived.
    Case cases[] = {
        {{1000, 1000, false, 0}, 100, true, 900},
        {{1000, 600, false, 0}, 100, true, 500},           // ends early: the bytes really read
        {{1000, 600, true, 0}, 100, false, 0},             // read error after some bytes
        {{2000000, 700000, true, 0}, 0, false, 0},         // error in the second chunk
        {{2000000, 700000, false, 0}, 0, true, 700000},
    };
    // Not const, because reading moves the stream's position.
    for (Case& c : cases) {
        FILE* file = c.stream.Open();
        ASSERT_NE(file, nullptr);
        Buffer buffer;
        EXPECT_EQ(buffer.LoadFromFile(file, c.offset, 0), c.result) << c.stream.iReadable;
        EXPECT_EQ(buffer.GetSize(), c.size) << c.stream.iReadable;
        EXPECT_TRUE(HoldsPattern(buffer, c.offset));
        fclose(file);
    }
}

TEST_F(BufferFiles, DumpAndAppendWriteEveryByteOrFail) {
    const std::string path = sFolder + "/out.bin";
    aFiles.push_back(path);
    EXPECT_TRUE(Make("abc").DumpToFile(path.c_str()));
    EXPECT_TRUE(Make("def").AppendToFile(path.c_str()));
    Buffer loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str(), 0, 0));
    EXPECT_EQ(Text(loaded), "abcdef");
    // Dumping replaces the file, so an empty buffer truncates the six bytes written above.
    EXPECT_TRUE(Buffer().DumpToFile(path.c_str()));
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str(), 0, 0));
    EXPECT_EQ(loaded.GetSize(), 0u);

    EXPECT_FALSE(Make("abc").DumpToFile(nullptr));
    EXPECT_FALSE(Make("abc").DumpToFile((sFolder + "/no/such/folder").c_str()));
    // Linux's /dev/full answers writes with a no-space error; where it is missing the check is
    // skipped.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(Make("abc").DumpToFile("/dev/full"));  // the write fails when flushed
    }
}

TEST(Buffer, FileSizesThatDoNotFit32BitsAreRefused) {
    std::vector<std::string> errors;
    ScopedErrorLog log(errors);
    // 0xFFFFFFFF is the largest size a u32 holds. Plain truncation would turn 0x100000000 into 0
    // and 5 GiB into a believable 1 GiB.
    const struct {
        u64 size;
        bool ok;
    } cases[] = {{0, true}, {1000, true}, {0xFFFFFFFFull, true}, {0x100000000ull, false}, {5ull << 30, false}};
    for (const auto& c : cases) {
        ShortStream stream{c.size, 0, false, 123};
        FILE* file = stream.Open();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseeko(file, 17, SEEK_SET), 0);
        errors.clear();
        // The preset 99 shows that a refused call still sets the size to 0.
        u32 size = 99;
        EXPECT_EQ(_FSIZE(file, size), c.ok) << c.size;
        EXPECT_EQ(size, c.ok ? static_cast<u32>(c.size) : 0u) << c.size;
        EXPECT_EQ(errors.size(), c.ok ? 0u : 1u) << c.size;
        EXPECT_EQ(ftello(file), 17) << "the position is left where it was";
        fclose(file);
    }
    u32 size = 99;
    EXPECT_FALSE(_FSIZE(nullptr, size));
    EXPECT_EQ(size, 0u);

    // A buffer loads a window of such a file, but refuses the whole of it.
    ShortStream stream{5ull << 30, 1000, false, 0};
    FILE* file = stream.Open();
    ASSERT_NE(file, nullptr);
    Buffer buffer = Make("kept");
    errors.clear();
    EXPECT_FALSE(buffer.LoadFromFile(file, 0, 0));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Text(buffer), "kept");
    // Only the part asked for has to fit, so 50 bytes at offset 100 load although the file's size
    // exceeds 32 bits.
    EXPECT_TRUE(buffer.LoadFromFile(file, 100, 50));
    EXPECT_EQ(buffer.GetSize(), 50u);
    EXPECT_TRUE(HoldsPattern(buffer, 100));
    fclose(file);
}

TEST(Buffer, FileHelpers) {
    char text[40];
    struct Case {
        int value;
        int base;
        const char* expected;
    };
    // Only base 10 writes a sign; other bases show the magnitude, so -255 in base 16 is "ff".
    // Bases 1 and 17 give an empty string. The smallest int has no positive counterpart, so it
    // cannot be negated as an int.
    const Case cases[] = {
        {-255, 10, "-255"}, {255, 16, "ff"}, {5, 1, ""}, {5, 17, ""}, {0, 10, "0"}, {-255, 16, "ff"}, {5, 2, "101"},
        {-2147483647 - 1, 10, "-2147483648"}, {2147483647, 16, "7fffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(itoa(c.value, text, c.base), c.expected) << c.value << " in base " << c.base;
    }
    char word[] = "abcde";
    // The second pointer is the last character itself, not one past it. Equal pointers, as below,
    // change nothing.
    strreverse(word, word + 4);
    EXPECT_STREQ(word, "edcba");
    strreverse(word + 2, word + 2);
    EXPECT_STREQ(word, "edcba");
}

// Keys that divide a word go a word at a time: every length, start and phase matches the byte-wise definition.
TEST(Buffer, ApplyKeyMatchesTheDefinitionForEveryKeyLengthAndPhase) {
    const u8 key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Length 3 does not divide a word, so it covers the case the other lengths do not.
    for (u32 keyLength : {1u, 2u, 3u, 4u, 8u}) {
        for (u32 count = 0; count < 40; ++count) {
            // Phases go up to 8, at least as long as every key, so they must be reduced modulo the
            // key length.
            for (u32 phase = 0; phase < 9; ++phase) {
                Buffer buffer;
                // The keyed range ends at byte 42 at most (3 + 39), which leaves bytes on both
                // sides to reveal a write outside it.
                buffer.AddData(45, nullptr);
                for (u32 i = 0; i < 45; ++i) buffer.GetData()[i] = static_cast<u8>(i * 7);
                buffer.ApplyKey(keyLength, key, 3, count, phase);
                for (u32 i = 0; i < 45; ++i) {
                    const bool keyed = i >= 3 && i < 3 + count;
                    // With key length 4 and phase 5, byte 3 takes key[(0 + 5) % 4] = 0x22, so 0x15
                    // becomes 0x37.
                    const u8 expected = static_cast<u8>(i * 7) ^ (keyed ? key[(i - 3 + phase) % keyLength] : 0);
                    ASSERT_EQ(buffer.GetData()[i], expected) << keyLength << " " << count << " " << phase << " " << i;
                }
            }
        }
    }
}
