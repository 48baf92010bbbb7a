// 10^6 message frames of 40 bytes from a joined client to the host's front queue over loopback TCP, the main
// loop of both running frames at 1 000 Hz (each frame the client queues the next frames and the host takes what
// its socket thread cut), beside a bare loopback socket loop that does one send and one recv per frame of the
// same bytes (the limit; target: at least half its frames per second). Both report frames_per_second; the engine's
// run fails when a frame is lost or comes out of order.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u16;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u8;

namespace {

const u32 kFrameCount = 1000000;
const u32 kFrameSize = 40;
const u32 kFramesPerTick = 1000;
const u32 kHostUser = 1;
const u32 kClientUser = 2;
const int kTickMicroseconds = 1000;

// A 40-byte message frame for the host's user whose record carries the frame's number.
void AppendFrame(Buffer* out, u32 number) {
    CommandBuffer record;
    record.Write_u16(21);
    record.Write_u8(MessageBuilder::kRecordForUser);
    record.Write_u32(kHostUser);
    record.Write_u32(number);
    for (int i = 0; i < 12; ++i) record.Write_u8(u8(i));
    MessageBuilder::BuildAIMessage_BIN(&record, kClientUser, kHostUser, out);
}

// A port on 127.0.0.1 where nothing listens now.
u16 FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

struct Side {
    NetworkManager oNetwork;
    GameManager oGames;
    explicit Side(u32 user) {
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
        oGames.SetLocalUserID(user);
    }
    ZVBINConnectionManager* Peers() { return oNetwork.GetZVBINConnectionManager(); }
};

void BM_PeerSessionFrames(benchmark::State& state) {
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    for (auto _ : state) {
        Side host(kHostUser), client(kClientUser);
        const u16 port = FreePort();
        host.Peers()->CreateHost(port);
        client.Peers()->SetHost(String("127.0.0.1"), port);
        while (host.Peers()->GetConnectionCount() < 3 || !client.Peers()->GetBufferRequest()->Connected()) usleep(1000);
        ZVBINRequest* joined = host.Peers()->GetConnectionAt(2);
        ZVBINRequest* sender = client.Peers()->GetBufferRequest();

        const auto start = std::chrono::steady_clock::now();
        u32 queued = 0, received = 0;
        bool ordered = true;
        Buffer batch;
        while (received < kFrameCount && ordered) {
            batch.SetDataSize(0);
            for (u32 i = 0; i < kFramesPerTick && queued < kFrameCount; ++i) AppendFrame(&batch, queued++);
            if (batch.GetSize()) sender->SendAIMessages(batch);
            if (joined->GetInputAIMessages()) {
                CommandBuffer& records = joined->GetFrontAIQueue();
                for (u32 at = 0; at + kFrameSize - MessageBuilder::kFrameHeaderSize <= records.GetSize();
                     at += kFrameSize - MessageBuilder::kFrameHeaderSize)
                    ordered = ordered && MessageBuilder::ReadFrameWord(records.GetData() + at + 7) == received++;
                records.SetDataSize(0);
            }
            usleep(kTickMicroseconds);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ordered) state.SkipWithError("a frame was lost or reordered");
        state.SetIterationTime(seconds);
        state.counters["frames_per_second"] = kFrameCount / seconds;
    }
}
BENCHMARK(BM_PeerSessionFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareLoopbackFrames(benchmark::State& state) {
    for (auto _ : state) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        const int out = socket(AF_INET, SOCK_STREAM, 0);
        connect(out, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        const int in = accept(listener, nullptr, nullptr);
        const int on = 1;
        setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        Buffer frame;
        AppendFrame(&frame, 0);
        u8 incoming[kFrameSize];
        const auto start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < kFrameCount; ++i) {
            send(out, frame.GetData(), kFrameSize, 0);
            for (u32 got = 0; got < kFrameSize;) {
                const ssize_t count = recv(in, incoming + got, kFrameSize - got, 0);
                if (count <= 0) break;
                got += u32(count);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(incoming);
        state.SetIterationTime(seconds);
        state.counters["frames_per_second"] = kFrameCount / seconds;
        close(in);
        close(out);
        close(listener);
    }
}
BENCHMARK(BM_BareLoopbackFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
