#pragma once

#include <sys/types.h>

#include <atomic>

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::s32;
using EngineCore::String;
using EngineCore::u32;

class NetworkManager;

// Runs every HTTP transfer of the client: requests wait in a queue until one of up to eight channels is free,
// one worker thread drives every open socket, and the main thread hands received bodies to their callbacks and
// ends finished, failed and idle transfers once per frame. It keeps one cookie per host, collects form values
// for POST bodies, opens URLs for the user, and can hand its transfers to an embedding host.
class HTTPConnectionManager : public EngineCore::Thread {
public:
    // The size a body callback sees for a response that failed.
    static constexpr u32 kFailedBodySize = HTTPRequest::kFailedBodySize;

    // The host's transfer functions, for a host that performs the transfers itself.
    typedef bool (*GetCallback)(int channel, const char* url, const char* header);
    typedef bool (*GetCallbackEx)(int channel, const char* url, const char* header, void* user);
    typedef bool (*PostCallback)(int channel, const char* url, const char* body, unsigned long size, bool upload,
                                 const char* header);
    typedef bool (*PostCallbackEx)(int channel, const char* url, const char* body, unsigned long size, bool upload,
                                   const char* header, void* user);
    typedef bool (*ProgressCallback)(int channel, unsigned int* count, unsigned int* total, bool* flag, char** data,
                                     char** header);
    typedef bool (*ProgressCallbackEx)(int channel, unsigned int* count, unsigned int* total, bool* flag,
                                       char** data, char** header, void* user);
    typedef bool (*CancelCallback)(int channel);
    typedef bool (*CancelCallbackEx)(int channel, void* user);
    typedef void (*OpenUrlTargetCallback)(const char* url, const char* target);
    typedef void (*OpenUrlTargetCallbackEx)(const char* url, const char* target, void* user);

    // Empty lists with one free slot, no callbacks, one channel; the thread is not started.
    HTTPConnectionManager();
    // Stops the socket thread and waits for it, then ends and destroys every request.
    ~HTTPConnectionManager() override;

    // Sets the network manager that owns this one.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }

    // Installs the host's transfer functions; the flag asks for bare line feeds in the requests built.
    void SetHTTPGetCallback(GetCallback callback, bool bareLineFeeds);
    void SetHTTPGetCallbackEx(GetCallbackEx callback, void* user, bool bareLineFeeds);
    void SetHTTPPostCallback(PostCallback callback, bool bareLineFeeds);
    void SetHTTPPostCallbackEx(PostCallbackEx callback, void* user, bool bareLineFeeds);
    void SetHTTPProgressCallback(ProgressCallback callback) { pProgressCallback = callback; }
    void SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user);
    void SetHTTPCancelCallback(CancelCallback callback) { pCancelCallback = callback; }
    void SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user);
    void SetHTTPOpenUrlTargetCallback(OpenUrlTargetCallback callback) { pOpenUrlTargetCallback = callback; }
    void SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* user);
    // Returns whether the host performs the transfers: both its GET and POST functions are installed.
    bool IsHostMode() const {
        return (pGetCallback && pPostCallback) || (pGetCallbackEx && pPostCallbackEx);
    }

    // Queues a GET of the URL; its body callback hears the outcome on a later frame.
    void SendGetMessage(String url, const String& cookie, CacheBodyCallback callback, void* user1, void* user2);
    // Queues a form POST whose body is the form body, which is emptied even when the request cannot be made.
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
    // Returns the pending form body.
    const EngineCore::Buffer& GetPostBuffer() const { return oPostBuffer; }
    // Sets how many transfers may run at once, held to 1 to 8, adding free slots as needed.
    void SetDownloadChannelCount(EngineCore::s16 count);
    // Returns how many transfers may run at once.
    EngineCore::s16 GetDownloadChannelCount() const { return iMaxTransfers; }
    // Returns the number of requests waiting for a channel.
    u32 GetRequestInQueueCount() const;
    // Returns the number of channels holding a request (finished ones count until they are swept).
    u32 GetRequestInProgressCount() const;
    // Returns the request waiting at a position below the queue's size (null entries included).
    const HTTPRequest* GetRequestInQueueAt(u32 index) const { return aQueue[index]; }
    // Returns the request a channel holds, null for a free channel or one past the channels.
    const HTTPRequest* GetRequestInChannel(u32 channel) const {
        return channel < aActive.GetCount() ? aActive[channel] : nullptr;
    }
    // Returns whether a frame has anything to do: requests queued or running, or URL openers to reap.
    bool HasWork() const { return (aQueue.GetCount() | iActiveCount | aOpeners.GetCount()) != 0; }
    // The main thread's work of one frame: sweeps finished requests, hands bodies to their callbacks, ends
    // failed and idle transfers and starts at most one queued request. Never waits for the socket thread.
    void RunOneFrame();
    // The socket thread's body.
    int Run() override;
    // Ends the transfer in a channel: keeps its cookie, marks it dead and tells the host.
    void CancelHTTPConnection(int channel);
    // Drops every request; the host's cancel function hears of each channel when notifyHost is set.
    void Reset(bool notifyHost);
    // Ends, without any further callback, the requests whose first user pointer is `user1`: it is going away.
    void DropRequests(const void* user1);
    // Opens a URL for the user: through the host's function when one is installed, else in the desktop's
    // browser (http and https only).
    void OpenURL(const String& url, const String& target);

    // Returns the folder against which relative URLs are completed.
    const String& GetHTTPRootURL() const { return sHTTPRootURL; }
    // Sets the folder against which relative URLs are completed.
    void SetHTTPRootURL(const String& url) { sHTTPRootURL = url; }

