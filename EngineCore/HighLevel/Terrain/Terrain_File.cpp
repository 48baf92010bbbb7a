#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"


namespace Veltane {
namespace EngineCore {

// The terrain section of the scene file: the version byte, the chunks, the geometry modifiers, the material,
// vegetation and road layers, the chunk tree and the flags, each record but the first and the last in a section of
// its own.

namespace {

// Counts and chunk indices of the section are stored in 16 bits.
const u32 kMaxStoredCount = 0xFFFF;
// Versions that gate the records and fields of the section.
const u8 kFirstVersionWithGrid = 11;
const u8 kLastVersionWithoutChunkTree = 11;
const u8 kLastVersionWithoutFlags = 16;
const u8 kFirstVersionWithoutDefaultDynamicLighting = 22;
const u8 kLastVersionWithoutChunkSize = 30;
const u8 kLastVersionWithoutRoads = 31;
const u8 kLastVersionWithoutChunkTextureSize = 33;
// The first version whose material layers record holds the emissive colour, and the first with any colour.
const u8 kFirstVersionWithEmissive = 26;
const u8 kFirstVersionWithColors = 4;

}  // namespace

void Terrain::ClearForLoad() {
    // The tree is loaded or built again after the chunks, whatever the section holds.
    RemoveAllChunks();
    RemoveAllGeometryModifiers();
    RemoveAllMaterialLayers();
    RemoveAllVegetationLayers();
    RemoveAllRoadLayers();
}

bool Terrain::Load(File& file) {
    ClearForLoad();
    u8 version = 0;
    file >> version;
    if (file.HasReadError()) {
        Log::Error(kLogCategoryLoadSave, "Terrain section is empty");
        return false;
    }
    // Every field is gated on a version at or below this one, so a newer section reads as this version's.
    if (version > kSectionVersion) version = kSectionVersion;
    bool whole = LoadChunks(file, version);
    whole = LoadGeometryModifiers(file, version) && whole;
    whole = LoadTerrainMaterialLayers(file, version) && whole;
    whole = LoadTerrainVegetationLayers(file, version) && whole;
    if (version > kLastVersionWithoutRoads) whole = LoadTerrainRoadLayers(file, version) && whole;
    // The stored box and counts are superseded by the chunks' own.
    ComputeBoundingBox();
    if (version > kLastVersionWithoutChunkTree) whole = LoadChunkTree(file, version) && whole;
    else if (!oChunkTree.Build(this) && aChunks.GetCount()) whole = false;
    if (version > kLastVersionWithoutFlags) file >> iFlags;
    if (version < kFirstVersionWithoutDefaultDynamicLighting) iFlags |= kFlagDynamicLighting;
    Log::MessageF(kLogCategoryLoadSave, "Terrain loaded (%d chunks, %d nodes, %d levels)",
                  static_cast<int>(aChunks.GetCount()), static_cast<int>(oChunkTree.GetNodeCount()),
                  static_cast<int>(oChunkTree.iDepth));
    return whole && !file.HasReadError();
}

bool Terrain::Save(File& file) {
    file << kSectionVersion;
    bool saved = SaveChunks(file);
    saved = SaveGeometryModifiers(file) && saved;
    saved = SaveTerrainMaterialLayers(file) && saved;
    saved = SaveTerrainVegetationLayers(file) && saved;
    saved = SaveTerrainRoadLayers(file) && saved;
    saved = SaveChunkTree(file) && saved;
    file << iFlags;
    return saved && !file.HasWriteError();
}

bool Terrain::SaveChunks(File& file) {
    const u32 count = aChunks.GetCount();
    if (count > kMaxStoredCount) {
        Log::ErrorF(kLogCategoryLoadSave, "Terrain of %u chunks cannot be saved (at most %u)", count,
                    kMaxStoredCount);
        return false;
    }
    if (!file.BeginWriteSection()) return false;
    ComputeBoundingBox();
    UnifyChunksBorders();
    file << oBoundingBox.min << oBoundingBox.max << static_cast<u16>(count) << iChunkCountX << iChunkCountZ
         << iChunkSize << iChunkTextureSize;
    const bool borderNormalsOnly = (iFlags & kFlagBorderNormalsOnly) != 0;
    bool saved = true;
    for (u32 c = 0; c < count; ++c) {
        TerrainGeometryMap& map = aChunks[c].oGeometryMap;
        const u8 others = static_cast<u8>(map.GetFlags() & ~TerrainGeometryMap::kFlagBorderNormalsOnly);
        map.SetFlags(borderNormalsOnly ? static_cast<u8>(others | TerrainGeometryMap::kFlagBorderNormalsOnly) : others);
        saved = aChunks[c].Save(file) && saved;
    }
    return file.EndWriteSection() && saved;
}

bool Terrain::LoadChunks(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        // The section entered as far as the data goes is left again, so that the caller's reading goes on.
        file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Terrain chunks section is damaged");
        return false;
    }
    u16 count = 0;
    if (version >= kFirstVersionWithGrid) {
        file >> oBoundingBox.min >> oBoundingBox.max >> count >> iChunkCountX >> iChunkCountZ;
        if (version > kLastVersionWithoutChunkSize) file >> iChunkSize;
        if (version > kLastVersionWithoutChunkTextureSize) file >> iChunkTextureSize;
    } else {
        file >> count;
    }
    // Each chunk comes with a scene object: a count the bytes cannot hold creates none.
    bool whole = !file.HasReadError() &&
                 static_cast<u64>(count) * TerrainChunk::GetLeastRecordSize(version) <= file.GetReadableSize();
    if (whole && count) aChunks.Grow(count);
    u32 read = 0;
    for (; read < count && whole; ++read) {
        u32 index = 0;
        if (!AddChunk(index)) break;
        // File reads stop only at the end of the data: a record that ran past its section read its neighbours'.
        const u32 left = file.GetReadableSize();
        const u32 start = file.GetCursor();
        if (!aChunks[index].Load(file, version) || file.GetCursor() - start > left) {
            RemoveChunkAt(index);
            whole = false;
        }
    }
    whole = whole && read == count;
    file.EndReadSection();
    if (!whole)
        Log::ErrorF(kLogCategoryLoadSave, "Terrain chunks section is damaged: %u of its %u chunks read",
                    aChunks.GetCount(), static_cast<u32>(count));
    return whole;
}

bool Terrain::SaveChunkTree(File& file) {
    if (!file.BeginWriteSection()) return false;
    const bool saved = oChunkTree.Save(file);
    return file.EndWriteSection() && saved;
}

bool Terrain::LoadChunkTree(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        // Without a tree the chunks could neither be drawn nor queried.
        Log::Error(kLogCategoryLoadSave, "Terrain quadtree section is damaged: the tree is built from the chunks");
        oChunkTree.Build(this);
        return false;
    }
    const bool read = oChunkTree.Load(file, version, this);
    file.EndReadSection();
    return read;
}

