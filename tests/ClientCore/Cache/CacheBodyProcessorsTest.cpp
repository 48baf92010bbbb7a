#include "ClientCore/Cache/CacheBodyProcessors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheCallbacks.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

using namespace CacheTest;
using Veltane::ClientCore::CacheOpenFile;
using Veltane::ClientCore::CacheProcessFile;
using Veltane::ClientCore::CacheProcessPackFile;
using Veltane::ClientCore::CacheRemoveFile;
using Veltane::ClientCore::kBodyFailed;
using Veltane::ClientCore::kProgressTokenOffset;
using Veltane::EngineCore::FileManagerTestSupport::PatternBytes;

namespace {

const char kResponse10[] = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";

// Whether another process could take the download lock of the file at `path` now.
bool CanLock(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return true;
    const bool free = flock(file, LOCK_EX | LOCK_NB) == 0;
    close(file);
    return free;
}

class CacheBodyProcessorsTest : public CacheFixture {
protected:
    // Requests a download through the cache and returns its entry.
    CacheFileEntry* Request(const char* name, const char* url) {
        oCache.SendFileRequest(String(name), String(url), String(), String(), nullptr, nullptr, nullptr, false);
        return oCache.GetGameEntry()->GetCacheFile(String(*name ? name : url));
    }
    u32 Feed(CacheFileEntry* entry, const std::string& bytes, u32 total, bool done, const char* header = "",
             bool pack = false) {
        auto processor = pack ? CacheProcessPackFile : CacheProcessFile;
        return processor(bytes.data(), u32(bytes.size()), total, done, header, entry, &oCache);
    }
    // Whether the cache took the bytes it was offered: while its writer is behind it refuses them, saying whether the
    // writer has moved since.
    static bool Taken(u32 status) {
        return status != Veltane::ClientCore::kBodyNotTaken && status != Veltane::ClientCore::kBodyNotTakenWorking;
    }
    // Runs frames until the entry reports complete.
    bool Complete(CacheFileEntry* entry) {
        return UpdateUntil(oFiles, [&] { return entry->GetProgressRatio() == 1.0f; });
    }
    // Fetches the name, with validation off, as a 10-byte body, and runs frames until it is complete and written.
    CacheFileEntry* FetchTenBytes(const char* name, const std::string& body) {
        oCache.UseW3CValidation(false);
        CacheFileEntry* entry = Request(name, (std::string("http://host/") + name).c_str());
        EXPECT_EQ(Feed(entry, body, 10, true, kResponse10), 0u);
        EXPECT_TRUE(Complete(entry));
        Settle(entry);
        return entry;
    }
};

TEST_F(CacheBodyProcessorsTest, TenBytesWithDoneAreWrittenBehindTheHeader) {
    CacheFileEntry* entry = Request("a.xml", "http://host/a.xml");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Feed(entry, "0123456789", 10, true, kResponse10), 0u);
    EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagComplete));
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_EQ(ReadFile(PathOf("a.xml")), ZVC2Bytes(u32(oCache.GetToday()), "a.xml", "", "", " 10") + "0123456789");

    // The next run finds the copy valid: its header loads and its size matches.
    CacheEntry reader;
    EXPECT_TRUE(reader.LoadCacheHTTPHeader(String(PathOf("a.xml").c_str())));

    // Matching validators end a new transfer at its first call and leave the file as it is.
    oCache.SetGameKey(String());
    entry = Request("a.xml", "http://host/a.xml");
    EXPECT_EQ(Feed(entry, "different!", 10, false, kResponse10), 0u);
    EXPECT_TRUE(Complete(entry));
    EXPECT_EQ(ReadFile(PathOf("a.xml")).substr(reader.iHeaderSize), "0123456789");
}

