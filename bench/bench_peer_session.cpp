// 10^6 message frames of 40 bytes from a joined client to the host's front queue over loopback TCP, the main
// loop of both running frames at 1 000 Hz (each frame the client queues the next frames and the host takes what
// its socket thread cut), beside a bare loopback socket loop that does one send and one recv per frame of the
// same bytes (the limit; target: at least half its frames per second). Both report frames_per_second; the engine's
// run fails when a frame is lost or comes out of order.
//
// A host relaying "M" frames of the longest record (64 KiB) from one user to another at full speed, with each
// connection's outgoing queue capped (as shipped) and with the cap lifted: the sender keeps 1 MiB in flight, so
// the queues stay short, and the cap must cost nothing measurable (target: the same MiB per second within noise).
// Beside them, a bare relay thread moving the same bytes between two loopback sockets (the limit). Each reports
// mebibytes_per_second; the engine's runs fail when a frame is lost, changed or the receiver is dropped.
//
// A host beside 0 and 900 joined connections that say nothing: the share of one core its process uses over two
// seconds while its main thread sleeps, which is its socket thread waiting (target: next to none with 900, as with
// none). Each reports cpu_percent; a run fails when not every connection got its user.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
using Veltane::EngineCore::u64;
using Veltane::EngineCore::u8;

