#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

HUDTemplate::HUDTemplate() : Resource(kTypeHUDTemplate) {}

bool HUDTemplate::Create(HUDTemplate*& resource) {
    resource = new HUDTemplate;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate hud template");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
