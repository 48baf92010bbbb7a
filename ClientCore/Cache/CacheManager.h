#pragma once

#include <initializer_list>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Buffer;
class Kernel;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::s32;
using EngineCore::String;
using EngineCore::u16;
using EngineCore::u32;

class CacheFileEntry;
class CacheGameEntry;
class NetworkManager;

// The client's download cache. What the client engine and the running game
// fetch by URL is kept under the work folder's ".cache", one folder per game,
// each file named after a hash of its cache name, so that no name from the
// network ever chooses a path. Files are remembered across runs through their
// ZVC2 and KEC2 headers, revalidated against the server and cleaned when stale
// or damaged. The engine reaches the cache only through the callbacks Init
// installs in the kernel and in File.
class CacheManager {
public:
    // Days a downloaded file stays valid.
    static constexpr int kMaxAgeInDays = 30;
    // Days of a year, for stamps of the previous year.
    static constexpr int kDaysPerYear = 365;

    // No network, no kernel, no game entry; cache path = work folder + ".cache/"; today from the local time.
    CacheManager();
    // Removes the callbacks and destroys the game entry under the lock.
    ~CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Keeps both, installs the callbacks, cache path = work folder + ".cache/", then cleans stale cache files; true.
    bool Init(NetworkManager* networkManager, EngineCore::Kernel* kernel);
    // Switches to the game's folder (empty URL: the root folder) and a new game entry.
    void InitGame(const String& url);
    // Replaces the game entry (and every file entry) by a new one for the key.
    void SetGameKey(const String& key);
    // Sets the cache folder: a leading "file://" and a trailing "/" removed, then one "/" appended.
    void SetCachePath(const String& path);
    // Returns the cache folder, ending in one "/".
    const String& GetCachePath() const { return sCachePath; }
    // Returns the current game's key.
    const String& GetGameKey() const { return sGameKey; }
    // Returns the current game entry, or null.
    CacheGameEntry* GetGameEntry() const { return pGameEntry; }
    // Returns the network manager given to Init.
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // Returns the kernel given to Init.
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    // Returns the day of the year (0 to 365) the manager was made on.
    int GetToday() const { return iToday; }
    // Sets whether the game's folder is emptied when the game changes or ends.
    void SetClearCacheOnQuit(bool clear) { bClearCacheOnQuit = clear; }
    // Returns whether the game's folder is emptied when the game changes or ends.
    bool GetClearCacheOnQuit() const { return bClearCacheOnQuit != 0; }
    // Sets whether a transfer's first response is compared with the stored validators.
    void UseW3CValidation(bool use) { bW3CValidation = use; }
    // Returns whether transfers are revalidated.
    bool GetW3CValidation() const { return bW3CValidation != 0; }
    // Takes (true) or releases (false) the manager's lock.
    void LockCacheAccess(bool lock);

    // Returns whether the URL is downloaded: it begins with "http://", "https://" or "ftp://", byte for byte
    // ("HTTP://" does not). Every other URL names a local file. Inline, so that the player program can tell the
    // same without the client.
    static bool IsFetchedURL(const String& url) {
        for (const char* scheme : {"http://", "https://", "ftp://"})
            if (url.BeginsBy(String(scheme))) return true;
        return false;
    }

    // Returns whether a stamp of that day is more than kMaxAgeInDays old today.
    bool IsTooOld(int day) const { return IsTooOld(day, iToday); }
    // Returns whether a stamp of that day is more than kMaxAgeInDays old on `today`.
    static bool IsTooOld(int day, int today);
    // Returns whether the file is a fresh ZVC2 file or a KEC2 file.
    bool IsCacheFileValid(const String& path) const;
    // Returns whether cleaning keeps the file: a valid one when not all go, never a new version left unfinished.
    bool IsCacheFileKept(const String& path, bool all) const;
    // Deletes the cache folder's files that are invalid (every one with `all`), each with its "0" folder.
    void CleanCache(bool all);
    // Deletes the cache folder's files that are invalid (every one with `all`).
    void CleanCurrentCache(bool all);
    // Returns the bytes of the cache folder's entries (at most 0xFFFFFFFF).
    u32 GetCurrentCacheSize() const;

