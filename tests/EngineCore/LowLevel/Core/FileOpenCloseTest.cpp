#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "FileManagerTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::FileManagerTestSupport;

namespace {

const u32 kWindow = FileManager::kMaxEntrySize;

// A host cache the tests script: it serves names from a table, records every call, and for a stream hands out
// the rest of its bytes on each call.
struct FakeCache {
    struct Call {
        std::string sName;
        float fProgress;
        u32 iOffset;
    };
    struct Item {
        std::string sName;       // the name the cache knows
        std::string sBytes;      // what it holds in memory
        float fProgress = 1.0f;  // download progress it reports
        std::string sLocalPath;  // when set, the name is rewritten to this local copy
        u32 iHeaderSize = 0;     // bytes in front of the body in the local copy
        u32 iServed = 0;         // bytes of sBytes already handed out
    };
    std::vector<Item> aItems;
    std::vector<Call> aCalls;
    std::vector<std::string> aClosed;

    static bool Open(String& name, Buffer* data, float* progress, unsigned int& offset, unsigned int& totalSize,
                     void* owner) {
        FakeCache* cache = static_cast<FakeCache*>(owner);
        cache->aCalls.push_back({name.CStr(), *progress, offset});
        for (Item& item : cache->aItems) {
            if (item.sName != name.CStr() || item.fProgress < *progress) continue;
            *progress = item.fProgress;
            totalSize = static_cast<u32>(item.sBytes.size());
            if (!item.sLocalPath.empty()) {
                if (offset == 0) {
                    offset = item.iHeaderSize;
                    name = item.sLocalPath.c_str();
                }
                return true;
            }
            const u32 count = static_cast<u32>(item.sBytes.size()) - item.iServed;
            data->AddData(count, item.sBytes.data() + item.iServed);
            item.iServed += count;
            return true;
        }
        return false;
    }
    static bool Close(const String& name, void* owner) {
        static_cast<FakeCache*>(owner)->aClosed.push_back(name.CStr());
        return true;
    }
};

// Gives the kernel a file manager, a work path in a fresh folder and the runtime mode for one test.
class FileOpenClose : public ::testing::Test {
protected:
    void SetUp() override {
        // Pack keys are CRCs of names.
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        pManager = new FileManager;
        kernel->pFileManager = pManager;
        kernel->iMode = Kernel::kModeRuntime;
        sWork = oFolder / "work/";
        kernel->SetWorkPath(String(sWork.c_str()));
    }
    void TearDown() override {
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        File::SetCloseCacheFileCallback(nullptr, nullptr);
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = nullptr;
        kernel->iMode = Kernel::kModeRuntime;
        kernel->SetWorkPath(String());
        delete pManager;
    }
    void InstallCache() {
        File::SetOpenCacheFileCallback(&FakeCache::Open, &oCache);
        File::SetCloseCacheFileCallback(&FakeCache::Close, &oCache);
    }
    // Builds a pack of files written under the work path first, and registers it (newest last) under a source name.
    void AddPack(const std::string& packName, const std::vector<std::pair<std::string, std::string>>& files,
                 const char* sourceName = "", bool raw = false) {
        PakFile builder;
        builder.SetName(String(packName.c_str()));
        for (const auto& file : files) {
            ASSERT_TRUE(WriteFile(sWork + file.first, file.second));
            ASSERT_TRUE(builder.AddFile(String(file.first.c_str()), raw));
        }
        ASSERT_TRUE(builder.BuildPakFile(String(), String(oFolder.Path().c_str()), false, true));
        PakFile* pak = new PakFile;
        ASSERT_TRUE(pak->LoadPakFile(String((oFolder / (packName + ".zvk")).c_str()), false, nullptr, String(), 0));
        ASSERT_TRUE(pManager->AddPakFile(pak));
        pak->SetUsePakSystem(true);
        pak->SetSourceName(String(sourceName));
    }
    // Opens a whole binary file and returns its bytes, or "<not found>".
    std::string Load(const std::string& name, std::string* foundAs = nullptr) {
        File file;
        if (!file.OpenForLoad(name.c_str(), true, "", false, nullptr, false)) return "<not found>";
        if (foundAs) *foundAs = file.GetName().CStr();
        return BytesOf(file.GetStream());
    }

