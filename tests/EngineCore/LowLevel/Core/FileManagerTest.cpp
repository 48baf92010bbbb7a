/*
 * Exercises FileManager as a memory cache and as a queue of background reads and writes. The
 * precache tests push bytes in directly and check what is served, what is evicted and how much
 * budget is left; they need no Update. The thread tests queue work by file name, let a worker do
 * it, and see the outcome only after Update has run, which UpdateUntil repeats until a condition
 * holds. Finished reads land in the same precache that Served looks into. An entry's bReady flag
 * links the two: a precached entry without it is not served, and a pending write waits for it.
 */
#include "EngineCore/LowLevel/Core/FileManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "FileManagerTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::FileManagerTestSupport;

namespace {

const u32 kMax = FileManager::kMaxEntrySize;
const u32 kBudget = FileManager::kPrecacheBudget;

// Returns what the precache serves for the name, or "<not served>".
std::string Served(const FileManager& manager, const char* name, u32 offset = 0, u32 maxSize = 0) {
    String key(name);
    Buffer data;
    if (!manager.OpenFileInPrecache(key, &data, offset, maxSize)) return "<not served>";
    return BytesOf(data);
}

bool Push(FileManager& manager, const char* name, const std::string& bytes) {
    return manager.PushEntry(String(name), static_cast<u32>(bytes.size()), bytes.data());
}

// The log callback is a plain function pointer without a context argument, so the texts go to a
// global that a test must clear before use.
std::vector<std::string> aWarnings;
void RecordManagerWarning(int, const char* text) { aWarnings.push_back(text); }

}  // namespace

TEST(FileManagerPrecache, EvictsTheOldestForThe65thEntryAndForTheBudget) {
    FileManager manager;
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(Push(manager, ("n" + std::to_string(i)).c_str(), "x"));
    EXPECT_EQ(manager.GetPrecacheEntryCount(), FileManager::kQueueSlots);
    EXPECT_EQ(Served(manager, "n0"), "<not served>");
    EXPECT_EQ(Served(manager, "n1"), "x");
    EXPECT_EQ(Served(manager, "n64"), "x");
    // The 65th push evicted "n0" and got its byte back, so 64 one-byte entries are charged, not
    // 65.
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget - 64);

    // Fourteen whole-size entries leave 1 MiB; a fifteenth evicts exactly the oldest big one.
    FileManager big;
    const std::string whole(kMax, 'w');
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(Push(big, ("b" + std::to_string(i)).c_str(), whole));
    ASSERT_EQ(big.GetPrecacheBudget(), kBudget - 14 * kMax);
    ASSERT_TRUE(Push(big, "b14", whole));
    EXPECT_EQ(big.GetPrecacheEntryCount(), 14u);
    EXPECT_EQ(big.GetPreloadedFile(String("b0")), nullptr);
    EXPECT_NE(big.GetPreloadedFile(String("b1")), nullptr);
    // "b0" gave back as much as "b14" took, so the remaining budget is the same as before the
    // push.
    EXPECT_EQ(big.GetPrecacheBudget(), kBudget - 14 * kMax);
}

TEST(FileManagerPrecache, AcceptsEntriesUpToTheWindowSize) {
    FileManager manager;
    const struct {
        u32 iSize;
        bool bAccepted;
    } cases[] = {{0, true}, {1, true}, {kMax, true}, {kMax + 1, false}};
    // All sizes go in under one name, so each accepted push replaces the one before.
    for (const auto& c : cases) {
        const std::string bytes(c.iSize, 's');
        EXPECT_EQ(Push(manager, "f", bytes), c.bAccepted) << "size " << c.iSize;
    }
    // The refused push of kMax + 1 bytes must leave the previous entry as it was.
    EXPECT_EQ(Served(manager, "f").size(), kMax);
}

TEST(FileManagerPrecache, ReplacesAnEntryInPlaceAndChargesTheDifference) {
    FileManager manager;
    ASSERT_TRUE(Push(manager, "a", "0123456789"));
    ASSERT_TRUE(Push(manager, "b", "bb"));
    ASSERT_TRUE(Push(manager, "a", "abcdefghijklmnopqrst"));
    EXPECT_EQ(manager.GetPrecacheEntryCount(), 2u);
    EXPECT_EQ(Served(manager, "a"), "abcdefghijklmnopqrst");
    // The charge is 20 + 2: the 10 bytes that "a" held before are given back when it is replaced.
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget - 22);
    // The entry kept its place: the oldest is still "a".
    ASSERT_TRUE(manager.PopEntry());
    EXPECT_EQ(Served(manager, "a"), "<not served>");
    EXPECT_EQ(Served(manager, "b"), "bb");
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget - 2);
    ASSERT_TRUE(manager.PopEntry());
    EXPECT_FALSE(manager.PopEntry());
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget);
}

