#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;
class SoundBank;

// The sounds one object plays from its sound bank, placed where the object is.
class SoundController : public CategoryAllocated<20> {
public:
    // A controller without owner or bank.
    SoundController();
    // Releases the bank.
    virtual ~SoundController();

    // The owner moved or changed: playing sounds follow it.
    virtual void OnObjectUpdate();
    // Advances the playing sounds by a frame of `frameTime` seconds; true when it ran.
    virtual bool RunOneFrame(float frameTime);
    // Stops every sound; true.
    virtual bool Reinit();
    // Holds `bank` (null: none) with a reference, releasing the previous one.
    void SetSoundBank(SoundBank* bank);

    Object* pOwner;         // set by the object right after construction
    SoundBank* pSoundBank;  // holds a reference, or null

private:
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
