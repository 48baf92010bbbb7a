#pragma once

#include <sys/types.h>

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

class NetworkManager;

// The client's HTTP transfers and the opening of URLs for the user. Until
// transfers are carried out, every request queued is answered on the next
// frame as a failed response, so that callers never wait for a body that
// cannot come.
class HTTPConnectionManager {
public:
    // The size a body callback sees for a response that failed.
    static constexpr u32 kFailedBodySize = HTTPRequest::kFailedBodySize;
    // Host function that opens a URL in a named target, with the host's user pointer.
    typedef void (*OpenUrlTargetCallbackEx)(const char* url, const char* target, void* user);

    // Nothing queued, no callback, no network manager.
    HTTPConnectionManager();
    // Drops the queued requests without answering them and reaps the URL openers that have ended.
    ~HTTPConnectionManager();
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    // Sets the network manager that owns this one.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    // Installs the host's open-URL function (null removes it).
    void SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* user);
    // Queues a GET of the URL; its body callback hears the outcome on a later frame.
    void SendGetMessage(String url, const String& cookie, CacheBodyCallback callback, void* user1, void* user2);
    // Queues a form POST whose body is the form body, which is emptied.
    void SendPostMessage(String url, const String& cookie, CacheBodyCallback callback, void* user1, void* user2);
    // Queues a multipart upload of the data under the file name.
    void SendBuffer(String url, const String& cookie, const EngineCore::Buffer& data, const String& fileName,
                    CacheBodyCallback callback, void* user1, void* user2);
    // Appends the text's bytes to the form body as they are.
    void AddPostValue(const String& text);
    // Appends "name=value" to the form body, after a "&" when it holds bytes; nothing for an empty name. A
    // non-zero hint first raises the body's capacity by that much.
    void AddPostValue(const String& name, const EngineCore::Buffer& value, u32 sizeHint);
    // Empties the form body; its memory stays.
    void ClearPostBuffer() { oPostBuffer.SetDataSize(0); }
    // Returns whether the host performs the transfers; no host does until it can install its transfer functions.
    bool IsHostMode() const { return false; }
    // Sets how many transfers may run at once, held to 1 to 8.
    void SetDownloadChannelCount(EngineCore::s16 count);
    // Returns how many transfers may run at once.
    EngineCore::s16 GetDownloadChannelCount() const { return iMaxTransfers; }
    // Returns the number of requests waiting.
    u32 GetRequestInQueueCount() const { return aQueue.GetCount(); }
    // Returns whether a frame has anything to do: requests to answer or URL openers to reap.
    bool HasWork() const { return (aQueue.GetCount() | aOpeners.GetCount()) != 0; }
    // Answers the requests queued before this frame; an idle manager returns at once, every frame.
    void RunOneFrame() {
        if (HasWork()) ProcessFrame();
    }
    // Drops every queued request without answering it.
    void Reset(bool notifyHost);
    // Drops, without answering them, the requests whose first user pointer is `user1`: it is going away.
    void DropRequests(const void* user1);
    // Opens a URL for the user: through the host's function when one is installed, else in the desktop's
    // browser (http and https only).
    void OpenURL(const String& url, const String& target);

    // Returns the folder against which relative URLs are completed.
    const String& GetHTTPRootURL() const { return sHTTPRootURL; }
    // Sets the folder against which relative URLs are completed.
    void SetHTTPRootURL(const String& url) { sHTTPRootURL = url; }

    // One request waiting for its answer.
    struct PendingRequest {
        String sURL;
        CacheBodyCallback pCallback = nullptr;
        void* pUser1 = nullptr;
        void* pUser2 = nullptr;
        EngineCore::Buffer oBody;  // the form body of a POST, the data of an upload
        String sFileName;          // the file name of an upload; empty otherwise
        bool bPost = false;        // a POST (form or upload) rather than a GET
    };

    // Returns the request waiting at a position below GetRequestInQueueCount.
    const PendingRequest& GetRequestInQueueAt(u32 index) const { return aQueue[index]; }

private:
    // Queues a request answered on the next frame.
    void QueueRequest(const String& url, CacheBodyCallback callback, void* user1, void* user2, bool post);

    // Reaps the openers that ended and answers the queued requests.
    void ProcessFrame();
    // Hands the URL to the desktop's opener, without a shell; false when it cannot be started.
    bool StartDesktopOpener(const String& url);
    // Collects the openers that have ended, so that none lingers as a zombie.
    void ReapOpeners();

    EngineCore::Array<PendingRequest, 0> aQueue;
    EngineCore::Array<pid_t, 0> aOpeners;
    NetworkManager* pNetworkManager;
    OpenUrlTargetCallbackEx pOpenUrlTargetCallbackEx;
    void* pOpenUrlTargetUser;
    String sHTTPRootURL;
    EngineCore::Buffer oPostBuffer;  // the form body the next POST sends
    EngineCore::s16 iMaxTransfers;
};

}  // namespace ClientCore
}  // namespace Veltane