    TempFolder oFolder;
    std::string sWork;
    FileManager* pManager = nullptr;
    FakeCache oCache;
};

// The same set-up for the tests in which the manager's thread refills streams.
class FileStreamThreads : public FileOpenClose {};

// Takes every byte of a stream as the manager's thread delivers it, until the stream ends: at most `maxTake`
// bytes at a time (0: all there are), keeping the lock `holdMicroseconds` longer each time. The time limit only
// stops a hang: a sanitizer build on a busy machine streams the larger files slowly.
std::string Drain(File& file, double seconds = 240.0, u32 maxTake = 0, u32 holdMicroseconds = 0) {
    std::string bytes;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        file.LockStream(true);
        Buffer& window = file.GetStream();
        const u32 take = maxTake && maxTake < window.GetSize() ? maxTake : window.GetSize();
        if (take) bytes.append(reinterpret_cast<const char*>(window.GetData()), take);
        window.RemoveLeft(take);
        const bool more = file.IsStreaming() || window.GetSize() != 0;
        if (holdMicroseconds) usleep(holdMicroseconds);
        file.LockStream(false);
        if (!more) return bytes;
        usleep(100);
    }
    return bytes + "<timed out>";
}

// Opens `name` as a stream, checks its state after the first window, then takes every byte and compares.
void ExpectStreamed(const std::string& name, const std::string& bytes, bool streamsAfterOpening) {
    SCOPED_TRACE(name);
    File file;
    ASSERT_TRUE(file.OpenForLoad(name.c_str(), true, "", false, nullptr, true));
    file.LockStream(true);
    EXPECT_EQ(file.IsStreaming(), streamsAfterOpening);
    EXPECT_EQ(file.GetTotalSize(), bytes.size());
    file.LockStream(false);
    const std::string streamed = Drain(file);
    EXPECT_EQ(streamed.size(), bytes.size());
    EXPECT_TRUE(streamed == bytes);
}

}  // namespace

TEST_F(FileOpenClose, LooksInThePrecacheThenTheCacheThenTheDisk) {
    const std::string named = oFolder / "named.bin";
    ASSERT_TRUE(WriteFile(named, "disk"));
    InstallCache();
    FakeCache::Item item;
    item.sName = named;
    item.sBytes = "cache";
    oCache.aItems.push_back(item);

    EXPECT_EQ(Load(named), "cache");
    ASSERT_EQ(oCache.aCalls.size(), 1u);
    // A whole file is asked for complete: a download in progress is not served.
    EXPECT_EQ(oCache.aCalls[0].fProgress, 1.0f);

    ASSERT_TRUE(pManager->PushEntry(String(named.c_str()), 9, "precached"));
    oCache.aCalls.clear();
    EXPECT_EQ(Load(named), "precached");
    EXPECT_TRUE(oCache.aCalls.empty());

    pManager->InvalidateEntry(String(named.c_str()));
    oCache.aItems.clear();
    EXPECT_EQ(Load(named), "disk");
    EXPECT_EQ(oCache.aCalls.size(), 1u);
}