// ---------------------------------------------------------------------------
// Layer records

namespace {

// Opens a layer section for reading; false, logged and with the section left, when it cannot be opened.
bool BeginLayerSection(File& file, const char* what) {
    if (file.BeginReadSection()) return true;
    file.EndReadSection();
    Log::ErrorF(kLogCategoryLoadSave, "Terrain %s section is damaged", what);
    return false;
}

// Reads the layer count and checks it against the bytes the smallest records would take; false, logged, when they
// cannot all be there.
bool ReadLayerCount(File& file, u32 leastRecordBytes, u16& count, const char* what) {
    file >> count;
    if (!file.HasReadError() && static_cast<u64>(count) * leastRecordBytes <= file.GetReadableSize()) return true;
    Log::ErrorF(kLogCategoryLoadSave, "Terrain %s section is damaged: %u layers cannot fit", what,
                static_cast<u32>(count));
    return false;
}

// Reads one layer record; false when it ran past the data or past its section, whose reading then stops.
template <class Layer>
bool ReadLayer(File& file, Layer& layer, u8 version) {
    // File reads stop only at the end of the data: a record that ran past its section read its neighbours'.
    const u32 left = file.GetReadableSize();
    const u32 start = file.GetCursor();
    return layer.Load(file, version) && !file.HasReadError() && file.GetCursor() - start <= left;
}

// Logs that a layers section was cut short after `read` of its `count` layers.
void LogCutSection(const char* what, u32 read, u32 count) {
    Log::ErrorF(kLogCategoryLoadSave, "Terrain %s section is damaged: %u of its %u layers read", what, read, count);
}

// Logs that a save stopped at a count or index that does not fit its 16 bits.
bool RefuseSave(const char* what, u32 largest) {
    Log::ErrorF(kLogCategoryLoadSave, "Terrain %s cannot be saved: %u does not fit in 16 bits", what, largest);
    return false;
}

}  // namespace

