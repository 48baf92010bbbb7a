/*
 * Checks the cache entry by itself: writing and reading the header in front of a download,
 * comparing a server's answer with the stored texts, and turning byte counts into progress.
 * ZVC2Bytes supplies the expected header bytes, and the loaders are fed variations of them, so
 * writer and readers are held to one layout. That layout is the magic, a 32-bit day, a 16-bit
 * header size, four texts each behind a one-byte length, and a closing line feed, 15 bytes without
 * the texts. The last test needs the file manager as well, because a stored header is renewed by
 * writing the file anew beside the old one.
 */
#include "ClientCore/Cache/CacheEntry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ClientCore/Cache/CacheTestSupport.h"

using namespace CacheTest;
using Veltane::EngineCore::FileManagerTestSupport::TempFolder;

namespace {

// Ten bytes long. The stored and announced lengths of " 10" below count on it, so they have to
// change together.
const std::string kBody = "0123456789";

// An entry whose texts are set as a download would leave them.
void SetTexts(CacheEntry& entry, const std::string& name, const std::string& lastModified, const std::string& tag,
              const std::string& length) {
    entry.sCacheName = name.c_str();
    // Values keep the space that follows the colon in a response line: "Last-Modified: LM" is
    // stored as " LM". A text set here without it would not equal the one taken from a response.
    entry.sLastModified = lastModified.c_str();
    entry.sEntityTag = tag.c_str();
    entry.sContentLength = length.c_str();
}

TEST(CacheEntryTest, HeadersAreWrittenByteForByte) {
    const std::string longName(300, 'n');
    const struct {
        const char* label;
        std::string name, lastModified, tag, length;
        // The first row's day has four different bytes, so a wrong byte order would show in the
        // comparison.
        u32 day;
    } cases[] = {
        {"all fields", "http://host/pack.zvk", " Tue, 01 Dec 2026 10:00:00 GMT", " \"abc\"", " 10", 0x01020304},
        {"no validators", "a.xml", "", "", "", 0},
        {"300-character name keeps its first 44 characters", longName, "", "", "", 12},
    };
    for (const auto& c : cases) {
        CacheEntry entry;
        SetTexts(entry, c.name, c.lastModified, c.tag, c.length);
        Buffer header;
        // The returned size counts the whole header, with the fixed bytes and the line feed. The
        // same number is stored inside the header itself.
        const u16 size = entry.BuildHTTPHeader(c.day, header);
        const std::string expected = ZVC2Bytes(c.day, c.name, c.lastModified, c.tag, c.length);
        EXPECT_EQ(BytesOf(header), expected) << c.label;
        EXPECT_EQ(size, expected.size()) << c.label;
        EXPECT_FALSE(entry.UpdateCacheHeader(c.day, false)) << "without write it only sizes the header";
        // The size is set although the call returned false, so the place where the body will start
        // is known before anything is written.
        EXPECT_EQ(entry.iHeaderSize, expected.size()) << c.label;
    }
    CacheEntry entry;
    SetTexts(entry, longName, "", "", "");
    Buffer header;
    entry.BuildHTTPHeader(0, header);
    // Byte 10 is the first length, behind 4 bytes of magic, 4 of day and 2 of size. It holds 300 -
    // 256 = 44, and 44 characters of the name follow, which keeps the length and the text in step.
    EXPECT_EQ(header.GetData()[10], 44) << "L1 is the length modulo 256";
}

// A file holding a header and a body, for the loaders.
struct HeaderFile {
    const char* label;
    std::string bytes;
    bool loads;
};

std::vector<HeaderFile> HeaderFiles() {
    const std::string good = ZVC2Bytes(77, "a.xml", " LM", " \"t\"", " 10") + kBody;
    // Changes one byte of a file that loads, so a refused row shows the effect of that byte alone.
    auto with = [&](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // n is 30: 15 fixed bytes and texts of 5, 3, 4 and 3. The line feed is at 29, the last text at
    // 26 to 28 and its length, L4, at 25. An L4 of 5 would make that text cover 26 to 30, and byte
    // 30 is the first of the body.
    const size_t n = good.size() - kBody.size();
    // The content length has to equal the body: against a stated 10, "more" makes the body 14
    // bytes and cutting the last byte makes it 9. The size limit is met from both sides: 15 + 240
    // gives the refused 255, while 15 + 236 + 3 gives 254, which loads.
    return {
        {"valid header and body", good, true},
        {"wrong magic", with(3, '3'), false},
        {"engine magic", "KEC2" + kBody, false},
        {"size below the fixed bytes (N = 14)", with(8, 14), false},
        {"size past the bytes read", ZVC2Bytes(0, "abcdefghij", "", "", "").substr(0, 20), false},
        {"size 255 is never accepted", ZVC2Bytes(0, std::string(240, 'x'), "", "", ""), false},
        {"no line feed at N - 1", with(n - 1, 'x'), false},
        {"L1 runs past the header", with(10, char(n)), false},
        {"L4 runs past the header", with(n - 5, 9), false},
        {"L4 runs one byte into the body", with(n - 5, 5), false},
        {"content length larger than the body", good + "more", false},
        {"content length smaller than the body", good.substr(0, good.size() - 1), false},
        // 2^64 + 10 would wrap to the body's size.
        {"content length above 2^64", ZVC2Bytes(77, "a.xml", " LM", "", " 18446744073709551626") + kBody, false},
        {"no content length: no size check", ZVC2Bytes(5, "a.xml", " LM", "", "") + "any body", true},
        {"largest accepted header (N = 254)", ZVC2Bytes(0, std::string(236, 'x'), " LM", "", ""), true},
    };
}

TEST(CacheEntryTest, HTTPHeaderLoaderAcceptsOnlyWholeConsistentHeaders) {
    TempFolder folder;
    const std::string path = folder / "cached";
    for (const HeaderFile& c : HeaderFiles()) {
        ASSERT_TRUE(WriteFile(path, c.bytes));
        CacheEntry entry;
        // Put in first to show what the loader does with the day. The valid file has 77 in its
        // header, yet the entry reads 0 afterwards; the file with day 5 and no content length
        // leaves this 9 alone.
        entry.iDay = 9;
        EXPECT_EQ(entry.LoadCacheHTTPHeader(String(path.c_str())), c.loads) << c.label;
        // After a refusal the entry's fields are not looked at, so callers should not rely on what
        // they hold then.
        if (!c.loads) continue;
        EXPECT_EQ(std::string(entry.sLastModified.CStr()), " LM") << c.label;
        // A checked content length leaves the day at the stamp's high half (0); without one the day stays.
        EXPECT_EQ(entry.iDay, entry.sContentLength.IsEmpty() ? 9u : 0u) << c.label;
    }
}

TEST(CacheEntryTest, EveryTruncationOfAHeaderIsRefusedWithoutReadingPastIt) {
    // 28 bytes: 15 fixed and texts of 4, 3, 4 and 2.
    const std::string header = ZVC2Bytes(3, "name", " lm", " tag", " 0");
    for (size_t count = 0; count <= header.size(); ++count) {
        // An exact-size heap copy lets the address sanitizer see any read past the end.
        std::unique_ptr<u8[]> bytes(new u8[count ? count : 1]);
        std::memcpy(bytes.get(), header.data(), count);
        CacheEntry::HTTPHeader parsed;
        // The size stored in the header says 28, so every shorter count contradicts it and the
        // full 28 parses. The parser works on the header alone and needs neither a file nor a
        // body.
        EXPECT_EQ(CacheEntry::ParseHTTPHeader(bytes.get(), u32(count), parsed), count == header.size()) << count;
    }
}

TEST(CacheEntryTest, EngineHeaderLoaderNeedsTheFourMagicBytes) {
    TempFolder folder;
    const std::string path = folder / "engine";
    const struct {
        std::string bytes;
        // KEC2 with nothing behind it is how an empty engine file is stored, so it has to load;
        // one byte less is refused.
        bool loads;
    } cases[] = {{"KEC2", true}, {"KEC2body", true}, {"KEC", false}, {"", false}, {"ZVC2body", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.bytes));
        CacheEntry entry;
        EXPECT_EQ(entry.LoadCacheEngineHeader(String(path.c_str())), c.loads) << c.bytes;
        EXPECT_EQ(entry.iHeaderSize, 4) << "the size is 4 whatever the file holds";
    }
}

TEST(CacheEntryTest, ResponseHeadersAreComparedWithTheStoredValidators) {
    TempFolder folder;
    const std::string path = folder / "cached";
    const std::string header = ZVC2Bytes(0, "a", " LM", "", " 10");
    ASSERT_TRUE(WriteFile(path, header + kBody));
    // A complete answer must state a length that equals both the stored text and the body on disk:
    // 9 in both texts is refused because the body has 10 bytes. A 206 answer needs no length and
    // is judged by its validators. A stored date or tag is needed for the copy to be kept; with
    // both texts empty it is refused.
    const struct {
        const char* label;
        const char* lastModified;
        const char* tag;
        const char* length;
        // A field counts when its name follows a line break, in any case, and its value ends with
        // one; a bare line feed is enough. A name at the very start of the text, or inside another
        // value, is not a field. An empty text keeps a copy that has a stored date.
        std::string response;
        bool valid;
        // The tag of the response replaces the stored one whether or not the copy is still valid.
        // A first tag is stored but does not count as a change, since there was none to compare it
        // with.
        const char* tagAfter;
        // The file is 22 + 10 = 32 bytes long. With a header size of 42 the body would be 32 - 42
        // = -10 bytes, which reads as 18446744073709551606 in unsigned 64 bits, the very length
        // stated in that row. The check has to notice the short file before it subtracts.
        size_t headerSize = 0;  // the file's own when 0
    } cases[] = {
        {"same date and length", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nContent-Length: 10\r\n", true, ""},
        {"new date", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: NEW\r\nContent-Length: 10\r\n", false, ""},
        {"new length", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nContent-Length: 11\r\n", false, ""},
        {"length matches the text but not the file", " LM", "", " 9", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n", false, ""},
        {"same tag", "", " \"x\"", " 10", "HTTP/1.0 200 OK\r\nEtag: \"x\"\r\nContent-Length: 10\r\n", true, " \"x\""},
        {"changed tag", "", " \"x\"", " 10", "HTTP/1.0 200 OK\r\nEtag: \"y\"\r\nContent-Length: 10\r\n", false, " \"y\""},
        {"a tag the cache never had is no change", " LM", "", " 10", "HTTP/1.0 200 OK\r\nEtag: \"y\"\nLast-Modified: LM\nContent-Length: 10\n", true, " \"y\""},
        // Header names are matched in any case, and only where a line starts.
        {"ETag as servers write it, same", "", " \"x\"", " 10", "HTTP/1.0 200 OK\r\nETag: \"x\"\r\nContent-Length: 10\r\n", true, " \"x\""},
        {"ETag changed at the same length", "", " \"x\"", " 10", "HTTP/1.0 200 OK\r\nETag: \"y\"\r\nContent-Length: 10\r\n", false, " \"y\""},
        {"lower-case etag changed", "", " \"x\"", " 10", "HTTP/1.0 200 OK\r\netag: \"y\"\r\ncontent-length: 10\r\n", false, " \"y\""},
        {"lower-case names, all the same", " LM", " \"x\"", " 10", "HTTP/1.0 200 OK\r\nlast-modified: LM\r\netag: \"x\"\r\ncontent-length: 10\r\n", true, " \"x\""},
        {"lower-case last-modified changed", " LM", "", " 10", "HTTP/1.0 200 OK\r\nlast-modified: NEW\r\ncontent-length: 10\r\n", false, ""},
        {"lower-case content-length changed", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\ncontent-length: 11\r\n", false, ""},
        {"names inside other values are no fields", " LM", " \"x\"", " 10",
         "HTTP/1.0 200 OK\r\nX-Etag-Source: \"y\"\r\nX-Note: Last-Modified: NEW\r\nLast-Modified: LM\r\nETag: \"x\"\r\n"
         "X-Old-Content-Length: 11\r\nContent-Length: 10\r\n",
         true, " \"x\""},
        {"a name inside a value is not the missing field", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nX-Was: Content-Length: 10\r\n", false, ""},
        {"no validators at all", "", "", "", "HTTP/1.0 200 OK\r\nServer: s\r\n", false, ""},
        {"no content length", " LM", "", " 10", "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\n", false, ""},
        {"partial content: validators only", " LM", "", " 10", "HTTP/1.0 206 Partial Content\r\nLast-Modified: LM\r\n", true, ""},
        {"partial content with a new date", " LM", "", " 10", "HTTP/1.0 206 Partial Content\r\nLast-Modified: X\r\n", false, ""},
        {"field without a line end is absent", " LM", "", " 10", "HTTP/1.0 200 OK\r\nContent-Length: 10", false, ""},
        {"field at the very start is absent", " LM", "", " 10", "Content-Length: 10\r\n", false, ""},
        {"empty header keeps the copy", " LM", "", " 10", "", true, ""},
        {"empty header and no validators", "", "", "", "", false, ""},
        // Sizes that only 64-bit wrapping could make match: the body's size then reads as 2^64 - 10, or the length
        // as 10.
        {"a file 10 bytes shorter than its header size", " LM", "", " 18446744073709551606",
         "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nContent-Length: 18446744073709551606\r\n", false, "",
         header.size() + kBody.size() + 10},
        {"a length of 2^64 + 10", " LM", "", " 18446744073709551626",
         "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nContent-Length: 18446744073709551626\r\n", false, ""},
    };
    for (const auto& c : cases) {
        CacheEntry entry;
        // The check measures the file at this path and takes iHeaderSize off to get the body's
        // size, so both have to be set beforehand.
        entry.sLocalPath = path.c_str();
        entry.iHeaderSize = u16(c.headerSize ? c.headerSize : header.size());
        SetTexts(entry, "a", c.lastModified, c.tag, c.length);
        EXPECT_EQ(entry.CheckCacheHeader(String(c.response.c_str())), c.valid) << c.label;
        // Set in every row, also when the copy is refused or the response is empty: it records
        // that an answer was looked at, not that it matched.
        EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagHeaderSeen)) << c.label;
        EXPECT_STREQ(entry.sEntityTag.CStr(), c.tagAfter) << c.label;
    }
}

TEST(CacheEntryTest, ProgressNeverLiesBetweenAlmostAndComplete) {
    const struct {
        u32 received, total;
        // A total of 0 gives 0 instead of a division by zero, and 995 / 1000 is held at 0.99. The
        // last row has counts near the top of 32 bits, where scaling them up in u32 before
        // dividing would overflow.
        float ratio;
    } cases[] = {
        {CacheEntry::kUnknownCount, 10, -1.0f}, {5, 0, 0.0f},   {0, 10, 0.0f},     {5, 10, 0.5f},
        {99, 100, 0.99f},                       {995, 1000, 0.99f}, {100, 100, 0.99f}, {0xFFFFFF00u, 0xFFFFFFF0u, 0.99f},
    };
    for (const auto& c : cases) {
        CacheEntry entry;
        // The false says that the download is not done, which is why even 100 of 100 stays at
        // 0.99.
        entry.SetProgress(c.received, c.total, false);
        EXPECT_FLOAT_EQ(entry.GetProgressRatio(), c.ratio) << c.received << "/" << c.total;
    }
    CacheEntry entry;
    for (u32 received = 0; received <= 10000; ++received) {
        entry.SetProgress(received, 10000, false);
        const float ratio = entry.GetProgressRatio();
        // From 9,901 on the plain quotient would pass 0.99, so the cap is what holds here. ASSERT
        // stops at the first failure instead of reporting each later count.
        ASSERT_LE(ratio, CacheEntry::kAlmostComplete) << received;
    }
    // Complete with a write still pending (no file manager can take the bytes): still below 1.
    entry.iKind = CacheEntry::kKindFile;
    entry.SetFlag(CacheEntry::kFlagComplete);
    // The list of pending buffers is changed with the entry's lock held, and the lock is released
    // again before the progress is asked.
    entry.oLock.Lock();
    entry.AddDataBuffer(0)->AddData(3, "abc");
    entry.oLock.Unlock();
    EXPECT_FLOAT_EQ(entry.GetProgressRatio(), CacheEntry::kAlmostComplete);
    // Removal outranks completion: the entry is still marked complete and still has its pending
    // buffer, yet it reads -1, like one whose count is unknown.
    entry.SetFlag(CacheEntry::kFlagRemoved);
    EXPECT_FLOAT_EQ(entry.GetProgressRatio(), -1.0f);
}

TEST(CacheEntryTest, UploadProgressFollowsTheSentCount) {
    const struct {
        // Done decides, not the count: 10 of 10 without it stays at 0.99, while 1 of 10 with it
        // reads 1. A total of 0 gives 0 instead of a division by zero, and a failure has its own
        // value, -2, apart from the -1 of an unknown count.
        u32 sent, total;
        bool done;
        float ratio;
    } cases[] = {
        {CacheEntry::kUnknownCount, 0, false, -1.0f}, {CacheEntry::kFailedCount, 10, false, -2.0f},
        {3, 0, false, 0.0f}, {5, 10, false, 0.5f}, {10, 10, false, 0.99f}, {1, 10, true, 1.0f},
    };
    for (const auto& c : cases) {
        CacheEntry entry;
        entry.iSendTotal = c.total;
        entry.SetSendProgress(c.sent, c.done);
        EXPECT_FLOAT_EQ(entry.GetSendProgressRatio(), c.ratio) << c.sent << "/" << c.total;
    }
}

}  // namespace

namespace {

// Uses the shared fixture because renewing a header goes through the file manager, which the plain
// entries above do without.
class CacheEntryWriteTest : public CacheFixture {};

TEST_F(CacheEntryWriteTest, ARewrittenHeaderKeepsTheBodyBehindIt) {
    const std::string path = Root() + "rewritten";
    // 16 bytes long, while the new header takes 38: 15 fixed and texts of 1, 14, 6 and 2. It would
    // run over the body if written in place, so the whole file has to be written again.
    const std::string oldHeader = ZVC2Bytes(1, "n", "", "", "");
    ASSERT_TRUE(WriteFile(path, oldHeader + "the body"));
    CacheFileEntry entry;
    entry.sLocalPath = path.c_str();
    // The old size has to be set here: it tells where the body starts in the existing file.
    entry.iHeaderSize = u16(oldHeader.size());
    SetTexts(entry, "n", " a longer date", " \"tag\"", " 8");
    aWatched.push_back(path);

    // A write of the new version still queued goes first: the header waits and is tried again.
    const String renewal = entry.GetRenewalPath();
    // Claims the renewal path without any data. The claim stays open until bReady is set, which
    // holds back the header update below.
    ASSERT_TRUE(oFiles.PrewriteFile(renewal));
    EXPECT_FALSE(entry.UpdateCacheHeader(7, true));
    EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagHeaderPending));
    FileManager::FileEntry* queued = oFiles.GetPrewroteFile(renewal);
    queued->oData.AddData(3, "old");
    // Set last: from here on the writer may take the entry, so its data has to be in place.
    queued->bReady = true;
    ASSERT_TRUE(UpdateUntil(oFiles, [&] { return !oFiles.IsFilePrewriting(renewal); }));

    // The update has to be called again; the pending flag marks that it is still owed. The renewal
    // path holds "old" by now, and none of that may end up in the new file.
    ASSERT_TRUE(entry.UpdateCacheHeader(7, true));
    EXPECT_FALSE(entry.HasFlag(CacheEntry::kFlagHeaderPending));
    // The file keeps its old header until the new one is written whole beside it, and then takes its place.
    EXPECT_EQ(ReadFile(path), oldHeader + "the body");
    // WriteFile returns true while there is work left, so it is called between updates until the
    // new file has taken the old one's place.
    ASSERT_TRUE(UpdateUntil(oFiles, [&] { return !entry.WriteFile(); }));
    // The new file was moved and not copied, so nothing stays behind at the renewal path.
    EXPECT_EQ(ReadFile(std::string(renewal.CStr())), "<missing>");
    EXPECT_EQ(ReadFile(path), ZVC2Bytes(7, "n", " a longer date", " \"tag\"", " 8") + "the body");
}

}  // namespace
