/*
 * Converts a vegetation layer to and from its record in the terrain section and manages the
 * references to its grass texture or object model. The record stores the resource by name; Load
 * turns the name back into a pointer through the kernel's factories. Fields that came later are
 * gated by version, and the constructor's values remain where a record lacks them, so Load expects
 * a new layer that holds no resource yet. The filtering mode, the instance limit and the instances
 * are not part of the record.
 */
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Terrain section versions that gate the fields of a layer record.
const u8 kFirstVersionWithSlopeRange = 2;
const u8 kFirstVersionWithWind = 3;
const u8 kFirstVersionWithMapMixes = 20;
const u8 kFirstVersionWithFullSlopeRange = 21;
// Masks start at version 27 here but at 28 in material layers, so the two constants can't be
// shared.
const u8 kFirstVersionWithMasks = 27;
const u8 kFirstVersionWithHeightRange = 29;
const u8 kFirstVersionWithScaleRandomFactor = 33;
const u8 kFirstVersionWithName = 36;
const u32 kDefaultMaxVisibleInstances = 1000000;

// Load uses this to decide whether a name follows the floats. It must agree with the branches in
// Save: a type that writes no name but is expected to have one would shift everything read after
// it.
bool HasResourceName(u8 type) { return type == TerrainVegetationLayer::kTypeGrass || type == TerrainVegetationLayer::kTypeMesh; }

}  // namespace

TerrainVegetationLayer::TerrainVegetationLayer()
    : iType(kTypeGrass),
      iFlags(0),
      iGrassTextureFilteringMode(1),
      pGrassTexture(nullptr),
      pModel(nullptr),
      iGrassColor(0x808080FFu),
      vGrassSize(1.0f, 1.0f),
      fScaleRandomFactor(0.7f),
      fGrassViewDistance(0.0f),
      fGrassAlphaRef(0.0f),
      fGrassDensity(0.5f),
      afGrassSlopeRange{0.0f, 1.0f, 0.0f, 0.0f},
      fGrassWindAmplitude(0.2f),
      fGrassWindSpeed(1.0f),
      fGrassAlbedoMapMix(0.0f),
      fGrassLightMapMix(0.0f),
      afGrassHeightRange{-10000.0f, 10000.0f, 0.0f, 0.0f},
      iMaxVisibleInstances(kDefaultMaxVisibleInstances) {}

TerrainVegetationLayer::~TerrainVegetationLayer() {
    SetGrassTexture(nullptr);
    SetMeshModel(nullptr);
}

// The early return matters: if the layer held the last reference to this same texture, Release
// could destroy it before AddRef. The caller keeps its own reference, since the layer adds one for
// itself.
void TerrainVegetationLayer::SetGrassTexture(GFXTexture* texture) {
    if (texture == pGrassTexture) return;
    if (pGrassTexture) pGrassTexture->Release();
    pGrassTexture = texture;
    if (pGrassTexture) pGrassTexture->AddRef();
}

// Follows the same order as SetGrassTexture, for the same reason; null just drops the model held.
void TerrainVegetationLayer::SetMeshModel(ObjectModel* model) {
    if (model == pModel) return;
    if (pModel) pModel->Release();
    pModel = model;
    if (pModel) pModel->AddRef();
}

// The resource name is left out because types other than grass and mesh have none. The first
// version gives 28 bytes, version 36 gives 28 + 8 + 8 + 16 + 8 + 8 + 4 + 4 = 84.
u32 TerrainVegetationLayer::GetLeastRecordSize(u8 version) {
    u32 bytes = 1 + 1 + 4 + 8 + 4 + 4 + 4 + 2;  // type, flags, colour, size, three floats, chunk count
    if (version >= kFirstVersionWithSlopeRange) bytes += 8;
    if (version >= kFirstVersionWithFullSlopeRange) bytes += 8;
    if (version >= kFirstVersionWithHeightRange) bytes += 16;
    if (version >= kFirstVersionWithWind) bytes += 8;
    if (version >= kFirstVersionWithMapMixes) bytes += 8;
    if (version >= kFirstVersionWithScaleRandomFactor) bytes += 4;
    if (version >= kFirstVersionWithName) bytes += 4;
    return bytes;
}

