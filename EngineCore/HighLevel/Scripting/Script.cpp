#include "EngineCore/HighLevel/Scripting/Script.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

Script::Script() : Resource(kTypeScript) {
    SetFlags(kFlagCanBeSaved);
}

bool Script::Create(Script*& resource) {
    resource = new Script;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate script");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
