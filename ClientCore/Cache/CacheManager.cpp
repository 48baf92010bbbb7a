#include "ClientCore/Cache/CacheManager.h"

#include <cstring>
#include <ctime>

#include "ClientCore/Cache/CacheBodyProcessors.h"
#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Array;
using EngineCore::Buffer;
using EngineCore::File;
using EngineCore::FileManager;
using EngineCore::FileUtils;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::u64;

namespace {

const int kLogCategoryCache = 102;
const char kCacheFolder[] = ".cache";
const char kFileScheme[] = "file://";
const char kPackExtension[] = ".zvk";
const char kMemoryFolder[] = "temp/";
const char kGameFolderSuffix[] = "0";
const char kUploadValueName[] = "ZVContent";

bool BeginsWith(const String& text, const char* prefix) { return text.BeginsBy(String(prefix)); }

String AfterPrefix(const String& text, u32 prefixLength) {
    String rest;
    if (text.GetLength() > prefixLength) rest.AddData(text.GetLength() - prefixLength, text.CStr() + prefixLength);
    return rest;
}

CacheEntry::Kind KindOfName(const String& name, CacheEntry::Kind otherwise) {
    if (name.EndsBy(String(kPackExtension))) return CacheEntry::kKindPack;
    if (BeginsWith(name, kMemoryFolder)) return CacheEntry::kKindMemory;
    return otherwise;
}

int TodayOfYear() {
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_yday;
}

}  // namespace

CacheManager::CacheManager()
    : pNetworkManager(nullptr),
      pKernel(nullptr),
      pGameEntry(nullptr),
      sCachePath(GetRootCachePath() + String("/")),
      bFolderCreated(0),
      bW3CValidation(1),
      bClearCacheOnQuit(0),
      iToday(TodayOfYear()) {}

CacheManager::~CacheManager() {
    InstallCallbacks(false);
    oLock.Lock();
    Memory::Free(pGameEntry);
    oLock.Unlock();
}

bool CacheManager::Init(NetworkManager* networkManager, Kernel* kernel) {
    pNetworkManager = networkManager;
    pKernel = kernel;
    InstallCallbacks(true);
    sCachePath = GetRootCachePath() + String("/");
    CleanCache(false);
    return true;
}

void CacheManager::InstallCallbacks(bool install) {
    void* user = install ? this : nullptr;
    if (pKernel) {
        pKernel->SetCacheAddFileCallback(install ? CacheAddFile : nullptr, user);
        pKernel->SetCacheDeleteFileCallback(install ? CacheRemoveFile : nullptr, user);
        pKernel->SetCacheGetFileStatusCallback(install ? CacheGetFileStatus : nullptr, user);
        pKernel->SetCacheGetFileSendStatusCallback(install ? CacheSendFileStatus : nullptr, user);
        pKernel->SetCacheCreateFileCallback(install ? CacheCreateFile : nullptr, user);
        pKernel->SetCacheSendFileCallback(install ? CacheSendFile : nullptr, user);
    }
    File::SetOpenCacheFileCallback(install ? CacheOpenFile : nullptr, user);
    File::SetCloseCacheFileCallback(install ? CacheCloseFile : nullptr, user);
}

String CacheManager::GetRootCachePath() { return SystemInfo::GetWorkDirectory() + String(kCacheFolder); }

// ---------------------------------------------------------------------------
// Folders and games

void CacheManager::SetCachePath(const String& path) {
    String folder = path;
    FileUtils::ConvertToValidDirectoryName(folder);
    sCachePath = folder + String("/");
}

