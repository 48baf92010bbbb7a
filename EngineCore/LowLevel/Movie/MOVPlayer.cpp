/*
 * Opens movies through the kernel's resource factory and hands registered ones to the decoding
 * thread, which holds no references, so a movie must be unregistered before it is destroyed.
 */
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

MOVPlayer::MOVPlayer() : bInitialized(1) {}

MOVPlayer::~MOVPlayer() {}

bool MOVPlayer::Init() {
    bInitialized = 1;
    return true;
}

void MOVPlayer::Reset() {}

void MOVPlayer::Update() {}

void MOVPlayer::RegisterMovie(MOVMovie* movie) {
    // True also comes back while an old run is ending; Restart waits that run out, as it will not
    // look at the list again.
    if (movie && oThread.RegisterMovie(movie)) oThread.Restart();
}

void MOVPlayer::UnregisterMovie(MOVMovie* movie) {
    if (movie) oThread.UnregisterMovie(movie);
}

MOVMovie* MOVPlayer::OpenMovie(const String& name) {
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->pResourceFactory;
    if (!factory) return nullptr;
    // Joined without a separator: pack name "Game/" and "intro" give "Game/intro".
    String full(kernel->GetPackName());
    full += name;
    return static_cast<MOVMovie*>(factory->GetResource(Resource::kTypeMovie, full));
}

MOVMovie* MOVPlayer::OpenExternalMovie(const String& path) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    if (!factory) return nullptr;
    MOVMovie* movie = static_cast<MOVMovie*>(factory->CreateTemporaryResource(Resource::kTypeMovie));
    if (!movie) return nullptr;
    if (!movie->LoadExternal(path)) {
        // The caller gets null, so the reference it would have owned is dropped here.
        movie->Release();
        return nullptr;
    }
    return movie;
}

}  // namespace EngineCore
}  // namespace Veltane
