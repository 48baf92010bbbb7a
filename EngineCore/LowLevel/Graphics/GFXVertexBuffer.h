#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferData.h"
#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"

namespace Veltane {
namespace EngineCore {

class File;
class Matrix44;

// An array of vertices in one of 21 fixed interleaved layouts. The system
// copy is the master; when the graphics device can make one, a hardware
// buffer mirrors it, and every write lock uploads exactly the range it
// covered when it is unlocked. The component offsets of the layout let
// generic code (format conversion, skinning, fixed point, drawing) find each
// component in any format.
class GFXVertexBuffer : public RefCounter {
public:
    // The layouts. P position, N normal, C colour (4 bytes), T0..T2 texture
    // coordinate sets, W skinning weights and joint indices (4 + 4 bytes),
    // Tg tangent. 16 to 21 are reversed layouts, position last.
    enum VertexFormat : u8 {
        kVertexFormatNone = 0,
        kVertexFormatPNT0 = 1,
        kVertexFormatPNT0W = 2,
        kVertexFormatC = 3,
        kVertexFormatTg = 4,
        kVertexFormatPC = 5,
        kVertexFormatPCT0 = 6,
        kVertexFormatT0 = 7,
        kVertexFormatPNCT0T1 = 8,
        kVertexFormatPNT0T1 = 9,
        kVertexFormatPNT0T1W = 10,
        kVertexFormatPNCT0T1T2 = 11,
        kVertexFormatPNCT0W = 12,
        kVertexFormatPNCT0T1W = 13,
        kVertexFormatPNCT0T1T2W = 14,
        kVertexFormatPNCT0 = 15,
        kVertexFormatT0CP = 16,
        kVertexFormatT0NP = 17,
        kVertexFormatT0CNP = 18,
        kVertexFormatCP = 19,
        kVertexFormatPT0 = 20,
        kVertexFormatT0P = 21,
        kVertexFormatCount = 22
    };
    // What the current lock is for; unlocking a lock that may have written uploads its range.
    enum LockMode : u8 {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeWrite = 2,
        kLockModeReadWrite = 3
    };
    // How often the data changes: the device's static or stream hint for the mirror.
    enum Usage : u8 {
        kUsageStatic = 0,
        kUsageDynamic = 1
    };
    // Passed to the device's upload; kLockOptionDiscard lets it drop the mirror's old content first.
    enum LockOption : u8 {
        kLockOptionNone = 0,
        kLockOptionDiscard = 1,
        kLockOptionNoOverwrite = 2
    };
    // The components whose byte offset inside a vertex the buffer knows.
    enum Component : u8 {
        kComponentPosition = 0,
        kComponentNormal = 1,
        kComponentTexCoord0 = 2,
        kComponentTexCoord1 = 3,
        kComponentTexCoord2 = 4,
        kComponentColor = 5,
        kComponentWeights = 6,
        kComponentJointIndices = 7,
        kComponentTangent = 8,
        kComponentCount = 9
    };
    // The offset of a component that the format lacks.
    static constexpr u8 kNoComponent = 0xFF;
    // Flag bit: the float components hold 16.16 fixed-point values.
    static constexpr u8 kFlagFixedPoint = 2;
    // Largest number of skinning weights a vertex carries.
    static constexpr u8 kMaxWeightsPerVertex = 4;

    // Returns the stride of a format, 0 for one outside 1 to 21.
    static u8 GetFormatStride(u32 format);
    // Returns the offset of a component in a format, kNoComponent when absent or the format is unknown.
    static u8 GetFormatComponentOffset(u32 format, u32 component);

    // Allocates a buffer with no format, no vertices and no data; false, with a null pointer, when memory is short.
    static bool CreateEmpty(GFXVertexBuffer*& buffer);
    // Creates a buffer of `count` zeroed vertices of the format. The buffer is handed out even when its data
    // could not be allocated (the result is then false): the caller releases it.
    static bool Create(u32 format, u32 usage, u32 count, GFXVertexBuffer*& buffer);

    // Frees the data and the mirror.
    ~GFXVertexBuffer() override;

    // Sets every component offset from the format table (kNoComponent where the format has none).
    void CalculateOffsets();

    // Locks `count` vertices from `first` (0: every vertex from `first` on); false when the range is empty, lies
    // outside the vertices or the buffer has no data. A second lock replaces the first.
    bool Lock(u32 mode, u32 first, u32 count, u32 option);
    // Uploads the locked range when the lock may have written, then ends the lock.
    void Unlock();

