#include "ClientCore/Cache/CacheCallbacks.h"

#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::FileUtils;
using EngineCore::Kernel;

namespace {

// A stream read moves data only when the reader has more than this much room.
const u32 kMinStreamRoom = 0x8000;

CacheManager* ToManager(void* manager) { return static_cast<CacheManager*>(manager); }

// Finds the entry of a name, dropping its leading folders one by one until a rest is registered.
CacheFileEntry* FindBehindFolders(CacheManager* manager, const String& name) {
    CacheFileEntry* entry = manager->FindCacheFile(name);
    String rest = name;
    while (!entry) {
        const u32 slash = rest.FindFirst("/", 0, String::kNotFound, true, false);
        if (slash == String::kNotFound) return nullptr;
        String shorter;
        if (rest.GetLength() > slash + 1) shorter.AddData(rest.GetLength() - slash - 1, rest.CStr() + slash + 1);
        rest = shorter;
        entry = manager->GetGameEntry()->GetCacheFile(rest);
    }
    return entry;
}

// Moves a stream's buffered bytes to the reader's buffer, oldest first, as far as its room allows.
void DrainStream(CacheFileEntry* entry, Buffer& data) {
    // The receiving thread adds buffers meanwhile: even their count is read under the entry's lock.
    entry->oLock.Lock();
    if (entry->aDataBuffers.GetCount() == 0) {
        entry->oLock.Unlock();
        return;
    }
    // Bytes land in the newest buffer only: older ones a drain emptied hold nothing more, and left in front they
    // would hide the bytes behind them from every later drain (for good once the transfer has ended).
    while (entry->aDataBuffers.GetCount() > 1 && (!entry->aDataBuffers[0] || entry->aDataBuffers[0]->GetSize() == 0))
        entry->RemoveDataBufferAt(0);
    data.Reserve(CacheEntry::kDataBufferSize);
    u32 room = data.GetCapacity() - data.GetSize();
    Buffer* first = entry->GetFirstDataBuffer();
    if (room > kMinStreamRoom && first && first->GetSize()) {
        if (room < first->GetSize()) {
            data.AddData(room, first->GetData());
            first->RemoveLeft(room);
        } else {
            data.AddData(first->GetSize(), first->GetData());
            room -= first->GetSize();
            first->SetDataSize(0);
            if (room && entry->aDataBuffers.GetCount() > 1 && entry->aDataBuffers[1]) {
                Buffer* second = entry->aDataBuffers[1];
                const u32 moved = room < second->GetSize() ? room : second->GetSize();
                data.AddData(moved, second->GetData());
                second->RemoveLeft(moved);
            }
            // While bytes still come, the first buffer stays as the one they may land in.
            if (entry->HasFlag(CacheEntry::kFlagComplete) && entry->aDataBuffers.GetCount() > 1)
                entry->RemoveDataBufferAt(0);
        }
    }
    entry->oLock.Unlock();
}

// The body of CacheOpenFile, under the manager's lock.
bool OpenLocked(CacheManager* manager, String& name, Buffer* data, float* progress, unsigned int& offset,
                unsigned int& size) {
    CacheGameEntry* game = manager->GetGameEntry();
    if (!game || game->GetCacheFileCount() == 0) return false;
    CacheFileEntry* entry = FindBehindFolders(manager, name);
    if (!entry || entry->HasFlag(CacheEntry::kFlagRemoved) || entry->iReceived == CacheEntry::kFailedCount)
        return false;
    entry->ClearFlag(CacheEntry::kFlagReaderClosed);
    const float ratio = entry->GetProgressRatio();
    const float wanted = progress ? *progress : 1.0f;
    // A complete download whose bytes are still on their way to the disk is not whole there yet.
    if (ratio < wanted && (!entry->HasFlag(CacheEntry::kFlagComplete) || entry->WriteFile())) return false;
    if (progress) *progress = ratio;

    switch (entry->iKind) {
        case CacheEntry::kKindStream:
            if (data) DrainStream(entry, *data);
            size = entry->iTotal;
            break;
        case CacheEntry::kKindMemory:
            if (data) {
                data->SetDataSize(0);
                entry->oLock.Lock();
                for (u32 i = 0; i < entry->aDataBuffers.GetCount(); ++i) {
                    const Buffer* buffer = entry->aDataBuffers[i];
                    if (buffer) data->AddData(buffer->GetSize(), buffer->GetData());
                }
                entry->oLock.Unlock();
            }
            offset = entry->iHeaderSize;
            size = entry->iTotal;
            break;
        default: {
            // The reader goes to the local file and skips its header. A refill (offset not 0) reads on by the name
            // it was given at the open.
            String path;
            if (offset == 0 && !entry->OpenForReadingByName(path, wanted >= 1.0f)) return false;
            size = entry->iTotal;
            if (offset == 0) {
                offset = entry->iHeaderSize;
                name = path;
            }
            break;
        }
    }
    return true;
}

}  // namespace

