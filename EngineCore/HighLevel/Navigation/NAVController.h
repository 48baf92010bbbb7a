#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;

// The path following of one object over its scene's navigation mesh. It has
// no path yet, so a frame moves nothing.
class NAVController : public CategoryAllocated<0> {
public:
    // A controller without owner or path.
    NAVController();
    // Destroyed through this class by the object, or through a kind that records its calls.
    virtual ~NAVController();

    // Moves the owner along its path for a frame of `frameTime` seconds; true when it ran.
    virtual bool RunOneFrame(float frameTime);
    // Forgets the path; true.
    virtual bool Reinit();

    Object* pOwner;  // set by the object right after construction

private:
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
