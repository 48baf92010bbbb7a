#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct sockaddr_in;

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

class NetworkManager;

// Receives an HTTP body: the bytes (null when none), their size (HTTPRequest::kFailedBodySize for a failed
// response), the total announced by the server, whether the transfer is done, the response header ("" when none)
// and the two user pointers given with the request. Answers 0 when finished, kNotTakenNow, kNotTakenNowWorking or
// kKeepBody to see the bytes again, kCannotProcess to end the transfer in failure, any other value as a progress token.
typedef u32 (*CacheBodyCallback)(const char* bytes, u32 size, u32 total, bool done, const char* header,
                                 void* user1, void* user2);

// One HTTP/1.0 transfer: it holds its request text, connects over TCP directly or through a SOCKS4 proxy, sends
// the request, cuts the response into header and body and hands the body to its callback. The socket thread
// drives Connect, SendRequest and ReceiveRequest; the main thread ProcessRequest and IdleTimeOut.
class HTTPRequest {
public:
    // The size a body callback sees for a response that failed.
    static constexpr u32 kFailedBodySize = 0xFFFFFFFEu;
    // Callback answers with a meaning of their own.
    static constexpr u32 kFinished = 0;
    static constexpr u32 kNotTakenNow = 0xFFFFFFF0u;
    // As kNotTakenNow, from a callback that has made progress of its own since its last answer (a writer that put
    // earlier bytes on disk): the transfer is not stalled while its consumer moves, however slowly.
    static constexpr u32 kNotTakenNowWorking = 0xFFFFFFF1u;
    static constexpr u32 kCannotProcess = 0xFFFFFFFEu;
    static constexpr u32 kKeepBody = 0xFFFFFFFFu;
    // Socket layers; only TCP carries anything.
    enum Protocol { kProtocolTCP = 1, kProtocolUDP = 2, kProtocolBluetooth = 3, kProtocolSerial = 4 };
    // The most bytes one send call writes, so that a large upload is spread over several passes.
    static constexpr u32 kMaxSendSize = 16384;
    // A response header longer than this is refused.
    static constexpr u32 kMaxHeaderSize = 65536;
    // The most body bytes held for the callback: beyond them the socket is left unread until the callback has
    // taken them, so that the server waits instead of the client's memory growing with a slow frame.
    static constexpr u32 kMaxHeldBodySize = 4u << 20;

    // Creates a GET of the URL; null when memory is short.
    static HTTPRequest* CreateGetRequest(const String& url, const String& cookie, CacheBodyCallback callback,
                                         void* user1, void* user2, bool bareLineFeeds);
    // Creates a form POST of the form data to the URL; null when memory is short.
    static HTTPRequest* CreateDataPostRequest(const String& url, const String& cookie, const EngineCore::Buffer& form,
                                              CacheBodyCallback callback, void* user1, void* user2,
                                              bool bareLineFeeds);
    // Creates a multipart upload of the file data under the file name; null when memory is short.
    static HTTPRequest* CreateFilePostRequest(const String& url, const String& cookie, const EngineCore::Buffer& file,
                                              const String& fileName, CacheBodyCallback callback, void* user1,
                                              void* user2, bool bareLineFeeds);
    // Frees a request made by a Create function (closing its socket); nothing for null.
    static void Destroy(HTTPRequest* request);

    // An empty request: no socket, port 65535, TCP, 1 MiB of transfer buffer reserved.
    HTTPRequest();
    // Stops its socket layer and frees what it holds.
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // Sets the host and port to connect to and clears the unreachable flag.
    void SetHost(const String& host, EngineCore::u16 port);
    // Sets the socket layer (kProtocolTCP by default).
    void SetProtocol(EngineCore::s32 protocol) { iProtocol = protocol; }
    // Sets the network manager that gives the proxy, takes the proxy's refusal and wakes the connection up.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }

    // Opens or advances the connection without blocking; true once the server (or the proxy's tunnel to it) is
    // connected. A failed attempt sets the unreachable flag unless the host woke the connection, in which case
    // the next call starts over.
    bool Connect();
    // Sends up to kMaxSendSize bytes of the request; false when there is no connection yet or a send failed.
    bool SendRequest();
    // Reads what arrived; true when the response is done or its status is not OK. Reads nothing, false, while
    // request bytes remain to be sent.
    bool ReceiveRequest();
    // Hands the body to the callback (main thread); true when the request is finished.
    bool ProcessRequest();
    // True when the transfer made no progress for longer than its limit: 2 s once done, 1 s while a body
    // without a stated length is arriving and is read, 20 s otherwise (a full body is not read).
    bool IdleTimeOut();
    // Opens a listening socket on the port; false, with a warning of the network category, on failure.
    bool TCP_CreateHost(EngineCore::u16 port);
    // Closes the socket (both directions shut down first).
    void Disconnect();

