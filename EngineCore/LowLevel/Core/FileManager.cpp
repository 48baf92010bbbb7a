#include "EngineCore/LowLevel/Core/FileManager.h"

#include <sys/stat.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Core/FileManager";
const char* const kThreadName = "FileManagerThread";
const float kThreadPriority = -0.5f;
// The worker's polling period.
const u32 kPollMicroseconds = 1000;
// How long the worker tries a busy stream lock before it leaves the file for the next pass.
const u32 kStreamLockWaitMicroseconds = 2000;
// Tries of a busy stream lock before the worker starts yielding (some microseconds).
const u32 kStreamLockSpins = 256;

// Opens a regular file for reading and measures it; null for a folder, a missing file or a file that does not
// fit the 32-bit sizes of the stream.
FILE* OpenForReading(const char* path, u32& size) {
    // Only a regular file is opened: opening a pipe for reading would wait for a writer.
    struct stat status;
    if (!path || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    // The size is the opened file's: another process may rename a new version over the name at any moment, and a
    // size taken from the name would belong to another file than the bytes read.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        fclose(file);
        return nullptr;
    }
    if (static_cast<u64>(status.st_size) > UINT32_MAX) {
        Log::ErrorF(kLogCategoryLoadSave, "File '%s' is too large to be read", path);
        fclose(file);
        return nullptr;
    }
    size = static_cast<u32>(status.st_size);
    return file;
}

// Reads into `out` from `position` until `count` bytes are in or a read returns nothing; returns the bytes read.
// Reads go straight into the destination in chunks, so the worker neither allocates nor copies.
u32 ReadChunks(FILE* file, u64 position, u8* out, u32 count) {
    if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
    u32 done = 0;
    while (done < count) {
        const u32 chunk = count - done < FileManager::kReadChunkSize ? count - done : FileManager::kReadChunkSize;
        const size_t got = fread(out + done, 1, chunk, file);
        if (got == 0) break;
        done += static_cast<u32>(got);
    }
    return done;
}

bool SameName(const String& a, const String& b) { return a == b; }

// The key of a name in the precache's index. Precached names are paths that share their folders and differ near
// their ends: the length and the last sixteen characters make the key, two loads rather than a pass over the whole
// name. Names that share a key are chained, so the key need not tell every name apart.
u32 NameKey(const String& name) {
    const u32 length = name.GetLength();
    u64 tail[2] = {0, 0};
    const u32 count = length < sizeof(tail) ? length : static_cast<u32>(sizeof(tail));
    if (count) std::memcpy(tail, name.CStr() + length - count, count);
    const u64 mixed = ((tail[0] * 0x9E3779B97F4A7C15ull) ^ (tail[1] + length)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<u32>(mixed >> 32);
}

// A pack with a source name serves only names that hold that source name followed by "/"; returns what follows
// the first such occurrence in `name`, or null when the name is not routed to the pack.
const char* FindRoutedRest(const char* name, const String& source) {
    const u32 length = source.GetLength();
    for (const char* at = std::strstr(name, source.CStr()); at; at = std::strstr(at + 1, source.CStr())) {
        if (at[length] == '/') return at + length + 1;
    }
    return nullptr;
}

// Copies the pack's source name into a block whose header word holds its size with the terminator; the caller
// frees it with Memory::OptimizedFreeWithHeader.
char* CopyPackName(const String& source) {
    const u32 size = source.GetSize();
    char* block = static_cast<char*>(Memory::OptimizedMallocWithHeader(size, size, 0, kSourceFile, __LINE__));
    if (block) std::memcpy(block, source.CStr(), size);
    return block;
}

}  // namespace

FileManager::FileManager()
    : iPrecacheBudget(kPrecacheBudget),
      aPrecacheIndex(),
      bReadDone(false),
      bWriteDone(false),
      bStop(false),
      bWakeRequested(false),
      bPreloadNameTooLong(false) {
    oPrecache.SetCapacity(kQueueSlots);
    oWriteQueue.SetCapacity(kQueueSlots);
    oReadQueue.SetCapacity(kQueueSlots);
    oReadBuffer.Reserve(kMaxEntrySize);
    oPakReadBuffer.Reserve(kPackReadBufferSize);
    SetName(kThreadName);
    SetPriority(kThreadPriority);
    Start();
}

