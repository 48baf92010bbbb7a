#pragma once

#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// The motion of one animated thing in a clip (the object itself or one
// skeleton joint): up to one track per track type, held by type in ascending
// order, with a mask bit per type held so that a player can test for a track
// without a search.
class AnimChannel {
public:
    // Memory category of the track table.
    static constexpr u8 kMemoryCategory = 12;

    // An empty channel without a name.
    AnimChannel();
    // A deep copy of another channel.
    AnimChannel(const AnimChannel& other);
    // Destroys the tracks.
    ~AnimChannel();
    // Becomes a deep copy of another channel.
    AnimChannel& operator=(const AnimChannel& other);

    // Adds an empty track of a type; false when the channel holds one of that type, the type has no mask bit
    // (32 or more) or memory is short.
    bool AddTrack(AnimTrack::Type type);
    // Destroys every track and clears the mask.
    void RemoveAllTracks();
    // Returns the track of a type, or null when the channel holds none.
    AnimTrack* GetTrack(AnimTrack::Type type);
    // Returns the track of a type, or null when the channel holds none.
    const AnimTrack* GetTrack(AnimTrack::Type type) const;
    // Returns the number of tracks.
    u32 GetTrackCount() const { return aTracks.GetCount(); }
    // Returns the type of the track at a position below the track count (positions follow the types).
    AnimTrack::Type GetTrackTypeAt(u32 index) const { return static_cast<AnimTrack::Type>(aTracks.GetKeyAt(index)); }
    // Returns the track at a position below the track count.
    const AnimTrack& GetTrackAt(u32 index) const { return aTracks.GetValueAt(index); }
    // Returns the track at a position below the track count.
    AnimTrack& GetTrackAt(u32 index) { return aTracks.GetValueAt(index); }
    // Returns the mask: bit (1 << type) set for every track type held.
    u32 GetTrackMask() const { return iTrackMask; }

    // Renames the channel (its key in the clip does not follow).
    void SetName(const String& name) { oName = name; }
    // Returns the name (empty for channels read from version 2 clips).
    const String& GetName() const { return oName; }
    // Becomes a copy of another channel: its mask, name and tracks with copies of their keys; false, with no
    // tracks, when memory is short.
    bool Copy(const AnimChannel& other);

    // Optimizes every track's curve; true.
    bool Optimize();
    // Scales every track's curve; true.
    bool Scale(float factor);
    // Returns the bytes the keys of all tracks take.
    u32 ComputeSystemMemoryUsed() const;

    // Reads a channel section of a clip file of `version`, adding its tracks; false, logged, when the section,
    // its track count or a curve is damaged.
    bool Load(File& file, u8 version);
    // Writes the channel section: the track count, then each track's type and curve in type order.
    bool Save(File& file) const;

private:
    // Reads one track entry: its type, then its curve (skipped for a type without a mask bit).
    bool LoadTrack(File& file, u8 version);

    u32 iTrackMask;                                   // bit (1 << type) per track held
    IntegerHashTable<AnimTrack, kMemoryCategory> aTracks;  // by track type, ascending
    String oName;
};

}  // namespace EngineCore
}  // namespace Veltane
