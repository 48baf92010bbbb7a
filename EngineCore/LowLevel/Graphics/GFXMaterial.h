#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A material: the colours, textures and effects a surface is drawn with.
class GFXMaterial : public Resource {
public:
    // Allocates an empty material with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXMaterial*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXMaterial();
};

}  // namespace EngineCore
}  // namespace Veltane
