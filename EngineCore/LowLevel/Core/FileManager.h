#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;
class PakFile;

// One record for precache entries and write-behind entries. The flags are
// shared with the worker thread, hence atomic.
struct FileManagerEntry {
    // The file's name.
    String sName;
    // The file's bytes.
    Buffer oData;
    // Precache: the entry holds data. Write queue: the data is complete and may be written.
    std::atomic<bool> bReady{false};
    // Write queue: the write appends to the file instead of replacing it.
    std::atomic<bool> bAppend{false};
    // Precache: the entry is invalidated. Write queue: the entry has been handled.
    std::atomic<bool> bDone{false};
    // The entry belongs to its creator: the manager does not free it after the write.
    bool bKept = false;
    // Write queue: the file could not be opened or fully written.
    std::atomic<bool> bFailed{false};
    // Write queue: the bytes of oData written so far, counted as the worker goes.
    std::atomic<u32> iWritten{0};
    // Precache: the precache's own hold plus one per file reading the bytes in place; the last one frees the
    // entry, so bytes a file reads stay valid after the precache has let them go.
    std::atomic<u32> iHolds{1};
    // Precache: the key of the name in the precache's index.
    u32 iNameKey = 0;
    // Precache: the next entry of the index's bucket.
    FileManagerEntry* pNextWithKey = nullptr;
};

// The kernel-owned service between file loads and the disk. It keeps the
// registered packs (newest last) and searches them, holds a precache of whole
// files that repeated loads are served from, and runs "FileManagerThread",
// which preloads files, writes files behind the main thread and refills the
// windows of streamed files. The main thread takes finished work over in
// Update, once per frame.
class FileManager : public Thread {
public:
    // Capacity of the shared pack-read buffer: the largest entry the worker reads from a pack.
    static constexpr u32 kPackReadBufferSize = 0x480000;
    // Largest file the precache holds, and the size of a streamed file's window.
    static constexpr u32 kMaxEntrySize = 0x480000;
    // Bytes the precache may hold in all.
    static constexpr u32 kPrecacheBudget = 0x4000000;
    // Slots of the precache and of the read and write queues.
    static constexpr u32 kQueueSlots = 64;
    // The worker reads disk files in chunks of at most this many bytes.
    static constexpr u32 kReadChunkSize = 0x40000;
    // The worker writes files in chunks of at most this many bytes.
    static constexpr u32 kWriteChunkSize = 0x40000;
    // Capacity of the worker's fixed name storage, terminator included.
    static constexpr u32 kWorkerNameCapacity = 1024;
    // Buckets of the precache's index: four per slot keep the chains a single entry long.
    static constexpr u32 kIndexBuckets = 4 * kQueueSlots;

    // One record for precache entries and write-behind entries.
    typedef FileManagerEntry FileEntry;

    // Sets up the queues and buffers and starts the worker thread.
    FileManager();
    // Stops the worker and waits for it, then frees the packs, the precache and the queued writes.
    ~FileManager() override;

    // The worker loop.
    int Run() override;
    // Main thread, once per frame: hands the finished read and the finished write over.
    void Update();
    // Whether the worker has a finished read or write for Update to hand over: a frame with nothing to hand over
    // can leave Update uncalled.
    bool HasWork() const {
        return bReadDone.load(std::memory_order_acquire) || bWriteDone.load(std::memory_order_acquire);
    }

    // Stores a copy of the bytes under the name; false when the size exceeds kMaxEntrySize or memory fails.
    bool PushEntry(const String& name, u32 size, const void* data);
    // Frees the oldest precache entry; false when the precache is empty.
    bool PopEntry();
    // Returns the newest served entry for the name, else the oldest one in any state, else null.
    FileEntry* GetPreloadedFile(const String& name) const;
    // Stops serving the name's entry until it is pushed again.
    void InvalidateEntry(const String& name);
    // Replaces `data` with the entry's bytes from `offset` (at most `maxSize`, 0: all); false when not served.
    bool OpenFileInPrecache(String& name, Buffer* data, u32 offset, u32 maxSize) const;
    // Returns the served entry for the name with one more hold, for a file that reads its bytes in place and gives
    // the hold back with ReleaseEntry; null when the name is not served.
    FileEntry* HoldPreloadedFile(const String& name);
    // Gives back a hold taken by HoldPreloadedFile; any thread may, and the manager may be gone.
    static void ReleaseEntry(FileEntry* entry);
    // Does nothing; returns true.
    bool CloseFile(const String& name);
    // Returns the bytes the precache may still take.
    u32 GetPrecacheBudget() const { return iPrecacheBudget; }
    // Returns the number of precache entries.
    u32 GetPrecacheEntryCount() const { return oPrecache.GetCount(); }

