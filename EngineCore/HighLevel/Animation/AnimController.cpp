#include "EngineCore/HighLevel/Animation/AnimController.h"

namespace Veltane {
namespace EngineCore {

AnimController::AnimController() : pOwner(nullptr) {}

AnimController::~AnimController() {}

bool AnimController::RunOneFrame(float, const Object*, bool) { return true; }

bool AnimController::Reinit() { return true; }

bool AnimController::Copy(const AnimController&) { return true; }

}  // namespace EngineCore
}  // namespace Veltane
