#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class SoundBank;

// The sounds one object plays from its sound bank, by index in the bank, at
// most one device channel per index. With distance attenuation the sounds
// are placed at the object and follow it; without it they play unplaced and
// unattenuated. Its part of the object record names the bank.
class SoundController : public CategoryAllocated<20> {
public:
    // The flag of distance attenuation.
    static constexpr u32 kFlagAttenuation = 2;

    // A controller without owner or bank, attenuation off, reference distance and rolloff 1.
    SoundController();
    // Releases the bank; channels still playing go on.
    virtual ~SoundController();

    // The owner moved: with attenuation, every playing channel moves to the owner's global position.
    virtual void OnObjectUpdate();
    // Forgets the channels the device no longer reports playing; true.
    virtual bool RunOneFrame(float frameTime);
    // Stops every channel and forgets it; true.
    virtual bool Reinit();
    // Holds `bank` (null: none) with a reference, releasing the previous one.
    void SetSoundBank(SoundBank* bank);
    // Switches distance attenuation for sounds started or resumed afterwards.
    void EnableDistanceAttenuation(bool enable);
    // Returns whether distance attenuation is on.
    bool IsDistanceAttenuationEnabled() const { return (iFlags & kFlagAttenuation) != 0; }
    // Stores the reference distance for sounds started afterwards.
    void SetAttenuationReferenceDistance(float distance) { fAttenuationReferenceDistance = distance; }
    // Stores the rolloff factor for sounds started afterwards.
    void SetAttenuationRolloffFactor(float factor) { fAttenuationRolloffFactor = factor; }

    // Starts the bank's sound at `index` unless it plays; a paused one resumes with the new volume and looping.
    void PlaySound(u32 index, float volume, bool loop, float priority);
    // Pauses the index's channel.
    void PauseSound(u32 index);
    // Resumes the index's channel.
    void ResumeSound(u32 index);
    // Stops the index's channel and forgets it.
    void StopSound(u32 index);
    // Sets the index's channel volume (scaled by the device's sounds volume).
    void SetSoundVolume(u32 index, float volume);
    // Sets the index's channel pitch.
    void SetSoundPitch(u32 index, float pitch);
    // Moves the index's channel to a share of its sample.
    void SetSoundPlaybackProgress(u32 index, float progress);
    // Returns whether the index's channel plays (or loops).
    bool IsSoundPlaying(u32 index) const;
    // Returns whether the index's channel is paused.
    bool IsSoundPaused(u32 index) const;
    // Returns how far the index's channel has played, 0 to 1.
    float GetSoundPlaybackProgress(u32 index) const;
    // Returns the channel of an index, -1 for none.
    int GetChannel(u32 index) const;

    // Reads the controller's section of an object record: the bank, by name under the kernel's pack; false only
    // when the section cannot be entered.
    bool Load(File& file);
    // Writes the controller's section of an object record: the bank's name; false when the file lost a write.
    bool Save(File& file);
    // Lists the bank (for its type or kTypeAll; with `modifiedOnly` only when modified) and whatever the bank's
    // own search finds; true when anything was listed.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly) const;

    Object* pOwner;         // set by the object right after construction
    SoundBank* pSoundBank;  // holds a reference, or null
    u32 iFlags;
    // The channel of each index that has one. Indices come from scripts: a table keeps a far index from costing
    // an array up to it.
    IntegerHashTable<s32, 0> oChannels;
    float fAttenuationReferenceDistance;
    float fAttenuationRolloffFactor;

private:
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    // Returns whether the index can hold a channel: a bank and an index below its sound ID limit.
    bool IsPlayableIndex(u32 index) const;
    // Returns the owner's position in global space.
    Vector3 GetOwnerPosition() const;
};

}  // namespace EngineCore
}  // namespace Veltane
