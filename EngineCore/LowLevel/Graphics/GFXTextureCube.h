#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A cube texture: six square faces sampled by direction. In this player it
// holds nothing: its "tcm" file is the engine file header alone, kept so that
// materials and packs naming one still load.
class GFXTextureCube : public Resource {
public:
    // Version of the "tcm" files this class reads and writes.
    static constexpr u8 kFileVersion = 1;

    // Allocates an empty texture cube with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXTextureCube*& resource);

    // False: a cube texture references nothing.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;
    // Reads the file's header; bytes after it are ignored. False when the file cannot be opened or has no header.
    bool Load() override;
    // Loads again.
    bool Reload() override;
    // Writes the header alone; false when the file cannot be written.
    bool Save() override;
    // Creates nothing: this player has no normalisation cube map. False.
    bool CreateNormalizationCubemap(u16 size, u32 usage);

protected:
    // An empty resource of its type, which can be saved.
    GFXTextureCube();
};

}  // namespace EngineCore
}  // namespace Veltane