FileManager::~FileManager() {
    // The worker uses every member below: it must have ended before any goes.
    bStop.store(true, std::memory_order_release);
    WakeUp();
    Wait();
    RemoveAllPakFile(true);
    EmptyPrecache();
    // Kept entries belong to their creators, who free them: only the manager's own go here.
    for (FileEntry** front; (front = oWriteQueue.GetFront()) != nullptr;) {
        FileEntry* entry = *front;
        oWriteQueue.Pop();
        if (!entry->bKept) DestroyEntry(entry);
    }
    RemoveAllStreamFile(true);
}

int FileManager::Run() {
    while (!bStop.load(std::memory_order_acquire)) {
        oReadQueueLock.Lock();
        const bool readWaiting = oReadQueue.GetCount() != 0;
        oReadQueueLock.Unlock();
        if (!bReadDone.load(std::memory_order_acquire) && readWaiting) ProcessAsyncRead();

        oWriteQueueLock.Lock();
        const bool writeWaiting = oWriteQueue.GetCount() != 0;
        oWriteQueueLock.Unlock();
        if (!bWriteDone.load(std::memory_order_acquire) && writeWaiting && !bStop.load(std::memory_order_acquire))
            ProcessAsyncWrite();

        oStreamListLock.Lock();
        const bool streaming = aStreamFiles.GetCount() != 0;
        oStreamListLock.Unlock();
        // While bytes are moving the consumer may free room at any moment: go round again at once.
        const bool moved = streaming && !bStop.load(std::memory_order_acquire) && ProcessAsyncStream();
        if (!moved) WaitForWork();
    }
    return 0;
}

void FileManager::WaitForWork() {
    std::unique_lock<std::mutex> lock(oWakeLock);
    oWakeSignal.wait_for(lock, std::chrono::microseconds(kPollMicroseconds), [this] { return bWakeRequested; });
    bWakeRequested = false;
}

void FileManager::WakeUp() {
    {
        std::lock_guard<std::mutex> lock(oWakeLock);
        bWakeRequested = true;
    }
    oWakeSignal.notify_one();
}

