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
    begun = file.BeginReadSection();
    if (!begun) return nullptr;
    u8 version = 0;
    String name;
    file >> version >> name;
    if (name.IsEmpty() || file.HasReadError()) return nullptr;
    return Resource::GetPackResource(type, name);
}

bool GFXRenderable::EndLoadSection(File& file, const char* what) {
    const bool whole = !file.HasReadError();
    file.EndReadSection();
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
