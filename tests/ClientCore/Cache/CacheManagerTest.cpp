/*
 * Drives a CacheManager through its public calls and checks what they leave behind: files and
 * folders on disk, entry flags and progress, and the length of the HTTP queue. The fixture
 * supplies the cache, its root folder and the queue. Tests first plant files, either plain bytes
 * or a header from ZVC2Bytes, under the path the cache would use, and then clean, switch game,
 * request or remove. No download is carried through here: a request counts as made once it is
 * queued, and as refused when the queue has not grown.
 */
#include "ClientCore/Cache/CacheManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

using namespace CacheTest;
using Veltane::EngineCore::FileUtils;

namespace {

// True for folders as well as files. Any failure of stat counts as absent, not only a missing
// path.
bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// A stamp that many days before today, wrapped into the previous year.
u32 DaysAgo(int today, int days) { return u32((today - days + CacheManager::kDaysPerYear) % CacheManager::kDaysPerYear); }

// Adds nothing to the fixture but a suite name. gtest builds a new object for each test, so
// entries and settings do not carry over from one to the next.
class CacheManagerTest : public CacheFixture {};

TEST_F(CacheManagerTest, FoldersFollowTheGame) {
    EXPECT_EQ(std::string(oCache.GetCachePath().CStr()), Root());
    EXPECT_FALSE(Exists(Root())) << "nothing requested yet";
    // The order matters: asking for progress creates the folder as a side effect, so the check
    // that it is absent has to come first. -1 is the answer for a file that is not there.
    EXPECT_FLOAT_EQ(oCache.GetCacheFileProgress(String("a.xml")), -1.0f);
    EXPECT_TRUE(Exists(Root())) << "a file not yet cached makes its folder";

    const String url("http://host/game.zvk");
    oCache.InitGame(url);
    // A game's folder is named after its URL's key with "0" appended, the same suffix that ties a
    // pack's folder to its file in the cleaning tests below.
    const std::string game = Root() + SystemInfo::ComputeKeyFileName(url).CStr() + "0/";
    EXPECT_EQ(std::string(oCache.GetCachePath().CStr()), game);
    EXPECT_EQ(std::string(oCache.GetGameKey().CStr()), url.CStr());
    EXPECT_EQ(oCache.GetGameEntry()->GetCacheFileCount(), 0u) << "a new game starts with no entries";
    oCache.GetCacheFileProgress(String("b.xml"));
    EXPECT_TRUE(Exists(game));
    // An empty URL leaves the game and takes the cache path back to the root.
    oCache.InitGame(String());
    EXPECT_EQ(std::string(oCache.GetCachePath().CStr()), Root());

    const struct {
        const char* given;
        const char* stored;
    } paths[] = {{"file:///data/cache/", "/data/cache/"}, {"/data/cache", "/data/cache/"}, {"/data/cache/", "/data/cache/"}};
    for (const auto& c : paths) {
        oCache.SetCachePath(String(c.given));
        EXPECT_STREQ(oCache.GetCachePath().CStr(), c.stored) << c.given;
    }
}

// A stamp holds only a day of the year. One later than today is therefore read as last year's, and
// one equal to today has age 0 whatever its year. The limit itself is still fresh: 30 days stay,
// 31 go.
TEST(CacheManagerAgeTest, StampsOlderThanThirtyDaysAreTooOld) {
    const struct {
        int day, today;
        bool tooOld;
    } cases[] = {
        {350, 20, true},  // 20 - 350 + 365 = 35 days
        {350, 10, false}, // 25 days
        {0, 30, false},   // exactly 30 days
        {0, 31, true},
        {40, 40, false},
        {-1, 100, true},  // a stamp no day of the year can have
    };
    for (const auto& c : cases)
        EXPECT_EQ(CacheManager::IsTooOld(c.day, c.today), c.tooOld) << c.day << " on day " << c.today;
}

TEST_F(CacheManagerTest, CleaningKeepsEngineFilesAndFreshDownloadsOnly) {
    // Read once, so that all the stamps below are counted from the same day.
    const int today = oCache.GetToday();
    const std::string fresh = ZVC2Bytes(u32(today), "f", "", "", "") + "body";
    // One day past the limit. On day 10 the stamp is 10 - 31 + 365 = 344, which IsTooOld reads
    // back as 31 days.
    const std::string stale = ZVC2Bytes(DaysAgo(today, 31), "s", "", "", "") + "body";
    // Each row is one reason to keep or delete a file. "cut" loses five bytes: the four of "body"
    // and the last one of the header, so even the header is incomplete.
    const struct {
        const char* name;
        std::string bytes;
        bool kept;
    } files[] = {
        {"engine", "KEC2old data", true},
        {"fresh", fresh, true},
        {"thirty", ZVC2Bytes(DaysAgo(today, 30), "t", "", "", ""), true},
        {"stale", stale, false},
        {"junk", "not a cache file", false},
        {"empty", "", false},
        {"damaged", fresh.substr(0, 12), false},
        // Past the fixed bytes, but short of the size its header gives.
        {"cut", fresh.substr(0, fresh.size() - 5), false},
    };
    for (const auto& f : files) ASSERT_TRUE(WriteFile(Root() + f.name, f.bytes));
    // A pack's game folder goes with it.
    ASSERT_TRUE(WriteFile(Root() + "stale0/inner", "x"));
    ASSERT_TRUE(WriteFile(Root() + "engine0/inner", "x"));

    // The selective clean runs first, because the full one below also deletes the engine files
    // that this one must spare.
    oCache.CleanCache(false);
    for (const auto& f : files) EXPECT_EQ(Exists(Root() + f.name), f.kept) << f.name;
    EXPECT_FALSE(Exists(Root() + "stale0")) << "the stale pack's folder";
    EXPECT_TRUE(Exists(Root() + "engine0/inner")) << "a kept pack keeps its folder";

    oCache.CleanCache(true);
    EXPECT_FALSE(Exists(Root() + "engine"));
    EXPECT_FALSE(Exists(Root() + "engine0"));
}

TEST_F(CacheManagerTest, CleaningLeavesAFileAnotherPlayerIsDownloading) {
    // A download in another process holds its file's lock from before its header is written: the file is empty or
    // cut short then, and must not be deleted under it (its later writes would build a file without a header).
    const std::string path = Root() + "downloading";
    ASSERT_TRUE(WriteFile(path, ""));
    ASSERT_TRUE(WriteFile(path + "0/inner", "x"));
    // flock belongs to the open file description, so this separate open conflicts with the cache's
    // own attempt even inside one process, and can play the other player. Read-only access is
    // enough for an exclusive flock.
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // Even a full clean has to respect the lock, so both calls are tried in both modes.
    for (bool all : {false, true}) {
        oCache.CleanCache(all);
        oCache.CleanCurrentCache(all);
    }
    EXPECT_TRUE(Exists(path)) << "deleted while its download lock was held";
    EXPECT_TRUE(Exists(path + "0/inner")) << "a pack being downloaded keeps its folder";
    // This is the only descriptor of that open, so closing it releases the lock and the same empty
    // file becomes deletable.
    close(held);
    oCache.CleanCurrentCache(false);
    EXPECT_FALSE(Exists(path)) << "an empty file nobody downloads is junk";

    // A new version a player killed while writing it left beside its file begins with a valid header, but is no
    // whole version: it goes with the first clean, unless a player writes it.
    CacheEntry entry;
    // Set before GetRenewalPath is asked for, since the renewal's path belongs to this file.
    entry.sLocalPath = (Root() + "renewed").c_str();
    const std::string renewal = entry.GetRenewalPath().CStr();
    for (bool writing : {true, false}) {
        ASSERT_TRUE(WriteFile(renewal, ZVC2Bytes(u32(oCache.GetToday()), "n", "", "", " 100") + "cut"));
        if (writing) ASSERT_TRUE(entry.TryLockDownload());
        oCache.CleanCache(false);
        EXPECT_EQ(Exists(renewal), writing) << (writing ? "deleted while written" : "left for good");
        // Without this the lock from the first round would still protect the file in the second,
        // where it must be deleted.
        entry.UnlockDownload();
    }
}

TEST_F(CacheManagerTest, ClearOnQuitEmptiesTheGameFolderThenTheRoot) {
    const String url("http://host/game.zvk");
    oCache.SetClearCacheOnQuit(true);
    oCache.InitGame(url);
    const std::string game = oCache.GetCachePath().CStr();
    // An ordinary clean keeps files that begin with "KEC2", so their disappearance shows that
    // everything was cleared and not just the stale files.
    ASSERT_TRUE(WriteFile(game + "kept-by-game", "KEC2x"));
    ASSERT_TRUE(WriteFile(Root() + "kept-at-root", "KEC2x"));

    oCache.InitGame(String());
    EXPECT_FALSE(Exists(game + "kept-by-game"));
    EXPECT_FALSE(Exists(Root() + "kept-at-root"));

    // The same steps again with the option off: the game's file now has to outlive leaving the
    // game.
    oCache.SetClearCacheOnQuit(false);
    oCache.InitGame(url);
    ASSERT_TRUE(WriteFile(game + "kept-by-game", "KEC2x"));
    oCache.InitGame(String());
    EXPECT_TRUE(Exists(game + "kept-by-game")) << "without the option the files stay";
}

TEST_F(CacheManagerTest, ACachedDownloadIsRevalidatedUnlessValidationIsOff) {
    const char* name = "http://host/data.zvk";
    ASSERT_TRUE(WriteFile(PathOf(name), ZVC2Bytes(u32(oCache.GetToday()), name, " LM", "", "") + "pack bytes"));
    for (bool validation : {true, false}) {
        oCache.SetGameKey(String());
        oCache.UseW3CValidation(validation);
        // Measured in each round, because the request queued with validation on may still be there
        // in the second.
        const u32 queued = Http().GetRequestInQueueCount();
        // With an empty name the entry is filed under the URL, which is how the next line finds
        // it.
        oCache.SendFileRequest(String(), String(name), String(), String(), nullptr, nullptr, nullptr, false);
        CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String(name));
        ASSERT_NE(entry, nullptr);
        // The loaded day is the stamp's high half, 0: the header is rewritten on every day but day 0, and before
        // any transfer's first bytes.
        EXPECT_EQ(entry->HasFlag(CacheEntry::kFlagHeaderPending), validation || oCache.GetToday() != 0);
        // With validation the file on disk is not complete until the server has been asked;
        // without it the file is complete at once and nothing is queued.
        EXPECT_EQ(Http().GetRequestInQueueCount() - queued, validation ? 1u : 0u) << "validation " << validation;
        EXPECT_EQ(entry->HasFlag(CacheEntry::kFlagComplete), !validation);
    }
}

