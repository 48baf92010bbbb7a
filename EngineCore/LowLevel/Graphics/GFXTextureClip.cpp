#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The least bytes a frame's name takes in the file: its length word.
const u32 kMinNameSize = 4;

}  // namespace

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

bool GFXTextureClip::AddTexture(GFXTexture* texture, u32) { return AddTexture(texture); }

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

bool GFXTextureClip::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file);
    file.Close();
    ClearFlags(kFlagModified);
    return loaded;
}

bool GFXTextureClip::Reload() {
    RemoveAllTextures();
    return Load();
}

bool GFXTextureClip::LoadContent(File& file) {
    u32 count = 0;
    file >> count;
    if (file.HasReadError() || u64(count) * kMinNameSize > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Texture clip '%s' is damaged: %u frames do not fit in the file",
                    GetName().CStr(), count);
        return false;
    }
    // Every name is read before any texture is looked up, so that a damaged file adds no frame at all.
    Array<String, 0> names;
    for (u32 i = 0; i < count; ++i) {
        String name;
        file >> name;
        if (file.HasReadError() || names.Add(name) == Array<String, 0>::kInvalidIndex) {
            Log::ErrorF(kLogCategoryLoadSave, "Texture clip '%s' is damaged: frame %u runs past the end of the file",
                        GetName().CStr(), i);
            return false;
        }
    }
    for (u32 i = 0; i < names.GetCount(); ++i) {
        Resource* texture = GetPackResource(kTypeTexture, names[i]);
        if (!texture) {
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
            continue;
        }
        AddTexture(static_cast<GFXTexture*>(texture));
        texture->Release();
    }
    return true;
}

bool GFXTextureClip::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "texture clip");
}

void GFXTextureClip::SaveContent(File& file) const {
    file << aFrames.GetCount();
    for (u32 i = 0; i < aFrames.GetCount(); ++i) file << aFrames[i]->GetName();
}

}  // namespace EngineCore
}  // namespace Veltane
