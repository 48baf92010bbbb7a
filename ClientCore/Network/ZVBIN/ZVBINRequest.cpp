#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

namespace Veltane {
namespace ClientCore {

bool ZVBINRequest::SendSystemMessage(u32 command) {
    aSentSystemMessages.Add(command);
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