TEST_F(FileOpenClose, LooksInThePacksNewestFirstAndRoutedBySourceName) {
    AddPack("first", {{"data/a.txt", "first a"}});
    AddPack("second", {{"data/a.txt", "second a"}, {"data/b.txt", "second b"}});
    AddPack("routed", {{"data/a.txt", "routed a"}}, "remote/game");
    ASSERT_TRUE(WriteFile(sWork + "data/a.txt", "disk a"));
    InstallCache();

    const struct {
        std::string sName;
        const char* pExpected;
        const char* pFoundAs;
    } cases[] = {
        {"data/a.txt", "second a", "data/a.txt"},
        {sWork + "data/b.txt", "second b", ""},
        {"remote/game/data/a.txt", "routed a", "data/a.txt"},
        // The routed pack lacks it: the packs after it are asked for the name it was routed under.
        {"remote/game/data/b.txt", "second b", "data/b.txt"},
        {"data/none.txt", "<not found>", ""},
    };
    for (const auto& c : cases) {
        std::string foundAs;
        EXPECT_EQ(Load(c.sName, &foundAs), c.pExpected) << c.sName;
        if (*c.pFoundAs) {
            EXPECT_EQ(foundAs, c.pFoundAs) << c.sName;
        }
    }
    // Only the name found in no pack went on to the host cache.
    ASSERT_EQ(oCache.aCalls.size(), 1u);
    EXPECT_EQ(oCache.aCalls[0].sName, "data/none.txt");

    // The caller that asks is told which pack held the file, in a block it frees.
    File file;
    char* packName = nullptr;
    ASSERT_TRUE(file.OpenForLoad("remote/game/data/a.txt", true, "", false, &packName, false));
    ASSERT_NE(packName, nullptr);
    EXPECT_STREQ(packName, "remote/game");
    EXPECT_EQ(Memory::GetHeaderWord(packName), 12u);
    Memory::OptimizedFreeWithHeader(packName, Memory::GetHeaderWord(packName));

    EXPECT_NE(pManager->GetCRCInPackFile(String("remote/game/data/a.txt")), 0u);
    EXPECT_NE(pManager->GetCRCInPackFile(String("remote/game/data/a.txt")),
              pManager->GetCRCInPackFile(String("data/a.txt")));
    EXPECT_EQ(pManager->GetCRCInPackFile(String("data/none.txt")), 0u);
    EXPECT_EQ(File::GetCRC(String("remote/game/data/a.txt")), pManager->GetCRCInPackFile(String("remote/game/data/a.txt")));
    Kernel::GetInstance()->pFileManager = nullptr;
    EXPECT_EQ(File::GetCRC(String("remote/game/data/a.txt")), 0u);
    Kernel::GetInstance()->pFileManager = pManager;

    // The precache still comes first.
    ASSERT_TRUE(pManager->PushEntry(String("data/a.txt"), 9, "precached"));
    EXPECT_EQ(Load("data/a.txt"), "precached");
}

// A file opened from the precache reads the entry's bytes where they are: whatever the precache does with the
// entry while the file is open, the file reads the bytes it opened, the next load sees the precache's new state,
// and the bytes the file held go once it closes.
TEST_F(FileOpenClose, AFileReadFromThePrecacheKeepsItsBytesWhileThePrecacheChanges) {
    enum Change { kReplaced, kEmptied, kPopped, kInvalidated, kPackAdded, kManagerGone };
    const struct {
        Change eChange;
        const char* pNextLoad;
        u32 iBudgetUsed;  // what the precache holds once the file has closed
    } cases[] = {
        {kReplaced, "renewed", 7},
        {kEmptied, "<not found>", 0},
        {kPopped, "<not found>", 0},
        {kInvalidated, "<not found>", 9},
        {kPackAdded, "<not found>", 0},
        {kManagerGone, nullptr, 0},
    };
    const std::string name = oFolder / "held.bin";
    const String key(name.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eChange));
        if (!pManager) {
            pManager = new FileManager;
            Kernel::GetInstance()->pFileManager = pManager;
        }
        ASSERT_TRUE(pManager->PushEntry(key, 9, "precached"));
        File file;
        ASSERT_TRUE(file.OpenForLoad(name.c_str(), true, "", false, nullptr, false));
        char first[4] = {};
        file.ReadBuffer(first, 1, 4);
        switch (c.eChange) {
            case kReplaced: ASSERT_TRUE(pManager->PushEntry(key, 7, "renewed")); break;
            case kEmptied: ASSERT_TRUE(pManager->PushEntry(key, 0, nullptr)); break;
            case kPopped: ASSERT_TRUE(pManager->PopEntry()); break;
            case kInvalidated: pManager->InvalidateEntry(key); break;
            case kPackAdded: AddPack("added", {{"other.txt", "other"}}); break;
            case kManagerGone:
                Kernel::GetInstance()->pFileManager = nullptr;
                delete pManager;
                pManager = nullptr;
                break;
        }
        char rest[5] = {};
        file.ReadBuffer(rest, 1, 5);
        EXPECT_EQ(std::string(first, 4) + std::string(rest, 5), "precached");
        EXPECT_EQ(file.GetDataSize(), 9u);
        EXPECT_FALSE(file.HasReadError());
        file.Close();
        if (!c.pNextLoad) continue;
        EXPECT_EQ(Load(name), c.pNextLoad);
        EXPECT_EQ(pManager->GetPrecacheBudget(), FileManager::kPrecacheBudget - c.iBudgetUsed);
        pManager->RemoveAllPakFile(true);
    }
}

