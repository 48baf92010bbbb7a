/*
 * Keeps a table of clips by index, with one counted reference per entry, and moves that table to
 * and from a file. Single entries are added, swapped and removed through SetClip, so LoadContent
 * fills the bank through it and leaves the bank's reference counting there. Load drops the old
 * clips, checks the header and reads the entries; Save writes a header and then the entries in the
 * form LoadContent expects.
 */
#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first version whose entries store their clip index; older ones number the clips in file order.
const u8 kVersionWithIndices = 2;
// The size word of a stored number or string.
const u32 kWordBytes = 4;

}  // namespace

AnimBank::AnimBank() : Resource(kTypeAnimBank) {
    SetFlags(kFlagCanBeSaved);
}

AnimBank::~AnimBank() {
    for (u32 i = 0; i < aClips.GetCount(); ++i) aClips.GetValueAt(i)->Release();
    aClips.RemoveAll(true);
}

bool AnimBank::Create(AnimBank*& resource) {
    resource = new AnimBank;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate anim Bank");
    return resource != nullptr;
}

bool AnimBank::SetClip(u32 index, AnimClip* clip) {
    u32 position = 0;
    if (aClips.SearchIndex(index, position)) {
        AnimClip*& held = aClips.GetValueAt(position);
        // Going on would release the held reference first, which could destroy the very clip about
        // to be stored.
        if (held == clip) return true;
        held->Release();
        if (clip) {
            held = clip;
            clip->AddRef();
        } else {
            aClips.RemoveAt(position);
        }
    } else {
        if (!clip) return true;
        // The reference is taken after the table has accepted the entry, so a failed add leaves
        // the clip's count as it was.
        if (!aClips.Add(index, clip)) return false;
        clip->AddRef();
    }
    SetFlags(kFlagModified);
    return true;
}

void AnimBank::RemoveAllClips() {
    for (u32 i = 0; i < aClips.GetCount(); ++i) aClips.GetValueAt(i)->Release();
    aClips.RemoveAll(false);
    SetFlags(kFlagModified);
}

void AnimBank::RemoveClipEntryAt(u32) {}

AnimClip* AnimBank::GetClip(u32 index) const {
    AnimClip* const* clip = aClips.Get(index);
    return clip ? *clip : nullptr;
}

bool AnimBank::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                         bool) const {
    if (filter != kTypeAnimClip && filter != kTypeAll) return false;
    bool appended = false;
    for (u32 i = 0; i < aClips.GetCount(); ++i)
        appended |= ListReference(aClips.GetValueAt(i), filter, references, modifiedOnly);
    return appended;
}

bool AnimBank::Load() {
    RemoveAllClips();
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file, version);
    file.Close();
    if (!loaded) return false;
    // Reading goes through RemoveAllClips and SetClip, which mark the bank modified, so the flag
    // is cleared after them.
    ClearFlags(kFlagModified);
    return true;
}

bool AnimBank::Reload() { return Load(); }

bool AnimBank::LoadContent(File& file, u8 version) {
    RemoveAllClips();
    if (file.GetReadableSize() < kWordBytes) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation bank '%s' is cut before its clip count", file.GetName().CStr());
        return false;
    }
    unsigned int count = 0;
    file >> count;
    const bool withIndices = version >= kVersionWithIndices;
    const u32 entryBytes = withIndices ? 2 * kWordBytes : kWordBytes;
    // An entry takes at least 8 bytes with an index and 4 without. The product is widened to 64
    // bits because a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass the test.
    if (u64(count) * entryBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation bank '%s' declares %u clips, more than it holds",
                    file.GetName().CStr(), count);
        return false;
    }
    ResourceFactory* factory = GetFactory();
    const String& packName = Kernel::GetInstance()->GetPackName();
    for (u32 i = 0; i < count; ++i) {
        // Without stored indices the place in the file counts, also past clips left out: if the
        // second of three cannot be loaded, the bank holds indices 0 and 2.
        unsigned int index = i;
        String name;
        if (withIndices) file >> index;
        file >> name;
        if (file.HasReadError()) {
            Log::ErrorF(kLogCategoryLoadSave, "Animation bank '%s' is cut inside a clip entry", file.GetName().CStr());
            return false;
        }
        if (name.IsEmpty() || !factory) continue;
        // A clip that cannot be had is left out; the factory has said why.
        Resource* clip = factory->GetResource(kTypeAnimClip, packName + name);
        if (!clip) continue;
        // SetClip takes the bank's own reference, so the one from GetResource is given back right
        // after. An index listed twice ends up with the later clip.
        SetClip(index, static_cast<AnimClip*>(clip));
        clip->Release();
    }
    return true;
}

bool AnimBank::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    const bool written = SaveContent(file);
    return CloseSavedFile(file, written, "animation bank");
}

// Names go out without the import prefix; LoadContent puts the current pack name in front when it
// asks for a clip.
bool AnimBank::SaveContent(File& file) const {
    file << static_cast<unsigned int>(aClips.GetCount());
    for (u32 i = 0; i < aClips.GetCount(); ++i)
        file << static_cast<unsigned int>(aClips.GetKeyAt(i)) << WithoutImportPrefix(aClips.GetValueAt(i)->GetName());
    return !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
