#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <map>
#include <string>
#include <vector>

namespace CachePackageTest {

using namespace Veltane::EngineCore;

// A cache service installed in the kernel that records every call it gets, keeps the files it is given in
// memory, where the engine's file loading finds them, and answers the statuses the test sets (-1 otherwise).
// Construct it after the script harness, whose recording callbacks it replaces.
class RecordingCache {
public:
    explicit RecordingCache(bool withClear = false) {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetCacheAddFileCallback(Add, this);
        kernel->SetCacheGetFileStatusCallback(Status, this);
        kernel->SetCacheGetFileSendStatusCallback(SendStatus, this);
        kernel->SetCacheCreateFileCallback(Create, this);
        kernel->SetCacheDeleteFileCallback(Delete, this);
        kernel->SetCacheSendFileCallback(Send, this);
        kernel->SetCacheClearCallback(withClear ? Clear : nullptr, this);
        File::SetOpenCacheFileCallback(Open, this);
    }
    ~RecordingCache() { Uninstall(); }
    // Takes every callback out of the kernel: the player then has no cache.
    static void Uninstall() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetCacheAddFileCallback(nullptr, nullptr);
        kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        kernel->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        kernel->SetCacheCreateFileCallback(nullptr, nullptr);
        kernel->SetCacheDeleteFileCallback(nullptr, nullptr);
        kernel->SetCacheSendFileCallback(nullptr, nullptr);
        kernel->SetCacheClearCallback(nullptr, nullptr);
        File::SetOpenCacheFileCallback(nullptr, nullptr);
    }
    // Returns the calls recorded since the last call and forgets them.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(aCalls);
        return calls;
    }

    std::vector<std::string> aCalls;               // "add(name, url, 'post', whole|stream)", "status(name)"...
    std::map<std::string, std::string> aFiles;     // the files created, by cache name
    std::map<std::string, float> aStatuses;        // download statuses by cache name
    std::map<std::string, float> aSendStatuses;    // upload statuses by cache name

private:
    static RecordingCache& Of(void* user) { return *static_cast<RecordingCache*>(user); }
    static void Add(const String& name, const String& url, const String& post, bool stream, void* user) {
        Of(user).aCalls.push_back(std::string("add(") + name.CStr() + ", " + url.CStr() + ", '" + post.CStr() +
                                  "', " + (stream ? "stream)" : "whole)"));
    }
    static float Lookup(const std::map<std::string, float>& statuses, const String& name) {
        const auto found = statuses.find(name.CStr());
        return found == statuses.end() ? -1.0f : found->second;
    }
    static float Status(const String& name, void* user) {
        Of(user).aCalls.push_back(std::string("status(") + name.CStr() + ")");
        return Lookup(Of(user).aStatuses, name);
    }
    static float SendStatus(const String& name, void* user) {
        Of(user).aCalls.push_back(std::string("sendStatus(") + name.CStr() + ")");
        return Lookup(Of(user).aSendStatuses, name);
    }
    static bool Create(const String& name, const Buffer& data, void* user) {
        Of(user).aCalls.push_back(std::string("create(") + name.CStr() + ")");
        Of(user).aFiles[name.CStr()].assign(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
        return true;
    }
    static bool Delete(const String& name, void* user) {
        Of(user).aCalls.push_back(std::string("delete(") + name.CStr() + ")");
        return Of(user).aFiles.erase(name.CStr()) != 0;
    }
    static bool Send(const String& name, const String& url, void* user) {
        Of(user).aCalls.push_back(std::string("send(") + name.CStr() + ", " + url.CStr() + ")");
        return Of(user).aFiles.count(name.CStr()) != 0;
    }
    static void Clear(void* user) { Of(user).aCalls.push_back("clear()"); }
    static bool Open(String& name, Buffer* data, float* progress, unsigned int&, unsigned int& totalSize,
                     void* user) {
        const auto found = Of(user).aFiles.find(name.CStr());
        if (found == Of(user).aFiles.end()) return false;
        *progress = 1.0f;
        totalSize = static_cast<unsigned int>(found->second.size());
        data->AddData(totalSize, found->second.data());
        return true;
    }
};

}  // namespace CachePackageTest
