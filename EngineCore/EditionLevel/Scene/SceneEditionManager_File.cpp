#include "EngineCore/EditionLevel/EditionRecordReads.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

using EditionRecordReads::Fits;

namespace {

// The first section version of each group of fields.
const u8 kFirstVersionWithGrid = 1;
const u8 kFirstVersionWithPrelighting = 2;
const u8 kFirstVersionWithLightmapSurfaceOffset = 3;
const u8 kFirstVersionWithAmbientOcclusionAmount = 4;
const u8 kFirstVersionWithLayers = 5;
const u8 kFirstVersionWithTerrainPrelighting = 7;
const u8 kFirstVersionWithBackfaceRayCasting = 8;

// Sizes on file of the fixed groups.
const u32 kFiltersBytes = 4 + 4;
const u32 kGridBytes = 4 + 4;
const u32 kPrelightingBytes = 4 + 4 + 1 + 2 + 4 + 4 + 1 + 6;
const u32 kLayerHeaderBytes = 2 + 2;
const u32 kLayerFieldsBytes = 4 + 4 + 4;  // colour, flags, object count

bool CutShort() {
    Log::Error(kLogCategoryLoadSave, "Scene edition data is cut short: the rest of it is ignored");
    return false;
}

}  // namespace

bool SceneEditionManager::Save(File& file) const {
    // The face selection belongs to the preview object of one session: it is never stored.
    const u32 filter = iSelectionFilter == kSelectionFilterFaces ? u32(kSelectionFilterAll) : u32(iSelectionFilter);
    file << kSectionVersion << filter << iDisplayFilter;
    file << iGridCellCount << fGridCellSize;
    file << fPrelightingClipDistance << iPrelightingSkylightColor << bPrelightingUseAmbientOcclusion
         << iPrelightingAmbientOcclusionQuality << fPrelightingAmbientOcclusionSurfaceOffset
         << fPrelightingAmbientOcclusionDistance << bPrelightingAmbientOcclusionUseDistanceAttenuation
         << iPrelightingLightmapResolution << iPrelightingLightmapCompression << iPrelightingLightmapSubsampling
         << bPrelightingLightmapUseQuantizer << iPrelightingLightmapQuantizerDecimals << bPrelightingLightmapUseBlur;
    file << fPrelightingLightmapSurfaceOffset << fPrelightingAmbientOcclusionAmount;
    file << fTerrainPrelightingAmbientOcclusionAmount << fTerrainPrelightingAmbientOcclusionDistance;
    file << iDefaultLayer << GetLayerCount();
    for (u32 l = 0; l < aLayers.GetCount(); ++l) {
        const Layer& layer = aLayers[l];
        file << layer.oName << layer.iColor << layer.iFlags << layer.aObjects.GetCount();
        for (u32 i = 0; i < layer.aObjects.GetCount(); ++i) file << layer.aObjects[i]->GetID();
    }
    file << bPrelightingUseBackfaceRayCasting;
    return true;
}