bool TerrainVegetationLayer::Save(File& file) {
    file << iType << iFlags << iGrassColor << vGrassSize << fGrassViewDistance << fGrassAlphaRef << fGrassDensity;
    for (float value : afGrassSlopeRange) file << value;
    for (float value : afGrassHeightRange) file << value;
    file << fGrassWindAmplitude << fGrassWindSpeed << fGrassAlbedoMapMix << fGrassLightMapMix << fScaleRandomFactor;
    // Grass without a texture still writes an empty name, because Load expects a string for this
    // type.
    if (iType == kTypeGrass) file << (pGrassTexture ? pGrassTexture->GetName() : String());
    else if (iType == kTypeMesh) file << (pModel ? pModel->GetName() : String());
    TerrainMaskMap::SaveChunkList(file, aChunks, oMasks);
    file << oName;
    return true;
}

bool TerrainVegetationLayer::Load(File& file, u8 version) {
    file >> iType >> iFlags >> iGrassColor >> vGrassSize >> fGrassViewDistance >> fGrassAlphaRef >> fGrassDensity;
    // The slope range came in two steps: a version 20 record sets the first two values and leaves
    // the last two at 0.
    if (version >= kFirstVersionWithSlopeRange) file >> afGrassSlopeRange[0] >> afGrassSlopeRange[1];
    if (version >= kFirstVersionWithFullSlopeRange) file >> afGrassSlopeRange[2] >> afGrassSlopeRange[3];
    if (version >= kFirstVersionWithHeightRange) {
        for (float& value : afGrassHeightRange) file >> value;
    }
    if (version >= kFirstVersionWithWind) file >> fGrassWindAmplitude >> fGrassWindSpeed;
    if (version >= kFirstVersionWithMapMixes) file >> fGrassAlbedoMapMix >> fGrassLightMapMix;
    if (version >= kFirstVersionWithScaleRandomFactor) file >> fScaleRandomFactor;
    if (HasResourceName(iType)) {
        String name;
        file >> name;
        // A name cut short must not reach the factories. An empty one skips the look-up and leaves
        // the pointer null.
        if (file.HasReadError()) return false;
        if (!name.IsEmpty()) LoadReference(Kernel::GetInstance()->GetPackName() + name);
    }
    // LoadChunkList appends, so the list and masks must start empty. Records before version 27
    // give each chunk the default mask, full effect.
    if (file.HasReadError() || !TerrainMaskMap::LoadChunkList(file, version >= kFirstVersionWithMasks, aChunks, oMasks))
        return false;
    if (version >= kFirstVersionWithName) file >> oName;
    return !file.HasReadError();
}

void TerrainVegetationLayer::LoadReference(const String& name) {
    // The look-ups hand over one reference each, which the layer keeps.
    Kernel* kernel = Kernel::GetInstance();
    // The pointers are assigned directly because SetGrassTexture and SetMeshModel would add a
    // second reference that nothing releases. Nothing is released here either, which holds only
    // while both pointers are still null, as in a new layer.
    if (iType == kTypeGrass) {
        Resource* texture = kernel->pResourceFactory ? kernel->pResourceFactory->GetResource(Resource::kTypeTexture, name)
                                                     : nullptr;
        // The cast relies on the request above having asked for kTypeTexture.
        pGrassTexture = static_cast<GFXTexture*>(texture);
    } else {
        // Only the mesh type gets here, since Load calls this only for types with a resource name.
        // Without a factory the model stays null.
        pModel = kernel->pObjectModelFactory ? kernel->pObjectModelFactory->GetObjectModel(name) : nullptr;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
