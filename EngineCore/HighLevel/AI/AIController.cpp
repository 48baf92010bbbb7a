#include "EngineCore/HighLevel/AI/AIController.h"

namespace Veltane {
namespace EngineCore {

AIController::AIController() : pOwnerObject(nullptr), pOwnerPlayer(nullptr) {}

}  // namespace EngineCore
}  // namespace Veltane