// Names that end alike share their key in the precache's index: each is still served apart, whichever is
// replaced while a file holds it or leaves first.
TEST(FileManagerPrecache, NamesThatEndAlikeAreServedApart) {
    FileManager manager;
    const char* const names[] = {"a/Materials/m1.mat", "b/Materials/m1.mat", "c/Materials/m1.mat"};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Push(manager, names[i], std::string(1, static_cast<char>('x' + i))));
    // A name that was never pushed must miss, even though its ending matches three entries.
    EXPECT_EQ(Served(manager, "d/Materials/m1.mat"), "<not served>");

    // The hold keeps the entry and its old bytes alive while Push puts new data under the same
    // name. It must be given back with ReleaseEntry, after which the pointer is not used again.
    FileManager::FileEntry* held = manager.HoldPreloadedFile(String(names[1]));
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(Push(manager, names[1], "Y"));
    EXPECT_EQ(BytesOf(held->oData), "y");
    FileManager::ReleaseEntry(held);
    EXPECT_EQ(Served(manager, names[0]), "x");
    EXPECT_EQ(Served(manager, names[1]), "Y");
    EXPECT_EQ(Served(manager, names[2]), "z");

    // One row for each PopEntry, oldest first. Replacing the middle entry while it was held must
    // not change its place, so "Y" goes second.
    const char* const expected[][3] = {{"<not served>", "Y", "z"},
                                       {"<not served>", "<not served>", "z"},
                                       {"<not served>", "<not served>", "<not served>"}};
    for (const auto& row : expected) {
        ASSERT_TRUE(manager.PopEntry());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Served(manager, names[i]), row[i]) << names[i];
    }
    // The bytes of the replaced entry must have been given back too, or the budget would stay one
    // short.
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget);
}

TEST(FileManagerPrecache, ReplacingTheOldestEntryOfAFullBudgetStillFits) {
    FileManager manager;
    const std::string whole(kMax, 'w');
    ASSERT_TRUE(Push(manager, "small", "s"));
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(Push(manager, ("b" + std::to_string(i)).c_str(), whole));
    // 1 MiB less one byte is left; growing the oldest entry to a whole window must evict, not overdraw.
    ASSERT_TRUE(Push(manager, "small", whole));
    EXPECT_EQ(Served(manager, "small"), whole);
    u32 held = 0;
    for (int i = 0; i < 14; ++i) {
        const FileManager::FileEntry* entry = manager.GetPreloadedFile(String(("b" + std::to_string(i)).c_str()));
        if (entry) held += entry->oData.GetSize();
    }
    // One of the fourteen big entries has to go, and "small" takes its room. The entry being
    // replaced is itself the oldest, so evicting by age alone could drop the very one that is
    // growing.
    EXPECT_EQ(held, 13 * kMax);
    // The charge must match what is really held: 13 big entries plus the grown one.
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget - held - kMax);
}

TEST(FileManagerPrecache, InvalidatedEntriesAreNotServedUntilPushedAgain) {
    FileManager manager;
    ASSERT_TRUE(Push(manager, "f", "old"));
    // Invalidating stops the entry from being served but does not remove it from the queue, as the
    // count of 1 at the end shows.
    manager.InvalidateEntry(String("f"));
    EXPECT_EQ(Served(manager, "f"), "<not served>");
    ASSERT_TRUE(Push(manager, "f", "new"));
    EXPECT_EQ(Served(manager, "f"), "new");

    // Pushing no bytes over an invalidated entry must not bring its stale bytes back.
    manager.InvalidateEntry(String("f"));
    ASSERT_TRUE(manager.PushEntry(String("f"), 0, nullptr));
    EXPECT_EQ(Served(manager, "f"), "<not served>");
    // The stale bytes are no longer charged, although the entry itself still takes a slot.
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget);
    EXPECT_EQ(manager.GetPrecacheEntryCount(), 1u);
}