// Whatever a caller does with the bytes of a file opened from the precache stays in that file.
TEST_F(FileOpenClose, ChangesToAFileReadFromThePrecacheNeverReachThePrecache) {
    const std::string name = oFolder / "kept.bin";
    ASSERT_TRUE(pManager->PushEntry(String(name.c_str()), 6, "cached"));
    {
        File file;
        ASSERT_TRUE(file.OpenForLoad(name.c_str(), true, "", false, nullptr, false));
        file.GetStream().GetData()[0] = 'C';
        EXPECT_EQ(BytesOf(file.GetStream()), "Cached");
    }
    {
        File file;
        ASSERT_TRUE(file.OpenForLoad(name.c_str(), true, "", false, nullptr, false));
        file.WriteBuffer("ha", 1, 2);
        EXPECT_EQ(BytesOf(file.GetStream()), "hached");
    }
    EXPECT_EQ(Load(name), "cached");
}

TEST_F(FileOpenClose, TriesTheWorkPathAndThenDropsLeadingFolders) {
    ASSERT_TRUE(WriteFile(sWork + "A/B/f", "W/A/B/f"));
    ASSERT_TRUE(WriteFile(sWork + "B/f", "W/B/f"));
    ASSERT_TRUE(WriteFile(sWork + "f", "W/f"));
    // Every case must reach the disk: nothing is kept in the precache between them.
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    const struct {
        const char* pName;       // asked for, relative names under the work path
        bool bUnderWorkPath;     // the work path is put in front of pName
        const char* pRemove;     // file removed first (relative to the work path)
        const char* pExpected;
        const char* pFoundAs;    // relative to the work path
    } cases[] = {
        {"A/B/f", false, nullptr, "W/A/B/f", "A/B/f"},
        {"X/B/f", true, nullptr, "W/B/f", "B/f"},
        {"A/B/f", true, "A/B/f", "W/B/f", "B/f"},
        {"A/B/f", true, "B/f", "W/f", "f"},
        {"A/B/g", true, nullptr, "<not found>", ""},
    };
    for (const auto& c : cases) {
        if (c.pRemove) std::remove((sWork + c.pRemove).c_str());
        const std::string name = (c.bUnderWorkPath ? sWork : std::string()) + c.pName;
        std::string foundAs;
        EXPECT_EQ(Load(name, &foundAs), c.pExpected) << name;
        if (*c.pFoundAs) {
            EXPECT_EQ(foundAs, sWork + c.pFoundAs) << name;
        }
    }
}

TEST_F(FileOpenClose, NamesJoinedToTheWorkPathStayInsideIt) {
    ASSERT_TRUE(WriteFile(oFolder / "outside", "secret"));
    // The work folder and a folder under it exist, so that a ".." through them would resolve.
    ASSERT_TRUE(WriteFile(sWork + "A/inside", "inside"));
    EXPECT_EQ(Load("../outside"), "<not found>");
    // As named it leads nowhere (X is missing); with its leading folder dropped it would reach the file.
    EXPECT_EQ(Load(sWork + "X/../../outside"), "<not found>");
}

