#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Veltane {
namespace EngineCore {

Terrain::Terrain() : pScene(nullptr) {}

Terrain::~Terrain() {}

}  // namespace EngineCore
}  // namespace Veltane
