#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;

// The rigid body of one object. The scene's dynamics manager steps it, never
// the object; it has no body yet, and its part of the object record is an
// empty section.
class DYNController : public CategoryAllocated<13> {
public:
    // A controller without owner or body.
    DYNController();
    // Destroyed through this class by the object, or through a kind that records its calls.
    virtual ~DYNController();

    // Puts the body back where the object is, at rest; true.
    virtual bool Reinit();
    // Takes the settings of another controller; true.
    virtual bool Copy(const DYNController& other);
    // Skips the controller's section of an object record written with `version`; false when it cannot be entered.
    bool Load(File& file, u8 version);
    // Writes the controller's section of an object record; false when the file lost a write.
    bool Save(File& file);

    Object* pOwner;  // set by the object right after construction

private:
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
