#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

TerrainChunk::TerrainChunk() : iFlags(0), pObject(nullptr) {}

TerrainChunk::~TerrainChunk() {
    if (pObject) pObject->Release();
    pObject = nullptr;
}

void TerrainChunk::SetMesh(GFXMesh* mesh) {
    ObjectShapeAttributes* shape =
        pObject ? static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
    if (!shape || !shape->CreateMeshInstance(mesh)) return;
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    GFXMaterial* material =
        factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
    if (material) {
        material->SetDynLightingShadowCaster(true);
        material->SetDynLightingShadowReceiver(true);
    }
    pObject->Update(true);
    if (material) {
        if (shape->GetMeshInstance()) shape->GetMeshInstance()->SetMaterial(0, material);
        material->Release();
    }
}

}  // namespace EngineCore
}  // namespace Veltane