    // Queues the name for reading by the worker; false when the read queue is full.
    bool PreloadFile(const String& name);
    // Returns whether the name waits in the read queue.
    bool IsFilePreloading(const String& name) const;
    // Queues a write entry (not ready, not kept) for the name; false when the queue is full or the name empty.
    bool PrewriteFile(const String& name);
    // Returns the newest write entry with the name, or null.
    FileEntry* GetPrewroteFile(const String& name);
    // Queues an entry its caller keeps; false when it is not kept, has no name or the queue is full.
    bool AddPrewriteFile(FileEntry* entry);
    // Returns whether an entry with the name waits in the write queue.
    bool IsFilePrewriting(const String& name) const;

    // Registers a pack (made with new) after the others and empties the precache; false when it is null, already
    // registered with a manager, or the list cannot grow.
    bool AddPakFile(PakFile* pak);
    // Unregisters the first occurrence of the pack; nothing when it is not registered.
    void RemovePakFile(PakFile* pak);
    // Unregisters the pack at a position; nothing when the position is not below the count.
    void RemovePakFileAt(u32 index);
    // With `destroy`, unregisters, destroys and frees every pack; without, changes nothing.
    void RemoveAllPakFile(bool destroy);
    // Returns the pack at a position below the count.
    PakFile* GetPakFileAt(u32 index) { return aPakFiles[index]; }
    // Returns the pack at a position below the count.
    const PakFile* GetPakFileAt(u32 index) const { return aPakFiles[index]; }
    // Returns the number of registered packs.
    u32 GetPakFileCount() const { return aPakFiles.GetCount(); }
    // Reads the named file from the newest pack that holds it (a window when `maxSize` is not 0); on success the
    // name becomes the name inside the pack and `packName`, when given, receives the pack's source name.
    bool OpenFileInPackFile(String& name, Buffer* data, u32& totalSize, char** packName, u32 offset, u32 maxSize);
    // Returns the CRC-32 recorded by the first pack that knows the name, or 0.
    u32 GetCRCInPackFile(const String& name);

    // Ends the worker's current wait early: a consumer has made room in a streamed window.
    void WakeUp();
    // Registers a file in stream mode for refilling; its window's capacity becomes kMaxEntrySize.
    bool AddStreamFile(File* file);
    // Unregisters a streamed file; once this returns the worker no longer touches it.
    void RemoveStreamFile(File* file);
    // Returns whether a registered streamed file reads from the named file. Callable under a lock that a refill
    // takes: it never waits for the worker's pass over the streams.
    bool MayStreamFrom(const String& name) const;
    // Unregisters the streamed file at a position; nothing when the position is not below the count.
    void RemoveStreamFileAt(u32 index);
    // Unregisters every streamed file, releasing the list's storage when asked.
    void RemoveAllStreamFile(bool releaseStorage);

    // Returns the lock every read of a pack file on disk is taken under.
    Thread::Mutex& GetPakReadLock() { return oPakReadLock; }
    // Returns the buffer the worker thread reads stored pack bytes into.
    Buffer& GetPakReadBuffer() { return oPakReadBuffer; }

private:
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Worker: waits one polling period, or less when woken.
    void WaitForWork();
    // Under the read-queue lock: returns whether the name waits in the read queue.
    bool IsQueuedForReading(const String& name) const;
    // Worker: reads the oldest preload request into the read buffer.
    void ProcessAsyncRead();
    // Worker: writes the oldest write entry once it is ready.
    void ProcessAsyncWrite();
    // Worker: refills the window of every streamed file that has room; true when bytes moved.
    bool ProcessAsyncStream();
    // With the list's lock held: removes the listed stream at the position, under the names' lock as well.
    void RemoveListedStreamAt(u32 index);

