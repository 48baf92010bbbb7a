#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A skeleton: the joint hierarchy that skinned meshes follow.
class GFXSkeleton : public Resource {
public:
    // Allocates an empty skeleton with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXSkeleton*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXSkeleton();
};

}  // namespace EngineCore
}  // namespace Veltane
