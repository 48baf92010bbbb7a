#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

HUDCursor::HUDCursor() : Resource(kTypeCursor) {}

bool HUDCursor::Create(HUDCursor*& resource) {
    resource = new HUDCursor;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate HUDCursor");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