    // Worker: fills the read buffer from the packs, newest first; true when one held the name.
    bool ReadPreloadFromPacks();
    // Worker: one pass over a streamed file; false once it no longer streams. `moved` is set when bytes came.
    bool RefillStream(File* file, bool& moved);
    // How a disk refill ended.
    enum RefillResult { kRefillMore, kRefillEnded };
    // Worker: appends the next bytes of a raw pack entry; false once the entry is exhausted or gone.
    bool RefillFromPack(File* file, u32 room);
    // Worker: appends the next bytes of the file's disk file, its total size at least `knownTotalSize`.
    RefillResult StreamFromDisk(File* file, u32 knownTotalSize, bool& moved);
    // Worker, under the file's stream lock: moves the gathered bytes to the end of the window (which has room).
    static void HandOver(Buffer& window, Buffer& gathered);
    // Worker: takes a file's stream lock unless its consumer keeps it busy.
    static bool TryLockStream(File* file);
    // Worker: asks the host cache for the named file's progress and size (it may append downloaded bytes).
    static bool AskCache(File* file, const String& name, float* progress = nullptr);
    // The pack search shared by both threads, under the caller's pack lock.
    bool SearchPacks(Thread::Mutex& lock, String& name, Buffer* data, u32& totalSize, char** packName, u32 offset,
                     u32 maxSize);
    // Makes `working` the name to ask the pack for; false when the pack does not serve `name`.
    static bool RoutePackName(const PakFile* pak, const String& name, String& working);
    // Evicts the oldest entries, never `keep`, until `size` fits the budget and a slot is free.
    void MakeRoom(u32 size, const FileEntry* keep);
    // Drops an entry's bytes and gives them back to the budget.
    void ReleaseEntryData(FileEntry* entry);
    // Puts a fresh entry of the same name in the place of one that files still read, leaving them the old one;
    // returns the fresh entry, or null (the old one no longer served) when memory fails.
    FileEntry* ReplaceHeldEntry(FileEntry* entry);
    // Adds an entry to the precache's index.
    void IndexEntry(FileEntry* entry);
    // Returns the link of the precache's index that points to the entry (its bucket or the previous entry's next
    // pointer), or null when the entry is not indexed.
    FileEntry** FindIndexLink(const FileEntry* entry);
    // Takes an entry out of the precache's index.
    void UnindexEntry(const FileEntry* entry);
    // Empties the precache; the budget returns to its whole.
    void EmptyPrecache();
    // Allocates a zeroed entry with the name; null when memory fails.
    static FileEntry* CreateEntry(const String& name);
    // Destroys and frees an entry made by CreateEntry.
    static void DestroyEntry(FileEntry* entry);

    // Main thread only: the precache, oldest first, its entries chained in buckets by name key (one entry per
    // name) and what it may still hold.
    u32 iPrecacheBudget;
    Queue<FileEntry*> oPrecache;
    FileEntry* aPrecacheIndex[kIndexBuckets];
    // Appended under their lock (the read queue by the worker too, through the cache's open callback); the worker
    // reads them under the same lock.
    Queue<FileEntry*> oWriteQueue;
    Queue<String> oReadQueue;
    Array<File*> aStreamFiles;
    Array<PakFile*> aPakFiles;
    // The worker fills it while bReadDone is clear; the main thread takes it over while it is set.
    Buffer oReadBuffer;

    // Searches from the main thread and from the worker take their own lock, so
    // both may search at once; changes to the list take both, main first.
    Thread::Mutex oMainPakLock;
    Thread::Mutex oWorkerPakLock;
    Thread::Mutex oPakReadLock;
    // Mutable: the const look-up of a queued name takes it as well.
    mutable Thread::Mutex oReadQueueLock;
    Thread::Mutex oWriteQueueLock;
    Thread::Mutex oStreamListLock;
    // Taken, inside the list's lock, by every change to the list, and held for nothing else: MayStreamFrom reads the
    // list under it alone.
    mutable Thread::Mutex oStreamNamesLock;

    // The hand-overs between the worker and the main thread: release on set, acquire on test.
    std::atomic<bool> bReadDone;
    std::atomic<bool> bWriteDone;
    std::atomic<bool> bStop;
    // The worker waits on this between passes, for one polling period at most.
    std::mutex oWakeLock;
    std::condition_variable oWakeSignal;
    bool bWakeRequested;

    Buffer oPakReadBuffer;
    // Worker: where disk reads of a streamed file gather until its window takes them (as large as the window).
    Buffer oChunkBuffer;

    // Worker storage: the name being read, and the name asked of the pack being searched.
    StaticString<kWorkerNameCapacity> sPreloadFileName;
    StaticString<kWorkerNameCapacity> sPackEntryName;
    // Worker: the preload name did not fit sPreloadFileName and is not read.
    bool bPreloadNameTooLong;
};

}  // namespace EngineCore
}  // namespace Veltane