TEST_F(CacheBodyProcessorsTest, StatusesFollowTheTransfer) {
    // No Content-Length: the total stays 0 and the call with the done flag completes.
    CacheFileEntry* entry = Request("b.txt", "http://host/b.txt");
    const char* header = "HTTP/1.0 200 OK\r\nServer: s\r\n\r\n";
    EXPECT_EQ(Feed(entry, "abc", 0, false, header), 3 + kProgressTokenOffset);
    EXPECT_EQ(Feed(entry, "de", 0, false), 5 + kProgressTokenOffset);
    EXPECT_FLOAT_EQ(entry->GetProgressRatio(), 0.0f);
    EXPECT_EQ(Feed(entry, "", 0, true), 0u);
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_EQ(ReadFile(PathOf("b.txt")).substr(entry->iHeaderSize), "abcde");

    // A transfer that says it is done before all of its announced bytes came makes no complete entry.
    entry = Request("short.txt", "http://host/short.txt");
    EXPECT_EQ(Feed(entry, "01234", 10, true, kResponse10), 5 + kProgressTokenOffset);
    EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagComplete));
    EXPECT_LT(entry->GetProgressRatio(), 1.0f);

    // A failed response.
    entry = Request("c.txt", "http://host/c.txt");
    EXPECT_EQ(CacheProcessFile(nullptr, HTTPConnectionManager::kFailedBodySize, 0, true, "", entry, &oCache),
              kBodyFailed);
    EXPECT_FLOAT_EQ(entry->GetProgressRatio(), -2.0f);

    // Removed mid-transfer: the next call ends it, and the progress reads -1.
    entry = Request("d.txt", "http://host/d.txt");
    EXPECT_NE(Feed(entry, "abc", 10, false, kResponse10), 0u);
    EXPECT_TRUE(CacheRemoveFile(String("d.txt"), &oCache));
    EXPECT_EQ(Feed(entry, "def", 10, false), 0u);
    EXPECT_FLOAT_EQ(entry->GetProgressRatio(), -1.0f);
}

TEST_F(CacheBodyProcessorsTest, AMatchingPackMustAlsoBeAWellFormedPack) {
    // A real pack, made by the pack builder from a file under the work path.
    ASSERT_TRUE(WriteFile(oFolders.WorkPath() + "x.txt", "inside the pack"));
    Veltane::EngineCore::PakFile builder;
    builder.SetName(String("pack"));
    ASSERT_TRUE(builder.AddFile(String("x.txt"), false));
    ASSERT_TRUE(builder.BuildPakFile(String(), String(oFolders.oFolder.Path().c_str()), false, false));
    const std::string pack = ReadFile(oFolders.oFolder.Path() + "/pack.zvk");

    const struct {
        const char* label;
        std::string cachedBody;
        bool stops;
        bool read;  // another player reads the cached copy meanwhile
    } cases[] = {{"a well-formed pack stops the transfer", pack, true, false},
                 {"a damaged pack is fetched anew", "!" + pack.substr(1), false, false},
                 {"a damaged pack another player reads is replaced once it is done", "!" + pack.substr(1), false,
                  true}};
    for (const auto& c : cases) {
        oCache.SetGameKey(String());
        const char* url = "http://host/p.zvk";
        const std::string length = " " + std::to_string(c.cachedBody.size());
        const std::string cached = ZVC2Bytes(u32(oCache.GetToday()), url, " LM", "", length) + c.cachedBody;
        ASSERT_TRUE(WriteFile(PathOf(url), cached));
        // A reader's lock, as another player that reads the whole copy by its name holds it.
        const int reader = c.read ? open(PathOf(url).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.read) {
            ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
        }
        CacheFileEntry* entry = Request("", url);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(Http().GetRequestInQueueCount(), 1u) << "a cached pack is revalidated";
        EXPECT_EQ(Http().GetRequestInQueueAt(0)->GetCallback(), CacheProcessPackFile);
        const std::string response = "HTTP/1.0 200 OK\r\nLast-Modified: LM\r\nContent-Length:" + length + "\r\n\r\n";
        const u32 status = Feed(entry, "new ", 0, false, response.c_str(), true);
        EXPECT_EQ(status == 0, c.stops) << c.label;
        if (c.stops) {
            EXPECT_EQ(ReadFile(PathOf(url)), cached) << c.label;
            continue;
        }
        if (c.read) {
            EXPECT_EQ(ReadFile(PathOf(url)), cached) << c.label << ": the file was changed under its reader";
            close(reader);
        }
        EXPECT_EQ(Feed(entry, "bytes", 0, true, "", true), 0u);
        Settle(entry);
        EXPECT_EQ(ReadFile(PathOf(url)), ZVC2Bytes(u32(oCache.GetToday()), url, " LM", "", length) + "new bytes");
    }
}

