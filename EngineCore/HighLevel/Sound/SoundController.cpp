#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"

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

}  // namespace EngineCore
}  // namespace Veltane
