#pragma once

#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

namespace Veltane {
namespace ClientCore {

// The client's connections of the binary peer protocol. For now it holds the
// one buffer request through which the session's system commands leave.
class ZVBINConnectionManager {
public:
    // One buffer request, nothing sent.
    ZVBINConnectionManager() {}
    ZVBINConnectionManager(const ZVBINConnectionManager&) = delete;
    ZVBINConnectionManager& operator=(const ZVBINConnectionManager&) = delete;

    // Returns the connection that carries this client's messages and system commands.
    ZVBINRequest* GetBufferRequest() { return &oBufferRequest; }

private:
    ZVBINRequest oBufferRequest;
};

}  // namespace ClientCore
}  // namespace Veltane
