#pragma once

#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

namespace Veltane {
namespace ClientCore {

// The client's connections of the binary peer protocol. For now it holds the
// buffer request through which the session's system commands leave and the
// stream request of its audio, each with the user id it speaks for.
class ZVBINConnectionManager {
public:
    // One buffer request, nothing sent.
    ZVBINConnectionManager() {}
    ZVBINConnectionManager(const ZVBINConnectionManager&) = delete;
    ZVBINConnectionManager& operator=(const ZVBINConnectionManager&) = delete;

    // Returns the connection that carries this client's messages and system commands.
    ZVBINRequest* GetBufferRequest() { return &oBufferRequest; }
    // Returns the connection that carries this client's audio streams.
    ZVBINRequest* GetStreamRequest() { return &oStreamRequest; }

private:
    ZVBINRequest oBufferRequest;
    ZVBINRequest oStreamRequest;
};

}  // namespace ClientCore
}  // namespace Veltane
