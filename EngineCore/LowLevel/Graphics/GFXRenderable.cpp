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

Resource* GFXRenderable::BeginLoadSection(File& file, Resource::Type type, bool& begun) {
    // The record lies within the section that holds it (the data's end without one): a size field or a content
    // that would reach past it is damaged, and the bytes after the holding section are not read as a record.
    const u32 holding = file.GetReadableSize();
    begun = holding >= sizeof(u32) && file.BeginReadSection();
    if (begun && u64(file.GetCurrentSectionSize()) + sizeof(u32) > holding) begun = false;
    if (!begun) {
        // A section entered as far as it goes is left again, so that the holder's reading keeps its own section.
        if (holding >= sizeof(u32)) file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Sfx instance record runs past the section that holds it");
        return nullptr;
    }
    const u32 end = file.GetCursor() + file.GetReadableSize();
    u8 version = 0;
    String name;
    file >> version >> name;
    if (name.IsEmpty() || file.HasReadError() || file.GetCursor() > end) return nullptr;
    return Resource::GetPackResource(type, name);
}

bool GFXRenderable::EndLoadSection(File& file, const char* what) {
    // Fields read past the section's end are not the record's: the section's end is where closing it moves to.
    const u32 reached = file.GetCursor();
    file.EndReadSection();
    const bool whole = !file.HasReadError() && reached <= file.GetCursor();
    if (!whole) Log::ErrorF(kLogCategoryLoadSave, "Truncated %s section", what);
    return whole;
}

bool GFXRenderable::SearchResourceAndItsOwn(const Resource* resource, Resource::Type filter,
                                            Array<ResourceRef, 0>& references, bool onlyModified) {
    if (!resource) return false;
    bool appended = Resource::ListReference(resource, filter, references, onlyModified);
    appended |= resource->SearchReferencedResources(filter, references, onlyModified, false);
    return appended;
}

}  // namespace EngineCore
}  // namespace Veltane
