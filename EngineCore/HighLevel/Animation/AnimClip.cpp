#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

AnimClip::AnimClip() : Resource(kTypeAnimClip) {
    SetFlags(kFlagCanBeSaved);
}

bool AnimClip::Create(AnimClip*& resource) {
    resource = new AnimClip;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate anim clip");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
