#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

AnimController::AnimController() : pOwner(nullptr), pAnimBank(nullptr) {}

AnimController::~AnimController() {}

bool AnimController::RunOneFrame(float, const Object*, bool) { return true; }

bool AnimController::Reinit() { return true; }

bool AnimController::Copy(const AnimController&) { return true; }

bool AnimController::Load(File& file, u8) {
    const bool entered = file.BeginReadSection();
    file.EndReadSection();
    return entered;
}

bool AnimController::Save(File& file) {
    file.BeginWriteSection();
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool AnimController::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                               bool modifiedOnly) const {
    return Resource::ListReference(pAnimBank, filter, references, modifiedOnly);
}

}  // namespace EngineCore
}  // namespace Veltane
