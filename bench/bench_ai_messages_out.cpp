// The game manager's flush callback on 10 000 queued AI message records of three arguments for another user, in a
// joined session: each record is framed and queued on the peer connection's buffer request. Beside it, the limit:
// a loop that only appends each record behind a 17-byte header in one buffer. Target: within 3x the limit, and no
// allocation per record once the buffers have grown (allocations_per_record).
#include <benchmark/benchmark.h>

#include "BenchAllocations.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Memory;
using Veltane::EngineCore::MessageManager;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

namespace {

const u32 kRecordCount = 10000;
const u32 kLocalUser = 1;
const u32 kOtherUser = 9;

// 10 000 records for another user, as a script's user.sendEvent(h, "Listener", "onPing", 2.5, "text", true) writes
// them.
CommandBuffer MakeRecords() {
    CommandBuffer arguments;
    arguments.Write_u8(MessageManager::kArgumentString);
    arguments.Write_string("onPing");
    arguments.Write_u8(MessageManager::kArgumentFloat);
    arguments.Write_float(2.5f);
    arguments.Write_u8(MessageManager::kArgumentString);
    arguments.Write_string("text");
    arguments.Write_u8(MessageManager::kArgumentBoolean);
    arguments.Write_u8(1);
    CommandBuffer records;
    for (u32 i = 0; i < kRecordCount; ++i) {
        const char model[] = "Listener";
        records.Write_u16(Veltane::EngineCore::u16(1 + 4 + 4 + sizeof(model) + 1 + arguments.GetSize()));
        records.Write_u8(MessageBuilder::kRecordForUser);
        records.Write_u32(kOtherUser);
        records.Write_string(model);
        records.Write_u8(4);
        records.AddData(arguments.GetSize(), arguments.GetData());
    }
    return records;
}

// A client of a joined session: its game manager, network manager and the kernel's record of the session.
struct JoinedClient {
    NetworkManager oNetwork;
    GameManager oGames;
    Kernel::NetworkInfosRecord oRecord;
    Kernel::NetworkInfosRecord* pPreviousRecord;
    JoinedClient() {
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
        oGames.SetLocalUserID(kLocalUser);
        oRecord.iCurrentSessionStatus = GameManager::kSessionStatusConnected;
        pPreviousRecord = Kernel::GetInstance()->pNetworkInfos;
        Kernel::GetInstance()->pNetworkInfos = &oRecord;
    }
    ~JoinedClient() { Kernel::GetInstance()->pNetworkInfos = pPreviousRecord; }
    // The frames queued so far; no socket thread runs, so nothing else touches them.
    Buffer& Outgoing() {
        return const_cast<Buffer&>(oNetwork.GetZVBINConnectionManager()->GetBufferRequest()->GetOutgoingMessages());
    }
};

void BM_Engine_FlushRecordsToTheNetwork(benchmark::State& state) {
    JoinedClient client;
    CommandBuffer records = MakeRecords();
    u32 framed = 0;
    BenchAllocations::gBlocks = 0;
    u32 blocksAfterFirst = 0;
    bool first = true;
    Memory::HeapAllocFunction previous = nullptr;
    for (auto _ : state) {
        records.SetReadCursor(0);
        while (records.GetReadCursor() < records.GetSize()) {
            framed += GameManager::GameAIMetaMessageFlush(&records, &client.oGames) ? 1 : 0;
        }
        benchmark::DoNotOptimize(client.Outgoing().GetData());
        client.Outgoing().SetDataSize(0);
        if (first) {
            // The first pass grows the buffers; from then on nothing may be allocated.
            first = false;
            BenchAllocations::gBlocks = 0;
            previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
        }
    }
    if (!first) Memory::SetHeapFunctions(previous, nullptr);
    blocksAfterFirst = u32(BenchAllocations::gBlocks.load());
    if (framed != kRecordCount * state.iterations()) state.SkipWithError("a record was not framed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordCount);
    state.counters["allocations_per_record"] =
        state.iterations() > 1 ? double(blocksAfterFirst) / (double(state.iterations() - 1) * kRecordCount) : 0.0;
}

void BM_Limit_AppendBehindHeaders(benchmark::State& state) {
    CommandBuffer records = MakeRecords();
    Buffer out;
    const u8 header[17] = {'K', 'M', 'N', '3', 'M'};
    for (auto _ : state) {
        const u8* data = records.GetData();
        u32 at = 0;
        while (at < records.GetSize()) {
            const u32 size = 2 + (u32(data[at]) | u32(data[at + 1]) << 8);
            out.AddData(sizeof(header), header);
            out.AddData(size, data + at);
            at += size;
        }
        benchmark::DoNotOptimize(out.GetData());
        out.SetDataSize(0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordCount);
}

BENCHMARK(BM_Engine_FlushRecordsToTheNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limit_AppendBehindHeaders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