namespace {

const u32 kFrameCount = 1000000;
const u32 kFrameSize = 40;
const u32 kFramesPerTick = 1000;
const u32 kHostUser = 1;
const u32 kClientUser = 2;
const int kTickMicroseconds = 1000;

// A 40-byte message frame from the sender to the host's user whose record carries the frame's number.
void AppendFrame(Buffer* out, u32 sender, u32 number) {
    CommandBuffer record;
    record.Write_u16(21);
    record.Write_u8(MessageBuilder::kRecordForUser);
    record.Write_u32(kHostUser);
    record.Write_u32(number);
    for (int i = 0; i < 12; ++i) record.Write_u8(u8(i));
    MessageBuilder::BuildAIMessage_BIN(&record, sender, kHostUser, out);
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
        Side host(kHostUser), client(0);
        const u16 port = FreePort();
        host.Peers()->CreateHost(port);
        client.Peers()->SetHost(String("127.0.0.1"), port);
        // The client joins: both main threads run until the host has given it its user. From then on the host's
        // main thread stays still, so that the frames wait in the joined connection's input for this loop.
        const auto joinEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ZVBINRequest* joined = nullptr;
        while (!(joined && joined->GetUserID() && client.oGames.GetLocalUserID() == joined->GetUserID()) &&
               std::chrono::steady_clock::now() < joinEnd) {
            host.oNetwork.RunOneFrame();
            client.oNetwork.RunOneFrame();
            joined = host.Peers()->GetConnectionCount() >= 3 ? host.Peers()->GetConnectionAt(2) : nullptr;
            usleep(1000);
        }
        if (!joined || !joined->GetUserID()) {
            state.SkipWithError("the client was not given its user");
            break;
        }
        const u32 clientUser = joined->GetUserID();
        ZVBINRequest* sender = client.Peers()->GetBufferRequest();

        const auto start = std::chrono::steady_clock::now();
        u32 queued = 0, received = 0;
        bool ordered = true;
        Buffer batch;
        while (received < kFrameCount && ordered) {
            batch.SetDataSize(0);
            for (u32 i = 0; i < kFramesPerTick && queued < kFrameCount; ++i) AppendFrame(&batch, clientUser, queued++);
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
        AppendFrame(&frame, kClientUser, 0);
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

// The relay benchmarks: 64 KiB records, 1 MiB in flight, 8 000 frames (500 MiB) a run.
const u32 kRelayRecordRest = 65530;
const u32 kRelayFrameCount = 8000;
const u32 kRelayInFlight = 1u << 20;

// A blocking loopback connection to the port.
int ConnectTo(u16 port) {
    const int socketID = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(socketID, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(socketID);
        return -1;
    }
    return socketID;
}

bool SendAll(int socketID, const u8* bytes, size_t size) {
    for (size_t at = 0; at < size;) {
        const ssize_t sent = send(socketID, bytes + at, size - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += size_t(sent);
    }
    return true;
}

// The frame a connection without a user sends to be given one: a session-info command with the host's game id.
Buffer SessionAsk(Side& host) {
    Buffer ask;
    MessageBuilder::AppendFrameHeader(&ask, MessageBuilder::kFrameSystem, 4, 0, MessageBuilder::kCommandSessionInfo);
    u8 gameID[4];
    MessageBuilder::WriteFrameWord(gameID, host.oGames.GetGameID());
    ask.AddData(4, gameID);
    return ask;
}

// Reads one whole frame from a blocking socket while the host's main thread runs; empty when none came within ten
// seconds or the connection ended.
std::string ReadFrameWhileRunning(Side& host, int socketID) {
    std::string frame;
    size_t need = MessageBuilder::kFrameHeaderSize;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frame.size() < need && std::chrono::steady_clock::now() < end) {
        host.oNetwork.RunOneFrame();
        pollfd entry = {socketID, POLLIN, 0};
        if (poll(&entry, 1, 1) <= 0) continue;
        char chunk[256];
        const size_t want = need - frame.size() < sizeof(chunk) ? need - frame.size() : sizeof(chunk);
        const ssize_t got = recv(socketID, chunk, want, 0);
        if (got <= 0) return std::string();
        frame.append(chunk, size_t(got));
        if (need == MessageBuilder::kFrameHeaderSize && frame.size() == need)
            need += MessageBuilder::ReadFrameWord(reinterpret_cast<const u8*>(frame.data()) + 5);
    }
    return frame.size() == need ? frame : std::string();
}

// Joins a loopback connection to the host as a new user, reading the host's answer and the audio key that follows;
// the user given, 0 when none was.
u32 JoinAsNewUser(Side& host, int socketID) {
    const Buffer ask = SessionAsk(host);
    if (socketID < 0 || !SendAll(socketID, ask.GetData(), ask.GetSize())) return 0;
    const std::string answer = ReadFrameWhileRunning(host, socketID);
    const std::string key = ReadFrameWhileRunning(host, socketID);
    if (answer.empty() || key.empty()) return 0;
    return MessageBuilder::ReadFrameWord(reinterpret_cast<const u8*>(answer.data()) + 9);
}

// A 17-byte header and a payload, as the peer protocol frames them.
std::string RelayFrame(char type, u32 sender, u32 word, const std::string& payload) {
    Buffer frame;
    MessageBuilder::AppendFrameHeader(&frame, u8(type), u32(payload.size()), sender, word);
    std::string bytes(reinterpret_cast<const char*>(frame.GetData()), frame.GetSize());
    return bytes + payload;
}

// Sends `count` copies of the frame through `out` and reads them from `in`, never more than kRelayInFlight bytes
// ahead; false when one comes back different or the connection ends. Returns the seconds taken in `seconds`.
bool RelayRun(int out, int in, const std::string& frame, u32 count, double* seconds) {
    std::string incoming(frame.size(), '\0');
    size_t got = 0;
    u64 sent = 0, received = 0;
    const u64 total = u64(frame.size()) * count;
    bool same = true;
    const auto start = std::chrono::steady_clock::now();
    while (received < total && same) {
        while (sent < total && sent - received + frame.size() <= kRelayInFlight) {
            if (!SendAll(out, reinterpret_cast<const u8*>(frame.data()), frame.size())) return false;
            sent += frame.size();
        }
        const ssize_t count = recv(in, &incoming[got], incoming.size() - got, 0);
        if (count <= 0) return false;
        got += size_t(count);
        received += u64(count);
        if (got == incoming.size()) {
            same = incoming == frame;
            got = 0;
        }
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return same;
}

void BM_PeerHostRelay(benchmark::State& state) {
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    const bool capped = state.range(0) != 0;
    ZVBINRequest::SetMaxOutgoingSize(capped ? ZVBINRequest::kMaxOutgoingSize : 0xFFFFFFFFu);
    for (auto _ : state) {
        Side host(kHostUser);
        const u16 port = FreePort();
        host.Peers()->CreateHost(port);
        // The sender joins first, so that the receiver's socket carries nothing but the relay after its own join.
        const int from = ConnectTo(port), to = ConnectTo(port);
        const u32 fromUser = JoinAsNewUser(host, from), toUser = JoinAsNewUser(host, to);
        if (!fromUser || !toUser) {
            state.SkipWithError("a connection was not given its user");
            break;
        }
        std::string record(2 + 5 + kRelayRecordRest, 'r');
        record[0] = char((5 + kRelayRecordRest) & 0xFF);
        record[1] = char((5 + kRelayRecordRest) >> 8);
        record[2] = char(MessageBuilder::kRecordForUser);
        for (int i = 0; i < 4; ++i) record[3 + i] = char((toUser >> (8 * i)) & 0xFF);
        const std::string frame = RelayFrame(MessageBuilder::kFrameUserMessage, fromUser, toUser, record);
        double seconds = 0;
        const bool whole = RelayRun(from, to, frame, kRelayFrameCount, &seconds);
        if (!whole) state.SkipWithError("a frame was lost or changed, or the receiver was dropped");
        state.SetIterationTime(seconds);
        state.counters["mebibytes_per_second"] = double(frame.size()) * kRelayFrameCount / seconds / (1 << 20);
        close(from);
        close(to);
    }
    ZVBINRequest::SetMaxOutgoingSize(ZVBINRequest::kMaxOutgoingSize);
}
BENCHMARK(BM_PeerHostRelay)
    ->ArgName("capped")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The limit: a thread that copies whatever arrives on one loopback connection to another.
void BM_BareLoopbackRelay(benchmark::State& state) {
    const std::string frame(17 + 2 + 5 + kRelayRecordRest, 'r');
    for (auto _ : state) {
        const u16 port = FreePort();
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 2);
        const int from = ConnectTo(port);
        const int relayIn = accept(listener, nullptr, nullptr);
        const int to = ConnectTo(port);
        const int relayOut = accept(listener, nullptr, nullptr);
        std::thread relay([relayIn, relayOut] {
            std::string chunk(1 << 16, '\0');
            for (ssize_t got; (got = recv(relayIn, &chunk[0], chunk.size(), 0)) > 0;)
                if (!SendAll(relayOut, reinterpret_cast<const u8*>(chunk.data()), size_t(got))) break;
        });
        double seconds = 0;
        if (!RelayRun(from, to, frame, kRelayFrameCount, &seconds)) state.SkipWithError("the relay lost bytes");
        state.SetIterationTime(seconds);
        state.counters["mebibytes_per_second"] = double(frame.size()) * kRelayFrameCount / seconds / (1 << 20);
        shutdown(from, SHUT_RDWR);
        relay.join();
        for (int socketID : {from, to, relayIn, relayOut, listener}) close(socketID);
    }
}
BENCHMARK(BM_BareLoopbackRelay)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double ProcessCPUSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The share of one core this process uses while it waits two seconds: its threads' work alone.
double CPUPercentWhileWaiting() {
    const double kMeasureSeconds = 2.0;
    const double start = ProcessCPUSeconds();
    usleep(useconds_t(kMeasureSeconds * 1e6));
    return 100.0 * (ProcessCPUSeconds() - start) / kMeasureSeconds;
}

void BM_PeerHostIdleConnections(benchmark::State& state) {
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    const u32 count = u32(state.range(0));
    for (auto _ : state) {
        Side host(kHostUser);
        const u16 port = FreePort();
        host.Peers()->CreateHost(port);
        const Buffer ask = SessionAsk(host);
        // The connections join a few at a time, each given its user by the host's frames (the host keeps only so
        // many connections that have none).
        std::vector<int> sockets;
        u32 joined = 0;
        const u32 kBatch = 32;
        for (u32 i = 0; i < count; i += kBatch) {
            for (u32 j = i; j < count && j < i + kBatch; ++j) {
                const int socketID = ConnectTo(port);
                if (socketID < 0 || !SendAll(socketID, ask.GetData(), ask.GetSize())) break;
                sockets.push_back(socketID);
            }
            for (int frames = 0; frames < 10000 && joined < sockets.size(); ++frames) {
                host.oNetwork.RunOneFrame();
                joined = 0;
                for (u32 k = 0; k < host.Peers()->GetConnectionCount(); ++k) {
                    const ZVBINRequest* c = host.Peers()->GetConnectionAt(k);
                    joined += c && c->IsThreaded() && c->GetUserID() != 0;
                }
                usleep(1000);
            }
        }
        const double percent = CPUPercentWhileWaiting();
        if (joined < count) state.SkipWithError("not every connection was given its user");
        state.counters["cpu_percent"] = percent;
        state.counters["connections"] = double(joined);
        for (int socketID : sockets) close(socketID);
    }
}
BENCHMARK(BM_PeerHostIdleConnections)->Arg(0)->Arg(900)->Iterations(1)->Unit(benchmark::kMillisecond);

// Newcomers wait in the listener's backlog while the host has no descriptor left to take them: the socket thread
// must not spin on a listener that stays readable.
void BM_PeerHostOutOfDescriptors(benchmark::State& state) {
    const u32 kWaiting = 8;
    for (auto _ : state) {
        Side host(kHostUser);
        const u16 port = FreePort();
        host.Peers()->CreateHost(port);
        rlimit before;
        getrlimit(RLIMIT_NOFILE, &before);
        const auto open = [] {
            rlim_t count = 0;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists();
            return count;
        };
        // Room for the newcomers' own ends, and not one more.
        rlimit limited = before;
        limited.rlim_cur = open() + kWaiting;
        setrlimit(RLIMIT_NOFILE, &limited);
        std::vector<int> sockets;
        for (u32 i = 0; i < kWaiting; ++i) {
            const int socketID = ConnectTo(port);
            if (socketID >= 0) sockets.push_back(socketID);
        }
        usleep(200000);
        const double percent = CPUPercentWhileWaiting();
        const u32 accepted = host.Peers()->GetConnectionCount();
        for (int socketID : sockets) close(socketID);
        setrlimit(RLIMIT_NOFILE, &before);
        if (sockets.empty()) state.SkipWithError("no newcomer could connect");
        state.counters["cpu_percent"] = percent;
        state.counters["connections"] = double(accepted);
    }
}
BENCHMARK(BM_PeerHostOutOfDescriptors)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