    // The poll events the socket is waiting for: POLLOUT while connecting or sending, else POLLIN.
    short GetPollEvents() const;
    // Returns the socket, -1 when there is none.
    int GetSocket() const { return iSocket; }
    // Returns the URL.
    const String& GetURL() const { return sURL; }
    // Returns the Host header name cut from the URL.
    const String& GetHostHeaderName() const { return sHostHeaderName; }
    // Returns the bytes waiting to be sent (the request text until it is sent).
    const EngineCore::Buffer& GetTransferBuffer() const { return oTransferBuffer; }
    // Returns the response header, empty until it has arrived.
    const String& GetResponseHeader() const { return sResponseHeader; }
    // Returns whether the body holds kMaxHeldBodySize bytes or more, which its callback has yet to take.
    bool IsBodyFull() const { return oResponseBody.GetSize() >= kMaxHeldBodySize; }
    // Returns whether the callback's last answer left body bytes with the request to be offered again.
    bool IsHeldByCallback() const {
        return (iLastStatus == kNotTakenNow || iLastStatus == kNotTakenNowWorking) && oResponseBody.GetSize() != 0;
    }
    // Returns the body bytes the callback has not consumed.
    const EngineCore::Buffer& GetResponseBody() const { return oResponseBody; }
    // Returns the cookie of the response, read when it completed.
    const String& GetCookie() const { return sCookie; }
    // Returns the content length, 0 until known.
    u32 GetContentLength() const { return iContentLength; }
    // Returns the bytes sent while sending, then the body bytes received.
    u32 GetByteCount() const { return iByteCount; }
    // Returns whether the whole response has arrived.
    bool IsDone() const { return bDone != 0; }
    // Sets the done flag, as the manager does when it gives up.
    void SetDone() { bDone = 1; }
    // Returns whether request bytes remain to be sent.
    bool IsSending() const { return bSending != 0; }
    // Returns whether a socket error other than would-block occurred or a refused response ended the transfer.
    bool HasFailed() const { return bFailed != 0; }
    // Returns whether the last connection attempt failed for good.
    bool IsUnreachable() const { return bUnreachable != 0; }
    // Returns whether the request is finished or cancelled; safe from any thread.
    bool IsDead() const { return bDead.load(std::memory_order_acquire) != 0; }
    // Marks the request finished; its owner destroys it. Safe from any thread.
    void Cancel() { bDead.store(1, std::memory_order_release); }
    // Forgets the body callback: the request's owner is going away and must hear nothing more.
    void ClearCallback() { pCallback = nullptr; }
    // Returns whether the request has a body callback.
    bool HasCallback() const { return pCallback != nullptr; }
    // Returns the body callback, null when none.
    CacheBodyCallback GetCallback() const { return pCallback; }
    // Marks the request as failed for good before it connects (a URL this client cannot reach).
    void SetUnreachable() { bUnreachable = 1; }
    // Clears the status OK flag, so that the callback sees kFailedBodySize.
    void ClearStatusOK() { bStatusOK = 0; }
    // Returns whether the response status is 200 (true until a header says otherwise).
    bool IsStatusOK() const { return bStatusOK != 0; }
    // Returns whether the header arrived without a Content-Length.
    bool HasNoLength() const { return bNoLength != 0; }
    // Sets the content length, as the manager does when it gives up on a body without an end.
    void SetContentLength(u32 length) { iContentLength = length; }
    // Restarts the idle timer.
    void RestartIdleTimer() { oIdleTimer.Reset(); }
    // Clears the sending flag: the host sends the request itself.
    void ClearSending() { bSending = 0; }
    // A transfer the embedding host performs: the socket thread never resolves, connects or reads it.
    void SetPerformedByHost() { bPerformedByHost = 1; }
    bool IsPerformedByHost() const { return bPerformedByHost != 0; }
    // Returns the request body (empty for a GET).
    const EngineCore::Buffer& GetRequestBody() const { return oRequestBody; }
    // Returns the header block sent before the body.
    const String& GetHeaderBlock() const { return sHeaderBlock; }
    // Returns whether the request uploads a file.
    bool IsUpload() const { return !sUploadFileName.IsEmpty(); }
    // Returns the first user pointer given at creation.
    void* GetUser1() const { return pUser1; }
    // Sets the id of the HTTP server record whose cookie this request renews (0 for none).
    void SetServerID(u32 id) { iServerID = id; }
    // Returns the id of the HTTP server record, 0 for none.
    u32 GetServerID() const { return iServerID; }
    // Sets whether any body byte was seen; once set it stays.
    void SetTraffic() { bTraffic = 1; }
    // Returns whether any body byte was seen.
    bool HasTraffic() const { return bTraffic != 0; }
    // Takes a host mode transfer's report: the size of the new chunk, the total, whether the transfer ended,
    // the header (read once, when none is known) and the chunk's bytes.
    void TakeHostProgress(u32 count, u32 total, bool done, const char* header, const char* data);
    // Returns whether the addresses were resolved beforehand.
    bool IsResolved() const { return bResolved != 0; }
    // Returns the host the request connects to.
    const String& GetConnectHost() const { return sConnectHost; }
    // Gives the addresses of the host and of the proxy, resolved beforehand (0 when a name did not resolve), so
    // that Connect never waits on the name service.
    void SetResolvedAddresses(u32 host, u32 proxy);
    // Resolves a name to an IPv4 address in network byte order; 0 when it does not resolve. May block.
    static u32 ResolveAddress(const char* name);
    // Opens a TCP socket listening on every address at the port, with the given extra socket type flags
    // (SOCK_NONBLOCK); a failure is logged and gives -1. The port must not be 0.
    static int OpenListeningSocket(EngineCore::u16 port, int typeFlags);

private:
    // Where a non-blocking connection stands.
    enum ConnectState { kConnectNone, kConnectDirect, kConnectProxy, kConnectProxyReply, kConnected, kConnectClosed };

