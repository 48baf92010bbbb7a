#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

// A material layer of a terrain: authoring data that names the maps painted through its masks. Only the map names
// are kept so far; the layer's masks, colours and record come with the layer's loading and saving.
class TerrainMaterialLayer {
public:
    String oAlbedoMapName;  // texture painted by the layer; empty for none
    String oNormalMapName;  // normal map of the layer; empty for none
};

}  // namespace EngineCore
}  // namespace Veltane