    // Returns where the named file lies: the path after "file://", else cache path + the name's key file name.
    String GetCacheFileLocalPath(const String& name) const;
    // Returns the named entry's header size; 0 without a game entry or an entry.
    u16 GetCacheFileHeaderSize(const String& name) const;
    // Returns the named file's progress, registering an entry for a new name; -1 without a game entry.
    float GetCacheFileProgress(const String& name);
    // Returns the named file's upload progress; -1 without a game entry or an entry.
    float GetSendCacheFileProgress(const String& name) const;
    // Registers a new entry for the name and finds out whether its file is already cached; null on failure.
    CacheFileEntry* AddNewFileEntry(const String& name);
    // Requests a file: through the cache (stored under name, else URL), or, with a callback or user1, straight
    // to the callback.
    void SendFileRequest(const String& name, const String& url, const String& cookie, const String& postData,
                         CacheBodyCallback callback, void* user1, void* user2, bool stream);
    // Deletes the named file (never a local file outside the cache) and destroys its entry; false without one.
    bool RemoveCacheFile(const String& name);
    // Stores a file the engine made: behind "KEC2" on disk, or in memory for a "temp/" name. False without a game
    // entry, for a name that would land outside the cache folder, or when no entry can be made.
    bool CreateCacheFile(const String& name, const EngineCore::Buffer& data);
    // Uploads a cached file to a URL, or copies it to a "file://" path below the kernel's work path; true when
    // started or copied.
    bool SendCacheFile(const String& name, const String& url);

    // Finds the entry of a name the engine gives (the kernel's work path in front is cut off); null when none.
    CacheFileEntry* FindCacheFile(const String& name) const;
    // Returns whether the local path lies in the current cache folder.
    bool IsInCacheFolder(const String& localPath) const;

private:
    // The root cache folder: work folder + ".cache".
    static String GetRootCachePath();
    // Creates the cache folder once per game.
    void CreateCacheFolder();
    // Lists the cache folder's files, with their paths.
    void ListCacheFiles(EngineCore::Array<String, 0>& paths) const;
    // Settles whether a file found on disk makes the new entry complete.
    bool IsFoundFileComplete(CacheFileEntry* entry);
    // Marks an entry whose file was found whole complete, and opens it when a game runs; false when it could not
    // be opened (nor is being preloaded).
    bool MarkFoundComplete(CacheFileEntry* entry);
    // Starts the request of an entry that waited for another process's download lock, once the lock is free.
    void ResumeWaitingRequest(CacheFileEntry* entry);
    // Takes a local URL in place: found (complete) or missing (progress -1).
    void RequestLocalFile(CacheFileEntry* entry, const String& url);
    // Starts the HTTP transfer that fills the entry.
    void RequestRemoteFile(CacheFileEntry* entry, const String& name, const String& url, const String& cookie,
                           const String& postData, bool stream);
    // Reads what an upload sends: the file's bytes behind its header.
    bool ReadUploadBody(CacheFileEntry* entry, EngineCore::Buffer& body) const;
    // Makes a "file://" copy's destination a path below the kernel's work path; false, logged, otherwise.
    bool GetCopyDestination(const String& url, String& path) const;
    // Installs (or, with false, removes) the kernel's and File's callbacks.
    void InstallCallbacks(bool install);

    NetworkManager* pNetworkManager;
    EngineCore::Kernel* pKernel;
    CacheGameEntry* pGameEntry;
    String sCachePath;
    String sGameKey;
    u32 bFolderCreated;
    u32 bW3CValidation;
    u32 bClearCacheOnQuit;
    EngineCore::Thread::Mutex oLock;
    s32 iToday;
};

}  // namespace ClientCore
}  // namespace Veltane
