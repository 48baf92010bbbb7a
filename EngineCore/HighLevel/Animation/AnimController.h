#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;

// The animation of one object: the clips it plays on the object and its
// skeleton. It holds no bank yet, so a frame has nothing to evaluate.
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

    Object* pOwner;  // set by the object right after construction

private:
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
