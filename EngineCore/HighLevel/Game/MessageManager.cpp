#include "EngineCore/HighLevel/Game/MessageManager.h"

namespace Veltane {
namespace EngineCore {

MessageManager::MessageManager() {}

MessageManager::~MessageManager() {}

}  // namespace EngineCore
}  // namespace Veltane
