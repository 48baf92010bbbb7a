#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

SNDSound::SNDSound() : Resource(kTypeSound) {}

bool SNDSound::Create(SNDSound*& resource) {
    resource = new SNDSound;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate sound");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
