#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstring>

#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern char** environ;

namespace Veltane {
namespace ClientCore {

using EngineCore::Log;

namespace {

const int kLogCategoryHTTP = 102;
const char kFileScheme[] = "file://";
const char kDefaultTarget[] = "_self";
const char kDesktopOpener[] = "xdg-open";
// The only schemes handed to the desktop: anything else could start a local program or file.
const char* const kOpenableSchemes[] = {"http://", "https://"};
// Transfers that may run at once: more would only compete for the same line.
const EngineCore::s16 kMinTransfers = 1;
const EngineCore::s16 kMaxTransfers = 8;

bool BeginsWith(const String& text, const char* prefix) { return strncmp(text.CStr(), prefix, strlen(prefix)) == 0; }

bool BeginsWithNoCase(const String& text, const char* prefix) {
    return strncasecmp(text.CStr(), prefix, strlen(prefix)) == 0;
}

}  // namespace

HTTPConnectionManager::HTTPConnectionManager()
    : pNetworkManager(nullptr), pOpenUrlTargetCallbackEx(nullptr), pOpenUrlTargetUser(nullptr), iMaxTransfers(1) {}

HTTPConnectionManager::~HTTPConnectionManager() {
    Reset(false);
    ReapOpeners();
}

void HTTPConnectionManager::SetDownloadChannelCount(EngineCore::s16 count) {
    iMaxTransfers = count < kMinTransfers ? kMinTransfers : count > kMaxTransfers ? kMaxTransfers : count;
}

void HTTPConnectionManager::SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* user) {
    pOpenUrlTargetCallbackEx = callback;
    pOpenUrlTargetUser = user;
}

void HTTPConnectionManager::SendGetMessage(String url, const String&, CacheBodyCallback callback, void* user1,
                                           void* user2) {
    QueueRequest(url, callback, user1, user2, false);
}

void HTTPConnectionManager::SendPostMessage(String url, const String&, CacheBodyCallback callback, void* user1,
                                            void* user2) {
    QueueRequest(url, callback, user1, user2, true);
    if (aQueue.GetCount()) aQueue[aQueue.GetCount() - 1].oBody = oPostBuffer;
    ClearPostBuffer();
}

void HTTPConnectionManager::SendBuffer(String url, const String&, const EngineCore::Buffer& data,
                                       const String& fileName, CacheBodyCallback callback, void* user1, void* user2) {
    QueueRequest(url, callback, user1, user2, true);
    if (!aQueue.GetCount()) return;
    PendingRequest& request = aQueue[aQueue.GetCount() - 1];
    request.oBody = data;
    request.sFileName = fileName;
}

void HTTPConnectionManager::QueueRequest(const String& url, CacheBodyCallback callback, void* user1, void* user2,
                                  bool post) {
    PendingRequest request;
    request.sURL = url;
    request.pCallback = callback;
    request.pUser1 = user1;
    request.pUser2 = user2;
    request.bPost = post;
    aQueue.Add(request);
}

void HTTPConnectionManager::AddPostValue(const String& text) { oPostBuffer.AddData(text.GetLength(), text.CStr()); }

void HTTPConnectionManager::AddPostValue(const String& name, const EngineCore::Buffer& value, u32 sizeHint) {
    if (sizeHint) oPostBuffer.Reserve(oPostBuffer.GetSize() + sizeHint);
    if (name.IsEmpty()) return;
    if (oPostBuffer.GetSize()) oPostBuffer.AddData(1, "&");
    oPostBuffer.AddData(name.GetLength(), name.CStr());
    oPostBuffer.AddData(1, "=");
    oPostBuffer.AddData(value.GetSize(), value.GetData());
}

void HTTPConnectionManager::ProcessFrame() {
    ReapOpeners();
    if (aQueue.GetCount() == 0) return;
    // A callback may queue a new request: that one waits for the next frame.
    EngineCore::Array<PendingRequest, 0> answered = aQueue;
    aQueue.RemoveAll(false);
    for (u32 i = 0; i < answered.GetCount(); ++i) {
        const PendingRequest& request = answered[i];
        Log::WarningF(kLogCategoryHTTP, "%s failed", request.sURL.CStr());
        if (request.pCallback)
            request.pCallback(nullptr, kFailedBodySize, 0, true, "", request.pUser1, request.pUser2);
    }
}

void HTTPConnectionManager::Reset(bool) { aQueue.RemoveAll(true); }

void HTTPConnectionManager::DropRequests(const void* user1) {
    for (u32 i = aQueue.GetCount(); i-- > 0;)
        if (aQueue[i].pUser1 == user1) aQueue.RemoveAt(i, 1);
}

void HTTPConnectionManager::OpenURL(const String& url, const String& target) {
    if (url.IsEmpty()) return;
    const bool embedded = pNetworkManager && pNetworkManager->GetClientType() == 0;
    if (!BeginsWith(url, kFileScheme) || embedded) {
        if (pOpenUrlTargetCallbackEx) {
            pOpenUrlTargetCallbackEx(url.CStr(), target.IsEmpty() ? kDefaultTarget : target.CStr(),
                                     pOpenUrlTargetUser);
            return;
        }
    }
    if (embedded) return;

    bool openable = false;
    for (const char* scheme : kOpenableSchemes) openable = openable || BeginsWithNoCase(url, scheme);
    if (!openable) {
        Log::WarningF(kLogCategoryHTTP, "Refused to open %s : only http and https URLs are opened", url.CStr());
        return;
    }
    if (!StartDesktopOpener(url))
        Log::WarningF(kLogCategoryHTTP, "Could not start %s for %s", kDesktopOpener, url.CStr());
}

bool HTTPConnectionManager::StartDesktopOpener(const String& url) {
    // The URL is one argument of its own: no shell ever sees it.
    char* argv[] = {const_cast<char*>(kDesktopOpener), const_cast<char*>(url.CStr()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, kDesktopOpener, nullptr, nullptr, argv, environ) != 0) return false;
    aOpeners.Add(pid);
    return true;
}

void HTTPConnectionManager::ReapOpeners() {
    for (u32 i = aOpeners.GetCount(); i-- > 0;) {
        if (waitpid(aOpeners[i], nullptr, WNOHANG) != 0) aOpeners.RemoveAt(i, 1);
    }
}

}  // namespace ClientCore
}  // namespace Veltane
