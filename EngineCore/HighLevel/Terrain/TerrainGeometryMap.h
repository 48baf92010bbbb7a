#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class File;

// The square grid of heights and normals of one terrain chunk. Sample (i, j) has z index i and x index j and is
// element i + j × N; every two-index operation takes the z index first.
class TerrainGeometryMap {
public:
    // Heights stored as 8-bit offsets from the base height.
    static constexpr u8 kFlagHeights8 = 0x01;
    // Heights stored as 16-bit offsets from the base height.
    static constexpr u8 kFlagHeights16 = 0x02;
    // Only the border samples' normals are stored; the others are computed on load.
    static constexpr u8 kFlagBorderNormalsOnly = 0x08;

    // One sample: a height and a unit normal, each component × 127 truncated toward zero.
    struct Sample {
        float fHeight;
        s8 aNormal[3];
    };

    // An empty map: size 0, unit size 1, flags 0.
    TerrainGeometryMap();
    // Frees the samples and the relaxed coordinates.
    ~TerrainGeometryMap();

    // Gives the map n × n samples of undefined content (nothing when n is the size already); false when memory is
    // short, leaving no samples and the old size.
    bool SetSize(u8 size);
    // Stores the distance between neighbouring samples; true.
    bool SetUnitSize(u8 unitSize);
    // Stores the storage flags of the record (the chunk saving sets the border-normals bit).
    void SetFlags(u8 flags) { iFlags = flags; }
    // Stores the height of sample (i, j); nothing on an empty map.
    void SetHeight(u8 i, u8 j, float height) {
        if (iSize) aSamples[i + j * iSize].fHeight = height;
    }
    // Stores the normal of sample (i, j) as bytes; nothing on an empty map.
    void SetNormal(u8 i, u8 j, const Vector3& normal) {
        if (iSize) EncodeNormal(normal, aSamples[i + j * iSize]);
    }
    // Stores the relaxed coordinate of sample (i, j); nothing before ComputeRelaxedUVs.
    void SetRelaxedUV(u8 i, u8 j, const Vector2& uv);
    // Gives every sample that height and normal; nothing on an empty map.
    void Clear(float height, const Vector3& normal);
    // Copies the source's header fields and samples; the relaxed coordinates stay.
    void Copy(const TerrainGeometryMap& source);

    // Returns the smallest height, or the largest float without samples.
    float ComputeMinHeight() const;
    // Returns the largest of the heights and the smallest positive normal float.
    float ComputeMaxHeight() const;
    // Returns the bilinear height at z fraction fz and x fraction fx (0 to 1); 0 on an empty map.
    float GetInterpolatedHeight(float fz, float fx) const;
    // Returns the bilinear normal at (fz, fx), renormalised; (0, 1, 0) on an empty map.
    Vector3 GetInterpolatedNormal(float fz, float fx) const;
    // Returns the bilinear relaxed coordinate at (fz, fx); (0, 0) before ComputeRelaxedUVs.
    Vector2 GetInterpolatedRelaxedUV(float fz, float fx) const;
    // Recomputes the normals from the heights: every sample, or only the interior ones when `interiorOnly`.
    void ComputeNormals(bool interiorOnly);
    // Builds the relaxed texture coordinates with that many relaxation passes.
    void ComputeRelaxedUVs(u16 passes);

    // Writes the record, quantising the heights in memory to steps of 0.01; true.
    bool Save(File& file);
    // Reads a record into the map (emptied first); false, with a logged error and an empty map, when the record
    // is cut short or memory is short. A record whose count is not N × N loads as an empty map, its bytes read.
    bool Load(File& file);

    // Returns N, the samples per side.
    u8 GetSize() const { return iSize; }
    // Returns the distance between neighbouring samples.
    u8 GetUnitSize() const { return iUnitSize; }
    // Returns the storage flags.
    u8 GetFlags() const { return iFlags; }
    // Returns the byte stored without meaning.
    u8 GetFourthByte() const { return iFourthByte; }
    // Returns the height of sample (i, j); both must be below the size.
    float GetHeight(u8 i, u8 j) const { return aSamples[i + j * iSize].fHeight; }
    // Returns the decoded normal of sample (i, j); both must be below the size.
    Vector3 GetNormal(u8 i, u8 j) const { return DecodeNormal(aSamples[i + j * iSize]); }
    // Returns the samples, in element order.
    const Array<Sample, 22>& GetSamples() const { return aSamples; }
    // Returns the relaxed coordinates (empty before ComputeRelaxedUVs).
    const Array<Vector2, 22>& GetRelaxedUVs() const { return aRelaxedUVs; }

    // Returns the sum divided by its length, or (0, 0, 0) for a squared length of 1e-10 or less.
    // Divided by the length rather than multiplied by its inverse, so that an axis-aligned sum comes out exactly unit.
    static Vector3 UnitNormal(const Vector3& sum) {
        const float squared = sum.GetSquaredLength();
        return squared > Vector3::kNormalizeEpsilon ? sum / Math::Sqrt(squared) : Vector3();
    }
    // Returns a sample's normal decoded as bytes / 127.
    static Vector3 DecodeNormal(const Sample& sample) {
        return Vector3(sample.aNormal[0] * kNormalDecode, sample.aNormal[1] * kNormalDecode,
                       sample.aNormal[2] * kNormalDecode);
    }
    // Stores a normal as bytes, each component × 127 truncated toward zero.
    static void EncodeNormal(const Vector3& normal, Sample& sample) {
        sample.aNormal[0] = static_cast<s8>(static_cast<int>(normal.x * kNormalScale));
        sample.aNormal[1] = static_cast<s8>(static_cast<int>(normal.y * kNormalScale));
        sample.aNormal[2] = static_cast<s8>(static_cast<int>(normal.z * kNormalScale));
    }

private:
    static constexpr float kNormalScale = 127.0f;
    static constexpr float kNormalDecode = 0.007874016f;

    TerrainGeometryMap(const TerrainGeometryMap&) = delete;
    TerrainGeometryMap& operator=(const TerrainGeometryMap&) = delete;

    // Bilinear corners and weights of a lookup at (fz, fx).
    struct Lookup {
        u32 aIndex[4];
        float aWeight[4];
    };
    void FindLookup(float fz, float fx, Lookup& lookup) const;
    // True when the element lies on the grid's border.
    bool IsBorderElement(u32 element) const;
    // Reads `count` sample records into the map, or only past them when `keep` is false.
    bool ReadSamples(File& file, u8 version, float base, u32 count, bool keep);

    u8 iSize;
    u8 iUnitSize;
    u8 iFlags;
    u8 iFourthByte;
    Array<Sample, 22> aSamples;
    Array<Vector2, 22> aRelaxedUVs;
};

}  // namespace EngineCore
}  // namespace Veltane