private:
    // Splits the URL, finds the host's cookie record, creates the request and queues it; `kind` is 0 for a GET,
    // 1 for a form POST, 2 for an upload.
    void QueueRequest(String url, const String& cookie, CacheBodyCallback callback, void* user1, void* user2,
                      int kind, const EngineCore::Buffer* data, const String* fileName);
    // Runs one active request's step of the frame; true when it was finished.
    bool ProcessSlot(u32 channel, bool hostMode);
    // Asks the host how a host mode transfer goes and takes what it reports.
    void PollHost(u32 channel, HTTPRequest* request);
    // Ends a request whose idle time ran out or that the stopped network ends: as done when answer bytes came and
    // its body was not left full, else as failed. Returns false when it is not ended yet: a body without a stated
    // length that its callback holds (a consumer still busy with earlier bytes) waits like any done body it holds.
    bool EndIdleRequest(HTTPRequest* request, bool stopped);
    // Returns the network status from pending to none.
    void ClearPendingNetworkStatus();
    // Starts the next queued request in the first free channel, at most one per frame.
    void StartNextRequest();
    // Hands a request to the host's transfer functions.
    void SendToHost(int channel, HTTPRequest* request);
    // Tells the host a channel ended.
    void NotifyHostCancel(int channel);
    // The TCP loop of the socket thread.
    int TCP_Run();
    // What one pass of the socket thread did: nothing to wait for or nothing ready; something ready or waiting
    // without bytes moving; bytes sent or received.
    enum PassResult { kPassIdle, kPassActive, kPassMoved };
    // One pass of the socket thread: resolves names and waits with the mutex free, drives sockets with it held.
    PassResult TCP_Pass();
    // Destroys every queued request and empties the queue.
    void DestroyQueue();
    // Hands the URL to the desktop's opener, without a shell; false when it cannot be started.
    bool StartDesktopOpener(const String& url);
    // Collects the openers that have ended, so that none lingers as a zombie.
    void ReapOpeners();
    // Returns the client type of the network manager (1 without one).
    s32 GetClientType() const;

    EngineCore::Array<HTTPRequest*, 0> aActive;
    EngineCore::Array<HTTPRequest*, 0> aQueue;
    NetworkManager* pNetworkManager;
    GetCallback pGetCallback;
    PostCallback pPostCallback;
    ProgressCallback pProgressCallback;
    CancelCallback pCancelCallback;
    OpenUrlTargetCallback pOpenUrlTargetCallback;
    GetCallbackEx pGetCallbackEx;
    PostCallbackEx pPostCallbackEx;
    ProgressCallbackEx pProgressCallbackEx;
    CancelCallbackEx pCancelCallbackEx;
    OpenUrlTargetCallbackEx pOpenUrlTargetCallbackEx;
    void* pGetUser;
    void* pPostUser;
    void* pProgressUser;
    void* pCancelUser;
    void* pOpenUrlTargetUser;
    bool bBareLineFeeds;
    String sHTTPRootURL;
    std::atomic<s32> iIdleSleep;
    s32 iProtocol;
    EngineCore::Buffer oPostBuffer;
    EngineCore::s16 iMaxTransfers;
    std::atomic<u32> bStop;
    EngineCore::Thread::Mutex oMutex;
    // The request whose names the socket thread resolves with the mutex free; the sweep leaves it alone.
    HTTPRequest* pResolving;
    // Channels holding a request, kept by the main thread so that an idle frame costs one test.
    u32 iActiveCount;
    EngineCore::Array<pid_t, 0> aOpeners;
};

}  // namespace ClientCore
}  // namespace Veltane