TEST_F(FileOpenClose, DiskLoadsFeedThePrecacheOnlyInTheRuntimeMode) {
    const std::string path = oFolder / "fed.bin";
    ASSERT_TRUE(WriteFile(path, "bytes"));
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    EXPECT_EQ(Load(path), "bytes");
    EXPECT_EQ(pManager->GetPreloadedFile(String(path.c_str())), nullptr);
    Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    EXPECT_EQ(Load(path), "bytes");
    ASSERT_TRUE(WriteFile(path, "changed on disk"));
    EXPECT_EQ(Load(path), "bytes");
}

TEST_F(FileOpenClose, WithoutAFileManagerOnlyTheCacheAndTheDiskAreAsked) {
    const std::string path = oFolder / "plain.bin";
    ASSERT_TRUE(WriteFile(path, "plain"));
    ASSERT_TRUE(pManager->PushEntry(String(path.c_str()), 6, "cached"));
    Kernel::GetInstance()->pFileManager = nullptr;
    InstallCache();
    EXPECT_EQ(Load(path), "plain");
    EXPECT_EQ(oCache.aCalls.size(), 1u);
}

TEST_F(FileOpenClose, ACacheFileIsReadBehindItsHeader) {
    const std::string local = oFolder / "cache/entry.zvc";
    ASSERT_TRUE(WriteFile(local, "HEADER--body of the file"));
    InstallCache();
    FakeCache::Item item;
    item.sName = "http/remote.bin";
    item.sBytes = "body of the file";
    item.sLocalPath = local;
    item.iHeaderSize = 8;
    oCache.aItems.push_back(item);

    File file;
    ASSERT_TRUE(file.OpenForLoad("http/remote.bin", true, "", false, nullptr, false));
    EXPECT_EQ(BytesOf(file.GetStream()), "body of the file");
    EXPECT_EQ(file.GetTotalSize(), 16u);
    EXPECT_EQ(file.GetName(), local.c_str());
    file.Close();
    // The cache is told about the files it supplied, under the name they were found under.
    ASSERT_EQ(oCache.aClosed.size(), 1u);
    EXPECT_EQ(oCache.aClosed[0], local);

    // A rewritten name that leads nowhere falls through to the disk steps under that name.
    std::remove(local.c_str());
    EXPECT_EQ(Load("http/remote.bin"), "<not found>");
}

TEST_F(FileOpenClose, CloseWritesSavedFilesAndFeedsThePrecache) {
    const std::string saved = oFolder / "saved.bin";
    const std::string empty = oFolder / "empty.bin";
    {
        File file;
        ASSERT_TRUE(file.OpenForSave(saved.c_str(), true, 0x100000));
        file << 258u << String("abc");
        File untouched;
        ASSERT_TRUE(untouched.OpenForSave(empty.c_str(), true, 0));
    }
    EXPECT_EQ(ReadFile(saved), std::string("\x02\x01\x00\x00\x03\x00\x00\x00" "abc", 11));
    EXPECT_EQ(ReadFile(empty), "");
    ASSERT_TRUE(WriteFile(saved, "changed on disk"));
    EXPECT_EQ(Load(saved), std::string("\x02\x01\x00\x00\x03\x00\x00\x00" "abc", 11));

    // A file opened for loading is never written back, whatever its data became.
    const std::string loaded = oFolder / "loaded.bin";
    ASSERT_TRUE(WriteFile(loaded, "original"));
    File file;
    ASSERT_TRUE(file.OpenForLoad(loaded.c_str(), true, "", false, nullptr, false));
    file.GetStream().AddData(5, "extra");
    file.Close();
    EXPECT_EQ(ReadFile(loaded), "original");
}

TEST_F(FileOpenClose, AFailedSaveIsLoggedAndTheFileStillCloses) {
    static std::vector<std::string> warnings;
    warnings.clear();
    Log::SetWarningCallback([](int, const char* text) { warnings.push_back(text); });
    const std::string path = oFolder / "missing-folder/file.bin";
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 16));
    file << 1u;
    file.Close();
    Log::SetWarningCallback(nullptr);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.HasWriteError());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Could not write file '" + path + "'");
}

