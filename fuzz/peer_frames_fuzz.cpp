// Peer protocol bytes come from any peer. The splitter must cut any bytes,
// as a client and as a host, without reading or writing outside the received
// buffer: it never consumes more than it was given, hands the game only whole
// records addressed to this user, and hands system and stream outputs only
// whole frames. The system commands and stream frames it cut are then carried
// out, and the received records handed on, on the same side. The first byte chooses the side (bit 0: host) and the claimed
// user of the connection (bits 1 to 3); the rest is what was received. User 20, hosted here, was given a known
// audio key, so that a connection without a user can open its audio connection, and a client keeps the key its
// host gives it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "fuzz/PeerFrameChecks.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

using PeerFrameChecks::CheckFrames;
using PeerFrameChecks::CheckRecords;

namespace {

const u32 kOwnUser = 12;
// The audio key user 20's message connection was given (the seeds' key).
const u8 kAudioKey[MessageBuilder::kAudioKeySize] = {'a', 'u', 'd', 'i', 'o', '-', 'k', 'e',
                                                     'y', '-', 'o', 'f', '-', '2', '0', '!'};

struct Peers {
    NetworkManager oNetwork;
    GameManager oGames;
    Peers() {
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
        std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    }
};

// One network for every input; what the commands of one input change is undone before the next.
Peers& ThePeers() {
    static Peers* peers = new Peers;
    GameManager& games = peers->oGames;
    while (games.GetGameUsers().GetCount()) games.RemoveGameUserAt(0);
    games.SetLocalUserID(kOwnUser);
    peers->oNetwork.GetZVBINConnectionManager()->GetBufferRequest()->SetUserID(kOwnUser);
    NetworkInfos* infos = peers->oNetwork.GetNetworkInfos();
    infos->RemoveAllServers();
    infos->AddServer(0x55);
    infos->iCurrentServerKey = 0x55;
    infos->iCurrentSessionKey = 0;
    return *peers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Peers& peers = ThePeers();
    ZVBINConnectionManager* manager = peers.oNetwork.GetZVBINConnectionManager();
    manager->SetHosting((data[0] & 1) != 0);
    ZVBINRequest connection;
    connection.SetNetworkManager(&peers.oNetwork);
    // User 20 is hosted here, in scene 4: what is relayed to it lands in its queues.
    ZVBINRequest& other = *manager->AddConnection(-1);
    other.SetUserID(20);
    other.SetSceneID(4);
    other.SetAudioKey(kAudioKey);
    connection.SetUserID((data[0] >> 1) & 7);
    Buffer received;
    received.AddData(u32(size - 1), data + 1);
    CommandBuffer ai, system;
    Buffer stream;
    const u32 consumed = connection.SplitWorkingBuffer(&received, &ai, &system, &stream);
    if (consumed > received.GetSize()) __builtin_trap();
    CheckRecords(ai, kOwnUser);
    CheckFrames(system);
    CheckFrames(stream);
    CheckFrames(other.GetOutgoingMessages());

    // What was cut is carried out; the queues are left empty, or holding only bytes behind what was carried out.
    const u32 streamSize = stream.GetSize();
    MessageBuilder::ProcessSystem(&system, &peers.oNetwork, &connection);
    if (system.GetReadCursor() > system.GetSize()) __builtin_trap();
    MessageBuilder::ProcessStream(&stream, &peers.oNetwork);
    if (stream.GetSize() > streamSize) __builtin_trap();
    CheckFrames(other.GetOutgoingStreams());
    MessageBuilder::ProcessAIMessages(&ai, &peers.oNetwork);
    // Every connection, with what was relayed to it, goes; the next input finds new ones.
    manager->Reset();
    return 0;
}
