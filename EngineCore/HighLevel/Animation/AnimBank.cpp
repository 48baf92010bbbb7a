#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

AnimBank::AnimBank() : Resource(kTypeAnimBank) {
    SetFlags(kFlagCanBeSaved);
}

bool AnimBank::Create(AnimBank*& resource) {
    resource = new AnimBank;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate anim Bank");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
