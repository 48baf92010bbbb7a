#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Veltane {
namespace EngineCore {

Terrain::Terrain() : pScene(nullptr) {}

Terrain::~Terrain() {}

// Without chunks there is nothing to choose for the view.
void Terrain::Update(Object*) {}

}  // namespace EngineCore
}  // namespace Veltane
