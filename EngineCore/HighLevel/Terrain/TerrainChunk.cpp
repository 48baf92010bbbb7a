#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The last terrain section versions without the light texture name, and with the anchor scale as a byte of its
// own in front of the colour.
const u8 kLastVersionWithoutLightName = 17;
const u8 kLastVersionWithScaleByte = 29;
// Bytes of the fixed fields: flags, position and box; the geometry map record's header and count; one name's
// length; the vegetation entry count; an entry's key and anchor count; an anchor without the scale byte.
const u32 kFixedFieldBytes = 4 + 12 + 24;
const u32 kLeastGeometryMapBytes = 7;
const u32 kNameLengthBytes = 4;
const u32 kEntryCountBytes = 4;
const u32 kEntryHeaderBytes = 8;
const u32 kAnchorBytes = 12 + 9 + 4;

u32 AnchorBytes(u8 version) { return kAnchorBytes + (version <= kLastVersionWithScaleByte ? 1 : 0); }

void WriteAxis(File& file, const s8 (&axis)[3]) { file << axis[0] << axis[1] << axis[2]; }

void ReadAxis(File& file, s8 (&axis)[3]) { file >> axis[0] >> axis[1] >> axis[2]; }

}  // namespace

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

u32 TerrainChunk::GetLeastRecordSize(u8 version) {
    const u32 names = version > kLastVersionWithoutLightName ? 3 : 2;
    return kFixedFieldBytes + kLeastGeometryMapBytes + names * kNameLengthBytes + kEntryCountBytes;
}

bool TerrainChunk::Save(File& file) {
    Kernel::GetInstance()->RefreshEditorUI();
    file << iFlags << (pObject ? pObject->oTransform.ComputeGlobalTranslation() : Vector3()) << oBoundingBox.min
         << oBoundingBox.max;
    oGeometryMap.Save(file);
    file << oAlbedoTextureName << oNormalTextureName << oLightTextureName;
    // The table keeps its keys ascending, so a chunk record never repeats one.
    file << oVegetationTable.GetCount();
    for (u32 e = 0; e < oVegetationTable.GetCount(); ++e) {
        const Array<EntityAnchor, 22>& anchors = oVegetationTable.GetValueAt(e).aAnchors;
        file << oVegetationTable.GetKeyAt(e) << anchors.GetCount();
        for (u32 a = 0; a < anchors.GetCount(); ++a) {
            const EntityAnchor& anchor = anchors[a];
            file << anchor.vPosition;
            WriteAxis(file, anchor.aXAxis);
            WriteAxis(file, anchor.aYAxis);
            WriteAxis(file, anchor.aZAxis);
            file << anchor.iColor;
        }
    }
    return !file.HasWriteError();
}

bool TerrainChunk::Load(File& file, u8 version) {
    file >> iFlags;
    iFlags &= ~kFlagsModified;
    Vector3 position;
    file >> position;
    if (pObject) pObject->oTransform.SetTranslation(position, kGlobalSpace);
    file >> oBoundingBox.min >> oBoundingBox.max;
    oGeometryMap.Load(file);
    file >> oAlbedoTextureName >> oNormalTextureName;
    if (version > kLastVersionWithoutLightName) file >> oLightTextureName;
    u32 entries = 0;
    file >> entries;
    if (file.HasReadError() || static_cast<u64>(entries) * kEntryHeaderBytes > file.GetReadableSize()) return false;
    const u32 anchorBytes = AnchorBytes(version);
    for (u32 e = 0; e < entries; ++e) {
        u32 key = 0, count = 0;
        file >> key >> count;
        if (file.HasReadError() || static_cast<u64>(count) * anchorBytes > file.GetReadableSize()) return false;
        // A repeated key cannot say whose anchors it holds: the first entry keeps its place and the repeat's
        // anchors are read past.
        VegetationInfos* infos = nullptr;
        if (!oVegetationTable.Get(key) && oVegetationTable.AddEmpty(key)) infos = oVegetationTable.Get(key);
        if (!infos || (count && !infos->aAnchors.Grow(count))) {
            file.SkipBytes(count * anchorBytes);
            continue;
        }
        for (u32 a = 0; a < count; ++a) {
            EntityAnchor anchor = {};
            file >> anchor.vPosition;
            ReadAxis(file, anchor.aXAxis);
            ReadAxis(file, anchor.aYAxis);
            ReadAxis(file, anchor.aZAxis);
            u8 scale = 0;
            if (version <= kLastVersionWithScaleByte) file >> scale;
            file >> anchor.iColor;
            // The scale had a byte of its own before it moved into the colour's alpha.
            if (version <= kLastVersionWithScaleByte) anchor.iColor = (anchor.iColor & ~0xFFu) | scale;
            infos->aAnchors.Add(anchor);
        }
    }
    return !file.HasReadError();
}

}  // namespace EngineCore
}  // namespace Veltane
