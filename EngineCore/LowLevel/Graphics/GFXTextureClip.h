#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXTexture;

// A texture clip: a sequence of textures played as a flip-book. The frame for a
// time comes from the fractional part of the time, so a clip plays one whole
// cycle per unit of its caller's clock whatever its frame count. Each frame
// holds one reference to its texture.
class GFXTextureClip : public Resource {
public:
    // Version of the "txc" files this class reads and writes.
    static constexpr u8 kFileVersion = 1;

    // Allocates an empty texture clip with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXTextureClip*& resource);

    // Releases every frame.
    ~GFXTextureClip() override;

    // Appends the texture as the last frame, holding a reference; false for a null texture or a full heap.
    bool AddTexture(GFXTexture* texture);
    // The same; the index is not read: frames are always appended.
    bool AddTexture(GFXTexture* texture, u32 index);
    // Releases and removes the frame at the index; nothing for an index past the last frame.
    void RemoveTextureAt(u32 index);
    // Releases and removes every frame showing the texture; nothing for null.
    void RemoveTexture(GFXTexture* texture);
    // Releases and removes every frame, first to last.
    void RemoveAllTextures();
    // Returns the frame for a time: (t - floor(t)) x frame count, truncated; null for an empty clip.
    GFXTexture* GetTextureAtTime(float time) const;
    // Returns the number of frames.
    u32 GetTextureCount() const { return aFrames.GetCount(); }
    // Returns the frame at an index below the frame count.
    GFXTexture* GetTextureAt(u32 index) const { return aFrames[index]; }

    // Appends each frame's texture once as a texture reference, for the texture filter or every type; with
    // `onlyModified`, only textures modified since their load. True when anything was appended.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;

    // Reads the clip's file and appends its frames to those already there; false when the file cannot be opened,
    // lacks its header or lists more frames than it holds.
    bool Load() override;
    // Removes every frame, then loads.
    bool Reload() override;
    // Writes the clip's file: the frame count, then each frame's texture name.
    bool Save() override;
    // Reads the body after the header: the frame count, then one texture name per frame, each looked up under the
    // current pack name; a missing texture is left out with a warning. False, with nothing appended, when the count
    // announces more names than the bytes left can hold or a name runs past the end.
    bool LoadContent(File& file);
    // Writes the body: the frame count, then each frame's texture name.
    void SaveContent(File& file) const;

protected:
    // An empty resource of its type, which can be saved.
    GFXTextureClip();

private:
    Array<GFXTexture*, 0> aFrames;  // never null; one reference each
};

}  // namespace EngineCore
}  // namespace Veltane