void CacheAddFile(const String& name, const String& url, const String& postData, bool stream, void* user) {
    CacheManager* manager = ToManager(user);
    if (!manager) return;
    NetworkManager* network = manager->GetNetworkManager();
    const String completed = network ? network->BuildValidUrl(url, String()) : url;
    manager->SendFileRequest(name.IsEmpty() ? url : name, completed, String(), postData, nullptr, nullptr, nullptr,
                             stream);
}

float CacheGetFileStatus(const String& name, void* user) {
    CacheManager* manager = ToManager(user);
    if (!manager || name.IsEmpty()) return -1.0f;
    return manager->GetCacheFileProgress(name);
}

bool CacheRemoveFile(const String& name, void* user) {
    CacheManager* manager = ToManager(user);
    CacheFileEntry* entry = manager ? manager->FindCacheFile(name) : nullptr;
    if (!entry) return false;
    entry->oLock.Lock();
    entry->RemoveAllDataBuffers();
    // Local files and streams have no cache file; a path outside the cache folder is never deleted.
    if (entry->iKind != CacheEntry::kKindStream && !entry->HasFlag(CacheEntry::kFlagLocal) &&
        manager->IsInCacheFolder(entry->sLocalPath)) {
        FileManager* files = Kernel::GetInstance()->GetFileManager();
        if (files) files->InvalidateEntry(entry->sLocalPath);
        FileUtils::DeleteFile(entry->sLocalPath);
    }
    entry->oLock.Unlock();
    entry->iReceived = CacheEntry::kUnknownCount;
    entry->iSent = CacheEntry::kUnknownCount;
    entry->iTotal = 0;
    entry->iSendTotal = 0;
    entry->SetFlag(CacheEntry::kFlagRemoved | CacheEntry::kFlagHeaderPending);
    return true;
}

bool CacheCloseFile(const String& name, void* user) {
    CacheManager* manager = ToManager(user);
    CacheFileEntry* entry = manager ? manager->FindCacheFile(name) : nullptr;
    if (entry) entry->SetFlag(CacheEntry::kFlagReaderClosed);
    return entry != nullptr;
}

bool CacheOpenFile(String& name, Buffer* data, float* progress, unsigned int& offset, unsigned int& size,
                   void* user) {
    CacheManager* manager = ToManager(user);
    if (!manager) return false;
    manager->LockCacheAccess(true);
    const bool open = OpenLocked(manager, name, data, progress, offset, size);
    manager->LockCacheAccess(false);
    return open;
}

bool CacheCreateFile(const String& name, const Buffer& data, void* user) {
    CacheManager* manager = ToManager(user);
    return manager && manager->CreateCacheFile(name, data);
}

bool CacheSendFile(const String& name, const String& url, void* user) {
    CacheManager* manager = ToManager(user);
    return manager && manager->SendCacheFile(name, url);
}

float CacheSendFileStatus(const String& name, void* user) {
    CacheManager* manager = ToManager(user);
    if (!manager || name.IsEmpty()) return -1.0f;
    return manager->GetSendCacheFileProgress(name);
}

}  // namespace ClientCore
}  // namespace Veltane