TEST_F(FileOpenClose, DataThatLostAWriteNeverReplacesTheFileOnDisk) {
    const std::string path = oFolder / "kept.bin";
    WriteFile(path, "original");
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 16));
    file << 7u;
    // Asking for more than 4 GB loses this write.
    file.WriteBuffer("x", 0x10000, 0x10000);
    ASSERT_TRUE(file.HasWriteError());
    file.Close();
    EXPECT_TRUE(file.HasWriteError());
    EXPECT_EQ(ReadFile(path), "original");
}

TEST_F(FileOpenClose, AnOpenFileReopensUnderItsOwnName) {
    ASSERT_TRUE(WriteFile(sWork + "A/f", "W/A/f"));
    Kernel::GetInstance()->iMode = Kernel::kModeEditor;
    File file;
    // Found under the work path, the file is named by the joined path; opened again under that very name, the name
    // it is given must outlive the load that replaces it.
    ASSERT_TRUE(file.OpenForLoad((sWork + "X/A/f").c_str(), true, "", false, nullptr, false));
    ASSERT_EQ(std::string(file.GetName().CStr()), sWork + "A/f");
    ASSERT_TRUE(file.OpenForLoad(file.GetName().CStr(), true, "", false, nullptr, false));
    EXPECT_EQ(std::string(file.GetName().CStr()), sWork + "A/f");
    EXPECT_EQ(BytesOf(file.GetStream()), "W/A/f");
}

TEST_F(FileOpenClose, ANameFoundNowhereLeavesTheFileClosedAndEmpty) {
    File file;
    EXPECT_FALSE(file.OpenForLoad((oFolder / "nothing").c_str(), true, "", false, nullptr, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetStream().GetSize(), 0u);
    // A folder is not a file.
    EXPECT_FALSE(file.OpenForLoad(oFolder.Path().c_str(), true, "", false, nullptr, false));
}

TEST_F(FileStreamThreads, StreamsDiskFilesAcrossWindows) {
    const struct {
        u32 iSize;
        bool bStreamsAfterOpening;
    } cases[] = {{kWindow / 2, false}, {kWindow, true}, {2 * kWindow + kWindow / 2, true}};
    for (const auto& c : cases) {
        const std::string path = oFolder / ("stream" + std::to_string(c.iSize));
        const std::string bytes = PatternBytes(c.iSize, c.iSize);
        ASSERT_TRUE(WriteFile(path, bytes));
        ExpectStreamed(path, bytes, c.bStreamsAfterOpening);
        // A stream is never taken for a whole file by the precache.
        EXPECT_EQ(pManager->GetPreloadedFile(String(path.c_str())), nullptr);
    }
}

TEST_F(FileStreamThreads, EveryByteArrivesInOrderWhateverTheConsumerTakes) {
    // One consumer empties the window each time, one leaves bytes behind (so refills append to them, in pieces
    // smaller than a read chunk), one keeps the lock longer than the manager's thread waits for it, and one
    // keeps it a little while each time, so that the thread often finds it busy between two reads.
    const struct {
        u32 iMaxTake;
        u32 iHoldMicroseconds;
    } consumers[] = {{0, 0}, {200003, 0}, {0, 3000}, {0, 300}};
    const std::string path = oFolder / "consumed";
    const std::string bytes = PatternBytes(2 * kWindow + 12345, 5);
    ASSERT_TRUE(WriteFile(path, bytes));
    for (const auto& c : consumers) {
        SCOPED_TRACE(testing::Message() << "take " << c.iMaxTake << ", hold " << c.iHoldMicroseconds);
        File file;
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, true));
        const std::string streamed = Drain(file, 240.0, c.iMaxTake, c.iHoldMicroseconds);
        EXPECT_EQ(streamed.size(), bytes.size());
        EXPECT_TRUE(streamed == bytes);
    }
}

