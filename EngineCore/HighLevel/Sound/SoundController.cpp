/*
 * Plays the sounds of one bank for an owner object and remembers, in oChannels, which device
 * channel each sound index was given. PlaySound adds an entry, the other controls look the channel
 * up and pass the call to the device, and StopSound, RunOneFrame and Reinit remove entries.
 * OnObjectUpdate moves the playing channels along with the owner when distance attenuation is on.
 * Load and Save store just the name of the bank, not what is playing.
 */
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Null when there is no kernel or it has no sound device; callers test for this before they use
// the result.
SNDDevice* Device() {
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->pSNDDevice : nullptr;
}

// Unattenuated sounds play relative to the listener at unit reference distance.
const float kUnattenuatedRolloff = 0.0f;
const float kUnattenuatedReferenceDistance = 1.0f;

}  // namespace

SoundController::SoundController()
    : pOwner(nullptr),
      pSoundBank(nullptr),
      iFlags(0),
      fAttenuationReferenceDistance(1.0f),
      fAttenuationRolloffFactor(1.0f) {}

// Gives back the reference held on the bank.
SoundController::~SoundController() { SetSoundBank(nullptr); }

void SoundController::SetSoundBank(SoundBank* bank) {
    if (bank == pSoundBank) return;
    // The new bank is referenced before the old one is released, so the new one stays alive even
    // if the old one held the last other reference to it. Null is accepted and leaves the
    // controller without a bank.
    if (bank) bank->AddRef();
    if (pSoundBank) pSoundBank->Release();
    pSoundBank = bank;
}

void SoundController::EnableDistanceAttenuation(bool enable) {
    if (enable)
        iFlags |= kFlagAttenuation;
    else
        iFlags &= ~kFlagAttenuation;
}

// Tests the range alone. In a bank with the IDs 2 and 7 the limit is 8, so 5 passes although no
// sound is stored there, which is why PlaySound also checks the sound itself.
bool SoundController::IsPlayableIndex(u32 index) const { return pSoundBank && index < pSoundBank->GetSoundIDLimit(); }

int SoundController::GetChannel(u32 index) const {
    const s32* channel = oChannels.Get(index);
    return channel ? *channel : SNDDevice::kNoChannel;
}

Vector3 SoundController::GetOwnerPosition() const {
    if (!pOwner) return Vector3();
    const Transform& transform = pOwner->oTransform;
    // Without a parent the local translation is already the global one, so nothing has to be
    // computed.
    const bool hasParent = (transform.flags & Transform::kHasParent) && transform.parent;
    return hasParent ? transform.ComputeGlobalTranslation() : transform.translation;
}

// What happens depends on the index's channel: without one the sound is started, a paused one is
// resumed with the new settings, and any other is left as it is.
void SoundController::PlaySound(u32 index, float volume, bool loop, float priority) {
    if (!IsPlayableIndex(index)) return;
    SNDSound* sound = pSoundBank->GetSound(index);
    SNDDevice* device = Device();
    if (!sound || !device) return;
    const bool attenuated = IsDistanceAttenuationEnabled();
    const int channel = GetChannel(index);
    // An index comes back to this case after StopSound, or after RunOneFrame has dropped its
    // finished channel.
    if (channel == SNDDevice::kNoChannel) {
        int started;
        if (attenuated) {
            const Vector3 position = GetOwnerPosition();
            // The device takes the position as three floats in the order x, y, z.
            const float place[3] = {position.x, position.y, position.z};
            started = device->PlaySound(sound, volume, loop, priority, place, fAttenuationRolloffFactor,
                                        fAttenuationReferenceDistance, 0.0f);
        } else {
            started = device->PlaySound(sound, volume, loop, priority, nullptr, kUnattenuatedRolloff,
                                        kUnattenuatedReferenceDistance, 0.0f);
        }
        // Without a free channel the index stays without one; the next play tries again.
        if (started != SNDDevice::kNoChannel) oChannels.Add(index, started);
        return;
    }
    // A playing sound is not restarted; a paused one resumes with what this play asks.
    if (!device->IsChannelPaused(channel)) return;
    // The priority of this call is not applied here; it counts when a channel is started.
    device->PauseChannel(channel, false);
    device->SetSoundChannelVolume(channel, volume);
    device->SetChannelLooping(channel, loop);
    // OnObjectUpdate moves playing channels only, so the owner may have moved since this one was
    // paused.
    if (attenuated) device->SetChannelPosition(channel, GetOwnerPosition());
}

void SoundController::PauseSound(u32 index) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    SNDDevice* device = Device();
    // The entry stays in oChannels, so that ResumeSound or PlaySound can find the paused channel.
    if (channel != SNDDevice::kNoChannel && device) device->PauseChannel(channel, true);
}

// Unlike PlaySound on a paused index, this leaves volume, looping and position as they were.
void SoundController::ResumeSound(u32 index) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    SNDDevice* device = Device();
    if (channel != SNDDevice::kNoChannel && device) device->PauseChannel(channel, false);
}

void SoundController::StopSound(u32 index) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    if (channel == SNDDevice::kNoChannel) return;
    if (SNDDevice* device = Device()) device->StopChannel(channel);
    // Forgotten even when there is no device to stop it, so the next PlaySound asks for a new
    // channel.
    oChannels.Remove(index);
}

// Acts on the current channel alone. The volume is not stored here, and the next PlaySound brings
// its own.
void SoundController::SetSoundVolume(u32 index, float volume) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    SNDDevice* device = Device();
    if (channel != SNDDevice::kNoChannel && device) device->SetSoundChannelVolume(channel, volume);
}

