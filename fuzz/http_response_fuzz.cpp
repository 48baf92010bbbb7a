// Responses come from any server. The request's receive path must cut any
// byte stream, arriving in any slices, into header and body, read its fields
// and hand the body over without reading outside a buffer; a response it
// refuses ends with the failure size. The first byte gives the number of cuts
// (low 3 bits) and the callback's answer (next 2 bits); then two bytes per cut
// (an offset into the response, low byte first); the rest is the response,
// sent over a loopback connection in the slices the cuts make.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/LoopbackListener.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

namespace {

const int kMaxPasses = 10000;

bool Readable(int socket) {
    pollfd entry = {socket, POLLIN, 0};
    return socket >= 0 && poll(&entry, 1, 0) > 0;
}

u32 gAnswer = 0;
volatile uint8_t gSink = 0;

u32 ReadBody(const char* bytes, u32 size, u32, bool done, const char* header, void*, void*) {
    if (size != HTTPRequest::kFailedBodySize) {
        if (size && !bytes) __builtin_trap();
        for (u32 i = 0; i < size; ++i) gSink ^= uint8_t(bytes[i]);
    }
    for (const char* at = header; *at; ++at) gSink ^= uint8_t(*at);
    const u32 answers[4] = {done ? 0u : 5u, HTTPRequest::kKeepBody, HTTPRequest::kNotTakenNow, 0};
    return answers[gAnswer];
}

// Reads what is waiting and hands the body over, as one frame of both threads does.
void Drain(HTTPRequest& request) {
    for (int pass = 0; pass < kMaxPasses && Readable(request.GetSocket()); ++pass) {
        request.ReceiveRequest();
        if (!request.GetResponseHeader().IsEmpty() || request.HasFailed()) request.ProcessRequest();
    }
}

void ReadFields(const String& header) {
    const MessageBuilder::HTTPField numbers[] = {MessageBuilder::kHTTPFieldStatus,
                                                 MessageBuilder::kHTTPFieldContentLength,
                                                 MessageBuilder::kHTTPFieldTransferCoding};
    const MessageBuilder::HTTPField texts[] = {MessageBuilder::kHTTPFieldCookie, MessageBuilder::kHTTPFieldLastModified,
                                               MessageBuilder::kHTTPFieldEntityTag};
    for (MessageBuilder::HTTPField field : numbers) {
        u32 value = 0;
        MessageBuilder::ParseHTTPMessage(header, field, &value);
    }
    for (MessageBuilder::HTTPField field : texts) {
        String value;
        MessageBuilder::ParseHTTPMessage(header, field, &value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<size_t> cuts;
    const uint8_t* response = nullptr;
    size_t length = 0;
    if (!FuzzInput::ReadCuts(data, size, cuts, response, length)) return 0;
    gAnswer = (data[0] >> 3) & 3;
    cuts.push_back(length);

    // The header reader on its own, on the whole response.
    Veltane::EngineCore::Buffer received;
    received.AddData(u32(length), response);
    String header;
    Veltane::EngineCore::Buffer body;
    if (MessageBuilder::SplitHTTPMessage(received, &header, &body)) ReadFields(header);
    ReadFields(FuzzInput::Text(response, length));

    uint16_t port = 0;
    const int listener = LoopbackListener::Get(&port);
    if (listener < 0) return 0;
    HTTPRequest* request = HTTPRequest::CreateGetRequest("http://127.0.0.1/f", "", ReadBody, nullptr, nullptr, false);
    if (!request) return 0;
    request->SetHost("127.0.0.1", port);
    request->Connect();
    const int server = accept(listener, nullptr, nullptr);
    for (int pass = 0; pass < kMaxPasses && server >= 0 && !request->Connect(); ++pass) usleep(10);
    // The request goes out whole before any answer, as on a real transfer: until then the transfer buffer holds
    // the request's own text, which the receive path would otherwise take for the response's header.
    for (int pass = 0; pass < kMaxPasses && server >= 0 && request->IsSending() && !request->HasFailed(); ++pass) {
        request->SendRequest();
        char sink[4096];
        while (recv(server, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }
    if (server >= 0) {
        size_t sent = 0;
        for (size_t cut : cuts) {
            if (cut > sent && send(server, response + sent, cut - sent, MSG_NOSIGNAL) < 0) break;
            sent = std::max(sent, cut);
            Drain(*request);
        }
        close(server);
        for (int pass = 0; pass < kMaxPasses && request->GetSocket() >= 0 && !request->HasFailed(); ++pass) {
            Drain(*request);
            if (request->IsDone()) break;
        }
        request->ProcessRequest();
        ReadFields(request->GetResponseHeader());
    }
    HTTPRequest::Destroy(request);
    return 0;
}