TEST_F(CacheBodyProcessorsTest, ASlowWriterLeavesTwoBuffersAndTakesTheOldestFirst) {
    // A request that is not ready holds the writer at the front of its queue.
    const String blocker((oFolders.oFolder.Path() + "/blocker").c_str());
    ASSERT_TRUE(oFiles.PrewriteFile(blocker));

    CacheFileEntry* entry = Request("big.bin", "http://host/big.bin");
    const u32 chunk = 0x10000;
    const u32 chunks = 2 * CacheEntry::kDataBufferSize / chunk;
    const std::string body = PatternBytes(chunks * chunk);
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    u32 sent = 0;
    auto feedOne = [&](bool withHeader) {
        const bool done = sent + chunk == body.size();
        // Bytes the cache cannot take yet are offered again on a later frame, as the HTTP request does.
        const char* header = withHeader ? response.c_str() : "";
        while (!Taken(Feed(entry, body.substr(sent, chunk), u32(body.size()), done, header))) oFiles.Update();
        ASSERT_LE(entry->aDataBuffers.GetCount(), 2u);
        sent += chunk;
        const float progress = entry->GetProgressRatio();
        EXPECT_TRUE(progress <= CacheEntry::kAlmostComplete || progress == 1.0f) << progress;
    };
    feedOne(true);
    while (entry->aDataBuffers.GetCount() < 2) feedOne(false);
    EXPECT_EQ(entry->aDataBuffers[0]->GetSize(), CacheEntry::kDataBufferSize) << "the oldest waits, full";
    EXPECT_EQ(entry->aDataBuffers[1]->GetSize(), chunk) << "the newest takes the bytes that came on";
    EXPECT_EQ(Feed(entry, std::string(CacheEntry::kDataBufferSize, 'x'), u32(body.size()), false),
              Veltane::ClientCore::kBodyNotTaken)
        << "no third buffer: the bytes wait with the request";

    // Free the writer: once the entry's write is done, the oldest buffer goes next, the newest keeps receiving.
    oFiles.GetPrewroteFile(blocker)->bReady = true;
    ASSERT_TRUE(UpdateUntil(oFiles, [&] { return entry->pWriteRequest->bDone.load(); }));
    const Buffer* newest = entry->aDataBuffers[1];
    feedOne(false);
    ASSERT_EQ(entry->aDataBuffers.GetCount(), 2u);
    EXPECT_EQ(entry->aDataBuffers[0]->GetSize(), 0u) << "the oldest was handed over";
    EXPECT_EQ(entry->aDataBuffers[1], newest);
    EXPECT_EQ(newest->GetSize(), 2 * chunk);
    feedOne(false);
    EXPECT_EQ(entry->aDataBuffers.GetCount(), 1u) << "the emptied oldest is let go";
    while (sent < body.size()) {
        oFiles.Update();
        feedOne(false);
    }
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_TRUE(ReadFile(PathOf("big.bin")).substr(entry->iHeaderSize) == body) << "bytes out of order";
}

