#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class ObjectModel;
class Resource;

// A vegetation layer of a terrain: grass drawn from a texture, or instances of an object model. Only what resource
// searches read is kept so far; anchors, densities and the record come with the layer's loading and saving.
class TerrainVegetationLayer {
public:
    // Grass drawn with a texture.
    static constexpr u8 kTypeGrass = 0;
    // Instances of an object model.
    static constexpr u8 kTypeMesh = 1;

    TerrainVegetationLayer() : iType(kTypeGrass), pGrassTexture(nullptr), pModel(nullptr) {}

    u8 iType;                  // kTypeGrass or kTypeMesh
    Resource* pGrassTexture;   // one reference held, released when the terrain removes the layer; may be null
    ObjectModel* pModel;       // one reference held, released when the terrain removes the layer; may be null
};

}  // namespace EngineCore
}  // namespace Veltane
