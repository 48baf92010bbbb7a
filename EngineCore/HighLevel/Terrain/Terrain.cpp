#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Veltane {
namespace EngineCore {

Terrain::Terrain() : pScene(nullptr) {}

Terrain::~Terrain() {}

bool Terrain::Load(File& file) { return oSectionBytes.Load(file); }

bool Terrain::Save(File& file) { return oSectionBytes.Save(file); }

bool Terrain::SearchReferencedResources(u32, Array<ResourceRef>&, bool, bool) const { return false; }

bool Terrain::SearchReferencedObjectModels(u32, Array<ObjectModel*>&) const { return false; }

// Without chunks there is nothing to choose for the view.
void Terrain::Update(Object*) {}

bool Terrain::GetHeightAndNormal(float, float, float&, Vector3&) const { return false; }

}  // namespace EngineCore
}  // namespace Veltane
