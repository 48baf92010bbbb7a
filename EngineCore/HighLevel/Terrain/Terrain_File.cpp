#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <initializer_list>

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
// The first versions whose layer records have this version's layout: a record kept from an older section cannot
// be written back under this version's number.
const u8 kFirstVersionOfMaterialLayout = 28;
const u8 kFirstVersionOfVegetationLayout = 36;
const u8 kFirstVersionOfRoadLayout = 35;

}  // namespace

void Terrain::ClearForLoad() {
    // The tree is loaded or built again after the chunks, whatever the section holds.
    RemoveAllChunks();
    RemoveAllGeometryModifiers();
    for (KeptRecord* record : {&oMaterialLayersRecord, &oVegetationLayersRecord, &oRoadLayersRecord}) {
        record->oBytes.Clear();
        record->bRead = false;
    }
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
// Layer records kept as read

bool Terrain::LoadKeptRecord(File& file, u8 version, KeptRecord& record, const char* what) {
    record.oBytes.Clear();
    record.bRead = false;
    bool whole = file.BeginReadSection();
    if (whole) whole = record.oBytes.Load(file);
    file.EndReadSection();
    if (!whole) {
        record.oBytes.Clear();
        Log::ErrorF(kLogCategoryLoadSave, "Terrain %s section is damaged", what);
        return false;
    }
    record.iVersion = version;
    record.bRead = true;
    return true;
}

bool Terrain::SaveKeptRecord(File& file, const KeptRecord& record, u8 firstVersion, const char* what,
                             void (Terrain::*writeEmpty)(File&) const) {
    if (record.bRead && record.iVersion < firstVersion) {
        Log::ErrorF(kLogCategoryLoadSave,
                    "Terrain %s read from a version %u section cannot be written as version %u: they are kept unread",
                    what, static_cast<u32>(record.iVersion), static_cast<u32>(kSectionVersion));
        return false;
    }
    if (!file.BeginWriteSection()) return false;
    if (record.bRead) record.oBytes.Save(file);
    else (this->*writeEmpty)(file);
    return file.EndWriteSection() && !file.HasWriteError();
}

void Terrain::WriteEmptyMaterialLayers(File& file) const {
    file << iMaterialEmissive << iMaterialAmbient << iMaterialDiffuse << iMaterialSpecular << static_cast<u16>(0);
}

void Terrain::WriteEmptyLayerCount(File& file) const { file << static_cast<u16>(0); }

bool Terrain::SaveTerrainMaterialLayers(File& file) {
    return SaveKeptRecord(file, oMaterialLayersRecord, kFirstVersionOfMaterialLayout, "material layers",
                          &Terrain::WriteEmptyMaterialLayers);
}

bool Terrain::LoadTerrainMaterialLayers(File& file, u8 version) {
    return LoadKeptRecord(file, version, oMaterialLayersRecord, "material layers");
}

bool Terrain::SaveTerrainVegetationLayers(File& file) {
    return SaveKeptRecord(file, oVegetationLayersRecord, kFirstVersionOfVegetationLayout, "vegetation layers",
                          &Terrain::WriteEmptyLayerCount);
}

bool Terrain::LoadTerrainVegetationLayers(File& file, u8 version) {
    return LoadKeptRecord(file, version, oVegetationLayersRecord, "vegetation layers");
}

bool Terrain::SaveTerrainRoadLayers(File& file) {
    return SaveKeptRecord(file, oRoadLayersRecord, kFirstVersionOfRoadLayout, "road layers",
                          &Terrain::WriteEmptyLayerCount);
}

bool Terrain::LoadTerrainRoadLayers(File& file, u8 version) {
    return LoadKeptRecord(file, version, oRoadLayersRecord, "road layers");
}

}  // namespace EngineCore
}  // namespace Veltane
