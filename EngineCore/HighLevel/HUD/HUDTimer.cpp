/*
 * Accumulates a running timer's frame time and reports when a tick is due.
 */
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

#include "EngineCore/HighLevel/AI/AIStack.h"

namespace Veltane {
namespace EngineCore {

HUDTimer::HUDTimer() : fElapsedTime(0.0f), iFlags(0), fTickTime(1.0f), pOnTickAction(nullptr) {}

HUDTimer::~HUDTimer() { AIStack::ForgetHandlesTo(this); }

bool HUDTimer::RunOneFrame(float dt) {
    if (!(iFlags & kFlagRunning)) return false;
    fElapsedTime += dt;
    // With a tick time of 1, frames of 0.4 tick on the third, at 1.2.
    if (fElapsedTime < fTickTime) return false;
    fElapsedTime = 0.0f;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