TEST_F(CacheBodyProcessorsTest, ArrivalsLargerThanABufferWaitWithTheRequestWhileOtherBytesWait) {
    // A late main thread is offered more than a buffer holds at once. While the writer cannot take bytes, only one
    // such arrival waits in the cache: the next waits with the request, whose transfer then stays held instead of
    // ending with the whole file in memory.
    const String blocker((oFolders.oFolder.Path() + "/blocker").c_str());
    ASSERT_TRUE(oFiles.PrewriteFile(blocker));
    CacheFileEntry* entry = Request("huge.bin", "http://host/huge.bin");
    const u32 arrival = CacheEntry::kDataBufferSize + 0x1000;
    const std::string body = PatternBytes(4 * arrival);
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const u32 total = u32(body.size());
    u32 sent = 0;
    auto offerOnce = [&](const char* header) {
        const bool taken = Taken(Feed(entry, body.substr(sent, arrival), total, sent + arrival == total, header));
        if (taken) sent += arrival;
        return taken;
    };
    ASSERT_TRUE(offerOnce(response.c_str()));
    while (offerOnce("")) ASSERT_LT(sent, total) << "every byte was taken while the writer was held";
    size_t waiting = 0;
    for (u32 i = 0; i < entry->aDataBuffers.GetCount(); ++i) waiting += entry->aDataBuffers[i]->GetSize();
    EXPECT_LE(waiting, arrival) << "more than one oversized arrival waits in memory";

    oFiles.GetPrewroteFile(blocker)->bReady = true;
    while (sent < total) ASSERT_TRUE(UpdateUntil(oFiles, [&] { return offerOnce(""); }));
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_TRUE(ReadFile(PathOf("huge.bin")).substr(entry->iHeaderSize) == body) << "bytes lost or out of order";
}

TEST_F(CacheBodyProcessorsTest, AnArrivalLargerThanABufferBehindAFewWaitingBytesSendsThemToTheWriter) {
    // The few bytes before it are less than a write's worth: refused for their sake, the large arrival must still
    // get them written, or the transfer would wait on them for good.
    CacheFileEntry* entry = Request("behind.bin", "http://host/behind.bin");
    const u32 small = 0x1000;
    const u32 arrival = CacheEntry::kDataBufferSize + small;
    const std::string body = PatternBytes(2 * small + arrival + small);
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const u32 total = u32(body.size());
    // The first bytes go behind the header; the next wait for more.
    ASSERT_TRUE(Taken(Feed(entry, body.substr(0, small), total, false, response.c_str())));
    ASSERT_TRUE(Taken(Feed(entry, body.substr(small, small), total, false)));
    ASSERT_TRUE(UpdateUntil(oFiles, [&] { return Taken(Feed(entry, body.substr(2 * small, arrival), total, false)); }))
        << "the large arrival was never taken";
    EXPECT_TRUE(UpdateUntil(oFiles, [&] { return Taken(Feed(entry, body.substr(2 * small + arrival), total, true)); }));
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_TRUE(ReadFile(PathOf("behind.bin")).substr(entry->iHeaderSize) == body) << "bytes lost or out of order";
}

TEST_F(CacheBodyProcessorsTest, ASmallOldestBufferBehindALargeArrivalStillGoesToTheWriter) {
    // A main thread late for a few frames is offered several megabytes at once: they open a second buffer while
    // the oldest holds less than a write's worth. Nothing more can land in the oldest, so it must go now, or the
    // transfer waits on it for good.
    CacheFileEntry* entry = Request("late.bin", "http://host/late.bin");
    const u32 small = 0x1000;
    const u32 large = CacheEntry::kDataBufferSize - small / 2;
    const std::string body = PatternBytes(3 * small + 2 * large);
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const u32 total = u32(body.size());
    u32 sent = 0;
    // Offers the next bytes until they are taken, as the HTTP request does frame after frame.
    auto offer = [&](u32 size, const char* header) {
        const bool done = sent + size == total;
        const bool taken = UpdateUntil(oFiles, [&] {
            return Taken(Feed(entry, body.substr(sent, size), total, done, header));
        });
        sent += size;
        return taken;
    };
    ASSERT_TRUE(offer(small, response.c_str()));
    ASSERT_TRUE(offer(small, ""));
    ASSERT_TRUE(offer(large, ""));
    ASSERT_EQ(entry->aDataBuffers.GetCount(), 2u);
    EXPECT_TRUE(offer(large, "")) << "the oldest buffer was never written";
    EXPECT_TRUE(offer(small, ""));
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_TRUE(ReadFile(PathOf("late.bin")).substr(entry->iHeaderSize) == body) << "bytes lost or out of order";
}