void FileManager::Update() {
    if (bReadDone.load(std::memory_order_acquire)) {
        // The worker may be queueing a name meanwhile. Only this thread pops, so the front stays put once found.
        oReadQueueLock.Lock();
        const String& name = *oReadQueue.GetFront();
        oReadQueueLock.Unlock();
        // A name that could not be read still gets an entry, without data.
        if (oReadBuffer.GetSize())
            PushEntry(name, oReadBuffer.GetSize(), oReadBuffer.GetData());
        else
            PushEntry(name, 0, nullptr);
        oReadQueueLock.Lock();
        oReadQueue.Pop();
        oReadQueueLock.Unlock();
        bReadDone.store(false, std::memory_order_release);
    }
    if (bWriteDone.load(std::memory_order_acquire)) {
        oWriteQueueLock.Lock();
        FileEntry* entry = *oWriteQueue.GetFront();
        oWriteQueue.Pop();
        oWriteQueueLock.Unlock();
        if (entry->bKept)
            entry->bDone.store(true, std::memory_order_release);
        else
            DestroyEntry(entry);
        bWriteDone.store(false, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------
// Precache

bool FileManager::PushEntry(const String& name, u32 size, const void* data) {
    if (size > kMaxEntrySize) return false;
    if (size && !data) return false;
    FileEntry* entry = GetPreloadedFile(name);
    // Files still reading the old bytes in place keep them; the name is served from a fresh entry.
    if (entry && entry->iHolds.load(std::memory_order_acquire) > 1 && !(entry = ReplaceHeldEntry(entry)))
        return false;
    if (entry) {
        // The old bytes go first: an entry given no new bytes must never serve stale ones again.
        ReleaseEntryData(entry);
        entry->bDone.store(false, std::memory_order_relaxed);
        if (size == 0) return true;
        MakeRoom(size, entry);
        if (size > iPrecacheBudget) {
            // Every other entry is gone and still no room: the entry itself is the oldest, start it afresh.
            PopEntry();
            entry = nullptr;
        }
    }
    if (!entry) {
        MakeRoom(size, nullptr);
        entry = CreateEntry(name);
        if (!entry) return false;
        IndexEntry(entry);
        oPrecache.Push(entry);
    }
    if (size == 0) return true;
    if (!entry->oData.AddData(size, data)) return false;
    iPrecacheBudget -= size;
    entry->bReady.store(true, std::memory_order_relaxed);
    return true;
}

void FileManager::MakeRoom(u32 size, const FileEntry* keep) {
    while (oPrecache.GetCount() && (size > iPrecacheBudget || (!keep && oPrecache.IsFull()))) {
        if (*oPrecache.GetFront() == keep) return;
        PopEntry();
    }
}

bool FileManager::PopEntry() {
    FileEntry** front = oPrecache.GetFront();
    if (!front) return false;
    FileEntry* entry = *front;
    oPrecache.Pop();
    UnindexEntry(entry);
    // The bytes leave the budget now, even where a file still reads them until it closes.
    iPrecacheBudget += entry->oData.GetSize();
    entry->bReady.store(false, std::memory_order_relaxed);
    ReleaseEntry(entry);
    return true;
}

FileManager::FileEntry* FileManager::ReplaceHeldEntry(FileEntry* entry) {
    FileEntry* fresh = CreateEntry(entry->sName);
    if (!fresh) {
        entry->bDone.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    for (u32 i = 0; i < oPrecache.GetCount(); ++i) {
        FileEntry** slot = oPrecache.GetAt(i);
        if (*slot == entry) *slot = fresh;
    }
    FileEntry** link = FindIndexLink(entry);
    fresh->pNextWithKey = entry->pNextWithKey;
    *link = fresh;
    iPrecacheBudget += entry->oData.GetSize();
    entry->bReady.store(false, std::memory_order_relaxed);
    ReleaseEntry(entry);
    return fresh;
}

FileManager::FileEntry* FileManager::HoldPreloadedFile(const String& name) {
    FileEntry* entry = GetPreloadedFile(name);
    if (!entry || !entry->bReady.load(std::memory_order_relaxed) || entry->bDone.load(std::memory_order_relaxed))
        return nullptr;
    entry->iHolds.fetch_add(1, std::memory_order_relaxed);
    return entry;
}

void FileManager::ReleaseEntry(FileEntry* entry) {
    // acq_rel: whatever a holder did with the entry is done before the last one frees it.
    if (entry && entry->iHolds.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyEntry(entry);
}

void FileManager::ReleaseEntryData(FileEntry* entry) {
    iPrecacheBudget += entry->oData.GetSize();
    entry->oData.SetDataSize(0);
    entry->oData.FreeExtra();
    entry->bReady.store(false, std::memory_order_relaxed);
}

void FileManager::EmptyPrecache() {
    while (PopEntry()) {
    }
    iPrecacheBudget = kPrecacheBudget;
}

FileManager::FileEntry* FileManager::GetPreloadedFile(const String& name) const {
    // PushEntry keeps one entry per name, so the name's entry is both the newest served and the oldest.
    const u32 key = NameKey(name);
    for (FileEntry* entry = aPrecacheIndex[key % kIndexBuckets]; entry; entry = entry->pNextWithKey) {
        if (entry->iNameKey == key && SameName(entry->sName, name)) return entry;
    }
    return nullptr;
}

void FileManager::IndexEntry(FileEntry* entry) {
    FileEntry*& bucket = aPrecacheIndex[entry->iNameKey % kIndexBuckets];
    entry->pNextWithKey = bucket;
    bucket = entry;
}

FileManager::FileEntry** FileManager::FindIndexLink(const FileEntry* entry) {
    FileEntry** link = &aPrecacheIndex[entry->iNameKey % kIndexBuckets];
    while (*link && *link != entry) link = &(*link)->pNextWithKey;
    return *link ? link : nullptr;
}

void FileManager::UnindexEntry(const FileEntry* entry) {
    FileEntry** link = FindIndexLink(entry);
    if (link) *link = entry->pNextWithKey;
}

void FileManager::InvalidateEntry(const String& name) {
    FileEntry* entry = GetPreloadedFile(name);
    if (entry) entry->bDone.store(true, std::memory_order_relaxed);
}

bool FileManager::OpenFileInPrecache(String& name, Buffer* data, u32 offset, u32 maxSize) const {
    const FileEntry* entry = GetPreloadedFile(name);
    if (!data || !entry || !entry->bReady.load(std::memory_order_relaxed) ||
        entry->bDone.load(std::memory_order_relaxed))
        return false;
    const u32 size = entry->oData.GetSize();
    if (offset > size) offset = size;
    u32 count = size - offset;
    if (maxSize && count > maxSize) count = maxSize;
    data->SetDataSize(0);
    return data->AddData(count, entry->oData.GetData() + offset);
}

bool FileManager::CloseFile(const String&) { return true; }

// ---------------------------------------------------------------------------
// Preloading and write-behind

bool FileManager::PreloadFile(const String& name) {
    // The worker reaches this too, through the cache's open callback while it refills a stream: the look-up, the
    // test for room and the push are one step under the lock, or a name could be queued twice or compared while
    // the frame's Update pops it.
    oReadQueueLock.Lock();
    const bool queued = IsQueuedForReading(name) || oReadQueue.Push(name);
    oReadQueueLock.Unlock();
    return queued;
}

bool FileManager::IsFilePreloading(const String& name) const {
    oReadQueueLock.Lock();
    const bool queued = IsQueuedForReading(name);
    oReadQueueLock.Unlock();
    return queued;
}

bool FileManager::IsQueuedForReading(const String& name) const {
    Queue<String>& queue = const_cast<Queue<String>&>(oReadQueue);
    for (u32 i = 0; i < queue.GetCount(); ++i) {
        if (SameName(*queue.GetAt(i), name)) return true;
    }
    return false;
}

bool FileManager::PrewriteFile(const String& name) {
    if (name.IsEmpty()) {
        // A nameless entry would never be written and would hold up every write behind it.
        Log::Error(kLogCategoryLoadSave, "Refused a write-behind entry without a name");
        return false;
    }
    if (IsFilePrewriting(name)) return true;
    if (oWriteQueue.IsFull()) return false;
    FileEntry* entry = CreateEntry(name);
    if (!entry) return false;
    oWriteQueueLock.Lock();
    oWriteQueue.Push(entry);
    oWriteQueueLock.Unlock();
    return true;
}

FileManager::FileEntry* FileManager::GetPrewroteFile(const String& name) {
    for (u32 i = oWriteQueue.GetCount(); i-- > 0;) {
        FileEntry* entry = *oWriteQueue.GetAt(i);
        if (SameName(entry->sName, name)) return entry;
    }
    return nullptr;
}

bool FileManager::AddPrewriteFile(FileEntry* entry) {
    if (!entry || !entry->bKept || oWriteQueue.IsFull()) return false;
    if (entry->sName.IsEmpty()) {
        Log::Error(kLogCategoryLoadSave, "Refused a write-behind entry without a name");
        return false;
    }
    entry->bDone.store(false, std::memory_order_relaxed);
    entry->bFailed.store(false, std::memory_order_relaxed);
    entry->iWritten.store(0, std::memory_order_relaxed);
    oWriteQueueLock.Lock();
    oWriteQueue.Push(entry);
    oWriteQueueLock.Unlock();
    return true;
}

bool FileManager::IsFilePrewriting(const String& name) const {
    return const_cast<FileManager*>(this)->GetPrewroteFile(name) != nullptr;
}

void FileManager::ProcessAsyncRead() {
    oReadQueueLock.Lock();
    const String& front = *oReadQueue.GetFront();
    bPreloadNameTooLong = !sPreloadFileName.Set(front.GetLength(), front.CStr());
    oReadQueueLock.Unlock();

    oWriteQueueLock.Lock();
    bool writing = false;
    for (u32 i = 0; i < oWriteQueue.GetCount() && !writing; ++i) {
        const String& name = (*oWriteQueue.GetAt(i))->sName;
        writing = name.GetLength() == sPreloadFileName.GetLength() &&
                  std::memcmp(name.CStr(), sPreloadFileName.CStr(), name.GetLength()) == 0;
    }
    oWriteQueueLock.Unlock();
    // The read waits until the write of the same name has been handed over.
    if (writing) return;

    oReadBuffer.SetDataSize(0);
    // A name longer than the worker's storage is not read at all: a cut name could be another file's.
    if (!bPreloadNameTooLong) {
        u32 size = 0;
        FILE* file = OpenForReading(sPreloadFileName.CStr(), size);
        if (file) {
            if (size <= oReadBuffer.GetCapacity())
                oReadBuffer.SetDataSize(ReadChunks(file, 0, oReadBuffer.GetData(), size));
            fclose(file);
        } else {
            ReadPreloadFromPacks();
        }
    }
    bReadDone.store(true, std::memory_order_release);
}

bool FileManager::ReadPreloadFromPacks() {
    oWorkerPakLock.Lock();
    bool found = false;
    sPackEntryName.Set(sPreloadFileName.CStr());
    for (u32 i = aPakFiles.GetCount(); i-- > 0 && !found && !bStop.load(std::memory_order_acquire);) {
        PakFile* pak = aPakFiles[i];
        const String& source = pak->GetSourceName();
        if (source.GetSize() > 1) {
            const char* rest = FindRoutedRest(sPreloadFileName.CStr(), source);
            if (!rest) continue;
            sPackEntryName.Set(rest);
        }
        found = pak->StaticOpenFile(sPackEntryName, &oReadBuffer, 0, 0);
        if (!found) oReadBuffer.SetDataSize(0);
    }
    oWorkerPakLock.Unlock();
    return found;
}

void FileManager::ProcessAsyncWrite() {
    oWriteQueueLock.Lock();
    FileEntry** front = oWriteQueue.GetFront();
    FileEntry* entry = front ? *front : nullptr;
    oWriteQueueLock.Unlock();
    if (!entry || !entry->bReady.load(std::memory_order_acquire) || entry->sName.IsEmpty()) return;

    const bool append = entry->bAppend.load(std::memory_order_acquire);
    // Written a chunk at a time, each one counted as it is done: on a slow disk the creator sees its bytes move.
    FILE* file = fopen(entry->sName.CStr(), append ? "ab" : "wb");
    bool written = file != nullptr;
    const u32 size = entry->oData.GetSize();
    for (u32 done = 0; written && done < size;) {
        const u32 chunk = size - done < kWriteChunkSize ? size - done : kWriteChunkSize;
        written = fwrite(entry->oData.GetData() + done, 1, chunk, file) == chunk && fflush(file) == 0;
        done += chunk;
        entry->iWritten.store(done, std::memory_order_release);
    }
    // A write that only fails when flushed is still a failed write.
    if (file && fclose(file) != 0) written = false;
    if (!written) {
        // The creator must not take a file that is missing or cut short for written.
        entry->bFailed.store(true, std::memory_order_release);
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", entry->sName.CStr());
    }
    bWriteDone.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Packs

bool FileManager::AddPakFile(PakFile* pak) {
    // A pack belongs to one list once: a second entry would be destroyed twice.
    if (!pak || pak->GetFileManager()) return false;
    oMainPakLock.Lock();
    oWorkerPakLock.Lock();
    const bool added = aPakFiles.Add(pak) != Array<PakFile*>::kInvalidIndex;
    if (added) pak->SetFileManager(this);
    oWorkerPakLock.Unlock();
    oMainPakLock.Unlock();
    // Entries loaded before the pack came may be shadowed by it now.
    if (added) EmptyPrecache();
    return added;
}

void FileManager::RemovePakFile(PakFile* pak) {
    oMainPakLock.Lock();
    oWorkerPakLock.Lock();
    for (u32 i = 0; i < aPakFiles.GetCount(); ++i) {
        if (aPakFiles[i] == pak) {
            aPakFiles.RemoveAt(i, 1);
            if (pak->GetFileManager() == this) pak->SetFileManager(nullptr);
            break;
        }
    }
    oWorkerPakLock.Unlock();
    oMainPakLock.Unlock();
}

void FileManager::RemovePakFileAt(u32 index) {
    if (index >= aPakFiles.GetCount()) return;
    RemovePakFile(aPakFiles[index]);
}

void FileManager::RemoveAllPakFile(bool destroy) {
    if (!destroy) return;
    // Each pack leaves the list before it is destroyed, so the loop ends even
    // when a pack's destructor cannot reach this manager.
    while (aPakFiles.GetCount()) {
        PakFile* pak = aPakFiles[0];
        RemovePakFileAt(0);
        delete pak;
    }
}

bool FileManager::SearchPacks(Thread::Mutex& lock, String& name, Buffer* data, u32& totalSize, char** packName,
                              u32 offset, u32 maxSize) {
    lock.Lock();
    const PakFile* found = nullptr;
    // Packs without a source name try the name as the last routed pack left it.
    String working(name);
    for (u32 i = aPakFiles.GetCount(); i-- > 0 && !found;) {
        PakFile* pak = aPakFiles[i];
        if (!RoutePackName(pak, name, working)) continue;
        if (pak->OpenFile(working, data, totalSize, offset, maxSize)) found = pak;
    }
    if (found) {
        if (packName && found->GetSourceName().GetSize() > 1) *packName = CopyPackName(found->GetSourceName());
        name = working;
    }
    lock.Unlock();
    return found != nullptr;
}

bool FileManager::RoutePackName(const PakFile* pak, const String& name, String& working) {
    const String& source = pak->GetSourceName();
    if (source.GetSize() <= 1) return true;
    const char* rest = FindRoutedRest(name.CStr(), source);
    if (!rest) return false;
    working = rest;
    return true;
}

bool FileManager::OpenFileInPackFile(String& name, Buffer* data, u32& totalSize, char** packName, u32 offset,
                                     u32 maxSize) {
    return SearchPacks(oMainPakLock, name, data, totalSize, packName, offset, maxSize);
}

u32 FileManager::GetCRCInPackFile(const String& name) {
    oMainPakLock.Lock();
    u32 crc = 0;
    String working(name);
    for (u32 i = aPakFiles.GetCount(); i-- > 0 && crc == 0;) {
        const PakFile* pak = aPakFiles[i];
        if (!RoutePackName(pak, name, working)) continue;
        crc = pak->GetCRCFile(working);
    }
    oMainPakLock.Unlock();
    return crc;
}

// ---------------------------------------------------------------------------
// Streams

bool FileManager::AddStreamFile(File* file) {
    if (!file) return false;
    oStreamListLock.Lock();
    bool listed = false;
    for (u32 i = 0; i < aStreamFiles.GetCount() && !listed; ++i) listed = aStreamFiles[i] == file;
    bool ok = file->oData.Reserve(kMaxEntrySize);
    if (ok && !listed) {
        oStreamNamesLock.Lock();
        ok = aStreamFiles.Add(file) != Array<File*>::kInvalidIndex;
        oStreamNamesLock.Unlock();
    }
    oStreamListLock.Unlock();
    return ok;
}

bool FileManager::MayStreamFrom(const String& name) const {
    // The worker holds the list while it asks the cache to refill a stream, and the cache may ask this under its
    // own lock: only the lock that every change to the list also takes, and that no one holds while calling out,
    // is waited for here.
    oStreamNamesLock.Lock();
    bool streaming = false;
    for (u32 i = 0; i < aStreamFiles.GetCount() && !streaming; ++i) streaming = SameName(aStreamFiles[i]->GetName(), name);
    oStreamNamesLock.Unlock();
    return streaming;
}

void FileManager::RemoveListedStreamAt(u32 index) {
    oStreamNamesLock.Lock();
    if (index < aStreamFiles.GetCount()) aStreamFiles.RemoveAt(index, 1);
    oStreamNamesLock.Unlock();
}

void FileManager::RemoveStreamFile(File* file) {
    oStreamListLock.Lock();
    for (u32 i = 0; i < aStreamFiles.GetCount(); ++i) {
        if (aStreamFiles[i] == file) {
            RemoveListedStreamAt(i);
            break;
        }
    }
    oStreamListLock.Unlock();
}

void FileManager::RemoveStreamFileAt(u32 index) {
    oStreamListLock.Lock();
    RemoveListedStreamAt(index);
    oStreamListLock.Unlock();
}

void FileManager::RemoveAllStreamFile(bool releaseStorage) {
    oStreamListLock.Lock();
    oStreamNamesLock.Lock();
    aStreamFiles.RemoveAll(releaseStorage);
    oStreamNamesLock.Unlock();
    oStreamListLock.Unlock();
}

bool FileManager::ProcessAsyncStream() {
    bool moved = false;
    oStreamListLock.Lock();
    for (u32 i = 0; i < aStreamFiles.GetCount();) {
        File* file = aStreamFiles[i];
        if (file && file->IsOpen() && RefillStream(file, moved))
            ++i;
        else
            RemoveListedStreamAt(i);
    }
    oStreamListLock.Unlock();
    return moved;
}

bool FileManager::RefillStream(File* file, bool& moved) {
    const u8 source = file->iStreamState.load(std::memory_order_acquire) & File::kStreamSourceMask;
    bool streaming = true;
    if (source == File::kStreamSourceDisk) {
        streaming = StreamFromDisk(file, 0, moved) == kRefillMore;
    } else if (file->oStreamLock.TryLock()) {
        Buffer& window = file->oData;
        const u32 room = window.GetCapacity() - window.GetSize();
        const u32 before = window.GetSize();
        float progress = 0.0f;
        bool asked = false;
        if (source == File::kStreamSourcePack) {
            if (room) streaming = RefillFromPack(file, room);
        } else if (source == File::kStreamSourceCacheMemory) {
            if (room) AskCache(file, file->oName);
        } else {
            asked = AskCache(file, file->oRequestedName, &progress);
        }
        moved = moved || window.GetSize() != before;
        file->oStreamLock.Unlock();
        // The local copy of a download is read as a disk file; it only ends once the download is complete.
        if (source == File::kStreamSourceCacheFile && asked && progress > 0.0f && room)
            streaming = StreamFromDisk(file, file->iTotalSize, moved) == kRefillMore || progress != 1.0f;
    }
    if (!streaming) file->iStreamState &= static_cast<u8>(~File::kStreamFlagStreaming);
    return streaming;
}

bool FileManager::RefillFromPack(File* file, u32 room) {
    // The name the caller asked for still carries the routing to the pack; the name found inside it does not.
    String name(file->oRequestedName);
    Buffer& window = file->oData;
    const u32 before = window.GetSize();
    u32 totalSize = file->iTotalSize;
    if (!SearchPacks(oWorkerPakLock, name, &window, totalSize, nullptr, file->iStreamOffset, room)) return false;
    file->iTotalSize = totalSize;
    file->iStreamOffset += window.GetSize() - before;
    return file->iStreamOffset < totalSize;
}

FileManager::RefillResult FileManager::StreamFromDisk(File* file, u32 knownTotalSize, bool& moved) {
    // A full window waits for its consumer: nothing is read, and the end of the file is not looked for yet.
    if (!TryLockStream(file)) return kRefillMore;
    const u32 window = file->oData.GetCapacity();
    const u32 room = window - file->oData.GetSize();
    file->oStreamLock.Unlock();
    if (room == 0) return kRefillMore;
    // The gathering block matches the window, so that an empty window can take it whole.
    if (!oChunkBuffer.Reserve(window)) return kRefillMore;
    u32 size = 0;
    FILE* disk = OpenForReading(file->oName.CStr(), size);
    if (!disk) return kRefillEnded;
    const u32 totalSize = size > knownTotalSize ? size : knownTotalSize;
    // Only this thread moves the offset while the file is registered.
    const u32 start = file->iStreamOffset;
    bool ended = fseeko(disk, static_cast<off_t>(start), SEEK_SET) != 0;
    // Chunks gather outside the file's lock while the consumer holds it, and are handed over whenever the lock is
    // free: the disk is read while the consumer drains the window. The window only gains room meanwhile, so what
    // gathers never exceeds the room it had at the start of the pass, less what has been handed over.
    oChunkBuffer.SetDataSize(0);
    for (u32 handed = 0; handed < room;) {
        const u32 limit = room - handed;
        if (!ended && oChunkBuffer.GetSize() < limit) {
            const u32 free = limit - oChunkBuffer.GetSize();
            const u32 wanted = free < kReadChunkSize ? free : kReadChunkSize;
            const u32 got = static_cast<u32>(fread(oChunkBuffer.GetData() + oChunkBuffer.GetSize(), 1, wanted, disk));
            oChunkBuffer.SetDataSize(oChunkBuffer.GetSize() + got);
            // A short read is the end of the file.
            ended = got < wanted;
        }
        const u32 gathered = oChunkBuffer.GetSize();
        // While more can be read, a busy lock is no reason to wait.
        const bool canReadMore = !ended && gathered < limit;
        if (canReadMore && !file->oStreamLock.TryLock()) continue;
        // Bytes that cannot be handed over are read again on a later pass.
        if (!canReadMore && (gathered == 0 || !TryLockStream(file))) break;
        HandOver(file->oData, oChunkBuffer);
        file->iStreamOffset += gathered;
        file->iTotalSize = totalSize;
        file->oStreamLock.Unlock();
        moved = moved || gathered != 0;
        handed += gathered;
        if (ended) break;
    }
    const bool more = !ended || oChunkBuffer.GetSize() != 0;
    oChunkBuffer.SetDataSize(0);
    fclose(disk);
    return more ? kRefillMore : kRefillEnded;
}

void FileManager::HandOver(Buffer& window, Buffer& gathered) {
    // An empty window takes the gathered block itself and gives its own for the next chunks: no byte is copied.
    if (window.GetSize() == 0 && window.GetCapacity() == gathered.GetCapacity()) {
        window.Swap(gathered);
    } else {
        window.AddData(gathered.GetSize(), gathered.GetData());
    }
    gathered.SetDataSize(0);
}

bool FileManager::TryLockStream(File* file) {
    // The consumer holds the lock only while it takes bytes out: waiting for it a little beats leaving its window
    // empty for a whole polling period. The wait is bounded, so a consumer that waits on this thread cannot
    // deadlock it.
    // The consumer usually lets go within microseconds: spin first, and only then give the processor away, which
    // on a busy machine can cost a whole time slice.
    for (u32 spin = 0; spin < kStreamLockSpins; ++spin) {
        if (file->oStreamLock.TryLock()) return true;
        __builtin_ia32_pause();
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(kStreamLockWaitMicroseconds);
    do {
        if (file->oStreamLock.TryLock()) return true;
        sched_yield();
    } while (std::chrono::steady_clock::now() < limit);
    return false;
}

bool FileManager::AskCache(File* file, const String& name, float* progress) {
    File::OpenCacheFileCallback callback = File::pOpenCacheFileCallback;
    if (!callback) return false;
    String asked(name);
    float accepted = 0.0f;
    // An offset other than 0 keeps the cache from renaming the file to its local copy again.
    u32 offset = 1;
    u32 totalSize = file->iTotalSize;
    const bool ok = callback(asked, &file->oData, &accepted, offset, totalSize, File::pOpenCacheFileCallbackOwner);
    if (ok) file->iTotalSize = totalSize;
    if (progress) *progress = accepted;
    return ok;
}

// ---------------------------------------------------------------------------
// Entries

FileManager::FileEntry* FileManager::CreateEntry(const String& name) {
    FileEntry* entry = nullptr;
    if (!Memory::Alloc(entry, false, kSourceFile, __LINE__, 0)) return nullptr;
    new (entry) FileEntry();
    entry->sName = name;
    entry->iNameKey = NameKey(name);
    return entry;
}

void FileManager::DestroyEntry(FileEntry* entry) {
    if (!entry) return;
    entry->~FileEntry();
    Memory::OptimizedFree(entry, sizeof(FileEntry));
}

}  // namespace EngineCore
}  // namespace Veltane
