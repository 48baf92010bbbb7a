// SplitWorkingBuffer over 64 MiB of received bytes, 40-byte message frames and 4 KiB stream frames, with 1 % of
// foreign bytes between them, beside a loop that copies each frame from its known offset with memcpy (the limit;
// targets: within 3 times for small frames, 1.3 times for large ones). Both report bytes_per_second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

namespace {

const u32 kTotalSize = 64u << 20;
const u32 kOwnUser = 12;

// The received bytes and where each frame starts; a foreign byte follows every hundredth frame part.
struct Stream {
    Buffer oBytes;
    std::vector<u32> aOffsets;
    u32 iFrameSize = 0;
};

const Stream& Frames(u32 frameSize) {
    static Stream small, large;
    Stream& stream = frameSize < 100 ? small : large;
    if (stream.oBytes.GetSize()) return stream;
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    stream.iFrameSize = frameSize;
    stream.oBytes.Reserve(kTotalSize + kTotalSize / 50);
    Buffer frame;
    if (frameSize < 100) {
        // A 23-byte record for this user: 17 + 23 = 40 bytes.
        CommandBuffer record;
        record.Write_u16(21);
        record.Write_u8(MessageBuilder::kRecordForUser);
        record.Write_u32(kOwnUser);
        for (int i = 0; i < 16; ++i) record.Write_u8(u8(i));
        MessageBuilder::BuildAIMessage_BIN(&record, 5, kOwnUser, &frame);
    } else {
        Buffer audio;
        std::vector<u8> samples(frameSize - 25, 0x5A);
        audio.AddData(u32(samples.size()), samples.data());
        MessageBuilder::BuildAudioStream_BIN(&audio, 5, 0, 0, &frame);
    }
    u32 count = 0;
    while (stream.oBytes.GetSize() + frame.GetSize() <= kTotalSize) {
        stream.aOffsets.push_back(stream.oBytes.GetSize());
        stream.oBytes.AddData(frame.GetSize(), frame.GetData());
        // 1 % of the bytes are foreign: a run of them after every hundredth frame.
        if (++count % 100 == 0) {
            std::vector<u8> foreign(frame.GetSize(), 'x');
            stream.oBytes.AddData(u32(foreign.size()), foreign.data());
        }
    }
    return stream;
}

void BM_SplitWorkingBuffer(benchmark::State& state) {
    const Stream& stream = Frames(u32(state.range(0)));
    NetworkManager network;
    GameManager games;
    games.Init(&network);
    network.Init(nullptr, &games);
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    games.SetLocalUserID(kOwnUser);
    network.GetZVBINConnectionManager()->GetBufferRequest()->SetUserID(kOwnUser);
    ZVBINRequest connection;
    connection.SetNetworkManager(&network);
    Buffer received;
    received.AddData(stream.oBytes.GetSize(), stream.oBytes.GetData());
    CommandBuffer ai, system;
    Buffer out;
    out.Reserve(stream.oBytes.GetSize());
    ai.Reserve(stream.oBytes.GetSize());
    for (auto _ : state) {
        ai.SetDataSize(0);
        out.SetDataSize(0);
        if (connection.SplitWorkingBuffer(&received, &ai, &system, &out) == 0) state.SkipWithError("nothing cut");
        benchmark::DoNotOptimize(ai.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.oBytes.GetSize());
}
// At least a second each: the first pass over 64 MiB only faults its pages in.
BENCHMARK(BM_SplitWorkingBuffer)->Arg(40)->Arg(4096)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MemcpyKnownOffsets(benchmark::State& state) {
    const Stream& stream = Frames(u32(state.range(0)));
    std::vector<u8> out(stream.oBytes.GetSize());
    const u32 size = stream.aOffsets.empty() ? 0 : (stream.iFrameSize < 100 ? 40u : stream.iFrameSize);
    for (auto _ : state) {
        u8* to = out.data();
        for (u32 offset : stream.aOffsets) {
            std::memcpy(to, stream.oBytes.GetData() + offset, size);
            to += size;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.oBytes.GetSize());
}
BENCHMARK(BM_MemcpyKnownOffsets)->Arg(40)->Arg(4096)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
