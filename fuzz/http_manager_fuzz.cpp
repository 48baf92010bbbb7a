// Responses come from any server, or from an embedding host that performs the transfers itself. The connection
// manager's receive path (the socket thread reading, the main thread's frame handing bodies over and ending
// transfers) must take any bytes in any slices without reading outside a buffer, hand over no more body bytes
// than arrived, say nothing more to a callback once it finished, and always end the transfer. The first byte gives
// the number of cuts (low 3 bits), the callback's answer (next 2 bits) and whether a host performs the transfer
// (bit 5); then two bytes per cut (an offset into the response, low byte first); the rest is the response. Over
// sockets the slices go out with a frame between two; a host hands one slice a frame, the first one's header
// being the response up to its empty line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/LoopbackListener.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u64;

namespace {

const int kMaxFrames = 2000;
const int kConnectSeconds = 20;
// The frames a transfer may take to end also run for at least this long: the client handles its requests only in
// a frame where the socket thread does not hold their lock, and a busy machine may pause that thread for a while.
const int kSettleSeconds = 5;
// Time passes by frames once the response is out, so that idle limits strike without waiting.
std::atomic<u64> gNow(1000000000ull);
u64 FuzzNow() { return gNow.load(); }

struct Transfer {
    u32 iAnswer = 0;
    u64 iDelivered = 0;  // body bytes the callback took
    bool bFinished = false;
};

volatile uint8_t gSink = 0;

u32 TakeBody(const char* bytes, u32 size, u32, bool done, const char* header, void* user1, void*) {
    Transfer* transfer = static_cast<Transfer*>(user1);
    if (transfer->bFinished) __builtin_trap();  // no word after the final answer
    for (const char* at = header; *at; ++at) gSink ^= uint8_t(*at);
    if (size == HTTPRequest::kFailedBodySize) {
        transfer->bFinished = true;
        return HTTPRequest::kCannotProcess;
    }
    if (size && !bytes) __builtin_trap();
    for (u32 i = 0; i < size; ++i) gSink ^= uint8_t(bytes[i]);
    const u32 answers[4] = {done ? 0u : u32(transfer->iDelivered + size + 3), HTTPRequest::kKeepBody,
                            HTTPRequest::kNotTakenNow, 0};
    const u32 answer = answers[transfer->iAnswer];
    if (answer != HTTPRequest::kKeepBody && answer != HTTPRequest::kNotTakenNow) transfer->iDelivered += size;
    if (answer == 0) transfer->bFinished = true;
    return answer;
}

NetworkManager& Network() {
    static NetworkManager* network = [] {
        Veltane::EngineCore::Crc32::Init();
        Veltane::EngineCore::Timer::SetClockSource(FuzzNow);
        NetworkManager* made = new NetworkManager;
        made->Init(nullptr, nullptr);
        return made;
    }();
    return *network;
}

// One frame of the client, then a moment for the socket thread.
void Frame(HTTPConnectionManager& http, bool timePasses) {
    Network().RunOneFrame();
    if (timePasses) gNow += 1000000000ull;
    if (!http.IsHostMode()) usleep(100);
}

bool Idle(HTTPConnectionManager& http) { return http.GetRequestInQueueCount() + http.GetRequestInProgressCount() == 0; }

// The host's side: one slice a frame, the header with the first.
struct HostFeed {
    const uint8_t* pResponse = nullptr;
    std::vector<size_t> aCuts;
    size_t iNext = 0;
    size_t iSent = 0;
    std::string sHeader;
    std::string sChunk;
};
HostFeed gFeed;

bool HostGet(int, const char*, const char*) { return true; }
bool HostPost(int, const char*, const char*, unsigned long, bool, const char*) { return true; }
bool HostProgress(int, unsigned int* count, unsigned int* total, bool*, char** data, char** header) {
    *count = 0;
    if (gFeed.iNext >= gFeed.aCuts.size()) return false;
    const size_t cut = gFeed.aCuts[gFeed.iNext++];
    gFeed.sChunk.assign(reinterpret_cast<const char*>(gFeed.pResponse) + gFeed.iSent, cut - gFeed.iSent);
    gFeed.iSent = cut;
    *count = unsigned(gFeed.sChunk.size());
    *total = unsigned(gFeed.aCuts.back());
    *data = gFeed.sChunk.empty() ? nullptr : &gFeed.sChunk[0];
    *header = gFeed.sHeader.empty() ? nullptr : &gFeed.sHeader[0];
    return gFeed.iNext < gFeed.aCuts.size();
}

void RunOverSockets(HTTPConnectionManager& http, const uint8_t* response, const std::vector<size_t>& cuts,
                    Transfer& transfer) {
    uint16_t port = 0;
    const int listener = LoopbackListener::Get(&port);
    if (listener < 0) return;
    http.SendGetMessage(("http://127.0.0.1:" + std::to_string(port) + "/f").c_str(), "", TakeBody, &transfer,
                        nullptr);
    // The socket thread may be in its longest idle pause (half a second) when the request comes.
    int server = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
    // A callback that answers finished at its first call ends the transfer before it connects.
    while (server < 0 && !transfer.bFinished && std::chrono::steady_clock::now() < deadline) {
        Frame(http, false);
        pollfd entry = {listener, POLLIN, 0};
        if (poll(&entry, 1, 1) > 0) server = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    if (server < 0 && !transfer.bFinished) __builtin_trap();  // the request never left
    if (server < 0) return;
    size_t sent = 0;
    for (size_t cut : cuts) {
        char sink[4096];
        while (recv(server, sink, sizeof(sink), 0) > 0) {
        }
        if (cut > sent && send(server, response + sent, cut - sent, MSG_NOSIGNAL) < 0) break;
        sent = std::max(sent, cut);
        Frame(http, false);
    }
    close(server);
}

void RunThroughHost(HTTPConnectionManager& http, const uint8_t* response, const std::vector<size_t>& cuts,
                    Transfer& transfer) {
    gFeed = HostFeed();
    gFeed.pResponse = response;
    gFeed.aCuts = cuts;
    const std::string text(reinterpret_cast<const char*>(response), cuts.back());
    const size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) gFeed.sHeader = text.substr(0, end + 4);
    http.SetHTTPGetCallback(HostGet, false);
    http.SetHTTPPostCallback(HostPost, false);
    http.SetHTTPProgressCallback(HostProgress);
    http.SendGetMessage("http://host/f", "", TakeBody, &transfer, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<size_t> cuts;
    const uint8_t* response = nullptr;
    size_t length = 0;
    if (!FuzzInput::ReadCuts(data, size, cuts, response, length)) return 0;
    const bool hostMode = (data[0] & 0x20) != 0;
    cuts.push_back(length);

    HTTPConnectionManager& http = *Network().GetHTTPConnectionManager();
    Transfer transfer;
    transfer.iAnswer = (data[0] >> 3) & 3;
    if (hostMode) RunThroughHost(http, response, cuts, transfer);
    else RunOverSockets(http, response, cuts, transfer);

    // Every transfer ends, whatever was answered; time passes a second a frame.
    const auto settleBy = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
    for (int frame = 0; !Idle(http) && (frame < kMaxFrames || std::chrono::steady_clock::now() < settleBy); ++frame)
        Frame(http, true);
    if (!Idle(http)) __builtin_trap();
    if (transfer.iDelivered > length) __builtin_trap();
    http.SetHTTPGetCallback(nullptr, false);
    http.SetHTTPPostCallback(nullptr, false);
    http.SetHTTPProgressCallback(nullptr);
    return 0;
}
