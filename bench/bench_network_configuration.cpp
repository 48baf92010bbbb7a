// A network configuration of 1 000 servers with four sessions each, read by ProcessXML into the server tables,
// beside XMLObject::CreateFromString parsing the same text alone (the limit; target: at most 1.5 times the limit,
// so that filling the tables never outgrows parsing). The text is written by the engine's own XML writer.
#include <benchmark/benchmark.h>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::XMLNode;
using Veltane::EngineCore::XMLObject;

namespace {

const int kServerCount = 1000;
const int kSessionsPerServer = 4;

// One server element per server and session: a server's sessions are declared by repeating it.
const String& ConfigurationText() {
    static String text;
    if (text.IsEmpty()) {
        XMLObject document;
        XMLNode* root = document.GetDocument()->AppendChild("Config", nullptr);
        XMLNode* servers = root->AppendChild("N", nullptr);
        for (int server = 0; server < kServerCount; ++server) {
            for (int session = 0; session < kSessionsPerServer; ++session) {
                String name, address, room;
                name.Format("server_%d", server);
                address.Format("10.%d.%d.1:%d", server / 256, server % 256, 4000 + session);
                room.Format("room_%d", session);
                XMLNode* element = servers->AppendChild("SS", nullptr);
                element->SetAttribute("n", name.CStr());
                element->SetAttribute("u", address.CStr());
                element->SetAttribute("s", room.CStr());
            }
        }
        root->AppendChild("U", nullptr)->AppendChild("L", nullptr)->SetAttribute("idu", "12");
        document.DumpToString(text);
    }
    return text;
}

void BM_ProcessXML(benchmark::State& state) {
    Veltane::EngineCore::Crc32::Init();
    const String& text = ConfigurationText();
    NetworkManager network;
    GameManager games;
    games.Init(&network);
    network.Init(nullptr, &games);
    for (auto _ : state) {
        state.PauseTiming();
        network.Reset(true);
        state.ResumeTiming();
        if (ProcessXML(text.CStr(), text.GetLength(), text.GetLength(), true, "", nullptr, &network) != 0 ||
            network.GetNetworkInfos()->GetServerCount() != u32(kServerCount))
            state.SkipWithError("the configuration was not applied");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.GetLength());
}
BENCHMARK(BM_ProcessXML)->Unit(benchmark::kMillisecond);

void BM_CreateFromString(benchmark::State& state) {
    const String& text = ConfigurationText();
    XMLObject document;
    for (auto _ : state) {
        if (!document.CreateFromString(text.CStr())) state.SkipWithError("the text did not parse");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.GetLength());
}
BENCHMARK(BM_CreateFromString)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
