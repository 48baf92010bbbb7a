#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

SoundBank::SoundBank() : Resource(kTypeSoundBank) {
    SetFlags(kFlagCanBeSaved);
}

bool SoundBank::Create(SoundBank*& resource) {
    resource = new SoundBank;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate sound bank");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
