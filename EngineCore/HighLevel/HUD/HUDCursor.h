#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A cursor: the image and hot spot of a mouse pointer shape.
class HUDCursor : public Resource {
public:
    // Allocates an empty HUDCursor with one reference; false, with a null pointer, when memory is short.
    static bool Create(HUDCursor*& resource);

protected:
    // An empty resource of its type.
    HUDCursor();
};

}  // namespace EngineCore
}  // namespace Veltane
