#include "ClientCore/Cache/CacheBodyProcessors.h"

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::PakFile;
using EngineCore::u64;

namespace {

// While a transfer runs, its first buffer goes to the writer only once it holds more than this.
const u32 kMinWriteSize = 0x40000;
const u32 kBodyFinished = 0;
// A file written to disk holds at most this many data buffers: one being written, one receiving. Further bytes
// wait with the HTTP request, which offers them again on a later frame.
const u32 kMaxWrittenBuffers = 2;

// Which entries the two processors revalidate and write.
struct ProcessorRules {
    bool bPack;  // every kind is revalidated, a matching pack must be well formed, streams are written
};

// Compares the transfer's first response with the stored validators; true when the transfer can stop here.
bool Revalidate(CacheFileEntry* entry, const char* header, const ProcessorRules& rules) {
    if (!entry->CheckCacheHeader(String(header))) {
        entry->SetFlag(CacheEntry::kFlagHeaderPending);
        return false;
    }
    // The pack checked is the version the validators were read from, when the entry keeps it.
    if (!rules.bPack || PakFile::IsValid(entry->GetReadablePath(), false, entry->iHeaderSize)) {
        entry->ClearFlag(CacheEntry::kFlagHeaderPending);
        entry->SetFlag(CacheEntry::kFlagComplete);
        return true;
    }
    // The validators match but the pack on disk is damaged: fetch it anew within this transfer. The damaged file
    // stays until the new version is renamed over it: a player that opens the name finds a damaged pack (and
    // fetches it too) or the new one, never a file being filled.
    entry->ClearFlag(CacheEntry::kFlagComplete);
    entry->SetFlag(CacheEntry::kFlagHeaderPending);
    return false;
}

// Appends the bytes to the newest data buffer, or to a new one when they do not fit; false when no buffer can
// take them now.
bool StoreBytes(CacheFileEntry* entry, const char* data, u32 size, bool written) {
    entry->oLock.Lock();
    bool stored = true;
    // A closed reader no longer wants the bytes: they are counted, not kept.
    if (!entry->HasFlag(CacheEntry::kFlagReaderClosed) || entry->aDataBuffers.GetCount() == 0) {
        // An oldest buffer already handed to the writer makes room for a new one.
        const Buffer* oldest = entry->GetFirstDataBuffer();
        if (oldest && oldest->GetSize() == 0 && entry->aDataBuffers.GetCount() > 1) entry->RemoveDataBufferAt(0);
        Buffer* last = entry->GetLastDataBuffer();
        // A main thread late for a few frames is offered more than a buffer holds at once. Such bytes open a buffer
        // of their own only while no other bytes wait for the writer: two of them would hold a whole large file in
        // memory, its transfer ended, where a writer that must wait (for another player's readers) should hold its
        // transfer instead.
        bool waiting = false;
        for (u32 i = 0; i < entry->aDataBuffers.GetCount() && !waiting; ++i)
            waiting = entry->aDataBuffers[i]->GetSize() != 0;
        const bool oversized = size > CacheEntry::kDataBufferSize;
        if (last && u64(last->GetSize()) + size <= CacheEntry::kDataBufferSize) {
            // A buffer that gave its block to the writer takes a whole one again, not one that grows per chunk.
            if (last->GetCapacity() < last->GetSize() + size) last->Reserve(CacheEntry::kDataBufferSize);
            stored = last->AddData(size, data);
        } else if (written && (entry->aDataBuffers.GetCount() >= kMaxWrittenBuffers || (oversized && waiting))) {
            stored = false;
        } else {
            Buffer* added = entry->AddDataBuffer(CacheEntry::kDataBufferSize);
            stored = added && added->AddData(size, data);
        }
        Buffer* first = entry->GetFirstDataBuffer();
        if (stored && first && first->GetSize() == 0 && entry->aDataBuffers.GetCount() > 1)
            entry->RemoveDataBufferAt(0);
    }
    entry->oLock.Unlock();
    return stored;
}

// Hands the oldest bytes to the disk: behind a new header when one is pending, else on the entry's own request.
// `refused`: the bytes just offered did not fit, so the oldest buffer takes no more and must go however few it holds.
void WriteBytes(CacheFileEntry* entry, CacheManager* manager, bool done, bool refused) {
    if (entry->HasFlag(CacheEntry::kFlagHeaderPending)) {
        entry->WriteHeaderBeforeBody(manager->GetToday());
        return;
    }
    entry->oLock.Lock();
    const Buffer* first = entry->GetFirstDataBuffer();
    // An oldest buffer with a newer one behind it takes no more bytes, however few it holds: held back, it would
    // keep the newer one from ever making room, and the transfer would wait on it for good.
    const bool closed = refused || entry->aDataBuffers.GetCount() > 1;
    if (first && first->GetSize() && (done || closed || first->GetSize() > kMinWriteSize))
        entry->QueueFirstBufferWrite();
    entry->oLock.Unlock();
}

u32 ProcessBody(const char* data, u32 size, u32 total, bool done, const char* header, CacheFileEntry* entry,
                CacheManager* manager, const ProcessorRules& rules) {
    // Without its entry the transfer has nowhere to go: let it end.
    if (!entry || !manager) return kBodyFinished;
    // Bytes the disk did not take leave a hole no later byte fills: the transfer ends with the entry failed.
    if (entry->HasWriteFailed()) return kBodyFailed;
    if (size == HTTPConnectionManager::kFailedBodySize) {
        entry->SetFlag(CacheEntry::kFlagComplete);
        entry->SetProgress(CacheEntry::kFailedCount, CacheEntry::kFailedCount, true);
        return kBodyFailed;
    }
    if (entry->HasFlag(CacheEntry::kFlagRemoved)) {
        entry->oLock.Lock();
        Buffer* first = entry->GetFirstDataBuffer();
        if (first) {
            first->SetDataSize(0);
            first->FreeExtra();
        }
        entry->oLock.Unlock();
        entry->SetProgress(0, 0, false);
        entry->ClearFlag(CacheEntry::kFlagComplete);
        return kBodyFinished;
    }
    const bool firstHeader = !entry->HasFlag(CacheEntry::kFlagHeaderSeen) && header && *header;
    if (firstHeader && (rules.bPack || !entry->IsMemoryOrStream()) && manager->GetW3CValidation() &&
        Revalidate(entry, header, rules))
        return kBodyFinished;
    // The body that follows is a new version, and the header written in front of it must describe it: it takes the
    // response's own validators, none where the response gives none, whatever the cache held before (with
    // validation off nothing else replaces those of a copy found earlier).
    if (firstHeader) entry->TakeResponseValidators(String(header));

    const u32 received = entry->iReceived.load(std::memory_order_acquire);
    if (size == 0 || !data) {
        entry->SetProgress(received, total, done);
    } else {
        const bool written = entry->iKind != CacheEntry::kKindMemory &&
                             (rules.bPack || entry->iKind != CacheEntry::kKindStream);
        if (!StoreBytes(entry, data, size, written)) {
            // The writer is behind: it may take the oldest buffer now, so that the bytes fit next time. While it
            // puts earlier bytes on disk, however slowly, the transfer is waiting on this client, not stalled.
            if (!written) return kBodyNotTaken;
            WriteBytes(entry, manager, done, true);
            return entry->HasWriterMoved() ? kBodyNotTakenWorking : kBodyNotTaken;
        }
        // The received count before these bytes tells the writer whether the file starts with them.
        if (written) WriteBytes(entry, manager, done, false);
        entry->SetProgress(received + size, total, done);
    }

    const u32 now = entry->iReceived.load(std::memory_order_acquire);
    entry->SetFlag(CacheEntry::kFlagComplete, entry->HasFlag(CacheEntry::kFlagLastData) && total <= now);
    return entry->HasFlag(CacheEntry::kFlagComplete) ? kBodyFinished : now + kProgressTokenOffset;
}

}  // namespace

