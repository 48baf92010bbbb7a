/*
 * Converts a road layer, with its curves and indices, to and from its record in the terrain
 * section. The record nests counted lists: a curve count, then per curve a type, a point count and
 * the points, and last the indices. Load checks each count against the bytes left before it reads
 * the entries, and fills a new layer whose constructor supplies the widths that older records
 * lack. Save writes the layout of version 35 on.
 */
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first terrain section version whose road records carry the widths.
const u8 kFirstVersionWithWidths = 35;
// Bytes of a curve's type and point count, of a point, of an index.
const u32 kCurveHeaderBytes = 1 + 2;
const u32 kPointBytes = 12;
const u32 kIndexBytes = 2;

}  // namespace

TerrainRoadLayer::TerrainRoadLayer()
    : iFirstByte(0),
      iFlags(0),
      apMapTextures{nullptr, nullptr},
      iColor(0xFFFFFFFFu),
      fValue(0.0f),
      fInnerWidth(2.0f),
      fOuterWidth(8.0f) {}

TerrainRoadLayer::~TerrainRoadLayer() {
    for (RefCounter*& texture : apMapTextures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
}

// Without curves, indices or name characters a record takes 12 + 2 + 4 + 4 + 2 + 2 = 26 bytes, and
// 34 from version 35 on with the two widths.
u32 TerrainRoadLayer::GetLeastRecordSize(u8 version) {
    // Three names' lengths, two bytes, the value, the colour, the curve and index counts.
    return 3 * 4 + 2 + 4 + 4 + 2 + 2 + (version >= kFirstVersionWithWidths ? 8 : 0);
}

bool TerrainRoadLayer::Save(File& file) {
    file << oName << iFirstByte << iFlags << oFirstMapName << oSecondMapName << fValue << iColor << fInnerWidth
         << fOuterWidth << static_cast<u16>(aCurves.GetCount());
    for (u32 c = 0; c < aCurves.GetCount(); ++c) {
        const Curve3& curve = aCurves[c];
        // The type byte has to stay in the record although Load ignores its value: Load steps over
        // it to reach the point count.
        file << static_cast<u8>(curve.GetType()) << static_cast<u16>(curve.GetPointCount());
        for (u32 p = 0; p < curve.GetPointCount(); ++p) file << curve.GetPoint(p);
    }
    file << static_cast<u16>(aIndices.GetCount());
    for (u32 i = 0; i < aIndices.GetCount(); ++i) file << static_cast<u16>(aIndices[i]);
    return true;
}

bool TerrainRoadLayer::Load(File& file, u8 version) {
    file >> oName >> iFirstByte >> iFlags >> oFirstMapName >> oSecondMapName >> fValue >> iColor;
    if (version >= kFirstVersionWithWidths) file >> fInnerWidth >> fOuterWidth;
    u16 curves = 0;
    file >> curves;
    // A curve takes at least 3 bytes, so a count of 1000 with 2999 bytes left fails here, before
    // memory is requested for it.
    if (file.HasReadError() || static_cast<u64>(curves) * kCurveHeaderBytes > file.GetReadableSize()) return false;
    if (curves && !aCurves.Grow(curves)) return false;
    for (u32 c = 0; c < curves; ++c) {
        u8 storedType = 0;
        u16 points = 0;
        file >> storedType >> points;
        if (file.HasReadError() || static_cast<u64>(points) * kPointBytes > file.GetReadableSize()) return false;
        // The curve joins the array before its points are read, so a failing AddPoint leaves it
        // there with the points added so far.
        const u32 index = aCurves.AddEmpty(1, true);
        Curve3& curve = aCurves[index];
        // Roads are Catmull-Rom curves whatever their record says.
        curve.SetType(Curve3::kCurveTypeCatmullRom);
        for (u32 p = 0; p < points; ++p) {
            Vector3 point;
            file >> point;
            if (!curve.AddPoint(point)) return false;
        }
    }
    u16 indices = 0;
    file >> indices;
    if (file.HasReadError() || static_cast<u64>(indices) * kIndexBytes > file.GetReadableSize()) return false;
    if (indices && !aIndices.Grow(indices)) return false;
    // No check is needed per value: the size test above covered the whole list, and the return
    // reports a late read error.
    for (u32 i = 0; i < indices; ++i) {
        u16 value = 0;
        file >> value;
        aIndices.Add(value);
    }
    return !file.HasReadError();
}

}  // namespace EngineCore
}  // namespace Veltane
