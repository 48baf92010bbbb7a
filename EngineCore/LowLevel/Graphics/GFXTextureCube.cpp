/*
 * Keeps cube textures on disk as a bare engine file header, so loading checks that header and
 * saving writes it, with no face data in between.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXTextureCube::GFXTextureCube() : Resource(kTypeTextureCube) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXTextureCube::Create(GFXTextureCube*& resource) {
    resource = new GFXTextureCube;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture cube.");
    return resource != nullptr;
}

// The array is left untouched whatever the filter.
bool GFXTextureCube::SearchReferencedResources(Type, Array<ResourceRef, 0>&, bool, bool) const { return false; }

bool GFXTextureCube::Load() {
    File file;
    u8 version = 0;
    // Failing here leaves the modified flag as it was.
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    file.Close();
    ClearFlags(kFlagModified);
    return true;
}

// Nothing has to be released first, unlike a texture clip's frames, because loading adds no
// content.
bool GFXTextureCube::Reload() { return Load(); }

bool GFXTextureCube::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    return CloseSavedFile(file, true, "texture cube");
}

bool GFXTextureCube::CreateNormalizationCubemap(u16, u32) { return false; }

}  // namespace EngineCore
}  // namespace Veltane