TEST_F(FileStreamThreads, AnOpenStreamAnswersOnlyForItsOwnName) {
    const std::string first = oFolder / "first";
    const std::string second = oFolder / "second";
    ASSERT_TRUE(WriteFile(first, PatternBytes(kWindow + 10, 1)));
    ASSERT_TRUE(WriteFile(second, "second file"));
    File file;
    ASSERT_TRUE(file.OpenForLoad(first.c_str(), true, "", false, nullptr, true));
    file.LockStream(true);
    const u32 firstWindow = file.GetStream().GetSize();
    file.LockStream(false);
    EXPECT_TRUE(file.OpenForLoad(first.c_str(), true, "", false, nullptr, true));
    EXPECT_EQ(file.GetName(), first.c_str());
    EXPECT_GE(file.GetTotalSize(), firstWindow);

    ASSERT_TRUE(file.OpenForLoad(second.c_str(), true, "", false, nullptr, true));
    EXPECT_EQ(BytesOf(file.GetStream()), "second file");
    EXPECT_FALSE(file.IsStreaming());
}

TEST_F(FileStreamThreads, AStreamFromTheCacheIsRefilledThroughIt) {
    InstallCache();
    FakeCache::Item item;
    item.sName = "movie.ogv";
    item.sBytes = "first part";
    item.fProgress = 0.25f;
    oCache.aItems.push_back(item);

    File file;
    ASSERT_TRUE(file.OpenForLoad("movie.ogv", true, "", false, nullptr, true));
    // The fake is shared with the manager's thread, which calls it only under the file's stream lock.
    file.LockStream(true);
    EXPECT_TRUE(file.IsStreaming());
    std::string got = BytesOf(file.GetStream());
    file.GetStream().RemoveLeft(file.GetStream().GetSize());
    // The rest of the download arrives through the manager's thread, which asks with offset 1.
    oCache.aItems[0].sBytes += " and the rest";
    file.LockStream(false);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hang stops there
    while (got.size() < 23 && std::chrono::steady_clock::now() < limit) {
        file.LockStream(true);
        got += BytesOf(file.GetStream());
        file.GetStream().RemoveLeft(file.GetStream().GetSize());
        file.LockStream(false);
        usleep(100);
    }
    EXPECT_EQ(got, "first part and the rest");
    file.Close();
    ASSERT_GE(oCache.aCalls.size(), 2u);
    // A stream takes whatever the cache has, however little of the download is done.
    EXPECT_EQ(oCache.aCalls[0].fProgress, 0.0f);
    EXPECT_EQ(oCache.aCalls[1].iOffset, 1u);
    EXPECT_EQ(oCache.aCalls[1].sName, "movie.ogv");
    EXPECT_EQ(oCache.aClosed.size(), 1u);
}

TEST_F(FileStreamThreads, StreamsARawPackEntryAcrossWindows) {
    const struct {
        u32 iSize;
        bool bStreamsAfterOpening;
    } cases[] = {{kWindow, true}, {2 * kWindow + 1000, true}, {5000, false}};
    for (const auto& c : cases) {
        const std::string name = "movies/clip" + std::to_string(c.iSize) + ".ogv";
        const std::string bytes = PatternBytes(c.iSize, c.iSize + 3);
        AddPack("movies" + std::to_string(c.iSize), {{name, bytes}}, "", true);
        // Only the pack holds it now.
        std::remove((sWork + name).c_str());
        ExpectStreamed(name, bytes, c.bStreamsAfterOpening);
    }
}

TEST_F(FileStreamThreads, PreloadsFromThePacksOnTheWorker) {
    AddPack("plain", {{"data/a.txt", "plain a"}});
    AddPack("routed", {{"data/b.txt", "routed b"}}, "remote/game");
    std::remove((sWork + "data/a.txt").c_str());
    std::remove((sWork + "data/b.txt").c_str());
    const char* names[] = {"data/a.txt", "remote/game/data/b.txt", "data/b.txt"};
    for (const char* name : names) ASSERT_TRUE(pManager->PreloadFile(String(name)));
    ASSERT_TRUE(UpdateUntil(*pManager, [&] { return !pManager->IsFilePreloading(String("data/b.txt")); }));
    const struct {
        const char* pName;
        const char* pExpected;
    } cases[] = {{"data/a.txt", "plain a"}, {"remote/game/data/b.txt", "routed b"}, {"data/b.txt", ""}};
    for (const auto& c : cases) {
        const FileManager::FileEntry* entry = pManager->GetPreloadedFile(String(c.pName));
        ASSERT_NE(entry, nullptr) << c.pName;
        EXPECT_EQ(BytesOf(entry->oData), c.pExpected) << c.pName;
    }
}