TEST_F(CacheManagerTest, LocalFilesAreUsedInPlaceAndSchemesMatchExactly) {
    const std::string pack = oFolders.oFolder.Path() + "/local.zvk";
    ASSERT_TRUE(WriteFile(pack, "not fetched"));
    const struct {
        const char* label;
        std::string url;
        float progress;
        u16 kind;
    } cases[] = {
        {"existing file:// pack", "file://" + pack, 1.0f, CacheEntry::kKindPack},
        {"a path without scheme", pack, 1.0f, CacheEntry::kKindPack},
        {"upper-case FILE:// is a path that does not exist", "FILE://" + pack, -1.0f, CacheEntry::kKindPack},
        {"upper-case HTTP:// is a path, never fetched", "HTTP://host/a.zvk", -1.0f, CacheEntry::kKindPack},
        {"upper-case extension is a plain file", "file://" + pack.substr(0, pack.size() - 4) + ".ZVK", -1.0f,
         CacheEntry::kKindFile},
    };
    for (const auto& c : cases) {
        const String url(c.url.c_str());
        oCache.SendFileRequest(String(), url, String(), String(), nullptr, nullptr, nullptr, false);
        CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(url);
        ASSERT_NE(entry, nullptr) << c.label;
        EXPECT_EQ(entry->iKind, c.kind) << c.label;
        // A local file is used as it stands, with no cache header to skip before its content.
        EXPECT_EQ(entry->iHeaderSize, 0) << c.label;
        EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagLocal)) << c.label;
        EXPECT_FLOAT_EQ(oCache.GetCacheFileProgress(url), c.progress) << c.label;
    }
    EXPECT_EQ(Http().GetRequestInQueueCount(), 0u) << "nothing local is fetched";
}

