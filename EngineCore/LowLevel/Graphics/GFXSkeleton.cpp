#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXSkeleton::GFXSkeleton() : Resource(kTypeSkeleton) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXSkeleton::Create(GFXSkeleton*& resource) {
    resource = new GFXSkeleton;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate skeleton");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
