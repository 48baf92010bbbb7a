/*
 * Stores a clip's channels in a table keyed by name checksum and moves them to and from a file,
 * with the differences between file versions settled in LoadChannel. Load empties the clip, checks
 * the header and hands over to LoadContent, which reads the entries and then has
 * ComputeKeyFrameRange derive the frame range from the curves. That range is a stored result:
 * adding, renaming or removing channels does not update it, so ComputeKeyFrameRange has to run
 * again after such changes.
 */
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first versions whose channel entries store their key, and their name beside it.
const u8 kVersionWithKeys = 2;
const u8 kVersionWithKeysAndNames = 3;
// The size word of a stored string or section.
const u32 kSizeWordBytes = 4;

// Returns the fewest bytes a channel entry of a version takes: its key or name length or both, and its
// section's size word.
u32 MinChannelEntryBytes(u8 version) {
    // From version 3 on an entry has a key, a name length and a section size, 12 bytes. Version 2
    // has no name and version 1 no key, so both come to 8.
    return version >= kVersionWithKeysAndNames ? 3 * kSizeWordBytes : 2 * kSizeWordBytes;
}

// Reads a stored name; false, logged, when its length runs past the data (the file reads nothing then).
bool ReadName(File& file, String& name) {
    file >> name;
    if (!file.HasReadError()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Animation clip '%s' is cut inside a channel name", file.GetName().CStr());
    return false;
}

}  // namespace

AnimClip::AnimClip() : Resource(kTypeAnimClip), iFirstKeyFrame(0), iLastKeyFrame(0) {
    SetFlags(kFlagCanBeSaved);
}

AnimClip::~AnimClip() { aChannels.RemoveAll(true); }

bool AnimClip::Create(AnimClip*& resource) {
    resource = new AnimClip;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate anim clip");
    return resource != nullptr;
}

bool AnimClip::AddChannel(u32 key, const String& name) {
    if (!aChannels.AddEmpty(key)) return false;
    aChannels.Get(key)->SetName(name);
    SetFlags(kFlagModified);
    return true;
}

bool AnimClip::AddChannel(const String& name) { return AddChannel(Crc32::Compute(name), name); }

bool AnimClip::ChangeChannelNameAt(u32 position, const String& name) {
    if (position >= aChannels.GetCount()) return false;
    // The old key is kept instead of the position, which may shift when the new entry goes in:
    // with keys 10, 20 and 30, moving position 1 to key 5 puts the old channel at position 2.
    const u32 oldKey = aChannels.GetKeyAt(position);
    const u32 newKey = Crc32::Compute(name);
    if (!AddChannel(newKey, name)) return false;
    AnimChannel* renamed = aChannels.Get(newKey);
    if (!renamed->Copy(*aChannels.Get(oldKey))) {
        aChannels.Remove(newKey);
        return false;
    }
    // The copy brought the old name along.
    renamed->SetName(name);
    aChannels.Remove(oldKey);
    SetFlags(kFlagModified);
    return true;
}

void AnimClip::RemoveAllChannels() {
    aChannels.RemoveAll(true);
    SetFlags(kFlagModified);
}

bool AnimClip::ComputeKeyFrameRange() {
    iFirstKeyFrame = 0;
    iLastKeyFrame = 0;
    bool found = false;
    for (u32 c = 0; c < aChannels.GetCount(); ++c) {
        const AnimChannel& channel = aChannels.GetValueAt(c);
        for (u32 t = 0; t < channel.GetTrackCount(); ++t) {
            const AnimCurve& curve = channel.GetTrackAt(t).GetCurve();
            const u32 count = curve.GetKeyCount();
            // An empty curve has no end keys, and count - 1 would wrap around to the largest u32.
            if (count == 0) continue;
            const u32 first = curve.GetKeyFrameAt(0);
            const u32 last = curve.GetKeyFrameAt(count - 1);
            // Without `found`, the starting 0 would win the minimum. Curves spanning frames 10 to
            // 40 and 5 to 30 give 10 to 40 first, then 5 to 40. Just the end keys are read, which
            // relies on a curve's keys being in frame order.
            if (!found || first < iFirstKeyFrame) iFirstKeyFrame = first;
            if (!found || last > iLastKeyFrame) iLastKeyFrame = last;
            found = true;
        }
    }
    return true;
}

