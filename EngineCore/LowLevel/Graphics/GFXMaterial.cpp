#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXMaterial::GFXMaterial() : Resource(kTypeMaterial) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXMaterial::Create(GFXMaterial*& resource) {
    resource = new GFXMaterial;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate material");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
