// Peer protocol bytes come from any peer. The splitter must cut any bytes,
// as a client and as a host, without reading or writing outside the received
// buffer: it never consumes more than it was given, hands the game only whole
// records addressed to this user, and hands system and stream outputs only
// whole frames. The system commands and stream frames it cut are then carried
// out, and the received records handed on, on the same side. The first byte chooses the side (bit 0: host) and the claimed
// user of the connection (bits 1 to 3); the rest is what was received.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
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

namespace {

const u32 kOwnUser = 12;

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
    NetworkInfos* infos = peers->oNetwork.GetNetworkInfos();
    infos->RemoveAllServers();
    infos->AddServer(0x55);
    infos->iCurrentServerKey = 0x55;
    infos->iCurrentSessionKey = 0;
    return *peers;
}

// Whole frames, one after the other, each starting with the magic.
void CheckFrames(const Buffer& frames) {
    const u8* bytes = frames.GetData();
    for (uint64_t at = 0; at < frames.GetSize();) {
        if (frames.GetSize() - at < MessageBuilder::kFrameHeaderSize ||
            std::memcmp(bytes + at, MessageBuilder::sMagicNumber, 4) != 0)
            __builtin_trap();
        at += MessageBuilder::kFrameHeaderSize + MessageBuilder::ReadFrameWord(bytes + at + 5);
        if (at > frames.GetSize()) __builtin_trap();
    }
}

// Whole records, each for this user.
void CheckRecords(const Buffer& records) {
    const u8* bytes = records.GetData();
    for (uint64_t at = 0; at < records.GetSize();) {
        if (records.GetSize() - at < 7) __builtin_trap();
        const uint64_t size = 2 + (bytes[at] | bytes[at + 1] << 8);
        if (bytes[at + 2] != MessageBuilder::kRecordForUser || MessageBuilder::ReadFrameWord(bytes + at + 3) != kOwnUser)
            __builtin_trap();
        at += size;
        if (at > records.GetSize()) __builtin_trap();
    }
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
    connection.SetUserID((data[0] >> 1) & 7);
    Buffer received;
    received.AddData(u32(size - 1), data + 1);
    CommandBuffer ai, system;
    Buffer stream;
    const u32 consumed = connection.SplitWorkingBuffer(&received, &ai, &system, &stream);
    if (consumed > received.GetSize()) __builtin_trap();
    CheckRecords(ai);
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