// Without a channel the pitch is dropped; it is not kept for a later play.
void SoundController::SetSoundPitch(u32 index, float pitch) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    SNDDevice* device = Device();
    if (channel != SNDDevice::kNoChannel && device) device->SetChannelPitch(channel, pitch);
}

void SoundController::SetSoundPlaybackProgress(u32 index, float progress) {
    const int channel = IsPlayableIndex(index) ? GetChannel(index) : SNDDevice::kNoChannel;
    SNDDevice* device = Device();
    if (channel != SNDDevice::kNoChannel && device) device->SetChannelPlaybackProgress(channel, progress);
}

// This and the next two queries ask for a bank but do not check the index against its limit; an
// index without a channel gives false, or 0 for the progress.
bool SoundController::IsSoundPlaying(u32 index) const {
    const int channel = pSoundBank ? GetChannel(index) : SNDDevice::kNoChannel;
    const SNDDevice* device = Device();
    return channel >= 0 && device && device->IsChannelPlaying(channel);
}

bool SoundController::IsSoundPaused(u32 index) const {
    const int channel = pSoundBank ? GetChannel(index) : SNDDevice::kNoChannel;
    const SNDDevice* device = Device();
    return channel >= 0 && device && device->IsChannelPaused(channel);
}

float SoundController::GetSoundPlaybackProgress(u32 index) const {
    const int channel = pSoundBank ? GetChannel(index) : SNDDevice::kNoChannel;
    const SNDDevice* device = Device();
    // A result of 0 can mean the start of the sound as well as no channel or no device.
    return channel >= 0 && device ? device->GetChannelPlaybackProgress(channel) : 0.0f;
}

bool SoundController::RunOneFrame(float) {
    SNDDevice* device = Device();
    if (!pSoundBank || !pOwner || !device) return true;
    // Runs backwards because RemoveAt moves the later entries down: with three entries, removing 1
    // puts the former 2 in its place, and that one has been visited already. The test comes before
    // the decrement, so the unsigned index goes 2, 1, 0 and then stops.
    for (u32 i = oChannels.GetCount(); i-- > 0;) {
        const int channel = oChannels.GetValueAt(i);
        if (device->IsChannelPlaying(channel)) continue;
        // A paused sound that does not loop is forgotten here: it is stopped first, so that it does not hold its
        // source for good.
        if (device->IsChannelPaused(channel)) device->StopChannel(channel);
        // Frees the index, so that PlaySound can start the sound again.
        oChannels.RemoveAt(i);
    }
    return true;
}

void SoundController::OnObjectUpdate() {
    SNDDevice* device = Device();
    if (!IsDistanceAttenuationEnabled() || !device || oChannels.GetCount() == 0) return;
    // Computed once for all channels, since they share the owner's position.
    const Vector3 position = GetOwnerPosition();
    for (u32 i = 0; i < oChannels.GetCount(); ++i) {
        const int channel = oChannels.GetValueAt(i);
        if (device->IsChannelPlaying(channel)) device->SetChannelPosition(channel, position);
    }
}

// Stops every channel the controller knows of, then forgets them all, also when there is no
// device.
bool SoundController::Reinit() {
    SNDDevice* device = Device();
    for (u32 i = 0; i < oChannels.GetCount(); ++i) {
        if (device) device->StopChannel(oChannels.GetValueAt(i));
    }
    oChannels.RemoveAll(true);
    return true;
}

bool SoundController::Load(File& file) {
    // Dropped before reading, so a failed load leaves no bank instead of the former one.
    SetSoundBank(nullptr);
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    String name;
    file >> name;
    // An empty name is what Save writes when there is no bank, so it is not an error.
    if (!file.HasReadError() && !name.IsEmpty()) {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->pResourceFactory : nullptr;
        // The name is stored without a prefix, so the current pack name is put in front to find
        // the bank.
        Resource* bank = factory ? factory->GetResource(Resource::kTypeSoundBank, kernel->GetPackName() + name)
                                 : nullptr;
        if (bank) {
            SetSoundBank(static_cast<SoundBank*>(bank));
            bank->Release();  // the controller holds its own reference
        }
    }
    // Whatever follows the name inside the section is skipped.
    file.EndReadSection();
    // True even when the bank could not be found; pSoundBank is then null and playing has no
    // effect.
    return true;
}

bool SoundController::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The import prefix is taken off because Load adds the pack name again.
    file << (pSoundBank ? Resource::WithoutImportPrefix(pSoundBank->GetName()) : String());
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool SoundController::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                                bool modifiedOnly) const {
    if (!pSoundBank) return false;
    // The bank itself is a candidate when its own type or all types are asked for.
    const bool ownType = filter == Resource::kTypeSoundBank || filter == Resource::kTypeAll;
    // A bank that is not wanted, or not modified when that is required, is left out, but its
    // sounds are still searched, as one of them may match.
    if (!ownType || (modifiedOnly && !pSoundBank->HasBeenModified()))
        return pSoundBank->SearchReferencedResources(filter, references, modifiedOnly, false);
    // The filter and the modified test were settled above, so the bank is listed here with both
    // switched off.
    const bool listed = Resource::ListReference(pSoundBank, Resource::kTypeAll, references, false);
    // Kept in a variable of its own so that the search runs even when the bank was listed; a
    // direct || could skip it. The bank is thus offered before its sounds.
    const bool below = pSoundBank->SearchReferencedResources(filter, references, modifiedOnly, false);
    return below || listed;
}

}  // namespace EngineCore
}  // namespace Veltane
