#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

MOVPlayer::MOVPlayer() {}

MOVPlayer::~MOVPlayer() {}

MOVMovie* MOVPlayer::OpenMovie(const String& name) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    if (!factory || name.IsEmpty()) return nullptr;
    return static_cast<MOVMovie*>(factory->GetResource(Resource::kTypeMovie, name));
}

MOVMovie* MOVPlayer::OpenExternalMovie(const String& path) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    if (!factory || path.IsEmpty()) return nullptr;
    // The file is read by the player's thread as it plays: the movie only carries its path until then.
    Resource* movie = factory->CreateGenericResource(Resource::kTypeMovie);
    if (!movie) return nullptr;
    movie->SetName(path);
    return static_cast<MOVMovie*>(movie);
}

void MOVPlayer::Update() {}

void MOVPlayer::Reset() {}

}  // namespace EngineCore
}  // namespace Veltane
