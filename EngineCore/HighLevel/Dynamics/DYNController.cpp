#include "EngineCore/HighLevel/Dynamics/DYNController.h"

namespace Veltane {
namespace EngineCore {

DYNController::DYNController() : pOwner(nullptr) {}

DYNController::~DYNController() {}

bool DYNController::Reinit() { return true; }

bool DYNController::Copy(const DYNController&) { return true; }

}  // namespace EngineCore
}  // namespace Veltane
