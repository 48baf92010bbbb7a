#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

using EngineCore::s32;
using EngineCore::String;
using EngineCore::u16;
using EngineCore::u32;

class GameManager;
class NetworkInfos;
class ZVBINConnectionManager;

// The client's single owner of network state: the HTTP transfers, the rules
// that complete relative URLs against the pages the player came from, and the
// host's function that can wake the machine's connection up.
class NetworkManager {
public:
    // Host function asked to bring the connection up; true when it did.
    typedef bool (*WakeUpConnectionCallback)(void* user);

    // No managers yet, no callback, client type 1 (the stand-alone player) until the engine says otherwise, no
    // proxy (port 1080), and empty network information.
    NetworkManager();
    // Allocates and constructs a network manager; null when memory is short.
    static NetworkManager* GetNewNetworkManager();
    // Stops the network, withdraws the kernel callbacks it installed, destroys the HTTP and peer managers (the HTTP
    // manager's thread is waited for) and the network information, and lets the game manager go.
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Keeps the kernel and the game manager, creates the HTTP and peer managers when missing, reads the system's
    // SOCKS proxy, installs the kernel's five network services (open URL, create host, LAN search, authenticate,
    // disconnect) and chooses the peer frames' magic by the kernel's mode; true.
    bool Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    // Nothing to do: destruction ends the network.
    void Shutdown() {}
    // Returns the network information: server tables, cookies and statuses.
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }
    // Sets the game manager (null when it goes away).
    void SetGameManager(GameManager* gameManager) { pGameManager = gameManager; }
    // Returns the game manager.
    GameManager* GetGameManager() const { return pGameManager; }
    // Returns the kernel given to Init, or null.
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    // Returns the HTTP manager, null before Init.
    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }
    // Returns the peer connection manager, null before Init.
    ZVBINConnectionManager* GetZVBINConnectionManager() const { return pZVBINConnectionManager; }
    // Sets the client type the transfers depend on.
    void SetClientType(s32 clientType) { iClientType = clientType; }
    // Returns the client type.
    s32 GetClientType() const { return iClientType; }
    // Installs the host's wake-up function (null removes it).
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* user);
    // Asks the host to bring the connection up; false without a host function.
    bool WakeUpConnection();
    // Sets the SOCKS proxy that transfers fall back on when a direct connection fails (empty host: none).
    void SetProxy(const String& host, s32 port);
    // Returns the SOCKS proxy host, empty when there is none.
    const String& GetProxyHost() const { return sProxyHost; }
    // Returns the SOCKS proxy port (1080 unless set).
    s32 GetProxyPort() const { return iProxyPort; }
    // Leaves a message for the main thread; callable from connection threads.
    void SetPendingNetworkError(const String& message);
    // Returns the message a connection thread left and empties it.
    String TakePendingNetworkError();
    // Returns the address by which other machines of the local network reach this one: the last private address
    // of the host name (10/8, 172.16/12, 192.168.0/24, 192.168.1/24), else the host name, else "".
    String GetCurrentIP() const;
    // Picks among a host name's IPv4 addresses (first octet most significant) the last private one, as dotted
    // text, else the host name.
    static String PickCurrentIP(const String& hostName, const u32* addresses, u32 count);
    // Splits a server address "host:port"; the port is 5354 without a colon, 0 when it is no number in 0...65535.
    static void BuildHostName(const String& address, String& host, int& port);
    // Splits a URL into host and port (80 without a colon; 0 when it is no number in 0...65535); true when the
    // URL has no path.
    static bool GetHTTPHostName(const String& url, String& host, int& port);
    // Returns whether the network is stopped (set by Reset(false) and by destruction).
    bool IsStopped() const { return bStopped != 0; }

    // Sets the HTTP root URL from an http URL, only while none is set.
    void SetHTTPRootURLIfEmpty(const String& url);
    // Sets the HTTP root URL from an http URL, replacing the one set.
    void SetHTTPRootURL(const String& url);
    // Returns url when it holds a scheme, else url completed against base, else against the HTTP root URL.
    String BuildValidUrl(const String& url, const String& base) const;

    // The network's work of one frame: the peer connections, the HTTP transfers, the exchange with the kernel's
    // network record, then the pending network error, logged once.
    void RunOneFrame();
    // Exchanges the network information with the kernel's network record: hands the client's statuses, servers,
    // sessions and ping delays to the scripts, takes over the server and session they ask for and the environment
    // URL they set, and connects, disconnects, joins or leaves when it took a request. Nothing without a record.
    void UpdateNetworkInfos();
    // Clears the network information (the authenticate server's key stays) and the kernel's record, and drops
    // every transfer; the network runs on when restart is set and stays stopped otherwise.
    void Reset(bool restart);

private:
    // Sets the root URL to url up to its last "/" when url is an http URL.
    void ChangeHTTPRootURL(const String& url);
    // Installs the kernel's five network services with this manager as their user data (null functions withdraw).
    void InstallKernelCallbacks(bool install);
    // Forgets every key but the authenticate server's, every status and both server tables.
    void ClearNetworkInfos();
    // Forgets the current server and session and the peer protocol servers, here and in the kernel's record.
    void ForgetPeerServers();
    // Connects, disconnects, joins or leaves as the request the exchange took asks.
    void ApplyTakenRequest();

    // The kernel's open-URL service: hands the URL to the HTTP manager.
    static void ConnectionOpenURL(const String& url, const String& target, void* user);
    // The kernel's host service: makes this client the host of a session on the port.
    static void CreateHost(u16 port, void* user);
    // The kernel's LAN search service: forgets the current server and the servers known, then searches.
    static void SearchLANServer(u16 port, void* user);
    // The kernel's sign-in service: posts the login and password to the authenticate server, whose answer is a
    // network configuration.
    static void ConnectionNetworkAuthenticate(const String& url, const String& login, const String& password,
                                              void* user);
    // The kernel's disconnection service: drops the peer connection and forgets every server.
    static void ConnectionNetworkDisconnect(void* user);

    EngineCore::Kernel* pKernel;
    HTTPConnectionManager* pHTTPConnectionManager;
    ZVBINConnectionManager* pZVBINConnectionManager;
    GameManager* pGameManager;
    WakeUpConnectionCallback pWakeUpConnectionCallback;
    void* pWakeUpConnectionUser;
    s32 iClientType;
    NetworkInfos* pNetworkInfos;
    u32 bStopped;
    String sProxyHost;
    s32 iProxyPort;
    String sPendingNetworkError;
    EngineCore::Thread::Mutex oPendingNetworkErrorLock;
};

}  // namespace ClientCore
}  // namespace Veltane
