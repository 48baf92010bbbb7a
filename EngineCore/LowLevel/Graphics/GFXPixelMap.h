#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A pixel map: an image that scripts draw into pixel by pixel.
class GFXPixelMap : public Resource {
public:
    // Allocates an empty pixel map with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXPixelMap*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXPixelMap();
};

}  // namespace EngineCore
}  // namespace Veltane