u32 CacheProcessFile(const char* data, u32 size, u32 total, bool done, const char* header, void* entry,
                     void* manager) {
    return ProcessBody(data, size, total, done, header, static_cast<CacheFileEntry*>(entry),
                       static_cast<CacheManager*>(manager), ProcessorRules{false});
}

u32 CacheProcessPackFile(const char* data, u32 size, u32 total, bool done, const char* header, void* entry,
                         void* manager) {
    return ProcessBody(data, size, total, done, header, static_cast<CacheFileEntry*>(entry),
                       static_cast<CacheManager*>(manager), ProcessorRules{true});
}

u32 CacheSendProcessFile(const char*, u32 size, u32, bool done, const char*, void* user1, void* user2) {
    CacheFileEntry* entry = static_cast<CacheFileEntry*>(user1);
    CacheManager* manager = static_cast<CacheManager*>(user2);
    if (!entry || !manager) return kBodyFinished;
    NetworkManager* network = manager->GetNetworkManager();
    HTTPConnectionManager* http = network ? network->GetHTTPConnectionManager() : nullptr;
    if (http && http->IsHostMode()) {
        // The host performs the transfer and reports nothing back: the upload counts as done.
        entry->SetSendProgress(entry->iSendTotal, true);
    } else if (size == HTTPConnectionManager::kFailedBodySize) {
        entry->SetSendProgress(CacheEntry::kFailedCount, false);
        return kBodyFailed;
    } else {
        entry->SetSendProgress(size, done || size >= entry->iSendTotal);
    }
    return entry->HasFlag(CacheEntry::kFlagUploadComplete) ? kBodyFinished : size + kProgressTokenOffset;
}

}  // namespace ClientCore
}  // namespace Veltane