TEST_F(CacheManagerTest, DownloadsAndDeletionsStayInsideTheCacheFolder) {
    const std::string outside = oFolders.oFolder.Path() + "/user.xml";
    ASSERT_TRUE(WriteFile(outside, "the user's file"));
    const String localName(("file://" + outside).c_str());

    // A download under a "file://" name would write the user's file: it is refused.
    oCache.SendFileRequest(String("file:///elsewhere/new.xml"), String("http://host/new.xml"), String(), String(),
                           nullptr, nullptr, nullptr, false);
    EXPECT_EQ(Http().GetRequestInQueueCount(), 0u);

    // A name first found as a local file and then fetched goes to its own cache file.
    oCache.SendFileRequest(localName, localName, String(), String(), nullptr, nullptr, nullptr, false);
    // The file is preloaded by the file manager before it counts as available.
    EXPECT_TRUE(UpdateUntil(oFiles, [&] { return oCache.GetCacheFileProgress(localName) == 1.0f; }));
    oCache.SendFileRequest(localName, String("http://host/user.xml"), String(), String(), nullptr, nullptr, nullptr,
                           false);
    EXPECT_EQ(Http().GetRequestInQueueCount(), 0u);

    // Success here means that the entry was dropped; the file it pointed at stays.
    EXPECT_TRUE(oCache.RemoveCacheFile(localName));
    EXPECT_EQ(ReadFile(outside), "the user's file") << "a file:// file is never deleted";
    EXPECT_FALSE(oCache.RemoveCacheFile(localName)) << "the entry is gone";
    // Creating is refused as well: writing this empty buffer under the name would have replaced
    // the user's content.
    EXPECT_FALSE(oCache.CreateCacheFile(localName, Buffer()));
    EXPECT_EQ(ReadFile(outside), "the user's file");
}

TEST_F(CacheManagerTest, ACompleteFileRequestedUnderANameIsFetchedAgain) {
    const char* name = "Resources/a.jpg";
    Buffer data;
    data.AddData(3, "abc");
    ASSERT_TRUE(oCache.CreateCacheFile(String(name), data));
    oCache.SendFileRequest(String(name), String("http://host/a.jpg"), String(), String(), nullptr, nullptr, nullptr,
                           false);
    // An ASSERT, because the next line reads position 0 of the queue.
    ASSERT_EQ(Http().GetRequestInQueueCount(), 1u);
    // The request carries a plain pointer to its entry, so it must leave the queue before the
    // entry goes.
    EXPECT_EQ(Http().GetRequestInQueueAt(0)->GetUser1(), oCache.GetGameEntry()->GetCacheFile(String(name)));
    // Removing the entry drops its transfer: nothing calls back into it.
    EXPECT_TRUE(oCache.RemoveCacheFile(String(name)));
    EXPECT_EQ(Http().GetRequestInQueueCount(), 0u);
    EXPECT_FALSE(Exists(PathOf(name)));
}

}  // namespace
