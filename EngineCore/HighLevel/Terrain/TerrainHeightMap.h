#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A height map: the elevation grid of a terrain.
class TerrainHeightMap : public Resource {
public:
    // Allocates an empty height map with one reference; false, with a null pointer, when memory is short.
    static bool Create(TerrainHeightMap*& resource);

protected:
    // An empty resource of its type, which can be saved.
    TerrainHeightMap();
};

}  // namespace EngineCore
}  // namespace Veltane