u32 Terrain::LargestStoredValue(const Array<u32, 22>& chunks, u32 largest) {
    if (chunks.GetCount() > largest) largest = chunks.GetCount();
    for (u32 e = 0; e < chunks.GetCount(); ++e) largest = chunks[e] > largest ? chunks[e] : largest;
    return largest;
}

bool Terrain::DropUnloadedChunks(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks) const {
    bool none = true;
    for (u32 e = chunks.GetCount(); e-- > 0;) {
        if (chunks[e] < aChunks.GetCount()) continue;
        masks.Remove(chunks[e]);
        chunks.RemoveAt(e, 1);
        none = false;
    }
    return none;
}

bool Terrain::DropUnownedVegetationEntries() {
    bool none = true;
    for (u32 c = 0; c < aChunks.GetCount(); ++c) {
        IntegerHashTable<TerrainChunk::VegetationInfos, 22>& table = aChunks[c].oVegetationTable;
        // Keys ascend: those naming no layer are the last ones.
        while (table.GetCount() && table.GetKeyAt(table.GetCount() - 1) >= aVegetationLayers.GetCount()) {
            table.RemoveAt(table.GetCount() - 1);
            none = false;
        }
    }
    return none;
}

bool Terrain::SaveTerrainMaterialLayers(File& file) {
    u32 largest = aMaterialLayers.GetCount();
    for (u32 l = 0; l < aMaterialLayers.GetCount(); ++l) largest = LargestStoredValue(aMaterialLayers[l].aChunks, largest);
    if (largest > kMaxStoredCount) return RefuseSave("material layers", largest);
    if (!file.BeginWriteSection()) return false;
    file << iMaterialEmissive << iMaterialAmbient << iMaterialDiffuse << iMaterialSpecular
         << static_cast<u16>(aMaterialLayers.GetCount());
    for (u32 l = 0; l < aMaterialLayers.GetCount(); ++l) aMaterialLayers[l].Save(file);
    return file.EndWriteSection() && !file.HasWriteError();
}

bool Terrain::LoadTerrainMaterialLayers(File& file, u8 version) {
    const char* const what = "material layers";
    if (!BeginLayerSection(file, what)) return false;
    if (version >= kFirstVersionWithColors) {
        if (version >= kFirstVersionWithEmissive) file >> iMaterialEmissive;
        file >> iMaterialAmbient >> iMaterialDiffuse >> iMaterialSpecular;
    }
    u16 count = 0;
    bool whole = ReadLayerCount(file, TerrainMaterialLayer::GetLeastRecordSize(version), count, what);
    if (whole && count) aMaterialLayers.Grow(count);
    bool clean = true;
    for (u32 k = 0; k < count && whole; ++k) {
        u32 index = 0;
        if (!AddMaterialLayer(index)) {
            whole = false;
            break;
        }
        TerrainMaterialLayer& layer = aMaterialLayers[index];
        if (!ReadLayer(file, layer, version)) {
            RemoveMaterialLayerAt(index);
            LogCutSection(what, index, count);
            whole = false;
            break;
        }
        clean = DropUnloadedChunks(layer.aChunks, layer.oMasks) && clean;
        for (u32 e = 0; e < layer.aChunks.GetCount(); ++e) aChunks[layer.aChunks[e]].oMaterialTable.Add(index, 0);
    }
    if (!clean) Log::Error(kLogCategoryLoadSave, "Terrain material layers name chunks that are not loaded: dropped");
    file.EndReadSection();
    return whole && clean;
}

