#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A polygon trail: the settings of a ribbon left behind a moving object.
class GFXPolygonTrail : public Resource {
public:
    // Allocates an empty polygon trail with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXPolygonTrail*& resource);

protected:
    // An empty resource of its type.
    GFXPolygonTrail();
};

}  // namespace EngineCore
}  // namespace Veltane
