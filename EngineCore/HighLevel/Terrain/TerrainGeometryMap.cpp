/*
 * Keeps one chunk's square grid of heights and byte-packed normals, derives further data from it,
 * and streams it to and from a compact record. Heights are the source: ComputeNormals reads them,
 * and ComputeRelaxedUVs reads both heights and normals, so it belongs after the normals are
 * current. Changing a height refreshes neither result. Interpolated reads share FindLookup, which
 * turns two fractions into four element indices and weights. Save chooses a height encoding from
 * the height range, and Load reverses it, recomputing interior normals when the record holds just
 * the border ones.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>
#include <vector>

namespace Veltane {
namespace EngineCore {

namespace {

// Written by Save. ReadSamples takes version 0 as having three normal bytes per sample and any
// other version as having two.
const u8 kRecordVersion = 1;
// Running maxima start at the smallest positive normal float, minima at the largest float.
const float kLowestMaximum = 1.1754944e-38f;
const float kHighestMinimum = 3.4028235e38f;
// One below the byte's maximum, because Save truncates the range but rounds the offsets: a range
// of 254.9 steps passes as 254, yet its top offset may round to 255, which still fits. The 16-bit
// limit works the same way.
const u32 kLargestOffset8 = 254;
const u32 kLargestOffset16 = 65534;

// Quantises a height to a multiple of 0.01; an exact half goes down.
float QuantiseHeight(float height) {
    // Worked example: 2.375 gives t = 237.5 and f = 237; the remainder is not above 0.5, so the
    // result is 2.37. Floor makes negative halves go down too: -0.125 becomes -0.13.
    const float t = height * 100.0f;
    float f = std::floor(t);
    if (t - f > 0.5f) f += 1.0f;
    return f * 0.01f;
}

// Bilinear index range along one axis: integer part, next index and the weights, both lowered to the last.
void AxisWeights(float fraction, u32 last, u32& i0, u32& i1, float& w0, float& w1) {
    // With last = 4, a fraction of 0.6875 gives s = 2.75, so the indices are 2 and 3 with weights
    // 0.25 and 0.75.
    float s = fraction * static_cast<float>(last);
    // Callers pass fractions inside the chunk; a negative or undefined one is taken as 0.
    if (!(s >= 0.0f)) s = 0.0f;
    i0 = s >= static_cast<float>(last) ? last : static_cast<u32>(s);
    i1 = i0 + 1 > last ? last : i0 + 1;
    if (i0 != i1) {
        w1 = s - static_cast<float>(i0);
        w0 = 1.0f - w1;
    } else {
        // Both indices name the same sample here, at the far edge or on a one-sample axis. The
        // weights must still sum to 1, so one of them carries everything.
        w0 = 0.0f;
        w1 = 1.0f;
    }
}


}  // namespace

TerrainGeometryMap::TerrainGeometryMap() : iSize(0), iUnitSize(1), iFlags(0), iFourthByte(0) {}

TerrainGeometryMap::~TerrainGeometryMap() {}

bool TerrainGeometryMap::SetSize(u8 size) {
    if (size == iSize) return true;
    aSamples.RemoveAll(false);
    // At most 255 × 255 = 65025, which also fits the 16-bit count that Save writes. A zero count
    // skips the allocation, so emptying the map is not taken for a failure.
    const u32 count = static_cast<u32>(size) * size;
    if (count && aSamples.AddEmpty(count, false) == Array<Sample, 22>::kInvalidIndex) return false;
    iSize = size;
    return true;
}

bool TerrainGeometryMap::SetUnitSize(u8 unitSize) {
    iUnitSize = unitSize;
    return true;
}

void TerrainGeometryMap::SetRelaxedUV(u8 i, u8 j, const Vector2& uv) {
    if (aRelaxedUVs.GetCount() == 0) return;
    aRelaxedUVs[i + j * iSize] = uv;
}

void TerrainGeometryMap::Clear(float height, const Vector3& normal) {
    if (iSize == 0) return;
    Sample sample;
    sample.fHeight = height;
    EncodeNormal(normal, sample);
    for (u32 e = 0; e < aSamples.GetCount(); ++e) aSamples[e] = sample;
}

void TerrainGeometryMap::Copy(const TerrainGeometryMap& source) {
    if (&source == this) return;
    iSize = source.iSize;
    iUnitSize = source.iUnitSize;
    iFlags = source.iFlags;
    iFourthByte = source.iFourthByte;
    aSamples.Copy(source.aSamples);
}

float TerrainGeometryMap::ComputeMinHeight() const {
    float minimum = kHighestMinimum;
    for (u32 e = 0; e < aSamples.GetCount(); ++e) {
        // A NaN height fails this comparison and is passed over; ComputeMaxHeight and Save behave
        // alike.
        if (aSamples[e].fHeight < minimum) minimum = aSamples[e].fHeight;
    }
    return minimum;
}

float TerrainGeometryMap::ComputeMaxHeight() const {
    float maximum = kLowestMaximum;
    for (u32 e = 0; e < aSamples.GetCount(); ++e) {
        if (aSamples[e].fHeight > maximum) maximum = aSamples[e].fHeight;
    }
    return maximum;
}

void TerrainGeometryMap::FindLookup(float fz, float fx, Lookup& lookup) const {
    // Needs a non-empty map: with size 0 this would wrap to the largest u32. The interpolating
    // callers return before reaching it.
    const u32 last = iSize - 1u;
    u32 i0, i1, j0, j1;
    float wi0, wi1, wj0, wj1;
    AxisWeights(fz, last, i0, i1, wi0, wi1);
    AxisWeights(fx, last, j0, j1, wj0, wj1);
    // Corner k takes the next z index when bit 0 is set and the next x index when bit 1 is set;
    // the weights below follow the same order and sum to 1.
    lookup.aIndex[0] = i0 + j0 * iSize;
    lookup.aIndex[1] = i1 + j0 * iSize;
    lookup.aIndex[2] = i0 + j1 * iSize;
    lookup.aIndex[3] = i1 + j1 * iSize;
    lookup.aWeight[0] = wi0 * wj0;
    lookup.aWeight[1] = wi1 * wj0;
    lookup.aWeight[2] = wi0 * wj1;
    lookup.aWeight[3] = wi1 * wj1;
}

float TerrainGeometryMap::GetInterpolatedHeight(float fz, float fx) const {
    if (iSize == 0) return 0.0f;
    Lookup lookup;
    FindLookup(fz, fx, lookup);
    float height = 0.0f;
    for (int k = 0; k < 4; ++k) height += aSamples[lookup.aIndex[k]].fHeight * lookup.aWeight[k];
    return height;
}

Vector3 TerrainGeometryMap::GetInterpolatedNormal(float fz, float fx) const {
    if (iSize == 0) return Vector3(0.0f, 1.0f, 0.0f);
    Lookup lookup;
    FindLookup(fz, fx, lookup);
    Vector3 normal;
    for (int k = 0; k < 4; ++k) normal += DecodeNormal(aSamples[lookup.aIndex[k]]) * lookup.aWeight[k];
    // A weighted mean of differing unit vectors is shorter than 1, hence the rescaling. Normals
    // that cancel out yield the zero vector.
    return UnitNormal(normal);
}

Vector2 TerrainGeometryMap::GetInterpolatedRelaxedUV(float fz, float fx) const {
    if (aRelaxedUVs.GetCount() == 0 || iSize == 0) return Vector2();
    Lookup lookup;
    FindLookup(fz, fx, lookup);
    Vector2 uv;
    for (int k = 0; k < 4; ++k) {
        uv.x += aRelaxedUVs[lookup.aIndex[k]].x * lookup.aWeight[k];
        uv.y += aRelaxedUVs[lookup.aIndex[k]].y * lookup.aWeight[k];
    }
    return uv;
}

void TerrainGeometryMap::ComputeNormals(bool interiorOnly) {
    if (iSize == 0) return;
    const int n = iSize;
    const int first = interiorOnly ? 1 : 0;
    // Signed on purpose: for n of 1 or 2 the interior range ends below its start, and the loops do
    // nothing.
    const int last = interiorOnly ? n - 2 : n - 1;
    const float u = static_cast<float>(iUnitSize);
    for (int j = first; j <= last; ++j) {
        for (int i = first; i <= last; ++i) {
            // Neighbour indices are clamped to stay inside the array. The clamped ones merely fill
            // the table below; the quadrant tests keep them out of the sum.
            const int im = i > 0 ? i - 1 : 0, ip = i < n - 1 ? i + 1 : n - 1;
            const int jm = j > 0 ? j - 1 : 0, jp = j < n - 1 ? j + 1 : n - 1;
            const float h = aSamples[i + j * n].fHeight;
            auto d = [&](int a, int b) { return aSamples[a + b * n].fHeight - h; };
            // Unit vectors from this sample to its eight neighbours, going round from +x through
            // -z, -x and +z. In this order the cross product of consecutive vectors points up on
            // flat ground; reversing the order would flip the normals.
            const Vector3 p[8] = {UnitNormal(Vector3(u, d(i, jp), 0.0f)),   UnitNormal(Vector3(u, d(im, jp), -u)),
                                  UnitNormal(Vector3(0.0f, d(im, j), -u)),  UnitNormal(Vector3(-u, d(im, jm), -u)),
                                  UnitNormal(Vector3(-u, d(i, jm), 0.0f)),  UnitNormal(Vector3(-u, d(ip, jm), u)),
                                  UnitNormal(Vector3(0.0f, d(ip, j), u)),   UnitNormal(Vector3(u, d(ip, jp), u))};
            Vector3 sum;
            // Each quadrant adds two triangles and counts only if its neighbours exist, so a
            // corner sample uses one quadrant. Because the edges have unit length, a triangle
            // weighs by the sine of its angle at the sample, not by its area.
            if (i > 0 && j < n - 1) sum += p[0].Cross(p[1]) + p[1].Cross(p[2]);
            if (i > 0 && j > 0) sum += p[2].Cross(p[3]) + p[3].Cross(p[4]);
            if (i < n - 1 && j > 0) sum += p[4].Cross(p[5]) + p[5].Cross(p[6]);
            if (i < n - 1 && j < n - 1) sum += p[6].Cross(p[7]) + p[7].Cross(p[0]);
            // Writing in place is fine because the loop reads heights and writes normals only, so
            // no result depends on the visiting order.
            EncodeNormal(UnitNormal(sum), aSamples[i + j * n]);
        }
    }
}

void TerrainGeometryMap::ComputeRelaxedUVs(u16 passes) {
    const u32 n = iSize;
    const u32 count = n * n;
    aRelaxedUVs.RemoveAll(false);
    if (count == 0 || aRelaxedUVs.AddEmpty(count, true) == Array<Vector2, 22>::kInvalidIndex) return;
    struct Triple {
        float u, v, s;
    };
    std::vector<Triple> grid(count), next(count);
    const float unit = static_cast<float>(iUnitSize);
    // Heights are divided by the sample spacing, which makes the horizontal distance between
    // neighbours 1 in the step lengths below.
    for (u32 e = 0; e < count; ++e) grid[e] = Triple{0.0f, 0.0f, aSamples[e].fHeight / unit};
    auto step = [&](u32 a, u32 b) {
        const float ds = grid[b].s - grid[a].s;
        return std::sqrt(ds * ds + 1.0f);
    };
    if (n >= 2) {
        for (u32 j = 0; j < n; ++j) {  // u by arc length along z, in each column
            float total = 0.0f;
            for (u32 i = 1; i < n; ++i) total += step(i - 1 + j * n, i + j * n);
            float run = 0.0f;
            // Example with scaled heights 0, 0.75, 0.75: the steps are 1.25 and 1, the total is
            // 2.25, and u becomes 0, 0.556 and 1. Steep stretches thus get more of the texture.
            // The total is at least n - 1, so the division is never by zero.
            for (u32 i = 1; i < n; ++i) {
                run += step(i - 1 + j * n, i + j * n);
                grid[i + j * n].u = run / total;
            }
        }
        for (u32 i = 0; i < n; ++i) {  // v by arc length along x, in each row
            float total = 0.0f;
            for (u32 j = 1; j < n; ++j) total += step(i + (j - 1) * n, i + j * n);
            float run = 0.0f;
            for (u32 j = 1; j < n; ++j) {
                run += step(i + (j - 1) * n, i + j * n);
                grid[i + j * n].v = run / total;
            }
        }
    }
    // From here s holds steepness, about 0 on flat ground and 1 on a vertical face, instead of
    // height. This must follow the arc-length loops, which read s as a height, and it relies on
    // the stored normals.
    for (u32 e = 0; e < count; ++e) grid[e].s = 1.0f - DecodeNormal(aSamples[e]).y;
    // Grids under 3 × 3 have no interior sample to relax.
    for (u16 pass = 0; pass < passes && n >= 3; ++pass) {
        // The copy carries the border over, since the loops write interior samples only. Reading
        // from grid and writing to next keeps each pass independent of the visiting order.
        next = grid;
        for (u32 j = 1; j + 1 < n; ++j) {
            for (u32 i = 1; i + 1 < n; ++i) {
                const Triple& c = grid[i + j * n];
                const Triple& zm = grid[i - 1 + j * n];
                const Triple& zp = grid[i + 1 + j * n];
                const Triple& xm = grid[i + (j - 1) * n];
                const Triple& xp = grid[i + (j + 1) * n];
                const float dz = zp.s - zm.s, dx = xp.s - xm.s;
                // A signed square: a slope difference of 0.5 gives 0.25 and -0.5 gives -0.25, so
                // the sign still tells which side is steeper.
                const float a = dz * std::fabs(dz), b = dx * std::fabs(dx);
                Triple& out = next[i + j * n];
                // Two thirds of the old value plus one third of a neighbour mean that leans to the
                // steeper side. With c = 0.5, neighbours 0.4 and 0.6 and a = 0.25, u becomes (1 +
                // 0.525) / 3 = 0.508.
                out.u = (2.0f * c.u + 0.5f * ((1.0f - a) * zm.u + (1.0f + a) * zp.u)) * 0.33333334f;
                out.v = (2.0f * c.v + 0.5f * ((1.0f - b) * xm.v + (1.0f + b) * xp.v)) * 0.33333334f;
                out.s = (2.0f * c.s +
                         0.25f * ((1.0f - a) * zm.s + (1.0f + a) * zp.s + (1.0f - b) * xm.s + (1.0f + b) * xp.s)) *
                        0.33333334f;
            }
        }
        grid.swap(next);
    }
    // The comparison order also turns NaN into 0.
    auto clamp01 = [](float value) { return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f; };
    for (u32 e = 0; e < count; ++e) aRelaxedUVs[e] = Vector2(clamp01(grid[e].u), clamp01(grid[e].v));
}

bool TerrainGeometryMap::IsBorderElement(u32 element) const {
    // A damaged record read past without a size is taken as all border: every normal present.
    if (iSize == 0) return true;
    // Reverses i + j × N: with N = 5, element 7 is (2, 1), interior, and element 9 is (4, 1),
    // border.
    const u32 i = element % iSize, j = element / iSize, last = iSize - 1u;
    return i == 0 || j == 0 || i == last || j == last;
}

bool TerrainGeometryMap::Save(File& file) {
    const u32 count = aSamples.GetCount();
    float minimum = kHighestMinimum, maximum = kLowestMaximum;
    for (u32 e = 0; e < count; ++e) {
        const float height = QuantiseHeight(aSamples[e].fHeight);
        // The rounded height replaces the one in memory, so the range and offsets below are
        // computed from the values being stored.
        aSamples[e].fHeight = height;
        if (height < minimum) minimum = height;
        if (height > maximum) maximum = height;
    }
    // The height encoding is chosen afresh on each save, whatever an earlier Load or SetFlags
    // left; the other bits stay. An empty map ends with neither bit and writes no base height.
    iFlags &= static_cast<u8>(~(kFlagHeights8 | kFlagHeights16));
    if (count) {
        // A range of 2^32 or more, a negative one (no finite height) or NaN has no unsigned value: floats then.
        const float range = (maximum - minimum) * 100.0f;
        const u32 r = range >= 0.0f && range < 4294967296.0f ? static_cast<u32>(range) : ~0u;
        // Heights from 10 to 12 span about 200 steps and take one byte each; 10 to 20 span about
        // 1000 and take two.
        if (r <= kLargestOffset8) iFlags |= kFlagHeights8;
        else if (r <= kLargestOffset16) iFlags |= kFlagHeights16;
    }
    // Load reads these fields in the same order. The flags must precede the base height, whose
    // presence depends on them.
    file << kRecordVersion << iSize << iUnitSize << iFlags << iFourthByte;
    if (iFlags & (kFlagHeights8 | kFlagHeights16)) file << minimum;
    file << static_cast<u16>(count);
    for (u32 e = 0; e < count; ++e) {
        const Sample& sample = aSamples[e];
        if (iFlags & (kFlagHeights8 | kFlagHeights16)) {
            // Rounded, not truncated: a difference of quantised heights may land just below its step.
            const float offset = std::floor((sample.fHeight - minimum) * 100.0f + 0.5f);
            const float limit = (iFlags & kFlagHeights8) ? 255.0f : 65535.0f;
            const u32 value = static_cast<u32>(offset >= 0.0f ? (offset > limit ? limit : offset) : 0.0f);  // NaN too
            if (iFlags & kFlagHeights8) file << static_cast<u8>(value);
            else file << static_cast<u16>(value);
        } else {
            file << sample.fHeight;
        }
        // The y byte is left out; ReadSamples rebuilds it as a non-negative value, so the sign of
        // y is not kept. Both sides must apply the same border test, or every later byte would be
        // misread.
        if (!(iFlags & kFlagBorderNormalsOnly) || IsBorderElement(e)) file << sample.aNormal[0] << sample.aNormal[2];
    }
    return true;
}

bool TerrainGeometryMap::ReadSamples(File& file, u8 version, float base, u32 count, bool keep) {
    // Stops at the first read error, so a short file does not run through the full count.
    for (u32 e = 0; e < count && !file.HasReadError(); ++e) {
        // Zeroed so that an interior normal absent from the record has a defined value until Load
        // computes it.
        Sample sample{0.0f, {0, 0, 0}};
        if (iFlags & kFlagHeights8) {
            u8 value = 0;
            file >> value;
            sample.fHeight = static_cast<float>(value) * 0.01f + base;
        } else if (iFlags & kFlagHeights16) {
            u16 value = 0;
            file >> value;
            sample.fHeight = static_cast<float>(value) * 0.01f + base;
        } else {
            file >> sample.fHeight;
        }
        if (!(iFlags & kFlagBorderNormalsOnly) || IsBorderElement(e)) {
            file >> sample.aNormal[0];
            if (version == 0) file >> sample.aNormal[1];
            file >> sample.aNormal[2];
            if (version != 0) {
                const int xz = sample.aNormal[0] * sample.aNormal[0] + sample.aNormal[2] * sample.aNormal[2];
                // Solves x² + y² + z² = 127² for y: bytes 76 and 0 give the root of 10353,
                // truncated to 101. Bytes whose squares exceed 16129 would need the root of a
                // negative number, so y becomes 0.
                sample.aNormal[1] = xz > 16129 ? 0 : static_cast<s8>(static_cast<int>(std::sqrt(16129.0f - xz)));
            }
        }
        if (keep) aSamples.Add(sample);
    }
    return !file.HasReadError();
}

bool TerrainGeometryMap::Load(File& file) {
    aSamples.RemoveAll(false);
    aRelaxedUVs.RemoveAll(false);
    u8 version = 0;
    u16 count = 0;
    float base = 0.0f;
    file >> version >> iSize >> iUnitSize >> iFlags >> iFourthByte;
    if (iFlags & (kFlagHeights8 | kFlagHeights16)) file >> base;
    file >> count;
    const u32 expected = static_cast<u32>(iSize) * iSize;
    // A mismatched count is not fatal: the samples are read past, leaving the file at the end of
    // the record.
    const bool keep = count == expected;
    if (!keep) Log::WarningF(kLogCategoryLoadSave, "Terrain geometry map of size %u holds %u samples: left empty",
                             static_cast<unsigned>(iSize), static_cast<unsigned>(count));
    if (keep && count && aSamples.Grow(count) == false) {
        iSize = 0;
        return false;
    }
    // ReadSamples must stand first, or the short circuit would skip consuming the rejected
    // samples. iSize also keeps the file's value until afterwards, because the border test depends
    // on it.
    if (!ReadSamples(file, version, base, count, keep) || !keep) {
        if (file.HasReadError()) Log::Error(kLogCategoryLoadSave, "Terrain geometry map record is cut short");
        aSamples.RemoveAll(false);
        iSize = 0;
        // A complete record with a wrong count still counts as success, with an empty map; only a
        // read error fails here.
        return !file.HasReadError();
    }
    // Runs after all the heights are in, since each normal needs its neighbours. The border
    // normals stay as read.
    if (iFlags & kFlagBorderNormalsOnly) ComputeNormals(true);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