TEST_F(CacheBodyProcessorsTest, AFileFetchedAgainIsWrittenAnewBehindItsHeader) {
    // Without revalidation nothing compares the new response with the old file: the new body must still replace
    // the old one whole, behind a header, however its first write is made up.
    const char* name = "again.bin";
    CacheFileEntry* entry = FetchTenBytes(name, "old body!!");
    const std::string header = ZVC2Bytes(u32(oCache.GetToday()), name, "", "", " 10");
    ASSERT_EQ(ReadFile(PathOf(name)), header + "old body!!");
    // Another player that loaded the finished file reads it through a handle it keeps, as a pack is read: fetching
    // it again here must not change the bytes under that handle.
    FILE* reader = std::fopen(PathOf(name).c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    std::string previous = header + "old body!!";

    const struct {
        const char* label;
        std::vector<u32> chunks;  // the last one comes with the done flag
    } cases[] = {{"a first write of several chunks", {0x1000, 0x1000}},
                 {"a first chunk beyond a write's worth", {0x50000, 0x10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        u32 total = 0;
        for (u32 size : c.chunks) total += size;
        const std::string body = PatternBytes(total);
        const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
        // A complete file asked for under its name is fetched again.
        entry = Request(name, "http://host/again.bin");
        ASSERT_FALSE(entry->HasFlag(CacheEntry::kFlagComplete));
        u32 sent = 0;
        for (u32 size : c.chunks) {
            const bool done = sent + size == total;
            ASSERT_TRUE(UpdateUntil(oFiles, [&] {
                return Taken(Feed(entry, body.substr(sent, size), total, done, sent ? "" : response.c_str()));
            }));
            sent += size;
            // The new version is written beside the file under the download lock, which a third player waits for;
            // the name holds the last whole version meanwhile.
            if (!done) {
                EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagComplete) ||
                             CanLock(entry->GetRenewalPath().CStr()));
                EXPECT_TRUE(ReadFile(PathOf(name)) == previous) << "a version being written stands under the name";
            }
        }
        EXPECT_TRUE(Complete(entry));
        Settle(entry);
        // The header describes the new body, with the response's validators, though nothing compared them.
        const std::string renewed = ZVC2Bytes(u32(oCache.GetToday()), name, "", "", " " + std::to_string(total));
        EXPECT_TRUE(ReadFile(PathOf(name)) == renewed + body) << "the old file was kept or its header lost";
        EXPECT_TRUE(CanLock(entry->GetRenewalPath().CStr())) << "the lock outlived the renewal";
        previous = renewed + body;
    }
    char held[256] = {};
    const size_t count = std::fread(held, 1, sizeof(held), reader);
    std::fclose(reader);
    EXPECT_EQ(std::string(held, count), header + "old body!!") << "the file was rewritten under its reader";
}

TEST_F(CacheBodyProcessorsTest, ABodyThatArrivedBeforeItsHeaderCouldBeWrittenGoesBehindIt) {
    // A write of the same new version still waiting in the queue keeps the new header out while the whole body
    // arrives.
    CacheFileEntry* entry = Request("late.txt", "http://host/late.txt");
    const String path = entry->GetRenewalPath();
    ASSERT_TRUE(oFiles.PrewriteFile(path));
    EXPECT_EQ(Feed(entry, "0123456789", 10, true, kResponse10), 0u);
    EXPECT_LT(entry->GetProgressRatio(), 1.0f);
    oFiles.GetPrewroteFile(path)->bReady = true;
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_EQ(ReadFile(PathOf("late.txt")),
              ZVC2Bytes(u32(oCache.GetToday()), "late.txt", "", "", " 10") + "0123456789");
}

TEST_F(CacheBodyProcessorsTest, ARenewalLetsItsLockGoWithTheFileItRenamesIntoPlace) {
    // The lock is taken on the new version beside the file; renamed into place, that file is the file itself, and
    // a descriptor kept on it guards nothing. A player that asks for the file again before it looks at its progress
    // must write its next version under a lock of its own, which a third player waits for.
    oCache.UseW3CValidation(false);
    const char* name = "twice.bin";
    CacheFileEntry* entry = Request(name, "http://host/twice.bin");
    ASSERT_EQ(Feed(entry, "first body", 10, true, kResponse10), 0u);
    Settle(entry);
    ASSERT_EQ(ReadFile(PathOf(name)).substr(entry->iHeaderSize), "first body");

    entry = Request(name, "http://host/twice.bin");
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n";
    ASSERT_TRUE(Taken(Feed(entry, "second", 11, false, response.c_str())));
    EXPECT_FALSE(CanLock(entry->GetRenewalPath().CStr())) << "the second version is written without the lock";
    EXPECT_EQ(ReadFile(PathOf(name)).substr(entry->iHeaderSize), "first body");
    ASSERT_EQ(Feed(entry, " body", 11, true), 0u);
    EXPECT_TRUE(Complete(entry));
    Settle(entry);
    EXPECT_EQ(ReadFile(PathOf(name)).substr(entry->iHeaderSize), "second body");
}

TEST_F(CacheBodyProcessorsTest, ANewVersionThatIsNotWhatWasReceivedNeverTakesTheName) {
    // A write let go by an entry that went before its time lands in whatever new version stands beside the file
    // then: one that holds other bytes than its own transfer queued is refused, and the file keeps its version.
    const char* name = "kept.bin";
    CacheFileEntry* entry = FetchTenBytes(name, "whole body");
    const std::string whole = ReadFile(PathOf(name));

    entry = Request(name, "http://host/kept.bin");
    ASSERT_EQ(Feed(entry, "new body!!", 10, true, kResponse10), 0u);
    // Every byte of the new version is written, and then a stray one more.
    ASSERT_TRUE(UpdateUntil(oFiles, [&] { return entry->pWriteRequest && entry->pWriteRequest->bDone.load(); }));
    FILE* stray = std::fopen(entry->GetRenewalPath().CStr(), "ab");
    ASSERT_NE(stray, nullptr);
    std::fputc('!', stray);
    std::fclose(stray);
    EXPECT_TRUE(UpdateUntil(oFiles, [&] { return entry->GetProgressRatio() == -2.0f; }));
    EXPECT_EQ(ReadFile(PathOf(name)), whole);
    EXPECT_EQ(ReadFile(entry->GetRenewalPath().CStr()), "<missing>");
}

TEST_F(CacheBodyProcessorsTest, AWholeOpenReadsThePrecachesCopyBehindItsOwnHeader) {
    // The precache read the name at one moment, maybe after another player renamed a version with a longer header
    // over it: the copy is read behind its own header, not the one the entry last wrote.
    oCache.SetGameKey(String("game"));
    const char* name = "copy.bin";
    FetchTenBytes(name, "0123456789");
    const String path(PathOf(name).c_str());
    const std::string other = ZVC2Bytes(u32(oCache.GetToday()), name, " a longer date", " \"tag\"", " 7") + "renewed";
    oFiles.InvalidateEntry(path);
    ASSERT_TRUE(oFiles.PushEntry(path, u32(other.size()), other.data()));

    Veltane::EngineCore::File file;
    ASSERT_TRUE(file.OpenForLoad(name, true, "", false, nullptr, false));
    EXPECT_EQ(BytesOf(file.GetStream()), "renewed");
}

// Files past a size fail to write, as on a full disk, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Past the limit a write fails with EFBIG instead of ending the process.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        bSet = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
    bool bSet = false;

private:
    rlimit old;
    sighandler_t oldHandler;
};

