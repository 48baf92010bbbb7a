#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::u32;

// One connection of the binary peer protocol. Until connections are carried
// out, it only records the system commands asked of it, in order, so that the
// session's bookkeeping can be followed.
class ZVBINRequest {
public:
    // Nothing sent.
    ZVBINRequest() {}
    ZVBINRequest(const ZVBINRequest&) = delete;
    ZVBINRequest& operator=(const ZVBINRequest&) = delete;

    // Queues the system command for the peer; true.
    bool SendSystemMessage(u32 command);
    // Sets the user id under which this connection's frames leave.
    void SetUserID(u32 id) { iUserID = id; }
    // Returns the user id under which this connection's frames leave (0 until one is given).
    u32 GetUserID() const { return iUserID; }
    // Returns the system commands queued so far, oldest first.
    const EngineCore::Array<u32, 0>& GetSentSystemMessages() const { return aSentSystemMessages; }

private:
    EngineCore::Array<u32, 0> aSentSystemMessages;
    u32 iUserID = 0;
};

}  // namespace ClientCore
}  // namespace Veltane
