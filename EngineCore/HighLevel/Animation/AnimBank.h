#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AnimClip;
class File;

// An animation bank: the clips an object may play, each under a small index,
// kept in ascending index order. The bank holds one reference on each of its
// clips and drops it when the clip leaves or the bank is destroyed.
class AnimBank : public Resource {
public:
    // The file version this system writes.
    static constexpr u8 kFileVersion = 2;
    // Memory category of the clip table.
    static constexpr u8 kMemoryCategory = 12;

    // Allocates an empty anim bank with one reference; false, with a null pointer, when memory is short.
    static bool Create(AnimBank*& resource);

    // Puts a clip at an index (taking a reference), replacing the one there, or with a null clip removes the
    // entry; true, with nothing changed, when the index already holds that clip. False only when memory is short.
    bool SetClip(u32 index, AnimClip* clip);
    // Drops every clip.
    void RemoveAllClips();
    // Does nothing: entries leave through SetClip with a null clip.
    void RemoveClipEntryAt(u32 position);
    // Returns the clip at an index, or null.
    AnimClip* GetClip(u32 index) const;
    // Returns the number of clips.
    u32 GetClipCount() const { return aClips.GetCount(); }
    // Returns the index of the clip at a position below the clip count.
    u32 GetClipIndexAt(u32 position) const { return aClips.GetKeyAt(position); }
    // Returns the clip at a position below the clip count.
    AnimClip* GetClipAt(u32 position) const { return aClips.GetValueAt(position); }

    // Appends each clip (for the clip type or kTypeAll; with `modifiedOnly` only modified ones) unless listed;
    // true when anything was appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly,
                                   bool unused) const override;
    // Reads the bank's file under its name, loading its clips; false, logged, when it is missing, not a bank
    // file or damaged. A clip that cannot be loaded is left out.
    bool Load() override;
    // Reads the file again into the same bank.
    bool Reload() override;
    // Writes the bank's file; false when it cannot be written.
    bool Save() override;

    // Reads what follows the header of a bank file of `version`, replacing the clips; false, logged, when the
    // clip count or an entry runs past the data (the clips read so far stay).
    bool LoadContent(File& file, u8 version);
    // Writes what follows the header: the clips in index order, named without the import prefix.
    bool SaveContent(File& file) const;

protected:
    // An empty resource of its type, which can be saved.
    AnimBank();
    // Drops the clips.
    ~AnimBank() override;

private:
    IntegerHashTable<AnimClip*, kMemoryCategory> aClips;  // by clip index, ascending; one reference each
};

}  // namespace EngineCore
}  // namespace Veltane
