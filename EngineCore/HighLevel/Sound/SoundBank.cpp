/*
 * Keeps a table from sound ID to sound and moves it to and from the bank's file. Load checks the
 * header and hands the cursor to LoadContent, which asks the resource factory for each named sound
 * and stores it through SetSound; Save writes the same layout back. SetSound and RemoveAllSounds
 * keep three things in step: the reference held on each sound, the ID limit and the modified flag.
 */
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The least bytes an entry takes: its name's length word, and from version 2 on its ID before it.
u32 MinEntrySize(u8 version) { return version > 1 ? 8 : 4; }

}  // namespace

SoundBank::SoundBank() : Resource(kTypeSoundBank), iSoundIDLimit(0) {
    SetFlags(kFlagCanBeSaved);
}

SoundBank::~SoundBank() {
    // The references are given back while the table still lists the sounds.
    RemoveAllSounds();
    oSounds.RemoveAll(true);
}

bool SoundBank::Create(SoundBank*& resource) {
    resource = new SoundBank;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate sound bank");
    return resource != nullptr;
}

bool SoundBank::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                          bool) const {
    // The results are joined with |=, which does not short-circuit, so every sound is offered even
    // after one was added.
    bool added = false;
    for (u32 i = 0; i < oSounds.GetCount(); ++i)
        added |= ListReference(oSounds.GetValueAt(i), filter, references, modifiedOnly);
    return added;
}

bool SoundBank::Load() {
    // Emptied before the file is opened, so a failed load leaves an empty bank and not the former
    // sounds.
    RemoveAllSounds();
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    // A newer file is read as the current version, after the base's warning.
    if (version > kFileVersion) version = kFileVersion;
    const bool loaded = LoadContent(file, version);
    file.Close();
    // Emptying and filling the bank set the flag, although the bank has just been read from its
    // file.
    ClearFlags(kFlagModified);
    return loaded;
}

bool SoundBank::Reload() { return Load(); }

bool SoundBank::LoadContent(File& file, u8 version) {
    RemoveAllSounds();
    // The product is taken in 64 bits: a count of 536870912 with 8 bytes each is 4294967296, which
    // would wrap to 0 in 32 bits and pass the check.
    u32 count = 0;
    file >> count;
    // The count is checked against what the file holds before anything is read for it.
    if (file.HasReadError() || u64(count) * MinEntrySize(version) > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Sound bank '%s' is damaged: %u entries do not fit in the file",
                    GetName().CStr(), count);
        return false;
    }
    // A copy: loading a sound may push and pop pack names, moving the kernel's stack.
    const String packName = Kernel::GetInstance()->GetPackName();
    ResourceFactory* factory = GetFactory();
    for (u32 i = 0; i < count; ++i) {
        // A version 1 file stores no IDs, so the entry's position serves as its ID.
        u32 soundID = i;
        if (version > 1) file >> soundID;
        String name;
        file >> name;
        if (file.HasReadError()) {
            Log::ErrorF(kLogCategoryLoadSave, "Sound bank '%s' is damaged: entry %u runs past the end of the file",
                        GetName().CStr(), i);
            RemoveAllSounds();
            return false;
        }
        // The entry has been read in full by now, so skipping it leaves the cursor at the next
        // one.
        if (name.IsEmpty() || !factory) continue;
        Resource* sound = factory->GetResource(kTypeSound, packName + name);
        if (sound && sound->GetType() == kTypeSound) SetSound(soundID, static_cast<SNDSound*>(sound));
        // SetSound has taken its own reference, so the one from the factory is given back.
        if (sound) sound->Release();
    }
    ComputeSoundIDLimit();
    return true;
}

bool SoundBank::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, nullptr);
}

void SoundBank::SaveContent(File& file) const {
    // The order, count first and then ID and name, must match what LoadContent reads.
    file << oSounds.GetCount();
    for (u32 i = 0; i < oSounds.GetCount(); ++i) file << oSounds.GetKeyAt(i) << oSounds.GetValueAt(i)->GetName();
}

bool SoundBank::SetSound(u32 soundID, SNDSound* sound) {
    u32 index = 0;
    if (oSounds.SearchIndex(soundID, index)) {
        SNDSound*& stored = oSounds.GetValueAt(index);
        // Storing the same sound again changes no reference and does not mark the bank modified.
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
        // The reference is taken once the table has accepted the entry, so a failed Add leaves the
        // count unchanged.
        sound->AddRef();
        SetFlags(kFlagModified);
    }
    // Removing an entry can lower the limit: without 7, a bank with the IDs 2 and 7 goes from 8 to
    // 3.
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

void SoundBank::RemoveSoundEntryAt(u32) {}

void SoundBank::ComputeSoundIDLimit() {
    const u32 count = oSounds.GetCount();
    // Keys are in ascending order, so the last is the largest. The limit is not a count, since IDs
    // may have gaps.
    iSoundIDLimit = count ? oSounds.GetKeyAt(count - 1) + 1 : 0;
}

}  // namespace EngineCore
}  // namespace Veltane
