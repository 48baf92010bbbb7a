// What a peer connection reads from its socket comes from any peer: the bytes of the protocol, or a SOCKS4
// proxy's reply. The first byte chooses: bit 0 the proxy's reply (else protocol bytes), bit 1 the host's side,
// the next byte how many times the rest is repeated (so that the working buffer's cap is reached). Protocol bytes
// go through the socket in chunks and each read is cut into the input banks: the working buffer never passes its
// cap, the banks hold only whole frames and records for this user, and a departed peer fails the next read. On
// the host's side a connection without a user holds and routes only a little: its working buffer stays within
// its own cap, and no frame it routes has a longer payload than such a connection may send. A proxy's reply is
// taken only as far as the reply's own bytes.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "fuzz/PeerFrameChecks.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

using PeerFrameChecks::CheckFrames;
using PeerFrameChecks::CheckRecords;

namespace {

const u32 kOwnUser = 12;
const size_t kMaxInput = 1200000;

struct Peers {
    NetworkManager oNetwork;
    GameManager oGames;
    Peers() {
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
        oGames.SetLocalUserID(kOwnUser);
        std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    }
};

// Whether the host reads the connection as one without a user, whose limits are tighter.
bool WithoutUser(const ZVBINRequest& connection, bool hosting) {
    return hosting && connection.IsThreaded() && !connection.IsStream() && connection.GetUserID() == 0;
}

// Takes what the banks hold into the front queues, checks it (payloads up to `maxPayload`) and empties them.
void Drain(ZVBINRequest& connection, uint32_t maxPayload = UINT32_MAX) {
    connection.GetInputAIMessages();
    connection.GetInputSystemMessages();
    connection.GetInputStream();
    CheckRecords(connection.GetFrontAIQueue(), kOwnUser, maxPayload);
    CheckFrames(connection.GetFrontSystemQueue(), maxPayload);
    CheckFrames(connection.GetFrontStreamQueue(), maxPayload);
    connection.GetFrontAIQueue().SetDataSize(0);
    connection.GetFrontSystemQueue().SetDataSize(0);
    connection.GetFrontStreamQueue().SetDataSize(0);
}

// One read as the socket thread makes it, then the main thread's drain, both checked against the limits of the
// connection as it was when it read.
void ReceiveChecked(ZVBINRequest& connection, bool hosting) {
    const bool withoutUser = WithoutUser(connection, hosting);
    connection.Receive();
    const uint32_t workingLimit =
        withoutUser ? ZVBINRequest::kMaxWorkingSizeWithoutUser : ZVBINRequest::kMaxWorkingSize;
    if (connection.GetWorkingBuffer().GetSize() > workingLimit) __builtin_trap();
    Drain(connection, withoutUser ? ZVBINRequest::kMaxPayloadWithoutUser : UINT32_MAX);
}

void ReadProtocol(ZVBINRequest& connection, int peer, const uint8_t* data, size_t size, size_t repeat,
                  bool hosting) {
    const size_t total = size * repeat;
    size_t written = 0;
    while (written < total && !connection.IsDead() && !connection.HasFailed()) {
        const size_t at = written % size;
        const ssize_t sent = send(peer, data + at, size - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) written += size_t(sent);
        ReceiveChecked(connection, hosting);
        if (sent <= 0 && connection.GetWorkingBuffer().GetSize() == 0 && connection.IsClosed()) break;
    }
    // The peer leaves: what it left unread fails the read that finds its end.
    shutdown(peer, SHUT_WR);
    for (int i = 0; i < 4 && !connection.HasFailed() && !connection.IsClosed(); ++i)
        ReceiveChecked(connection, hosting);
    Drain(connection);
}

void ReadProxyReply(ZVBINRequest& connection, int peer, const uint8_t* data, size_t size) {
    send(peer, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(peer, SHUT_WR);
    const bool granted = connection.ConnectToProxy();
    if (granted && (size < 2 || data[1] != 0x5A)) __builtin_trap();
    // Bytes past the reply stay for the protocol.
    int pending = 0;
    ioctl(connection.GetSocket(), FIONREAD, &pending);
    if (granted && size > 8 && size_t(pending) != size - 8) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static Peers* peers = new Peers;
    const bool proxy = (data[0] & 1) != 0;
    const bool hosting = (data[0] & 2) != 0;
    peers->oNetwork.GetZVBINConnectionManager()->SetHosting(hosting);
    peers->oNetwork.GetZVBINConnectionManager()->GetBufferRequest()->SetUserID(kOwnUser);
    size_t repeat = size_t(data[1]) + 1;
    data += 2;
    size -= 2;
    if (size * repeat > kMaxInput) repeat = kMaxInput / size ? kMaxInput / size : 1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    {
        ZVBINRequest connection;
        connection.SetNetworkManager(&peers->oNetwork);
        connection.SetHost(Veltane::EngineCore::String("127.0.0.1"), 5354);
        connection.SetSocket(pair[0]);
        if (proxy) ReadProxyReply(connection, pair[1], data, size);
        else ReadProtocol(connection, pair[1], data, size, repeat, hosting);
        connection.SetNetworkManager(nullptr);  // no user-left to a peer that is gone
    }
    close(pair[1]);
    peers->oNetwork.GetZVBINConnectionManager()->Reset();
    return 0;
}
