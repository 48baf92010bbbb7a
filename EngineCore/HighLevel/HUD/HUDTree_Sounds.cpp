#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// What the HUD passes to the device for every sound it starts: its priority, no position, no rolloff, a reference
// distance of 1 and no start offset.
const float kSoundPriority = 0.5f;
const float kSoundRolloff = 0.0f;
const float kSoundReferenceDistance = 1.0f;
const float kSoundStartOffset = 0.0f;

SNDDevice* SoundDevice() { return Kernel::GetInstance()->pSNDDevice; }

}  // namespace

s32* HUDTree::GetSoundChannelSlot(u32 soundID) {
    if (!pSoundBank || soundID >= pSoundBank->GetSoundIDLimit()) return nullptr;
    const u32 count = aSoundChannels.GetCount();
    if (soundID >= count) {
        if (aSoundChannels.AddEmpty(soundID + 1 - count, false) == Array<s32>::kInvalidIndex) return nullptr;
        for (u32 i = count; i <= soundID; ++i) aSoundChannels[i] = SNDDevice::kNoChannel;
    }
    return &aSoundChannels[soundID];
}

void HUDTree::PlaySound(u32 soundID, float volume, bool loop) {
    SNDSound* sound = pSoundBank && soundID < pSoundBank->GetSoundIDLimit() ? pSoundBank->GetSound(soundID) : nullptr;
    if (!sound) return;
    s32* slot = GetSoundChannelSlot(soundID);
    SNDDevice* device = SoundDevice();
    if (!slot || !device) return;
    if (*slot < 0) {
        *slot = device->PlaySound(sound, volume, loop, kSoundPriority, nullptr, kSoundRolloff,
                                  kSoundReferenceDistance, kSoundStartOffset);
        return;
    }
    // Only a paused channel takes the new volume and looping: a sound that plays goes on as it was started.
    if (!device->IsChannelPaused(*slot)) return;
    device->PauseChannel(*slot, false);
    device->SetSoundChannelVolume(*slot, volume);
    device->SetChannelLooping(*slot, loop);
}

void HUDTree::PauseSound(u32 soundID) {
    s32* slot = GetSoundChannelSlot(soundID);
    SNDDevice* device = SoundDevice();
    if (slot && *slot >= 0 && device) device->PauseChannel(*slot, true);
}

void HUDTree::ResumeSound(u32 soundID) {
    s32* slot = GetSoundChannelSlot(soundID);
    SNDDevice* device = SoundDevice();
    if (slot && *slot >= 0 && device) device->PauseChannel(*slot, false);
}

void HUDTree::StopSound(u32 soundID) {
    s32* slot = GetSoundChannelSlot(soundID);
    SNDDevice* device = SoundDevice();
    if (!slot || *slot < 0 || !device) return;
    device->StopChannel(*slot);
    *slot = SNDDevice::kNoChannel;
}

void HUDTree::SetSoundVolume(u32 soundID, float volume) {
    s32* slot = GetSoundChannelSlot(soundID);
    SNDDevice* device = SoundDevice();
    if (slot && *slot >= 0 && device) device->SetSoundChannelVolume(*slot, volume);
}

float HUDTree::GetSoundPlaybackProgress(u32 soundID) const {
    // A query makes no slot: only the operations that may start or reach a channel do.
    if (!pSoundBank || soundID >= aSoundChannels.GetCount() || aSoundChannels[soundID] < 0) return 0.0f;
    const SNDDevice* device = SoundDevice();
    return device ? device->GetChannelPlaybackProgress(aSoundChannels[soundID]) : 0.0f;
}

}  // namespace EngineCore
}  // namespace Veltane
