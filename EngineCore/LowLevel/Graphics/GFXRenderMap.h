#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A render map: a texture that a camera draws into.
class GFXRenderMap : public Resource {
public:
    // Allocates an empty render map with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXRenderMap*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXRenderMap();
};

}  // namespace EngineCore
}  // namespace Veltane
