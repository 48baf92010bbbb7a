#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXPolygonTrail::GFXPolygonTrail() : Resource(kTypePolygonTrail) {}

bool GFXPolygonTrail::Create(GFXPolygonTrail*& resource) {
    resource = new GFXPolygonTrail;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate polygon trail");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