TEST_F(CacheBodyProcessorsTest, AWriteTheDiskRefusesFailsTheEntryAndLeavesNoFile) {
    const u32 chunk = 0x10000;
    const std::string body = PatternBytes(3u << 20);
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const struct {
        const char* name;
        bool pack;
    } cases[] = {{"full.bin", false}, {"full.zvk", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oCache.SetGameKey(String("game"));
        CacheFileEntry* entry = Request(c.name, (std::string("http://host/") + c.name).c_str());
        ASSERT_NE(entry, nullptr);
        FileSizeLimit full(1u << 20);
        ASSERT_TRUE(full.bSet);
        u32 sent = 0;
        u32 status = 0;
        // Offered as the HTTP request does, until the cache ends the transfer.
        const bool ended = UpdateUntil(oFiles, [&] {
            const u32 size = std::min<u32>(chunk, u32(body.size()) - sent);
            status = Feed(entry, body.substr(sent, size), u32(body.size()), sent + size == body.size(),
                          sent ? "" : response.c_str(), c.pack);
            if (Taken(status)) sent += size;
            return status == 0 || status == kBodyFailed;
        });
        ASSERT_TRUE(ended);
        // A transfer that outran the writer ends first: the failed write still fails the entry.
        EXPECT_TRUE(UpdateUntil(oFiles, [&] { return entry->GetProgressRatio() == -2.0f; }))
            << "a cut file passed for " << entry->GetProgressRatio();
        EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagLoaded));
        EXPECT_EQ(oFiles.GetPakFileCount(), 0u);
        EXPECT_EQ(ReadFile(PathOf(c.name)), "<missing>");
    }
}

