#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AnimBank;
class File;
class Object;

// The animation of one object: the clips it plays on the object and its
// skeleton. It holds no bank yet, so a frame has nothing to evaluate, and its
// part of the object record is an empty section.
class AnimController : public CategoryAllocated<12> {
public:
    // A controller without owner or bank.
    AnimController();
    // Destroyed through this class by the object, or through a kind that records its calls.
    virtual ~AnimController();

    // Evaluates the channels for a frame of `frameTime` seconds seen from `camera` (whatever the distance when
    // `force`) and advances their cursors; true when it ran.
    virtual bool RunOneFrame(float frameTime, const Object* camera, bool force);
    // Puts every channel back at its start; true.
    virtual bool Reinit();
    // Takes the settings of another controller; true.
    virtual bool Copy(const AnimController& other);
    // Skips the controller's section of an object record written with `version`; false when it cannot be entered.
    bool Load(File& file, u8 version);
    // Writes the controller's section of an object record; false when the file lost a write.
    bool Save(File& file);
    // Appends the bank (for its type or kTypeAll; with `modifiedOnly` only when modified); true when appended.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly) const;

    Object* pOwner;      // set by the object right after construction
    AnimBank* pAnimBank;  // the clips it plays, or null: a loaded controller without one is dropped

private:
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