namespace {

// A host cache whose refills preload, as the client's cache does when a refill finds its download finished: each
// call from the manager's thread queues one of its names for preloading and asks whether it is still queued, while
// the frame queues names of its own and hands finished reads over.
struct PreloadingCache {
    std::vector<std::string> aNames;
    std::atomic<u32> iWorkerCalls{0};
    std::atomic<bool> bPreloading{true};

    static bool Open(String&, Buffer*, float* progress, unsigned int& offset, unsigned int& totalSize, void* owner) {
        PreloadingCache* cache = static_cast<PreloadingCache*>(owner);
        // Nothing downloaded yet: the stream stays a request that the manager's thread asks about on every pass.
        *progress = 0.0f;
        totalSize = 0;
        // Relaxed: the test's own counters must not order the two threads' use of the read queue.
        if (offset != 1 || !cache->bPreloading.load(std::memory_order_relaxed)) return true;
        const u32 call = cache->iWorkerCalls.fetch_add(1, std::memory_order_relaxed);
        const String name(cache->aNames[call % cache->aNames.size()].c_str());
        FileManager* manager = Kernel::GetInstance()->pFileManager;
        manager->PreloadFile(name);
        manager->IsFilePreloading(name);
        return true;
    }
};

}  // namespace

TEST_F(FileStreamThreads, PreloadsFromTheCacheOnTheWorkerMeetTheFramesPreloadsAndHandOvers) {
    // Names the worker queues, names the frame queues, and names both queue: each file's bytes differ.
    PreloadingCache cache;
    std::vector<std::string> frameNames, all;
    for (int i = 0; i < 12; ++i) {
        const std::string path = oFolder / ("preload" + std::to_string(i) + ".bin");
        ASSERT_TRUE(WriteFile(path, "bytes of " + std::to_string(i)));
        all.push_back(path);
        if (i < 8) cache.aNames.push_back(path);
        if (i >= 4) frameNames.push_back(path);
    }
    File::SetOpenCacheFileCallback(&PreloadingCache::Open, &cache);
    File stream;
    ASSERT_TRUE(stream.OpenForLoad("download.ogv", true, "", false, nullptr, true));
    ASSERT_TRUE(stream.IsStreaming());

    // A bound that only catches a hang: the worker asks the cache about once a millisecond.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    u32 rounds = 0;
    while ((cache.iWorkerCalls.load(std::memory_order_relaxed) < 300 || rounds < 300) &&
           std::chrono::steady_clock::now() < limit) {
        const String name(frameNames[rounds++ % frameNames.size()].c_str());
        EXPECT_TRUE(pManager->PreloadFile(name));
        pManager->IsFilePreloading(name);
        if (pManager->HasWork()) pManager->Update();
        usleep(100);
    }
    EXPECT_GE(cache.iWorkerCalls.load(), 300u) << "the worker's refills asked the cache";
    cache.bPreloading = false;
    ASSERT_TRUE(UpdateUntil(*pManager, [&] {
        for (const std::string& name : all)
            if (pManager->IsFilePreloading(String(name.c_str()))) return false;
        return true;
    }));
    // Every name queued from either thread was read once it left the queue, its own bytes under its own name.
    for (size_t i = 0; i < all.size(); ++i) {
        const FileManager::FileEntry* entry = pManager->GetPreloadedFile(String(all[i].c_str()));
        ASSERT_NE(entry, nullptr) << all[i];
        EXPECT_EQ(BytesOf(entry->oData), "bytes of " + std::to_string(i)) << all[i];
    }
    EXPECT_EQ(pManager->GetPrecacheEntryCount(), all.size());
    stream.Close();
}
