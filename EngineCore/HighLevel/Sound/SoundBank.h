#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class SNDSound;

// A sound bank: the sounds an object or a HUD may play, by sound ID. It holds one reference on each stored sound.
class SoundBank : public Resource {
public:
    // Allocates an empty sound bank with one reference; false, with a null pointer, when memory is short.
    static bool Create(SoundBank*& resource);
    // Releases every stored sound.
    ~SoundBank() override;

    // Makes the sound the entry of the ID (null removes the entry); true.
    bool SetSound(u32 soundID, SNDSound* sound);
    // Returns the sound stored under the ID, or null.
    SNDSound* GetSound(u32 soundID) const;
    // Returns one more than the largest stored ID, 0 when the bank is empty.
    u32 GetSoundIDLimit() const { return iSoundIDLimit; }
    // Releases every stored sound and empties the bank.
    void RemoveAllSounds();

protected:
    // An empty resource of its type, which can be saved.
    SoundBank();

private:
    // Sets the ID limit from the largest key.
    void ComputeSoundIDLimit();

    IntegerHashTable<SNDSound*> oSounds;  // by sound ID, ascending; one reference each
    u32 iSoundIDLimit;
};

}  // namespace EngineCore
}  // namespace Veltane
