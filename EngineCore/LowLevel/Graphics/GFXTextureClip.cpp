#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

GFXTextureClip::GFXTextureClip() : Resource(kTypeTextureClip) {
    SetFlags(kFlagCanBeSaved);
}

GFXTextureClip::~GFXTextureClip() {
    RemoveAllTextures();
    aFrames.RemoveAll(true);
}

bool GFXTextureClip::Create(GFXTextureClip*& resource) {
    resource = new GFXTextureClip;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture clip.");
    return resource != nullptr;
}

bool GFXTextureClip::AddTexture(GFXTexture* texture) {
    if (!texture) return false;
    if (aFrames.Add(texture) == Array<GFXTexture*, 0>::kInvalidIndex) return false;
    texture->AddRef();
    return true;
}

void GFXTextureClip::RemoveTextureAt(u32 index) {
    if (index >= aFrames.GetCount()) return;
    GFXTexture* texture = aFrames[index];
    aFrames.RemoveAt(index, 1);
    texture->Release();
}

void GFXTextureClip::RemoveTexture(GFXTexture* texture) {
    if (!texture) return;
    // Backwards, so that removing a frame never moves one not yet looked at.
    for (u32 i = aFrames.GetCount(); i-- > 0;) {
        if (aFrames[i] == texture) RemoveTextureAt(i);
    }
}

void GFXTextureClip::RemoveAllTextures() {
    for (u32 i = 0; i < aFrames.GetCount(); ++i) aFrames[i]->Release();
    aFrames.RemoveAll(false);
}

GFXTexture* GFXTextureClip::GetTextureAtTime(float time) const {
    const u32 count = aFrames.GetCount();
    if (count == 0) return nullptr;
    const float cycle = time - std::floor(time);
    // A cycle that is not a number, or one that rounds up to the whole count at its very end, shows the
    // first frame: the index is only ever taken from a value known to lie below the count.
    const float position = cycle * static_cast<float>(count);
    if (!(position >= 0.0f) || position >= static_cast<float>(count)) return aFrames[0];
    return aFrames[static_cast<u32>(position)];
}

bool GFXTextureClip::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                               bool) const {
    if (filter != kTypeTexture && filter != kTypeAll) return false;
    bool appended = false;
    for (u32 i = 0; i < aFrames.GetCount(); ++i) {
        const GFXTexture* texture = aFrames[i];
        if (onlyModified && !texture->HasBeenModified()) continue;
        appended |= references.AddIfNotPresent(ResourceRef{static_cast<u8>(kTypeTexture), texture->GetName()});
    }
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
