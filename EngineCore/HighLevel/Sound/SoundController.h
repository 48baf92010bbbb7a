#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class SoundBank;

// The sounds one object plays from its sound bank, placed where the object is.
// Its part of the object record is an empty section for now: a loaded
// controller has no bank.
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
    // Skips the controller's section of an object record; false when it cannot be entered.
    bool Load(File& file);
    // Writes the controller's section of an object record; false when the file lost a write.
    bool Save(File& file);
    // Appends the bank (for its type or kTypeAll; with `modifiedOnly` only when modified); true when appended.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly) const;

    Object* pOwner;         // set by the object right after construction
    SoundBank* pSoundBank;  // holds a reference, or null

private:
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
