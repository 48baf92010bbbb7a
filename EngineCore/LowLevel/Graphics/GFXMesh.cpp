#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXMesh::GFXMesh() : Resource(kTypeMesh) {
    SetFlags(kFlagCanBeSaved);
}

bool GFXMesh::Create(GFXMesh*& resource) {
    resource = new GFXMesh;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate mesh.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
