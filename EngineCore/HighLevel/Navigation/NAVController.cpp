#include "EngineCore/HighLevel/Navigation/NAVController.h"

namespace Veltane {
namespace EngineCore {

NAVController::NAVController() : pOwner(nullptr) {}

NAVController::~NAVController() {}

bool NAVController::RunOneFrame(float) { return true; }

bool NAVController::Reinit() { return true; }

}  // namespace EngineCore
}  // namespace Veltane
