#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Below this a width, height or ratio counts as zero.
const float kRatioEpsilon = 1e-6f;
// A quarter turn either way swaps the viewport's width and height.
const s16 kQuarterTurn = 90;

}  // namespace

bool HUDTree::CallAction(HUDAction* action) {
    if (!action || !IsActionRegistered(action)) return false;
    if (FindInList(aRunningActions, action) != kNotFound) return false;
    if (aRunningActions.Add(action) == Array<HUDAction*>::kInvalidIndex) return false;
    action->PrepareCall();
    return true;
}

void HUDTree::StopAction(HUDAction* action, bool deferred) {
    if (!action || !IsActionRegistered(action)) return;
    if (deferred) {
        aActionsToStop.AddIfNotPresent(action);
        return;
    }
    RemoveFromList(aActionsToStop, action);
    RemoveFromList(aRunningActions, action);
}

bool HUDTree::ComputeViewportAspectRatio(float& ratio, float& inverse) {
    const Kernel* kernel = Kernel::GetInstance();
    const GFXRenderTarget* target = kernel->pMainRenderTarget;
    if (!target) return false;
    const float width = target->GetWidth();
    const float height = target->GetHeight();
    const s16 rotation = kernel->pGFXDevice ? kernel->pGFXDevice->oInputDatas.iViewportRotation : 0;
    const bool quarterTurn = rotation == kQuarterTurn || rotation == -kQuarterTurn;
    const float numerator = quarterTurn ? height : width;
    const float divisor = quarterTurn ? width : height;
    ratio = std::fabs(divisor) < kRatioEpsilon ? 0.0f : numerator / divisor;
    inverse = std::fabs(ratio) < kRatioEpsilon ? 0.0f : 1.0f / ratio;
    return true;
}

void HUDTree::UpdateCurrentViewportInfos() {
    ComputeViewportAspectRatio(fViewportAspectRatio, fViewportAspectRatioInverse);
}

bool HUDTree::RunOneFrame(float dt) {
    ++iFrameSerial;
    UpdateCurrentViewportInfos();
    const SNDDevice* sound = Kernel::GetInstance()->pSNDDevice;
    if (pSoundBank && sound) {
        // The device owns its channels: a channel it no longer plays is only forgotten here. A paused channel
        // counts as not playing there, yet keeps its slot, so that a later resume or play still reaches it.
        for (u32 i = 0; i < aSoundChannels.GetCount(); ++i) {
            const s32 channel = aSoundChannels[i];
            if (channel >= 0 && !sound->IsChannelPlaying(channel) && !sound->IsChannelPaused(channel)) {
                aSoundChannels[i] = -1;
            }
        }
    }
    for (u32 i = 0; i < oTimers.GetCount(); ++i) {
        HUDTimer* timer = oTimers.GetValueAt(i);
        if (timer->RunOneFrame(dt)) CallAction(timer->pOnTickAction);
    }
    RunActions(dt);
    for (u32 i = 0; i < aActionsToStop.GetCount(); ++i) RemoveFromList(aRunningActions, aActionsToStop[i]);
    aActionsToStop.RemoveAll(false);
    return true;
}

void HUDTree::RunActions(float dt) {
    // The count is read again at every step: actions called during the walk are appended and run this frame.
    for (u32 i = 0; i < aRunningActions.GetCount();) {
        HUDAction* action = aRunningActions[i];
        if (aActionsToStop.GetCount() != 0 && RemoveFromList(aActionsToStop, action)) {
            aRunningActions.RemoveAt(i, 1);
            continue;
        }
        // An action that ended and was called again in this frame starts in the next one: actions calling each
        // other without waiting would otherwise never let the frame end.
        if (action->iLastRunFrame == iFrameSerial) {
            ++i;
            continue;
        }
        action->iLastRunFrame = iFrameSerial;
        bool finished = true;
        const bool ran = action->RunOneFrame(dt, finished);
        if (ran && !finished) {
            ++i;
            continue;
        }
        // The action may have stopped others in front of it: remove it where it now stands.
        if (i < aRunningActions.GetCount() && aRunningActions[i] == action) {
            aRunningActions.RemoveAt(i, 1);
        } else {
            RemoveFromList(aRunningActions, action);
        }
    }
}

}  // namespace EngineCore
}  // namespace Veltane