    // Completes a created request whose header block is prepared; frees it and returns null on failure.
    static HTTPRequest* Finish(HTTPRequest* request, const String& url, CacheBodyCallback callback, void* user1,
                               void* user2, bool post);
    // Cuts the Host header name out of the URL, stores the callback and reserves the transfer buffer; false
    // when memory is short.
    bool Init(const String& url, CacheBodyCallback callback, void* user1, void* user2);
    // Builds the request text of the header block and request body into the transfer buffer.
    bool BuildRequestText(bool post);
    // The TCP connection's steps; see Connect.
    bool TCP_Connect();
    // Starts a non-blocking connection to the host or, with `proxy`, to the proxy; false when it cannot start.
    bool StartConnect(bool proxy);
    // Starts the connection to the proxy when the network manager has one; false otherwise.
    bool StartProxy();
    // Sends the SOCKS4 request on the connected proxy socket; false when the send fails.
    bool ConnectToProxy();
    // Reads the proxy's 8-byte reply as it arrives; 1 granted, 0 not yet, -1 refused.
    int ReadProxyReply();
    // Closes the socket and asks the host to wake the connection; unreachable unless it did. False.
    bool GiveUp();
    // 1 when the connection in progress is made, 0 while it is pending, -1 when it failed.
    int ConnectResult() const;
    // Fills the address of the host or of the proxy; false when the host or port is missing or the name does
    // not resolve.
    bool InitAddress(::sockaddr_in* address, bool proxy) const;
    // Sends from the transfer buffer; bytes sent, 0 for none, -1 on error.
    int TCP_SendData();
    // Reads into `buffer`'s free capacity, up to `limit` bytes held; bytes read, 0 when the server closed, -1 for
    // none now or an error.
    int TCP_ReceiveData(EngineCore::Buffer& buffer, u32 limit = UINT32_MAX);
    // Reads the header's fields once it is complete; false when the response cannot be taken.
    bool ReadResponseHeader();
    // Empties the response body and gives its memory back.
    void FreeResponseBody();
    // Ends the transfer in failure: a logged error, the socket closed, the callback seeing kFailedBodySize.
    void Abort(const char* reason);

    String sURL;
    String sHostHeaderName;
    String sHeaderBlock;
    EngineCore::Buffer oRequestBody;
    String sUploadFileName;
    CacheBodyCallback pCallback;
    void* pUser1;
    void* pUser2;
    String sResponseHeader;
    EngineCore::Buffer oResponseBody;
    u32 iContentLength;
    String sCookie;
    u32 bNoLength;
    u32 bDone;
    u32 bStatusOK;
    u32 iByteCount;
    EngineCore::Timer oIdleTimer;
    u32 iLastStatus;
    // The body size offered at the last call answered kNotTakenNow.
    u32 iLastOfferedSize;
    u32 bSending;
    EngineCore::Buffer oTransferBuffer;
    NetworkManager* pNetworkManager;
    String sConnectHost;
    EngineCore::u16 iPort;
    EngineCore::s32 iProtocol;
    int iSocket;
    u32 bFailed;
    std::atomic<u32> bDead;
    u32 bUnreachable;
    u32 iServerID;
    u32 bTraffic;
    // Addresses resolved before connecting, in network byte order; used when bResolved is set.
    u32 bResolved;
    u32 iResolvedHost;
    u32 iResolvedProxy;
    // Where the non-blocking connection stands, and the proxy's reply as it arrives.
    ConnectState eConnectState;
    EngineCore::Timer oProxyTimer;
    u32 iProxyReplySize;
    EngineCore::u8 aProxyReply[8];
    u32 bAborted;
    u32 bPerformedByHost;
};

}  // namespace ClientCore
}  // namespace Veltane
