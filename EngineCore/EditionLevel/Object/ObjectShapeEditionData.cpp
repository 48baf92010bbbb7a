#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"

#include "EngineCore/EditionLevel/EditionRecordReads.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

namespace {

using EditionRecordReads::Fits;

// The first version that holds the levels, and the first that holds the flags and the lightmap size.
const u8 kFirstVersionWithLODs = 2;
const u8 kFirstVersionWithLightmap = 3;
// Bytes of one level in the file, and of the flags and lightmap size.
const u32 kLODBytes = 2;
const u32 kLightmapBytes = 4 + 2 + 2;

}  // namespace

ObjectShapeEditionData::ObjectShapeEditionData() : iFlags(0), iCustomLightmapWidth(0), iCustomLightmapHeight(0) {}

ObjectShapeEditionData::~ObjectShapeEditionData() { aLODs.RemoveAll(true); }

void ObjectShapeEditionData::SetCustomLightmapTexCoords(bool use) {
    if (use) {
        iFlags |= kFlagCustomLightmapTexCoords;
    } else {
        iFlags &= ~kFlagCustomLightmapTexCoords;
    }
}

void ObjectShapeEditionData::SetLODCount(u8 count) {
    const LOD level = {kDefaultLODScreenSize, kDefaultLODFactor};
    while (aLODs.GetCount() < count) {
        if (aLODs.Add(level) == Array<LOD>::kInvalidIndex) return;  // no memory: the levels made stay
    }
    if (aLODs.GetCount() > count) aLODs.RemoveAt(count, aLODs.GetCount() - count);
}

void ObjectShapeEditionData::SetLODScreenSizeAt(u8 index, u8 screenSize) {
    if (index < aLODs.GetCount()) aLODs[index].iScreenSize = screenSize;
}

void ObjectShapeEditionData::SetLODFactorAt(u8 index, u8 factor) {
    if (index < aLODs.GetCount()) aLODs[index].iFactor = factor;
}

bool ObjectShapeEditionData::Save(File& file) const {
    // Every way in keeps the levels within a byte's count; the count written and the levels after it must agree.
    const u32 count = aLODs.GetCount() < kMaxLODCount ? aLODs.GetCount() : kMaxLODCount;
    file << kVersion << static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) file << aLODs[i].iScreenSize << aLODs[i].iFactor;
    file << iFlags << iCustomLightmapWidth << iCustomLightmapHeight;
    return true;
}

bool ObjectShapeEditionData::Load(File& file) {
    if (!Fits(file, 1)) return false;
    u8 version = 0;
    file >> version;
    if (version < kFirstVersionWithLODs) return true;
    if (!Fits(file, 1)) return false;
    u8 count = 0;
    file >> count;
    if (!Fits(file, static_cast<u64>(count) * kLODBytes)) return false;
    for (u32 i = 0; i < count; ++i) {
        LOD level;
        file >> level.iScreenSize >> level.iFactor;
        // A record that already holds levels keeps them in front; past the most a count can say, levels are
        // read but not kept, so that the record saves whole.
        if (aLODs.GetCount() < kMaxLODCount) aLODs.Add(level);
    }
    if (version < kFirstVersionWithLightmap) return true;
    if (!Fits(file, kLightmapBytes)) return false;
    file >> iFlags >> iCustomLightmapWidth >> iCustomLightmapHeight;
    return true;
}

bool ObjectShapeEditionData::Copy(const ObjectShapeEditionData& other) {
    if (&other == this) return true;
    aLODs.Copy(other.aLODs);
    iFlags = other.iFlags;
    iCustomLightmapWidth = other.iCustomLightmapWidth;
    iCustomLightmapHeight = other.iCustomLightmapHeight;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
