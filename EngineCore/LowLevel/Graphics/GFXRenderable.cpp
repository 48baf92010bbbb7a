#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace EngineCore {

float GFXRenderable::GetKernelTime() {
    const Timer* timer = Kernel::GetInstance()->pTimer;
    return timer ? timer->GetElapsed() : 0.0f;
}

void GFXRenderable::UpdateRenderingTime() { fLastRenderingTime = GetKernelTime(); }

float GFXRenderable::GetLastRenderingTimeDelta() const { return GetKernelTime() - fLastRenderingTime; }

namespace {
const u8 kSectionVersion = 1;
}  // namespace

bool GFXRenderable::BeginSaveSection(File& file, const Resource* resource) {
    if (!file.BeginWriteSection()) return false;
    file << kSectionVersion << (resource ? resource->GetNameForSave() : String());
    return true;
}

Resource* GFXRenderable::BeginLoadSection(File& file, Resource::Type type, u32 fieldBytes, bool& begun) {
    begun = false;
    // Fewer bytes than a size field: no record can be entered, and none is, so the holder stays innermost and its
    // reading is not failed for the slack.
    if (file.GetReadableSize() < sizeof(u32)) {
        Log::Error(kLogCategoryLoadSave, "Sfx instance record runs past the section that holds it");
        return nullptr;
    }
    // A section that claims more than its holder is cut at the holder's end by the file, with the read error.
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Sfx instance record runs past the section that holds it");
        return nullptr;
    }
    // The version, the name and the fields after it are checked against the record's own section before any is
    // read: a bad record is skipped whole, and the file's read error, which would refuse every record after it,
    // stays down.
    u32 held = 0;
    const u8* bytes = file.PeekBytes(held);
    const u32 kNameAt = 1;
    const u32 kFixedBytes = kNameAt + sizeof(u32);
    const u32 nameLength = held >= kFixedBytes ? u32(bytes[kNameAt]) | u32(bytes[kNameAt + 1]) << 8 |
                                                     u32(bytes[kNameAt + 2]) << 16 | u32(bytes[kNameAt + 3]) << 24
                                               : 0;
    if (u64(kFixedBytes) + nameLength + fieldBytes > held) {
        file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Sfx instance record is cut short");
        return nullptr;
    }
    begun = true;
    u8 version = 0;
    String name;
    file >> version >> name;
    if (name.IsEmpty()) return nullptr;
    return Resource::GetPackResource(type, name);
}

bool GFXRenderable::EndLoadSection(File& file) { return file.EndReadSection(); }

bool GFXRenderable::SearchResourceAndItsOwn(const Resource* resource, Resource::Type filter,
                                            Array<ResourceRef, 0>& references, bool onlyModified) {
    if (!resource) return false;
    bool appended = Resource::ListReference(resource, filter, references, onlyModified);
    appended |= resource->SearchReferencedResources(filter, references, onlyModified, false);
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