    // Changes the vertex count, keeping the leading vertices and zeroing new ones; 0 empties the buffer. False,
    // with the buffer unchanged, when the new data cannot be allocated.
    bool Resize(u32 count);
    // Copies `count` vertices (0: none, both buffers being locked whole) of `source` from `sourceFirst` to
    // `first`, converting between formats; with a transform, positions move as points and normals turn by its
    // 3x3 part, unnormalised.
    bool CopyRange(GFXVertexBuffer* source, u32 sourceFirst, u32 first, u32 count, const Matrix44* transform);
    // Turns format 1 into 17 or 6 into 16 in place (the stride stays); false for any other request.
    bool ChangeVertexFormat(u32 format);
    // Mirrors the first texture-coordinate set: u becomes 1 - u, v becomes 1 - v, as asked.
    bool FlipTexCoords(bool u, bool v);
    // Sorts each vertex's weights, largest first, with their joint indices; recounts the maximum weights.
    bool OptimizeSkinningData();
    // Recounts the largest number of non-zero weights of any vertex.
    bool CalculateSkinningMaxWeights();
    // Converts the float components to 16.16 fixed point (true) or back to floats (false).
    bool SetUseFixedPointValues(bool fixed);
    // Reports whether any colour has a non-zero colour byte, and whether any has an alpha other than 255.
    bool AnalyzeColorValues(bool& hasColor, bool& hasAlpha);
    // Returns whether two vertices of the locked range are equal within the welding tolerances of their format
    // (positions 0.0001, normals and texture coordinates 0.001, colours and skinning bytes exactly); false for a
    // format that is never welded, a NaN, or a vertex outside the locked range.
    bool Compare(u32 a, u32 b) const;

    // Writes the vertex-buffer block; false, writing nothing, for a buffer without vertices or data.
    bool Save(File& file);
    // Reads a vertex-buffer block (the marked form or the older one), replacing the data and the mirror.
    bool Load(File& file);

    // Vertex compression is not supported: false, nothing changed.
    bool CompressVertexData();
    // Vertex compression is not supported: false, nothing changed.
    bool DecompressVertexData();

    // Allocates vertex count x stride zeroed bytes and asks the device for a mirror.
    bool AllocVertexData();
    // Frees the data and the mirror.
    void FreeVertexData();
    // Asks the device for a mirror of the data's size; false when it gives none.
    bool AllocDeviceData();
    // Destroys the mirror.
    void FreeDeviceData();
    // Uploads the current lock range as Unlock does, keeping the lock.
    bool UpdateDeviceData();

    // Returns the number of vertices allocated.
    u32 GetVertexCount() const { return iVertexCount; }
    // Returns the number of vertices in use.
    u32 GetUsedVertexCount() const { return iUsedVertexCount; }
    // Sets the number of vertices in use, at most the vertex count.
    void SetUsedVertexCount(u32 count) {
        iUsedVertexCount = count < iVertexCount ? count : iVertexCount;
        oData.iChangeStamp = GFXChangeStamp::Take();
    }
    // Returns the GFXChangeStamp of the last time the vertices drawn may have changed.
    u64 GetChangeStamp() const { return oData.iChangeStamp; }
    // Returns the bytes per vertex.
    u8 GetStride() const { return iStride; }
    // Returns the vertex format.
    u8 GetVertexFormat() const { return iVertexFormat; }
    // Returns the usage.
    u8 GetUsage() const { return iUsage; }
    // Returns the offset of a component inside a vertex, kNoComponent when the format lacks it.
    u8 GetComponentOffset(u32 component) const {
        return component < kComponentCount ? aComponentOffsets[component] : kNoComponent;
    }
    // Returns the largest number of non-zero skinning weights of any vertex.
    u8 GetMaxSkinningWeights() const { return iMaxSkinningWeights; }
    // Returns whether the float components hold fixed-point values.
    bool IsUsingFixedPointValues() const { return (iFlags & kFlagFixedPoint) != 0; }
    // Returns the texture-coordinate set that carries lightmap coordinates.
    u8 GetLightMapTexCoordSet() const { return iLightMapTexCoordSet; }
    // Sets the texture-coordinate set that carries lightmap coordinates.
    void SetLightMapTexCoordSet(u8 set) { iLightMapTexCoordSet = set; }
    // Returns the system copy, null without data.
    u8* GetVertexData() const { return oData.pData; }
    // Returns the first locked byte, null when unlocked.
    u8* GetLockPointer() const { return oData.pLockPointer; }
    // Returns the mode of the current lock.
    u8 GetLockMode() const { return oData.iLockMode; }
    // Returns the device handle of the mirror, 0 without one.
    u32 GetHardwareBuffer() const { return oData.iHardwareBuffer; }

private:
    // Gives the buffer a system copy for its vertices, cleared unless a read is about to fill it.
    bool AllocSystemData(bool cleared);
    GFXVertexBuffer();

    // The byte size of the data: vertex count x stride.
    u64 GetDataSize() const { return u64(iVertexCount) * iStride; }
    // Reads the block header; false, with a logged error, for a block that cannot be held.
    bool ReadBlockHeader(File& file, u32& count, u8& stride, u8& format);
    // Converts a loaded format into its reversed form when the device asks for reversed layouts.
    void ApplyDeviceVertexFormatRequest();
    // Copies `count` vertices between locked ranges of another format, component by component.
    void CopyComponents(const GFXVertexBuffer& source, const u8* from, u8* to, u32 count,
                        const Matrix44* transform) const;

    u32 iVertexCount;
    u8 iStride;
    u8 iVertexFormat;
    u8 iUsage;
    u32 iUsedVertexCount;
    u8 iFlags;
    u8 iMaxSkinningWeights;
    u8 aComponentOffsets[kComponentCount];
    u8 iLightMapTexCoordSet;
    GFXBufferData oData;  // vertex data, lock and mirror
};

}  // namespace EngineCore
}  // namespace Veltane
