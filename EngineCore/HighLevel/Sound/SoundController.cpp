#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

SoundController::SoundController() : pOwner(nullptr), pSoundBank(nullptr) {}

SoundController::~SoundController() { SetSoundBank(nullptr); }

void SoundController::OnObjectUpdate() {}

bool SoundController::RunOneFrame(float) { return true; }

bool SoundController::Reinit() { return true; }

void SoundController::SetSoundBank(SoundBank* bank) {
    if (bank == pSoundBank) return;
    if (bank) bank->AddRef();
    if (pSoundBank) pSoundBank->Release();
    pSoundBank = bank;
}

bool SoundController::Load(File& file) {
    const bool entered = file.BeginReadSection();
    file.EndReadSection();
    return entered;
}

bool SoundController::Save(File& file) {
    file.BeginWriteSection();
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool SoundController::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                                bool modifiedOnly) const {
    return Resource::ListReference(pSoundBank, filter, references, modifiedOnly);
}

}  // namespace EngineCore
}  // namespace Veltane
