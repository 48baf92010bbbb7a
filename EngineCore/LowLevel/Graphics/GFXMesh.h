#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A mesh: subsets of vertex and index buffers with an optional skeleton.
class GFXMesh : public Resource {
public:
    // Allocates an empty mesh with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXMesh*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXMesh();
};

}  // namespace EngineCore
}  // namespace Veltane