bool SceneEditionManager::Load(File& file) {
    if (!Fits(file, 1 + kFiltersBytes)) return CutShort();
    u8 version = 0;
    u32 selectionFilter = 0;
    file >> version >> selectionFilter >> iDisplayFilter;
    // The face filter is never written (its preview belongs to one session): read from a damaged file it would leave
    // the filter on faces with no preview, and setting it to faces again would then change nothing.
    iSelectionFilter = selectionFilter == kSelectionFilterFaces ? kSelectionFilterAll
                                                                : static_cast<SelectionFilter>(selectionFilter);
    // The axis cross is always shown after a load.
    iDisplayFilter |= kDisplayAxisCross;
    // A newer version is read as the newest this build knows; the section end skips what follows.
    if (version < kFirstVersionWithGrid) return true;
    if (!Fits(file, kGridBytes)) return CutShort();
    file >> iGridCellCount >> fGridCellSize;
    if (version < kFirstVersionWithPrelighting) return true;
    if (!LoadPrelighting(file, version)) return CutShort();
    if (version < kFirstVersionWithLayers) return true;

    if (!Fits(file, kLayerHeaderBytes)) return CutShort();
    u16 defaultLayer = 0;
    u16 layerCount = 0;
    file >> defaultLayer >> layerCount;
    // Each record is read whole before its layer is added: a cut record adds no layer.
    for (u32 i = 0; i < layerCount; ++i) {
        const u16 index = i == 0 ? 0 : GetLayerCount();
        if (!LoadLayer(file, index)) return CutShort();
    }
    // Checked once the layers exist: the default must name one of them.
    if (!SetDefaultLayer(defaultLayer)) {
        Log::WarningF(kLogCategoryLoadSave, "Scene edition data names default layer %u of %u: kept layer %u",
                      unsigned(defaultLayer), unsigned(GetLayerCount()), unsigned(iDefaultLayer));
    }
    if (version < kFirstVersionWithBackfaceRayCasting) return true;
    if (!Fits(file, 1)) return CutShort();
    file >> bPrelightingUseBackfaceRayCasting;
    return true;
}

bool SceneEditionManager::LoadPrelighting(File& file, u8 version) {
    u32 size = kPrelightingBytes;
    if (version >= kFirstVersionWithLightmapSurfaceOffset) size += 4;
    if (version >= kFirstVersionWithAmbientOcclusionAmount) size += 4;
    if (version >= kFirstVersionWithTerrainPrelighting) size += 8;
    if (!Fits(file, size)) return false;
    file >> fPrelightingClipDistance >> iPrelightingSkylightColor >> bPrelightingUseAmbientOcclusion >>
        iPrelightingAmbientOcclusionQuality >> fPrelightingAmbientOcclusionSurfaceOffset >>
        fPrelightingAmbientOcclusionDistance >> bPrelightingAmbientOcclusionUseDistanceAttenuation >>
        iPrelightingLightmapResolution >> iPrelightingLightmapCompression >> iPrelightingLightmapSubsampling >>
        bPrelightingLightmapUseQuantizer >> iPrelightingLightmapQuantizerDecimals >> bPrelightingLightmapUseBlur;
    if (version >= kFirstVersionWithLightmapSurfaceOffset) file >> fPrelightingLightmapSurfaceOffset;
    if (version >= kFirstVersionWithAmbientOcclusionAmount) file >> fPrelightingAmbientOcclusionAmount;
    if (version >= kFirstVersionWithTerrainPrelighting) {
        file >> fTerrainPrelightingAmbientOcclusionAmount >> fTerrainPrelightingAmbientOcclusionDistance;
    }
    return true;
}

bool SceneEditionManager::LoadLayer(File& file, u16 index) {
    String name;
    if (!EditionRecordReads::ReadString(file, name) || !Fits(file, kLayerFieldsBytes)) return false;
    GFXColor colour = 0;
    u32 flags = 0;
    u32 objectCount = 0;
    file >> colour >> flags >> objectCount;
    // The count comes from the file: it must fit the bytes left before anything is read or made for it.
    if (!Fits(file, u64(objectCount) * 4)) return false;
    if (index >= GetLayerCount()) {
        u16 added = 0;
        if (!AddLayer(added)) return false;
    }
    Layer& layer = aLayers[index];
    layer.oName = name;
    // The colour rule ran when the colour was set and is not idempotent for light colours: applied again at each
    // load it would darken them every save and load. A scene loads the colour it saved.
    layer.iColor = colour;
    layer.iFlags = flags;
    for (u32 i = 0; i < objectCount; ++i) {
        u32 id = 0;
        file >> id;
        // Objects the scene does not have, or that have no edition record, are skipped.
        Object* object = pScene ? pScene->GetObject(id) : nullptr;
        if (object) SetObjectLayer(object, index);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
