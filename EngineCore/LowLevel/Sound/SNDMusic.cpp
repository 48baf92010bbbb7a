#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

SNDMusic::SNDMusic() : Resource(kTypeMusic) {}

bool SNDMusic::Create(SNDMusic*& resource) {
    resource = new SNDMusic;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate music");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