void CacheManager::InitGame(const String& url) {
    if (bClearCacheOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    if (url.IsEmpty()) {
        sCachePath = GetRootCachePath() + String("/");
        SetGameKey(String());
    } else {
        sCachePath = GetRootCachePath() + String("/") + SystemInfo::ComputeKeyFileName(url) +
                     String(kGameFolderSuffix) + String("/");
        SetGameKey(url);
        CleanCurrentCache(false);
    }
    bFolderCreated = 0;
}

void CacheManager::SetGameKey(const String& key) {
    if (bClearCacheOnQuit && !sGameKey.IsEmpty()) CleanCurrentCache(true);
    LockCacheAccess(true);
    sGameKey = key;
    if (pGameEntry) {
        // A transfer still queued for an entry must never call back into it once it is gone.
        HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
        for (u32 i = 0; http && i < pGameEntry->GetCacheFileCount(); ++i)
            http->DropRequests(pGameEntry->GetCacheFileAt(i));
        Memory::Free(pGameEntry);
    }
    if (Memory::Alloc(pGameEntry, true, __FILE__, __LINE__, 0))
        pGameEntry->sCacheName = key;
    else
        Log::ErrorF(kLogCategoryCache, "Cache : no memory for the entry of game %s", key.CStr());
    LockCacheAccess(false);
}

void CacheManager::LockCacheAccess(bool lock) {
    if (lock)
        oLock.Lock();
    else
        oLock.Unlock();
}

void CacheManager::CreateCacheFolder() {
    bFolderCreated = 1;
    String folder = sCachePath;
    if (folder.GetLength() > 1) folder = folder.Left(folder.GetLength() - 1);
    FileUtils::CreateDirectory(folder);
}

bool CacheManager::IsInCacheFolder(const String& localPath) const {
    return !sCachePath.IsEmpty() && localPath.GetLength() > sCachePath.GetLength() && localPath.BeginsBy(sCachePath);
}

// ---------------------------------------------------------------------------
// Cleaning

bool CacheManager::IsTooOld(int day, int today) {
    // A stamp read from a file may be any 32-bit value: the age is taken in 64 bits.
    long long age = static_cast<long long>(today) - day;
    if (day > today) age += kDaysPerYear;
    return age > kMaxAgeInDays;
}

bool CacheManager::IsCacheFileValid(const String& path) const {
    u8 bytes[CacheEntry::kHeaderReadSize];
    const u32 count = CacheEntry::ReadHeaderBytes(path, bytes);
    if (count >= sizeof(CacheEntry::kEngineMagic) &&
        std::memcmp(bytes, CacheEntry::kEngineMagic, sizeof(CacheEntry::kEngineMagic)) == 0)
        return true;
    if (count < CacheEntry::kMinHTTPHeaderSize ||
        std::memcmp(bytes, CacheEntry::kHTTPMagic, sizeof(CacheEntry::kHTTPMagic)) != 0)
        return false;
    const u32 stamp = CacheEntry::ReadDayStamp(bytes);
    // A stamp beyond any day of the year reads as a negative day, which is always too old.
    if (IsTooOld(int(stamp), iToday)) return false;
    const u32 size = CacheEntry::ReadHeaderSize(bytes);
    return size >= CacheEntry::kMinHTTPHeaderSize && size <= count && size <= CacheEntry::kMaxAcceptedHeaderSize &&
           bytes[size - 1] == 0x0A;
}

void CacheManager::ListCacheFiles(Array<String, 0>& paths) const {
    Array<String, 0> names;
    FileUtils::FindFiles(sCachePath + String("*"), names);
    for (u32 i = 0; i < names.GetCount(); ++i) paths.Add(sCachePath + names[i]);
}

bool CacheManager::IsCacheFileKept(const String& path, bool all) const {
    // A new version nobody writes any more is what a player killed while writing it left: it is never a whole
    // version, whatever header it begins with.
    return !all && !CacheEntry::IsRenewalPath(path) && IsCacheFileValid(path);
}

void CacheManager::CleanCurrentCache(bool all) {
    Array<String, 0> paths;
    ListCacheFiles(paths);
    for (u32 i = 0; i < paths.GetCount(); ++i)
        if (!IsCacheFileKept(paths[i], all)) CacheEntry::DeleteUnlessDownloading(paths[i]);
}

void CacheManager::CleanCache(bool all) {
    Array<String, 0> paths;
    ListCacheFiles(paths);
    for (u32 i = 0; i < paths.GetCount(); ++i) {
        // A file another player is downloading is not cut from under it: it goes on a later clean.
        if (IsCacheFileKept(paths[i], all) || !CacheEntry::DeleteUnlessDownloading(paths[i])) continue;
        // A pack's game folder bears the pack's file name followed by "0": it goes with the pack.
        FileUtils::DeleteDirectory(paths[i] + String(kGameFolderSuffix), true);
    }
}

u32 CacheManager::GetCurrentCacheSize() const {
    Array<String, 0> paths;
    ListCacheFiles(paths);
    u64 total = 0;
    for (u32 i = 0; i < paths.GetCount(); ++i) {
        unsigned int size = 0;
        if (FileUtils::GetFileSize(paths[i], size)) total += size;
    }
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
}

// ---------------------------------------------------------------------------
// Entries

String CacheManager::GetCacheFileLocalPath(const String& name) const {
    if (BeginsWith(name, kFileScheme)) return AfterPrefix(name, sizeof(kFileScheme) - 1);
    return sCachePath + SystemInfo::ComputeKeyFileName(name);
}

CacheFileEntry* CacheManager::FindCacheFile(const String& name) const {
    if (!pGameEntry) return nullptr;
    const String& workPath = pKernel ? pKernel->GetWorkPath() : String();
    if (!workPath.IsEmpty() && name.GetLength() > workPath.GetLength() && name.BeginsBy(workPath))
        return pGameEntry->GetCacheFile(AfterPrefix(name, workPath.GetLength()));
    return pGameEntry->GetCacheFile(name);
}

u16 CacheManager::GetCacheFileHeaderSize(const String& name) const {
    const CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    return entry ? entry->iHeaderSize : 0;
}

float CacheManager::GetCacheFileProgress(const String& name) {
    // The file manager's thread refills streams through the open callback, which reads an entry's progress and
    // moves its download lock under this lock: the frame's query does the same, so it takes it too. Nothing below
    // opens a file through that callback, which would take the lock again.
    LockCacheAccess(true);
    float progress = -1.0f;
    CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    if (pGameEntry && !entry) entry = AddNewFileEntry(name);
    if (entry && entry->HasFlag(CacheEntry::kFlagLockWait)) ResumeWaitingRequest(entry);
    if (entry) progress = entry->GetProgressRatio();
    LockCacheAccess(false);
    return progress;
}

void CacheManager::ResumeWaitingRequest(CacheFileEntry* entry) {
    if (!entry->TryLockDownload()) return;
    entry->ClearFlag(CacheEntry::kFlagLockWait);
    const CacheEntry::WaitingRequest waiting = entry->oWaiting;
    entry->oWaiting = CacheEntry::WaitingRequest();
    // What the other player left is looked at anew: a whole copy is used (revalidated first when validation is
    // on), anything else is fetched here.
    if (waiting.sPostData.IsEmpty() && FileUtils::FileExists(entry->sLocalPath) && IsFoundFileComplete(entry) &&
        MarkFoundComplete(entry))
        return;
    RequestRemoteFile(entry, waiting.sName, waiting.sURL, waiting.sCookie, waiting.sPostData, waiting.bStream);
}

float CacheManager::GetSendCacheFileProgress(const String& name) const {
    const CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    return entry ? entry->GetSendProgressRatio() : -1.0f;
}

bool CacheManager::IsFoundFileComplete(CacheFileEntry* entry) {
    const String& path = entry->sLocalPath;
    if (IsInCacheFolder(path)) {
        // What is found is the version the name holds now, and the entry keeps it open: another player that renews
        // the file meanwhile puts a new one in its place, and the header read here stays the one of the file read.
        entry->ReleaseVersion();
        if (!entry->PinVersion()) return false;
        const String pinned = entry->GetReadablePath();
        if (entry->LoadCacheHTTPHeader(pinned)) {
            entry->SetFlag(CacheEntry::kFlagHeaderPending, int(entry->iDay) != iToday);
            // With validation on, the transfer asks the server whether the copy still holds.
            return !bW3CValidation;
        }
        if (entry->LoadCacheEngineHeader(pinned)) {
            entry->ClearFlag(CacheEntry::kFlagHeaderPending);
            return true;
        }
        return false;
    }
    // A "file://" name: the file is used in place, unless it carries a cache header of its own.
    if (entry->LoadCacheHTTPHeader(path)) return false;
    entry->iHeaderSize = 0;
    entry->ClearFlag(CacheEntry::kFlagHeaderPending);
    entry->SetFlag(CacheEntry::kFlagLocal);
    return true;
}

bool CacheManager::MarkFoundComplete(CacheFileEntry* entry) {
    entry->SetFlag(CacheEntry::kFlagLastData | CacheEntry::kFlagComplete);
    entry->iReceived = 1;
    entry->iTotal = 1;
    if (sGameKey.IsEmpty() || entry->HasFlag(CacheEntry::kFlagLoaded)) return true;
    // A pack loaded here is registered once: the loaded flag keeps the progress query from opening it again.
    if (entry->LoadFile()) {
        entry->SetFlag(CacheEntry::kFlagLoaded);
        return true;
    }
    return entry->HasFlag(CacheEntry::kFlagPreloading);
}

CacheFileEntry* CacheManager::AddNewFileEntry(const String& name) {
    if (!pGameEntry) return nullptr;
    CacheFileEntry* entry = nullptr;
    if (!Memory::Alloc(entry, true, __FILE__, __LINE__, 0)) {
        Log::ErrorF(kLogCategoryCache, "Cache : no memory for the entry of %s", name.CStr());
        return nullptr;
    }
    entry->sCacheName = name;
    entry->iKind = KindOfName(name, CacheEntry::kKindFile);

    bool complete = false;
    if (entry->iKind != CacheEntry::kKindMemory) {
        entry->sLocalPath = GetCacheFileLocalPath(name);
        FileUtils::ConvertToValidFileName(entry->sLocalPath);
        complete = FileUtils::FileExists(entry->sLocalPath) && IsFoundFileComplete(entry);
    }
    if (complete) complete = MarkFoundComplete(entry);
    if (!complete) {
        // A request takes the lock again when it fetches the file.
        entry->UnlockDownload();
        entry->ClearFlag(CacheEntry::kFlagLastData | CacheEntry::kFlagComplete);
        entry->iReceived = CacheEntry::kUnknownCount;
        entry->iTotal = 0;
        if (!bFolderCreated) CreateCacheFolder();
    }
    // The client engine opens the packs it asks for before a game is set itself.
    if (entry->iKind == CacheEntry::kKindPack)
        entry->SetFlag(CacheEntry::kFlagLoaded, entry->HasFlag(CacheEntry::kFlagLoaded) || sGameKey.IsEmpty());

    if (!pGameEntry->AddCacheFile(name, entry)) {
        Memory::Free(entry);
        return nullptr;
    }
    return entry;
}

bool CacheManager::RemoveCacheFile(const String& name) {
    CacheFileEntry* entry = pGameEntry ? pGameEntry->GetCacheFile(name) : nullptr;
    if (!entry) return false;
    // Only the cache's own files are deleted: a "file://" file lies outside the cache and is the user's.
    if (entry->iKind != CacheEntry::kKindMemory && IsInCacheFolder(entry->sLocalPath)) {
        FileManager* manager = Kernel::GetInstance()->GetFileManager();
        if (manager) manager->InvalidateEntry(entry->sLocalPath);
        FileUtils::DeleteFile(entry->sLocalPath);
    }
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (http) http->DropRequests(entry);
    pGameEntry->RemoveCacheFile(name);
    return true;
}

// ---------------------------------------------------------------------------
// Requests

void CacheManager::SendFileRequest(const String& name, const String& url, const String& cookie,
                                   const String& postData, CacheBodyCallback callback, void* user1, void* user2,
                                   bool stream) {
    if (url.IsEmpty() || !pGameEntry) return;
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (callback || user1) {
        if (!http) return;
        if (postData.IsEmpty()) {
            http->SendGetMessage(url, cookie, callback, user1, user2);
        } else {
            http->ClearPostBuffer();
            http->AddPostValue(postData);
            http->SendPostMessage(url, cookie, callback, user1, user2);
        }
        return;
    }

    const String& key = name.IsEmpty() ? url : name;
    CacheFileEntry* entry = pGameEntry->GetCacheFile(key);
    if (entry) {
        entry->ClearFlag(CacheEntry::kFlagReaderClosed | CacheEntry::kFlagRemoved);
        entry->oLock.Lock();
        if (entry->aDataBuffers.GetCount()) {
            while (entry->aDataBuffers.GetCount() > 1) entry->RemoveDataBufferAt(entry->aDataBuffers.GetCount() - 1);
            if (entry->aDataBuffers[0]) entry->aDataBuffers[0]->SetDataSize(0);
        }
        entry->oLock.Unlock();
    } else {
        entry = AddNewFileEntry(key);
        if (!entry) return;
    }
    if (entry->HasFlag(CacheEntry::kFlagComplete) && entry->iKind != CacheEntry::kKindMemory &&
        (entry->iKind == CacheEntry::kKindPack || name.IsEmpty()))
        return;

    if (CacheManager::IsFetchedURL(url))
        RequestRemoteFile(entry, name, url, cookie, postData, stream);
    else
        RequestLocalFile(entry, url);
}

void CacheManager::RequestLocalFile(CacheFileEntry* entry, const String& url) {
    String path = BeginsWith(url, kFileScheme) ? AfterPrefix(url, sizeof(kFileScheme) - 1) : url;
    if (!FileUtils::FileExists(path) && FileUtils::StaysInsideFolder(path.CStr())) {
        // A relative name is also looked for below the work paths, never above them.
        const String candidates[2] = {(pKernel ? pKernel->GetWorkPath() : String()) + String("/") + path,
                                      SystemInfo::GetWorkDirectory() + String("/") + path};
        for (const String& candidate : candidates) {
            if (!FileUtils::FileExists(candidate)) continue;
            path = candidate;
            break;
        }
    }
    entry->iHeaderSize = 0;
    entry->SetFlag(CacheEntry::kFlagLocal);
    entry->ClearFlag(CacheEntry::kFlagHeaderPending);
    if (!FileUtils::FileExists(path)) {
        entry->ClearFlag(CacheEntry::kFlagComplete | CacheEntry::kFlagLastData);
        entry->iTotal = 0;
        entry->iReceived = CacheEntry::kUnknownCount;
        return;
    }
    entry->SetFlag(CacheEntry::kFlagComplete | CacheEntry::kFlagLastData);
    entry->sLocalPath = path;
    entry->iReceived = 1;
    entry->iTotal = 1;
    if (entry->iKind == CacheEntry::kKindMemory) {
        entry->oLock.Lock();
        Buffer* last = entry->GetLastDataBuffer();
        if (!last) last = entry->AddDataBuffer(0);
        if (last && !last->LoadFromFile(path.CStr(), 0, 0))
            Log::WarningF(kLogCategoryCache, "Cache : could not read %s", path.CStr());
        entry->oLock.Unlock();
    }
    if (!entry->HasFlag(CacheEntry::kFlagLoaded)) entry->LoadFile();
}

void CacheManager::RequestRemoteFile(CacheFileEntry* entry, const String& name, const String& url,
                                     const String& cookie, const String& postData, bool stream) {
    if (entry->iKind != CacheEntry::kKindMemory) {
        // A download is written only to the cache file of its name: a "file://" name, or an entry that was a
        // local file before, would let the network choose the file written.
        String localPath = GetCacheFileLocalPath(entry->sCacheName);
        FileUtils::ConvertToValidFileName(localPath);
        if (!IsInCacheFolder(localPath)) {
            Log::ErrorF(kLogCategoryCache, "Cache : refused to download %s into %s, outside the cache folder",
                        url.CStr(), localPath.CStr());
            return;
        }
        entry->sLocalPath = localPath;
        FileManager* manager = Kernel::GetInstance()->GetFileManager();
        if (manager) manager->InvalidateEntry(localPath);
    }
    entry->iReceived = 0;
    entry->iTotal = 0;
    entry->ClearFlag(CacheEntry::kFlagLocal | CacheEntry::kFlagHeaderSeen | CacheEntry::kFlagComplete |
                     CacheEntry::kFlagLastData);
    // A transfer starts at the body's first byte: its first write makes the file anew behind a new header,
    // whatever the file held before. Without it a file fetched again, with nothing revalidated, had its new body
    // appended to the old file when the first write carried more than one chunk, or written with no header.
    if (entry->iKind != CacheEntry::kKindMemory) entry->SetFlag(CacheEntry::kFlagHeaderPending);
    if (stream) entry->iKind = CacheEntry::kKindStream;

    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (!http) return;
    const CacheBodyCallback processor =
        name.IsEmpty() || entry->iKind == CacheEntry::kKindPack ? CacheProcessPackFile : CacheProcessFile;
    // Another player on the same cache folder fetching the same file holds its lock: two downloads would write into
    // one new version. This one waits, and then uses what the other finished or fetches it itself. Players that
    // only read the file hold no lock: a new version is written beside the one they read.
    const bool toDisk = entry->iKind != CacheEntry::kKindMemory &&
                        (processor == CacheProcessPackFile || entry->iKind != CacheEntry::kKindStream);
    if (toDisk && !entry->TryLockDownload()) {
        if (!entry->HasFlag(CacheEntry::kFlagLockWait))
            Log::MessageF(kLogCategoryCache, "Cache : %s is being downloaded by another player, waiting for it",
                          entry->sCacheName.CStr());
        entry->SetFlag(CacheEntry::kFlagLockWait);
        entry->iReceived = CacheEntry::kUnknownCount;
        entry->oWaiting = CacheEntry::WaitingRequest{name, url, cookie, postData, stream};
        return;
    }
    entry->ClearFlag(CacheEntry::kFlagLockWait);
    if (postData.IsEmpty()) {
        http->SendGetMessage(url, cookie, processor, entry, this);
    } else {
        http->ClearPostBuffer();
        http->AddPostValue(postData);
        http->SendPostMessage(url, cookie, processor, entry, this);
    }
}

// ---------------------------------------------------------------------------
// Engine-created files and uploads

bool CacheManager::CreateCacheFile(const String& name, const Buffer& data) {
    if (!pGameEntry) return false;
    if (BeginsWith(name, kFileScheme)) {
        Log::ErrorF(kLogCategoryCache, "Cache : refused to create %s outside the cache folder", name.CStr());
        return false;
    }
    CacheFileEntry* entry = pGameEntry->GetCacheFile(name);
    const bool created = !entry;
    if (created && !Memory::Alloc(entry, true, __FILE__, __LINE__, 0)) {
        Log::ErrorF(kLogCategoryCache, "Cache : no memory for the entry of %s", name.CStr());
        return false;
    }
    entry->sCacheName = name;
    entry->iKind = KindOfName(name, CacheEntry::Kind(entry->iKind));
    entry->sLocalPath = GetCacheFileLocalPath(name);
    FileUtils::ConvertToValidFileName(entry->sLocalPath);
    entry->ClearFlag(CacheEntry::kFlagHeaderPending);
    entry->SetFlag(CacheEntry::kFlagComplete);

    entry->oLock.Lock();
    Buffer* last = entry->GetLastDataBuffer();
    if (!last) last = entry->AddDataBuffer(0);
    entry->iReceived = data.GetSize();
    entry->iTotal = data.GetSize();
    if (last && entry->iKind == CacheEntry::kKindMemory) {
        last->SetDataSize(0);
        last->AddData(data.GetSize(), data.GetData());
    } else if (last) {
        if (!bFolderCreated) CreateCacheFolder();
        entry->iHeaderSize = CacheEntry::kEngineHeaderSize;
        last->SetDataSize(0);
        last->Reserve(data.GetSize() + CacheEntry::kEngineHeaderSize);
        last->AddData(sizeof(CacheEntry::kEngineMagic), CacheEntry::kEngineMagic);
        last->AddData(data.GetSize(), data.GetData());
        // The precache copy still serves this run when the disk refuses the file.
        if (!last->DumpToFile(entry->sLocalPath.CStr()))
            Log::WarningF(kLogCategoryCache, "Cache : could not write %s", entry->sLocalPath.CStr());
        FileManager* manager = Kernel::GetInstance()->GetFileManager();
        if (manager) manager->PushEntry(entry->sLocalPath, last->GetSize(), last->GetData());
        last->SetDataSize(0);
        last->FreeExtra();
    }
    entry->oLock.Unlock();

    if (!pGameEntry->AddCacheFile(name, entry)) {
        if (created) Memory::Free(entry);
        return false;
    }
    return true;
}

bool CacheManager::GetCopyDestination(const String& url, String& path) const {
    path = AfterPrefix(url, sizeof(kFileScheme) - 1);
    // Scripts of downloaded games choose the destination: it must stay below the work path.
    const String& workPath = pKernel ? pKernel->GetWorkPath() : String();
    bool inside = false;
    if (!workPath.IsEmpty()) {
        if (path.BeginsBy(workPath)) {
            inside = path.GetLength() > workPath.GetLength() &&
                     FileUtils::StaysInsideFolder(AfterPrefix(path, workPath.GetLength()).CStr());
        } else if (!path.IsEmpty() && FileUtils::StaysInsideFolder(path.CStr())) {
            path = workPath + path;
            inside = true;
        }
    }
    if (!inside)
        Log::ErrorF(kLogCategoryCache, "Cache : refused to copy a file to %s, outside the work folder", url.CStr());
    return inside;
}

bool CacheManager::ReadUploadBody(CacheFileEntry* entry, Buffer& body) const {
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    // The body is read behind the header of the version read: the precache's copy, or the one the entry keeps.
    String name;
    const bool readable = entry->OpenForReadingByName(name, true);
    if (readable && manager && manager->OpenFileInPrecache(name, &body, entry->iHeaderSize, 0) && body.GetSize())
        return true;
    if (readable && body.LoadFromFile(name.CStr(), entry->iHeaderSize, 0)) return true;
    Log::ErrorF(kLogCategoryCache, "Cache : could not read %s to send it", entry->sCacheName.CStr());
    return false;
}

bool CacheManager::SendCacheFile(const String& name, const String& url) {
    CacheFileEntry* entry = FindCacheFile(name);
    if (!entry || !entry->HasFlag(CacheEntry::kFlagComplete) || entry->HasFlag(CacheEntry::kFlagRemoved) ||
        entry->iReceived == CacheEntry::kFailedCount)
        return false;
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    const bool toFile = BeginsWith(url, kFileScheme);
    String destination;
    if (toFile && !GetCopyDestination(url, destination)) return false;

    if (entry->iKind == CacheEntry::kKindMemory) {
        Buffer empty;
        const Buffer* first = entry->GetFirstDataBuffer();
        if (!first) first = &empty;
        if (toFile) {
            if (!first->DumpToFile(destination.CStr())) {
                Log::ErrorF(kLogCategoryCache, "Cache : could not write %s", destination.CStr());
                return false;
            }
            entry->iSent = entry->iSendTotal = first->GetSize();
            entry->SetFlag(CacheEntry::kFlagUploadComplete);
            return true;
        }
        if (!http) return false;
        entry->iSent = 0;
        entry->iSendTotal = first->GetSize();
        entry->ClearFlag(CacheEntry::kFlagUploadComplete);
        http->AddPostValue(String(kUploadValueName), *first, 0);
        http->SendPostMessage(url, String(), CacheSendProcessFile, entry, this);
        return true;
    }

    // A downloaded script could otherwise read any local file through a "file://" name and send it away.
    if (entry->HasFlag(CacheEntry::kFlagLocal)) {
        Log::ErrorF(kLogCategoryCache, "Cache : %s is a local file and is not sent", entry->sCacheName.CStr());
        return false;
    }
    // Only engine-created files are copied to a local path.
    if (toFile && entry->iHeaderSize != CacheEntry::kEngineHeaderSize) return false;
    if (!toFile && !http) return false;
    Buffer body;
    if (!ReadUploadBody(entry, body)) return false;
    if (toFile) {
        if (!body.DumpToFile(destination.CStr())) {
            Log::ErrorF(kLogCategoryCache, "Cache : could not write %s", destination.CStr());
            return false;
        }
        entry->iSent = entry->iSendTotal = body.GetSize();
        entry->SetFlag(CacheEntry::kFlagUploadComplete);
        return true;
    }
    const u32 slash = entry->sCacheName.FindLast("/", 0, String::kNotFound, true, false);
    const String fileName =
        slash == String::kNotFound ? entry->sCacheName : AfterPrefix(entry->sCacheName, slash + 1);
    entry->iSent = 0;
    entry->ClearFlag(CacheEntry::kFlagUploadComplete);
    entry->iSendTotal = body.GetSize();
    http->SendBuffer(url, String(), body, fileName, CacheSendProcessFile, entry, this);
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
