/*
 * Converts a material layer to and from its record in the terrain section. Save writes a single
 * layout, the one Load reads from version 28 on; each field that came later has a version gate in
 * Load. The constructor's values stand in for whatever an older record lacks, so Load needs a
 * freshly constructed layer. GetLeastRecordSize repeats the gates as a sum, so a change to the
 * record has to be made in all three methods.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Terrain section versions that gate the fields of a layer record.
const u8 kLastVersionWithDiscardedWords = 3;
const u8 kFirstVersionWithOperator = 6;
const u8 kFirstVersionWithSlopeRange = 7;
const u8 kFirstVersionWithFourthSlopeValue = 8;
const u8 kFirstVersionWithName = 15;
const u8 kFirstVersionWithColor = 16;
const u8 kFirstVersionWithHeightRange = 24;
const u8 kFirstVersionWithRelaxingIterations = 25;
const u8 kFirstVersionWithMasks = 28;
// Three words the oldest records carry after the tiling, read past.
const u32 kDiscardedWordBytes = 3 * 4;

}  // namespace

TerrainMaterialLayer::TerrainMaterialLayer()
    : iFirstByte(0),
      iFlags(0),
      iOperator(0),
      apResources{nullptr, nullptr},
      iColor(0xFFFFFFFFu),
      vUVOffset(0.0f, 0.0f),
      vUVScale(1.0f, 1.0f),
      fSoftness(0.0f),
      afHeightRange{-10000.0f, 10000.0f, 0.0f, 0.0f},
      afSlopeRange{0.0f, 1.0f, 0.0f, 0.0f},
      iRelaxingIterations(0) {}

TerrainMaterialLayer::~TerrainMaterialLayer() {
    for (RefCounter*& resource : apResources) {
        if (resource) resource->Release();
        resource = nullptr;
    }
}

// Names count as their 4-byte lengths and the chunk list as its 16-bit count, as if all were
// empty; masks add nothing because they come only with chunks. Version 3 gives 28 + 12 = 40 bytes,
// version 5 gives 28, version 28 gives 28 + 1 + 12 + 4 + 20 + 2 + 4 + 4 = 75.
u32 TerrainMaterialLayer::GetLeastRecordSize(u8 version) {
    u32 bytes = 1 + 1 + 4 + 4 + 8 + 8 + 2;  // bytes, names' lengths, tiling, chunk count
    if (version >= kFirstVersionWithOperator) bytes += 1;
    if (version <= kLastVersionWithDiscardedWords) bytes += kDiscardedWordBytes;
    if (version >= kFirstVersionWithSlopeRange) bytes += 12;
    if (version >= kFirstVersionWithFourthSlopeValue) bytes += 4;
    if (version >= kFirstVersionWithHeightRange) bytes += 16 + 4;
    if (version >= kFirstVersionWithRelaxingIterations) bytes += 2;
    if (version >= kFirstVersionWithName) bytes += 4;
    if (version >= kFirstVersionWithColor) bytes += 4;
    return bytes;
}

bool TerrainMaterialLayer::Save(File& file) {
    // The file holds the operator before the flags.
    file << iFirstByte << iOperator << iFlags << oAlbedoMapName << oNormalMapName << vUVOffset << vUVScale;
    // Slope goes before height, the reverse of the members' order in the class; Load relies on it.
    for (float value : afSlopeRange) file << value;
    for (float value : afHeightRange) file << value;
    file << fSoftness << iRelaxingIterations;
    // This call keeps Save from being const: a mask full everywhere is collapsed to size 0 in the
    // layer itself.
    TerrainMaskMap::SaveChunkList(file, aChunks, oMasks);
    file << oName << iColor;
    return true;
}

bool TerrainMaterialLayer::Load(File& file, u8 version) {
    file >> iFirstByte;
    if (version >= kFirstVersionWithOperator) file >> iOperator;
    file >> iFlags >> oAlbedoMapName >> oNormalMapName >> vUVOffset >> vUVScale;
    if (version <= kLastVersionWithDiscardedWords) file.SkipBytes(kDiscardedWordBytes);
    // A version 7 record holds three slope values, so afSlopeRange[3] keeps the constructor's 0.
    if (version >= kFirstVersionWithSlopeRange) file >> afSlopeRange[0] >> afSlopeRange[1] >> afSlopeRange[2];
    if (version >= kFirstVersionWithFourthSlopeValue) file >> afSlopeRange[3];
    if (version >= kFirstVersionWithHeightRange) {
        for (float& value : afHeightRange) file >> value;
        file >> fSoftness;
    }
    if (version >= kFirstVersionWithRelaxingIterations) file >> iRelaxingIterations;
    // Before version 28 a chunk is a bare index and gets the default mask, full effect. The name
    // and colour follow the list, so it must be consumed exactly.
    if (file.HasReadError() || !TerrainMaskMap::LoadChunkList(file, version >= kFirstVersionWithMasks, aChunks, oMasks))
        return false;
    if (version >= kFirstVersionWithName) file >> oName;
    if (version >= kFirstVersionWithColor) file >> iColor;
    return !file.HasReadError();
}

}  // namespace EngineCore
}  // namespace Veltane