int gPackRefusals = 0;
void CountPackRefusal(int, const char* text) {
    if (std::string(text).find("failed to load from cache") != std::string::npos) ++gPackRefusals;
}

TEST_F(CacheBodyProcessorsTest, AWholePackThatDoesNotOpenFailsOnce) {
    // A running game's packs are opened by the cache itself once they have arrived.
    oCache.SetGameKey(String("game"));
    CacheFileEntry* entry = Request("bad.zvk", "http://host/bad.zvk");
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(entry->HasFlag(CacheEntry::kFlagLoaded));
    const std::string body = "a server's page, not a pack";
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    EXPECT_EQ(Feed(entry, body, u32(body.size()), true, response.c_str(), true), 0u);
    gPackRefusals = 0;
    Veltane::EngineCore::Log::SetMessageCallback(CountPackRefusal);
    // It says so, and once: it is not opened again at every query while the player waits on it.
    EXPECT_TRUE(UpdateUntil(oFiles, [&] { return entry->GetProgressRatio() == -2.0f; }));
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(entry->GetProgressRatio(), -2.0f);
    Veltane::EngineCore::Log::SetMessageCallback(nullptr);
    EXPECT_EQ(gPackRefusals, 1);
    EXPECT_EQ(oFiles.GetPakFileCount(), 0u);
}

TEST_F(CacheBodyProcessorsTest, MemoryFilesAndClosedStreamsKeepOffTheDisk) {
    CacheFileEntry* memory = Request("temp/a.txt", "http://host/a.txt");
    ASSERT_EQ(memory->iKind, CacheEntry::kKindMemory);
    EXPECT_NE(Feed(memory, "hello ", 11, false, kResponse10), 0u);
    EXPECT_EQ(Feed(memory, "world", 11, true), 0u);
    String name("temp/a.txt");
    Buffer data;
    float progress = 1.0f;
    unsigned int offset = 0, size = 0;
    ASSERT_TRUE(CacheOpenFile(name, &data, &progress, offset, size, &oCache));
    EXPECT_EQ(BytesOf(data), "hello world") << "all of it at once";
    EXPECT_EQ(size, 11u);
    EXPECT_FLOAT_EQ(progress, 1.0f);

    oCache.SendFileRequest(String("s.ogg"), String("http://host/s.ogg"), String(), String(), nullptr, nullptr,
                           nullptr, true);
    CacheFileEntry* stream = oCache.GetGameEntry()->GetCacheFile(String("s.ogg"));
    ASSERT_EQ(stream->iKind, CacheEntry::kKindStream);
    Feed(stream, "abc", 100, false, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n");
    Veltane::ClientCore::CacheCloseFile(String("s.ogg"), &oCache);
    Feed(stream, "defgh", 100, false);
    EXPECT_EQ(stream->iReceived.load(), 8u) << "counted";
    EXPECT_EQ(stream->aDataBuffers[0]->GetSize(), 3u) << "not kept after the reader closed";

    for (const char* path : {"temp/a.txt", "s.ogg"})
        EXPECT_EQ(ReadFile(PathOf(path)), "<missing>") << path;
}

}  // namespace