bool Terrain::SaveTerrainVegetationLayers(File& file) {
    u32 largest = aVegetationLayers.GetCount();
    for (u32 l = 0; l < aVegetationLayers.GetCount(); ++l)
        largest = LargestStoredValue(aVegetationLayers[l].aChunks, largest);
    if (largest > kMaxStoredCount) return RefuseSave("vegetation layers", largest);
    if (!file.BeginWriteSection()) return false;
    file << static_cast<u16>(aVegetationLayers.GetCount());
    for (u32 l = 0; l < aVegetationLayers.GetCount(); ++l) aVegetationLayers[l].Save(file);
    return file.EndWriteSection() && !file.HasWriteError();
}

bool Terrain::LoadTerrainVegetationLayers(File& file, u8 version) {
    const char* const what = "vegetation layers";
    const bool opened = BeginLayerSection(file, what);
    bool whole = opened;
    u16 count = 0;
    if (opened) whole = ReadLayerCount(file, TerrainVegetationLayer::GetLeastRecordSize(version), count, what);
    if (whole && count) aVegetationLayers.Grow(count);
    bool clean = true;
    for (u32 k = 0; k < count && whole; ++k) {
        u32 index = 0;
        if (!AddVegetationLayer(index)) {
            whole = false;
            break;
        }
        TerrainVegetationLayer& layer = aVegetationLayers[index];
        if (!ReadLayer(file, layer, version)) {
            RemoveVegetationLayerAt(index);
            LogCutSection(what, index, count);
            whole = false;
            break;
        }
        clean = DropUnloadedChunks(layer.aChunks, layer.oMasks) && clean;
        // A chunk record read earlier may have given the chunk its entry already, with its anchors.
        for (u32 e = 0; e < layer.aChunks.GetCount(); ++e) aChunks[layer.aChunks[e]].oVegetationTable.AddEmpty(index);
    }
    if (!clean) Log::Error(kLogCategoryLoadSave, "Terrain vegetation layers name chunks that are not loaded: dropped");
    if (!DropUnownedVegetationEntries()) {
        Log::Error(kLogCategoryLoadSave, "Terrain chunks hold vegetation of layers that do not exist: dropped");
        clean = false;
    }
    if (opened) file.EndReadSection();
    return whole && clean;
}

bool Terrain::SaveTerrainRoadLayers(File& file) {
    u32 largest = aRoadLayers.GetCount();
    for (u32 l = 0; l < aRoadLayers.GetCount(); ++l) {
        const TerrainRoadLayer& layer = aRoadLayers[l];
        largest = layer.aCurves.GetCount() > largest ? layer.aCurves.GetCount() : largest;
        largest = layer.aIndices.GetCount() > largest ? layer.aIndices.GetCount() : largest;
        for (u32 c = 0; c < layer.aCurves.GetCount(); ++c) {
            const u32 points = layer.aCurves[c].GetPointCount();
            largest = points > largest ? points : largest;
        }
    }
    if (largest > kMaxStoredCount) return RefuseSave("road layers", largest);
    if (!file.BeginWriteSection()) return false;
    file << static_cast<u16>(aRoadLayers.GetCount());
    for (u32 l = 0; l < aRoadLayers.GetCount(); ++l) aRoadLayers[l].Save(file);
    return file.EndWriteSection() && !file.HasWriteError();
}

bool Terrain::LoadTerrainRoadLayers(File& file, u8 version) {
    const char* const what = "road layers";
    if (!BeginLayerSection(file, what)) return false;
    u16 count = 0;
    bool whole = ReadLayerCount(file, TerrainRoadLayer::GetLeastRecordSize(version), count, what);
    if (whole && count) aRoadLayers.Grow(count);
    for (u32 k = 0; k < count && whole; ++k) {
        u32 index = 0;
        if (!AddRoadLayer(index)) {
            whole = false;
            break;
        }
        if (!ReadLayer(file, aRoadLayers[index], version)) {
            RemoveRoadLayerAt(index);
            LogCutSection(what, index, count);
            whole = false;
        }
    }
    file.EndReadSection();
    return whole;
}

}  // namespace EngineCore
}  // namespace Veltane