TEST(FileManagerPrecache, ServesAWindowOfAnEntry) {
    FileManager manager;
    ASSERT_TRUE(Push(manager, "f", "0123456789"));
    // A window is cut at the end of the data: offset 8 with a limit of 4 gives only "89". An
    // offset at or past the end is still served, with no bytes.
    const struct {
        u32 iOffset, iMaxSize;
        const char* pExpected;
    } cases[] = {{0, 0, "0123456789"}, {3, 0, "3456789"}, {3, 4, "3456"}, {8, 4, "89"}, {10, 0, ""}, {99, 0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Served(manager, "f", c.iOffset, c.iMaxSize), c.pExpected) << c.iOffset << "+" << c.iMaxSize;
    EXPECT_TRUE(manager.CloseFile(String("f")));
}

TEST(FileManagerPrecache, AddingAPackEmptiesThePrecache) {
    FileManager manager;
    ASSERT_TRUE(Push(manager, "a", "aaaa"));
    ASSERT_TRUE(Push(manager, "b", "bb"));
    PakFile* pak = new PakFile;
    ASSERT_TRUE(manager.AddPakFile(pak));
    EXPECT_EQ(manager.GetPrecacheEntryCount(), 0u);
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget);
    EXPECT_EQ(manager.GetPakFileCount(), 1u);
    // Passing false leaves this pack registered; it takes true to remove it.
    manager.RemoveAllPakFile(false);
    EXPECT_EQ(manager.GetPakFileCount(), 1u);
    manager.RemoveAllPakFile(true);
    EXPECT_EQ(manager.GetPakFileCount(), 0u);
}

TEST(FileManagerThreads, PreloadsOnTheWorkerAndHandsOverInUpdate) {
    TempFolder folder;
    const std::string present = folder / "present.bin";
    // Three full chunks and 17 bytes more make the worker join several reads, the last one short.
    const std::string bytes = PatternBytes(3 * FileManager::kReadChunkSize + 17);
    ASSERT_TRUE(WriteFile(present, bytes));
    const std::string missing = folder / "missing.bin";

    FileManager manager;
    ASSERT_TRUE(manager.PreloadFile(String(present.c_str())));
    ASSERT_TRUE(manager.PreloadFile(String(missing.c_str())));
    EXPECT_TRUE(manager.PreloadFile(String(present.c_str())));  // already queued: nothing more
    EXPECT_TRUE(manager.IsFilePreloading(String(present.c_str())));
    // Waiting for the second name is enough for both, because reads are handed over in the order
    // they were queued.
    ASSERT_TRUE(UpdateUntil(manager, [&] { return !manager.IsFilePreloading(String(missing.c_str())); }));

    EXPECT_EQ(Served(manager, present.c_str()), bytes);
    EXPECT_EQ(manager.GetPrecacheEntryCount(), 2u);
    // A file found nowhere still gets an entry, without data.
    const FileManager::FileEntry* entry = manager.GetPreloadedFile(String(missing.c_str()));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->bReady.load());
    EXPECT_EQ(entry->oData.GetSize(), 0u);
    EXPECT_EQ(Served(manager, missing.c_str()), "<not served>");
}

TEST(FileManagerThreads, TheReadQueueHolds64Names) {
    FileManager manager;
    // Nothing is handed over without Update, so the queue only fills.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(manager.PreloadFile(String(("/nowhere/" + std::to_string(i)).c_str())));
    EXPECT_FALSE(manager.PreloadFile(String("/nowhere/64")));
    // A name already in the queue needs no new slot, so it succeeds even when the queue is full.
    EXPECT_TRUE(manager.PreloadFile(String("/nowhere/63")));
}

TEST(FileManagerThreads, AFailedPreloadEmptiesAnInvalidatedEntry) {
    TempFolder folder;
    const std::string path = folder / "gone.bin";
    FileManager manager;
    ASSERT_TRUE(Push(manager, path.c_str(), "stale"));
    manager.InvalidateEntry(String(path.c_str()));
    ASSERT_TRUE(manager.PreloadFile(String(path.c_str())));
    ASSERT_TRUE(UpdateUntil(manager, [&] { return !manager.IsFilePreloading(String(path.c_str())); }));
    // The failed read must not make the old bytes valid again; the entry stays, but empty and not
    // ready.
    EXPECT_EQ(Served(manager, path.c_str()), "<not served>");
    const FileManager::FileEntry* entry = manager.GetPreloadedFile(String(path.c_str()));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->bReady.load());
    EXPECT_EQ(manager.GetPrecacheBudget(), kBudget);
}

TEST(FileManagerThreads, AReadWaitsForTheWriteOfTheSameName) {
    TempFolder folder;
    const String name((folder / "saved.bin").c_str());
    FileManager manager;
    ASSERT_TRUE(manager.PrewriteFile(name));
    // The file does not exist yet, so a read that ran ahead of the write would find nothing.
    ASSERT_TRUE(manager.PreloadFile(name));
    // However long it is given, the read does not start while the write is pending.
    EXPECT_FALSE(UpdateUntil(manager, [&] { return !manager.IsFilePreloading(name); }, 0.05));

    FileManager::FileEntry* entry = manager.GetPrewroteFile(name);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->oData.AddData(5, "fresh"));
    // Set only after the data are complete: from here on the worker may take the entry, so it must
    // not be changed any more.
    entry->bReady.store(true);
    ASSERT_TRUE(UpdateUntil(manager, [&] { return !manager.IsFilePreloading(name) && !manager.IsFilePrewriting(name); }));
    EXPECT_EQ(Served(manager, name.CStr()), "fresh");
}

