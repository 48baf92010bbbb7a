// A network configuration comes from any server. ProcessXML must take any
// bytes delivered in any chunks: no answer but "not taken now" before the end,
// no read outside a buffer, and tables that stay whole (every record stands
// under its own key). The first byte gives the number of chunk ends (low 3
// bits) and whether the transfer fails at the end (bit 3); then two bytes per
// chunk end (an offset into the text, low byte first); the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "fuzz/FuzzInput.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::u32;

namespace {

struct Client {
    NetworkManager oNetwork;
    GameManager oGames;
    Client() {
        Veltane::EngineCore::Crc32::Init();
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
    }
};

Client& TheClient() {
    static Client* client = new Client;
    return *client;
}

void CheckKeys(const Veltane::EngineCore::IntegerHashTable<ServerInfos, 0>& table) {
    for (u32 i = 0; i < table.GetCount(); ++i)
        if (table.GetValueAt(i).iKey != table.GetKeyAt(i)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<size_t> cuts;
    const uint8_t* rest = nullptr;
    size_t restLength = 0;
    if (!FuzzInput::ReadCuts(data, size, cuts, rest, restLength)) return 0;
    const bool fails = (data[0] & 8) != 0;
    const char* text = reinterpret_cast<const char*>(rest);
    const u32 length = u32(restLength);

    Client& client = TheClient();
    NetworkManager* network = &client.oNetwork;
    for (size_t cut : cuts)
        if (ProcessXML(text, u32(cut), length, false, "", nullptr, network) != HTTPRequest::kNotTakenNow) __builtin_trap();
    const u32 answer = ProcessXML(fails ? nullptr : text, fails ? HTTPRequest::kFailedBodySize : length, length, true,
                                  "", nullptr, network);
    if (fails && answer != HTTPRequest::kFailedBodySize) __builtin_trap();
    CheckKeys(network->GetNetworkInfos()->GetServers());
    CheckKeys(network->GetNetworkInfos()->GetHTTPServers());
    // Every input starts from an empty session.
    client.oGames.Reset(true);
    network->Reset(true);
    return 0;
}
