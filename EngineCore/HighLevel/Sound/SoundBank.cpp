#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

SoundBank::SoundBank() : Resource(kTypeSoundBank), iSoundIDLimit(0) {
    SetFlags(kFlagCanBeSaved);
}

SoundBank::~SoundBank() {
    RemoveAllSounds();
    oSounds.RemoveAll(true);
}

bool SoundBank::Create(SoundBank*& resource) {
    resource = new SoundBank;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate sound bank");
    return resource != nullptr;
}

bool SoundBank::SetSound(u32 soundID, SNDSound* sound) {
    u32 index = 0;
    if (oSounds.SearchIndex(soundID, index)) {
        SNDSound*& stored = oSounds.GetValueAt(index);
        if (stored != sound) {
            stored->Release();
            if (sound) {
                stored = sound;
                sound->AddRef();
            } else {
                oSounds.RemoveAt(index);
            }
            SetFlags(kFlagModified);
        }
    } else if (sound && oSounds.Add(soundID, sound)) {
        sound->AddRef();
        SetFlags(kFlagModified);
    }
    ComputeSoundIDLimit();
    return true;
}

SNDSound* SoundBank::GetSound(u32 soundID) const {
    SNDSound* const* sound = oSounds.Get(soundID);
    return sound ? *sound : nullptr;
}

void SoundBank::RemoveAllSounds() {
    for (u32 i = 0; i < oSounds.GetCount(); ++i) oSounds.GetValueAt(i)->Release();
    oSounds.RemoveAll(false);
    iSoundIDLimit = 0;
    SetFlags(kFlagModified);
}

void SoundBank::ComputeSoundIDLimit() {
    const u32 count = oSounds.GetCount();
    iSoundIDLimit = count ? oSounds.GetKeyAt(count - 1) + 1 : 0;
}

}  // namespace EngineCore
}  // namespace Veltane
