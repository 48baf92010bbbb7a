#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class SNDSound;

// A sound bank: the sounds an object or a HUD may play, by sound ID. It holds
// one reference on each stored sound. Its file is the engine header, then the
// entry count and, per entry, its ID (from version 2 on; before, the entry's
// position) and the stored sound's name.
class SoundBank : public Resource {
public:
    // The version written.
    static constexpr u8 kFileVersion = 2;

    // Allocates an empty sound bank with one reference; false, with a null pointer, when memory is short.
    static bool Create(SoundBank*& resource);
    // Releases every stored sound.
    ~SoundBank() override;

    // Appends a reference to each stored sound (for the sound type or kTypeAll; with `modifiedOnly` only those
    // modified), in ID order, each once; true when anything was appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool unused) const override;
    // Reads the bank's file, asking the factory for each named sound; false for a missing, corrupted or damaged
    // file. A sound that cannot be loaded leaves its ID absent.
    bool Load() override;
    // Load.
    bool Reload() override;
    // Writes the bank's file in the current version; false when it cannot be opened for saving.
    bool Save() override;

    // Reads the entries of a file of `version` at the cursor into the emptied bank; false, logged, when the count
    // or an entry runs past the data (the bank is then left empty).
    bool LoadContent(File& file, u8 version);
    // Writes the entries at the cursor in the current version.
    void SaveContent(File& file) const;

    // Makes the sound the entry of the ID (null removes the entry); true.
    bool SetSound(u32 soundID, SNDSound* sound);
    // Returns the sound stored under the ID, or null.
    SNDSound* GetSound(u32 soundID) const;
    // Returns one more than the largest stored ID, 0 when the bank is empty.
    u32 GetSoundIDLimit() const { return iSoundIDLimit; }
    // Returns the number of stored sounds.
    u32 GetSoundCount() const { return oSounds.GetCount(); }
    // Releases every stored sound, empties the bank and marks it modified.
    void RemoveAllSounds();
    // Has no effect: entries are removed with SetSound.
    void RemoveSoundEntryAt(u32 index);

protected:
    // An empty resource of its type, which can be saved.
    SoundBank();

private:
    // Sets the ID limit from the largest key.
    void ComputeSoundIDLimit();

    IntegerHashTable<SNDSound*, 20> oSounds;  // by sound ID, ascending; one reference each
    u32 iSoundIDLimit;
};

}  // namespace EngineCore
}  // namespace Veltane