TEST(FileManagerThreads, WritesBehindReplacingAppendingAndKeepingEntries) {
    TempFolder folder;
    const std::string replaced = folder / "replaced.bin";
    const std::string appended = folder / "appended.bin";
    ASSERT_TRUE(WriteFile(replaced, "previous"));
    ASSERT_TRUE(WriteFile(appended, "head-"));
    FileManager manager;

    ASSERT_TRUE(manager.PrewriteFile(String(replaced.c_str())));
    FileManager::FileEntry* entry = manager.GetPrewroteFile(String(replaced.c_str()));
    ASSERT_TRUE(entry->oData.AddData(3, "new"));
    entry->bReady.store(true);

    // This entry belongs to the test and not to the manager. It is destroyed before the manager
    // is, so the test must not end until bDone says that the worker has finished with it.
    FileManager::FileEntry kept;
    kept.sName = appended.c_str();
    kept.bKept = true;
    ASSERT_TRUE(kept.oData.AddData(4, "tail"));
    // With bAppend the bytes go after the existing "head-"; the entry above leaves it unset and so
    // replaces "previous" entirely.
    kept.bAppend.store(true);
    kept.bReady.store(true);
    ASSERT_TRUE(manager.AddPrewriteFile(&kept));
    EXPECT_TRUE(manager.IsFilePrewriting(String(appended.c_str())));

    // An entry whose bKept was not set is refused, as is an empty name below.
    FileManager::FileEntry notKept;
    notKept.sName = appended.c_str();
    EXPECT_FALSE(manager.AddPrewriteFile(&notKept));
    EXPECT_FALSE(manager.PrewriteFile(String()));

    // The other write was queued first, so it must be finished as well once this one is done.
    ASSERT_TRUE(UpdateUntil(manager, [&] { return kept.bDone.load(); }));
    EXPECT_FALSE(manager.IsFilePrewriting(String(replaced.c_str())));
    EXPECT_FALSE(kept.bFailed.load());
    EXPECT_EQ(ReadFile(replaced), "new");
    EXPECT_EQ(ReadFile(appended), "head-tail");
}

TEST(FileManagerThreads, AWriteThatFailsIsReportedNotHandedOverAsWritten) {
    TempFolder folder;
    aWarnings.clear();
    Log::SetWarningCallback(&RecordManagerWarning);
    FileManager manager;
    FileManager::FileEntry kept;
    // The folder is missing, so the file cannot be created and the write has to fail.
    kept.sName = (folder / "no-such-folder/file.bin").c_str();
    kept.bKept = true;
    ASSERT_TRUE(kept.oData.AddData(4, "data"));
    kept.bReady.store(true);
    ASSERT_TRUE(manager.AddPrewriteFile(&kept));
    ASSERT_TRUE(UpdateUntil(manager, [&] { return kept.bDone.load(); }));
    // Reset before the checks below, since a failing ASSERT leaves the test at once and the
    // callback would stay set for later tests.
    Log::SetWarningCallback(nullptr);
    // bDone is set after a failure too, so a caller must look at bFailed to know whether the bytes
    // were written.
    EXPECT_TRUE(kept.bFailed.load());
    ASSERT_EQ(aWarnings.size(), 1u);
    EXPECT_NE(aWarnings[0].find("Could not write file"), std::string::npos);
}

TEST(FileManagerThreads, APreloadNameTooLongForTheWorkerReadsNothing) {
    TempFolder folder;
    // A file whose path is exactly the 1023 characters the worker can hold.
    std::string path = folder.Path();
    while (path.size() + 201 < FileManager::kWorkerNameCapacity - 1) path += "/" + std::string(200, 'd');
    path += "/" + std::string(FileManager::kWorkerNameCapacity - 1 - path.size() - 1, 'f');
    ASSERT_EQ(path.size(), FileManager::kWorkerNameCapacity - 1);
    ASSERT_TRUE(WriteFile(path, "short name's bytes"));

    FileManager manager;
    // Cut to 1023 characters, this name would equal the path of the file that exists. A worker
    // that shortened it would serve that file's bytes under the wrong name.
    const String longer((path + "x").c_str());
    ASSERT_TRUE(manager.PreloadFile(longer));
    ASSERT_TRUE(manager.PreloadFile(String(path.c_str())));
    // The longer name was queued first, so its read is over as well by the time this one is handed
    // over.
    ASSERT_TRUE(UpdateUntil(manager, [&] { return !manager.IsFilePreloading(String(path.c_str())); }));
    EXPECT_EQ(Served(manager, longer.CStr()), "<not served>");
    EXPECT_EQ(Served(manager, path.c_str()), "short name's bytes");
}
