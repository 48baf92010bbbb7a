/*
 * Holds the curves that move one thing in a clip, at most one per track type, and reads and writes
 * them as one file section. The track table and the mask have to change together: AddTrack sets a
 * bit once the table has its track, RemoveAllTracks clears both, and Copy takes the mask over
 * last. Load passes each entry to LoadTrack and adds to the tracks already held instead of
 * clearing them first.
 */
#include "EngineCore/HighLevel/Animation/AnimChannel.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The smallest track entry: its type and its curve section's size word.
const u32 kMinTrackEntryBytes = 8;

}  // namespace

AnimChannel::AnimChannel() : iTrackMask(0) {}

AnimChannel::AnimChannel(const AnimChannel& other) : iTrackMask(0) { Copy(other); }

AnimChannel::~AnimChannel() { RemoveAllTracks(); }

AnimChannel& AnimChannel::operator=(const AnimChannel& other) {
    Copy(other);
    return *this;
}

// The limit is tested before the shift, since a shift by the full width of the mask is undefined.
// Type 3, once added, sets bit 0x8.
bool AnimChannel::AddTrack(AnimTrack::Type type) {
    if (type >= AnimTrack::kTypeLimit || !aTracks.AddEmpty(type)) return false;
    iTrackMask |= 1u << type;
    return true;
}

void AnimChannel::RemoveAllTracks() {
    aTracks.RemoveAll(true);
    iTrackMask = 0;
}

AnimTrack* AnimChannel::GetTrack(AnimTrack::Type type) { return aTracks.Get(type); }

const AnimTrack* AnimChannel::GetTrack(AnimTrack::Type type) const { return aTracks.Get(type); }

bool AnimChannel::Copy(const AnimChannel& other) {
    // Copying onto itself must stop here, or the next step would destroy the source's own tracks.
    if (&other == this) return true;
    RemoveAllTracks();
    oName = other.oName;
    if (!aTracks.Copy(other.aTracks)) return false;
    iTrackMask = other.iTrackMask;
    return true;
}

bool AnimChannel::Optimize() {
    bool optimized = true;
    // The &= form runs Optimize on the remaining curves even after one has failed.
    for (u32 i = 0; i < aTracks.GetCount(); ++i) optimized &= aTracks.GetValueAt(i).GetCurve().Optimize();
    return optimized;
}

bool AnimChannel::Scale(float factor) {
    bool scaled = true;
    for (u32 i = 0; i < aTracks.GetCount(); ++i) scaled &= aTracks.GetValueAt(i).GetCurve().Scale(factor);
    return scaled;
}

u32 AnimChannel::ComputeSystemMemoryUsed() const {
    u32 bytes = 0;
    for (u32 i = 0; i < aTracks.GetCount(); ++i) bytes += aTracks.GetValueAt(i).GetCurve().ComputeSystemMemoryUsed();
    return bytes;
}

bool AnimChannel::Load(File& file, u8 version) {
    bool loaded = false;
    if (!file.BeginReadSection() || file.GetReadableSize() < sizeof(u32)) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation channel in '%s' is cut short", file.GetName().CStr());
    } else {
        unsigned int count = 0;
        file >> count;
        if (u64(count) * kMinTrackEntryBytes > file.GetReadableSize()) {
            Log::ErrorF(kLogCategoryLoadSave, "Animation channel in '%s' declares %u tracks, more than it holds",
                        file.GetName().CStr(), count);
        } else {
            loaded = true;
            for (u32 i = 0; i < count && loaded; ++i) loaded = LoadTrack(file, version);
        }
    }
    file.EndReadSection();
    return loaded;
}

bool AnimChannel::LoadTrack(File& file, u8 version) {
    // The count check in Load covers just the smallest entries, so a long curve may leave too few
    // bytes for the next type word.
    if (file.GetReadableSize() < sizeof(u32)) {
        Log::ErrorF(kLogCategoryLoadSave, "Animation channel in '%s' is cut inside a track", file.GetName().CStr());
        return false;
    }
    unsigned int type = 0;
    file >> type;
    if (type >= AnimTrack::kTypeLimit) {
        // No mask bit could announce such a track, so nothing could ever play it: its curve is read, to check
        // its section as any other, and dropped.
        AnimCurve dropped;
        return dropped.Load(file, version);
    }
    const AnimTrack::Type trackType = static_cast<AnimTrack::Type>(type);
    // The type is below the limit and not held yet, so a failed add here means that memory ran
    // short.
    if (!GetTrack(trackType) && !AddTrack(trackType)) return false;
    // A type listed twice: the later curve replaces the earlier one.
    return GetTrack(trackType)->Load(file, version);
}

bool AnimChannel::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << static_cast<unsigned int>(aTracks.GetCount());
    bool saved = true;
    for (u32 i = 0; i < aTracks.GetCount(); ++i) {
        file << static_cast<unsigned int>(aTracks.GetKeyAt(i));
        saved &= aTracks.GetValueAt(i).Save(file);
    }
    // EndWriteSection stands first so that the section is closed even when a track failed; the
    // other way round, && would skip it.
    return file.EndWriteSection() && saved;
}

}  // namespace EngineCore
}  // namespace Veltane
