#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

TerrainHeightMap::TerrainHeightMap() : Resource(kTypeHeightMap) {
    SetFlags(kFlagCanBeSaved);
}

bool TerrainHeightMap::Create(TerrainHeightMap*& resource) {
    resource = new TerrainHeightMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate height map.");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
