#pragma once

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;

// An animation clip: the key-frame channels of one motion, one for the object
// itself and one for each skeleton joint that moves. Channels are keyed by
// the CRC-32 of their names, so that a player finds a joint's channel from
// the joint's key without comparing names, and kept in ascending key order.
// The clip also knows the first and last key frames of all its curves.
class AnimClip : public Resource {
public:
    // The file version this system writes.
    static constexpr u8 kFileVersion = 4;
    // Memory category of the channel table.
    static constexpr u8 kMemoryCategory = 12;

    // Allocates an empty anim clip with one reference; false, with a null pointer, when memory is short.
    static bool Create(AnimClip*& resource);

    // Adds an empty channel under a key with a name; false when a channel has that key or memory is short.
    bool AddChannel(u32 key, const String& name);
    // Adds an empty channel keyed by the CRC-32 of its name; false as above.
    bool AddChannel(const String& name);
    // Renames the channel at a position of the table, moving it under the key of its new name; false, with
    // nothing changed, for a position past the channels or a name whose key is taken (its own included).
    bool ChangeChannelNameAt(u32 position, const String& name);
    // Destroys every channel.
    void RemoveAllChannels();
    // Returns the channel under a key, or null.
    AnimChannel* GetChannel(u32 key) { return aChannels.Get(key); }
    // Returns the channel under a key, or null.
    const AnimChannel* GetChannel(u32 key) const { return aChannels.Get(key); }
    // Returns the number of channels.
    u32 GetChannelCount() const { return aChannels.GetCount(); }
    // Returns the key of the channel at a position below the channel count.
    u32 GetChannelKeyAt(u32 position) const { return aChannels.GetKeyAt(position); }
    // Returns the channel at a position below the channel count.
    AnimChannel& GetChannelAt(u32 position) { return aChannels.GetValueAt(position); }
    // Returns the channel at a position below the channel count.
    const AnimChannel& GetChannelAt(u32 position) const { return aChannels.GetValueAt(position); }

    // Sets the first and last key frames from the curves that hold keys ((0, 0) when none does); true.
    bool ComputeKeyFrameRange();
    // Returns the smallest first-key frame of the curves.
    u32 GetFirstKeyFrame() const { return iFirstKeyFrame; }
    // Returns the largest last-key frame of the curves.
    u32 GetLastKeyFrame() const { return iLastKeyFrame; }
    // Optimizes every channel; true.
    bool Optimize();
    // Scales every channel; true.
    bool Scale(float factor);

    // Returns the base amount plus the bytes of every curve's keys.
    u32 ComputeSystemMemoryUsed() const override;
    // Reads the clip's file under its name; false, logged, when it is missing, not a clip file or damaged.
    bool Load() override;
    // Reads the file again into the same clip.
    bool Reload() override;
    // Writes the clip's file; false when it cannot be written.
    bool Save() override;

    // Reads what follows the header of a clip file of `version`, replacing the channels; false, logged, when a
    // count or a section runs past the data or a channel key comes twice (the channels read so far stay).
    bool LoadContent(File& file, u8 version);
    // Writes what follows the header: the channels in key order.
    bool SaveContent(File& file) const;

protected:
    // An empty resource of its type, which can be saved.
    AnimClip();
    // Destroys the channels.
    ~AnimClip() override;

private:
    // Reads one channel entry: its key and name as the version stores them, then its section.
    bool LoadChannel(File& file, u8 version);

    IntegerHashTable<AnimChannel, kMemoryCategory> aChannels;  // by channel key, ascending
    u32 iFirstKeyFrame;
    u32 iLastKeyFrame;
};

}  // namespace EngineCore
}  // namespace Veltane
