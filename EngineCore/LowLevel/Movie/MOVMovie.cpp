#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

MOVMovie::MOVMovie() : Resource(kTypeMovie) {}

bool MOVMovie::Create(MOVMovie*& resource) {
    resource = new MOVMovie;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate movie");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
