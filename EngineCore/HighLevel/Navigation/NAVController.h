#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;

// The path following of one object over its scene's navigation mesh. It has
// no path yet, so a frame moves nothing. Its part of the object record is an
// empty section.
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
    // Skips the controller's section of an object record; false when it cannot be entered.
    bool Load(File& file);
    // Writes the controller's empty section; false when the file lost a write.
    bool Save(File& file);

    Object* pOwner;  // set by the object right after construction

private:
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