bool AnimClip::Optimize() {
    bool optimized = true;
    for (u32 i = 0; i < aChannels.GetCount(); ++i) optimized &= aChannels.GetValueAt(i).Optimize();
    return optimized;
}

bool AnimClip::Scale(float factor) {
    bool scaled = true;
    for (u32 i = 0; i < aChannels.GetCount(); ++i) scaled &= aChannels.GetValueAt(i).Scale(factor);
    return scaled;
}

u32 AnimClip::ComputeSystemMemoryUsed() const {
    u32 bytes = Resource::ComputeSystemMemoryUsed();
    for (u32 i = 0; i < aChannels.GetCount(); ++i) bytes += aChannels.GetValueAt(i).ComputeSystemMemoryUsed();
    return bytes;
}

bool AnimClip::Load() {
    RemoveAllChannels();
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file, version);
    file.Close();
    if (!loaded) return false;
    // RemoveAllChannels and AddChannel have marked the clip modified during the read, so the flag
    // is cleared after them.
    ClearFlags(kFlagModified);
    LoadEditionData();
    return true;
}

bool AnimClip::Reload() { return Load(); }

bool AnimClip::LoadContent(File& file, u8 version) {
    RemoveAllChannels();
    if (file.GetReadableSize() < kSizeWordBytes) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation clip '%s' is cut before its channel count", file.GetName().CStr());
        return false;
    }
    unsigned int count = 0;
    file >> count;
    // The smallest possible size is tested before a channel is made: 100 channels of version 4
    // need 1200 bytes. A count that passes can still run out of data later, so LoadChannel checks
    // again.
    if (u64(count) * MinChannelEntryBytes(version) > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation clip '%s' declares %u channels, more than it holds",
                    file.GetName().CStr(), count);
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        if (!LoadChannel(file, version)) return false;
    }
    if (file.HasReadError()) return false;
    ComputeKeyFrameRange();
    return true;
}

bool AnimClip::LoadChannel(File& file, u8 version) {
    unsigned int key = 0;
    String name;
    if (version >= kVersionWithKeys) {
        if (file.GetReadableSize() < kSizeWordBytes) {
            Log::ErrorF(kLogCategoryLoadSave, "Animation clip '%s' is cut inside a channel key", file.GetName().CStr());
            return false;
        }
        file >> key;
        if (version >= kVersionWithKeysAndNames && !ReadName(file, name)) return false;
    } else {
        if (!ReadName(file, name)) return false;
        // This is the key AddChannel gives a bare name, so channels of version 1 clips are found
        // the same way.
        key = Crc32::Compute(name);
    }
    // The channel joins the table before its section is read, so one with a damaged section stays
    // in the clip with the tracks read up to there.
    if (!AddChannel(key, name)) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation clip '%s' lists the channel key %08X twice", file.GetName().CStr(),
                    key);
        return false;
    }
    return aChannels.Get(key)->Load(file, version);
}

bool AnimClip::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    const bool written = SaveContent(file);
    if (!CloseSavedFile(file, written, "animation clip")) return false;
    SaveEditionData();
    return true;
}

bool AnimClip::SaveContent(File& file) const {
    file << static_cast<unsigned int>(aChannels.GetCount());
    bool written = true;
    for (u32 i = 0; i < aChannels.GetCount(); ++i) {
        const AnimChannel& channel = aChannels.GetValueAt(i);
        // The key is written beside the name because a channel read from a version 2 clip has an
        // empty name, from which its key could not be computed again.
        file << static_cast<unsigned int>(aChannels.GetKeyAt(i)) << channel.GetName();
        written &= channel.Save(file);
    }
    return written && !file.HasWriteError();
}

}  // namespace EngineCore
}  // namespace Veltane
