/*
 * Creates, loads, saves, copies, compares and converts arrays of interleaved vertices. A format
 * number selects a table row with the stride and the byte offset of each component; the offsets
 * are cached in the buffer and have to be recalculated whenever the format changes, because the
 * data methods find their components through them. The bytes belong to oData and are reached
 * between Lock and Unlock, except that Compare relies on a lock its caller already holds. Loading
 * checks the header first, then allocates, reads, counts the skinning weights and finally reorders
 * components if the device asks for it.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>
#include <cstring>

// The vertex data is kept in file byte order: floats are copied between files
// and memory as they stand.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "vertex blocks are read and written as stored");

namespace Veltane {
namespace EngineCore {

namespace {

// The first word of a marked block; an older block starts with its vertex count instead.
const u32 kBlockMarker = 0xFFFFFFFF;
// Save writes this byte after the marker. ReadBlockHeader reads past it without testing its value.
const u8 kBlockHeaderByte = 1;
// Bytes of the two block headers after the first word.
const u32 kMarkedHeaderRest = 4 + 1 + 1 + 1;
// Stride and format only, as the count was the first word: an older header is 6 bytes in all, a
// marked one 11.
const u32 kOlderHeaderRest = 1 + 1;
// In an older block this stride means the colour stream, whatever format byte is stored.
const u8 kOlderColorStride = 4;

// Vertices converted per pass between formats: both blocks stay in the cache while every component is copied.
const u32 kCopyBlockVertices = 512;
// Largest stride of the formats.
const u32 kMaxStride = 60;

// Welding tolerances: a strict bound on the absolute difference of each float.
const float kWeldPositionTolerance = 0.0001f;
// Used for normals and texture coordinates, ten times looser than the bound for positions.
const float kWeldAttributeTolerance = 0.001f;

// The components `Compare` looks at, per format, as bits of GFXVertexBuffer::Component. Formats that carry
// several colours or texture sets the welding never learnt to judge are left at 0: never welded.
const u32 kP = 1u << GFXVertexBuffer::kComponentPosition;
const u32 kN = 1u << GFXVertexBuffer::kComponentNormal;
const u32 kT0 = 1u << GFXVertexBuffer::kComponentTexCoord0;
const u32 kT1 = 1u << GFXVertexBuffer::kComponentTexCoord1;
const u32 kC = 1u << GFXVertexBuffer::kComponentColor;
const u32 kW = 1u << GFXVertexBuffer::kComponentWeights;  // with the joint indices after them
// Indexed by format number, so the order must match kFormatLayouts. A bit may be set only if the
// format has an offset for that component, because Compare uses the offset without testing it for
// kNoComponent.
const u32 kWeldedComponents[GFXVertexBuffer::kVertexFormatCount] = {
    0,                          // none
    kP | kN | kT0,              // 1
    kP | kN | kT0 | kW,         // 2
    kC,                         // 3
    0,                          // 4
    kP | kC,                    // 5
    kP | kC | kT0,              // 6
    kT0,                        // 7
    0,                          // 8
    kP | kN | kT0 | kT1,        // 9
    kP | kN | kT0 | kT1 | kW,   // 10
    0, 0, 0, 0, 0,              // 11 to 15
    kP | kC | kT0,              // 16
    kP | kN | kT0,              // 17
    0,                          // 18
    kP | kC,                    // 19
    0, 0,                       // 20, 21
};

// Whether `count` floats at two places differ by less than the tolerance each; a NaN never does.
bool FloatsClose(const u8* a, const u8* b, u32 count, float tolerance) {
    for (u32 i = 0; i < count; ++i) {
        float x, y;
        // Copied out rather than read through a float pointer, since a vertex address need not be
        // aligned for floats.
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        // Written as a negated "less than" so that unordered results fail. Two equal infinities
        // fail as well, because their difference is NaN.
        if (!(std::fabs(x - y) < tolerance)) return false;
    }
    return true;
}

// 16.16 fixed point.
const double kFixedOne = 65536.0;
// A power of two, so the factor is exact in a float and scaling back adds no error of its own.
const float kFixedToFloat = 1.0f / 65536.0f;

const u8 X = GFXVertexBuffer::kNoComponent;

// One row of the layout table. Offsets count bytes from the start of the vertex and follow the
// order of GFXVertexBuffer::Component, the same order as kComponentSizes and kComponentIsFloat.
struct FormatLayout {
    u8 iStride;
    u8 aOffsets[GFXVertexBuffer::kComponentCount];  // position, normal, tex 0, tex 1, tex 2, colour, weights,
                                                     // joint indices, tangent
};

// Indexed by format number. Offsets plus component sizes have to fill the stride: format 17 has
// texture coordinates at 0 (8 bytes), the normal at 8 (12 bytes) and the position at 20 (12
// bytes), which ends at 32. Format 1 holds the same three in the opposite order.
const FormatLayout kFormatLayouts[GFXVertexBuffer::kVertexFormatCount] = {
    {0, {X, X, X, X, X, X, X, X, X}},        // none
    {32, {0, 12, 24, X, X, X, X, X, X}},     // 1
    {40, {0, 12, 24, X, X, X, 32, 36, X}},   // 2
    {4, {X, X, X, X, X, 0, X, X, X}},        // 3
    {16, {X, X, X, X, X, X, X, X, 0}},       // 4
    {16, {0, X, X, X, X, 12, X, X, X}},      // 5
    {24, {0, X, 16, X, X, 12, X, X, X}},     // 6
    {8, {X, X, 0, X, X, X, X, X, X}},        // 7
    {44, {0, 12, 28, 36, X, 24, X, X, X}},   // 8
    {40, {0, 12, 24, 32, X, X, X, X, X}},    // 9
    {48, {0, 12, 24, 32, X, X, 40, 44, X}},  // 10
    {52, {0, 12, 28, 36, 44, 24, X, X, X}},  // 11
    {44, {0, 12, 28, X, X, 24, 36, 40, X}},  // 12
    {52, {0, 12, 28, 36, X, 24, 44, 48, X}}, // 13
    {60, {0, 12, 28, 36, 44, 24, 52, 56, X}},// 14
    {36, {0, 12, 28, X, X, 24, X, X, X}},    // 15
    {24, {12, X, 0, X, X, 8, X, X, X}},      // 16
    {32, {20, 8, 0, X, X, X, X, X, X}},      // 17
    {36, {24, 12, 0, X, X, 8, X, X, X}},     // 18
    {16, {4, X, X, X, X, 0, X, X, X}},       // 19
    {20, {0, X, 12, X, X, X, X, X, X}},      // 20
    {20, {8, X, 0, X, X, X, X, X, X}},       // 21
};

// Bytes of each component, in component order.
const u8 kComponentSizes[GFXVertexBuffer::kComponentCount] = {12, 12, 8, 8, 8, 4, 4, 4, 16};
// Whether a component is made of 32-bit floats (the others are bytes).
const bool kComponentIsFloat[GFXVertexBuffer::kComponentCount] = {true,  true,  true,  true, true,
                                                                  false, false, false, true};

// Copies a component of `count` vertices between two interleaved arrays.
template <u32 Size>
void CopyStrided(const u8* from, u32 fromStride, u8* to, u32 toStride, u32 count) {
    // With Size known at compile time the memcpy can become a few plain moves, which matters as it
    // runs once per vertex and component.
    for (u32 i = 0; i < count; ++i, from += fromStride, to += toStride) std::memcpy(to, from, Size);
}

// Turns a run-time size into one of the fixed-size copies. The 16 bytes of a tangent would take
// the general loop, but CopyComponents never lists a tangent.
void CopyStrided(u32 size, const u8* from, u32 fromStride, u8* to, u32 toStride, u32 count) {
    switch (size) {
        case 4:
            CopyStrided<4>(from, fromStride, to, toStride, count);
            break;
        case 8:
            CopyStrided<8>(from, fromStride, to, toStride, count);
            break;
        case 12:
            CopyStrided<12>(from, fromStride, to, toStride, count);
            break;
        default:
            for (u32 i = 0; i < count; ++i, from += fromStride, to += toStride) std::memcpy(to, from, size);
            break;
    }
}

// value x 65536 truncated toward zero, saturating outside 32 bits; NaN has no fixed-point value and gives 0.
s32 ToFixed(float value) {
    // Scaled in double, which holds the product and both 32-bit limits exactly. 1.5 gives 98304;
    // 40000 gives 2621440000, which is past the upper limit and saturates.
    const double scaled = double(value) * kFixedOne;
    if (std::isnan(scaled)) return 0;
    // The range is tested before the cast, because converting an out-of-range floating value to an
    // integer is undefined in C++.
    if (scaled >= double(INT32_MAX)) return INT32_MAX;
    if (scaled <= double(INT32_MIN)) return INT32_MIN;
    return s32(scaled);
}

}  // namespace

// A stride of 0 stands for both "no format" and "unknown format"; ReadBlockHeader relies on this
// to refuse unknown formats.
u8 GFXVertexBuffer::GetFormatStride(u32 format) {
    return format < kVertexFormatCount ? kFormatLayouts[format].iStride : 0;
}

// Out-of-range arguments give kNoComponent, so a caller has one value to test for both unknown and
// absent.
u8 GFXVertexBuffer::GetFormatComponentOffset(u32 format, u32 component) {
    if (format >= kVertexFormatCount || component >= kComponentCount) return kNoComponent;
    return kFormatLayouts[format].aOffsets[component];
}

// Tells whether two vertices are near enough to be welded. The caller must hold a lock, and a and
// b count from the first locked vertex, not from the start of the buffer. Closeness does not carry
// over from pair to pair: positions 0, 0.00008 and 0.00016 match as neighbours, but the first and
// last differ by more than 0.0001.
bool GFXVertexBuffer::Compare(u32 a, u32 b) const {
    if (iVertexFormat >= kVertexFormatCount || !oData.pLockPointer || iStride == 0) return false;
    const u32 components = kWeldedComponents[iVertexFormat];
    // The lock size is in bytes and may cover part of the buffer, so the bound is the number of
    // whole vertices inside it.
    const u32 lockedCount = oData.iLockSize / iStride;
    // Formats without welding bits end here, which makes each of their vertices distinct, even
    // from an identical one.
    if (components == 0 || a >= lockedCount || b >= lockedCount) return false;
    const u8* va = oData.pLockPointer + u64(a) * iStride;
    const u8* vb = oData.pLockPointer + u64(b) * iStride;
    // Position first: it tells most vertices apart.
    if ((components & kP) && !FloatsClose(va + aComponentOffsets[kComponentPosition],
                                          vb + aComponentOffsets[kComponentPosition], 3, kWeldPositionTolerance))
        return false;
    if ((components & kN) && !FloatsClose(va + aComponentOffsets[kComponentNormal],
                                          vb + aComponentOffsets[kComponentNormal], 3, kWeldAttributeTolerance))
        return false;
    // Colours have to agree byte for byte; no tolerance applies to them.
    if ((components & kC) &&
        std::memcmp(va + aComponentOffsets[kComponentColor], vb + aComponentOffsets[kComponentColor], 4) != 0)
        return false;
    if ((components & kT0) && !FloatsClose(va + aComponentOffsets[kComponentTexCoord0],
                                           vb + aComponentOffsets[kComponentTexCoord0], 2, kWeldAttributeTolerance))
        return false;
    if ((components & kT1) && !FloatsClose(va + aComponentOffsets[kComponentTexCoord1],
                                           vb + aComponentOffsets[kComponentTexCoord1], 2, kWeldAttributeTolerance))
        return false;
    // Weights and joint indices lie side by side: eight bytes.
    if ((components & kW) &&
        std::memcmp(va + aComponentOffsets[kComponentWeights], vb + aComponentOffsets[kComponentWeights], 8) != 0)
        return false;
    return true;
}

bool GFXVertexBuffer::CreateEmpty(GFXVertexBuffer*& buffer) {
    buffer = new GFXVertexBuffer();
    if (buffer) return true;
    Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer");
    return false;
}

// Once the object exists it stays in buffer even if false is returned, so after an unknown format
// or a failed allocation the caller still holds a live object to deal with.
bool GFXVertexBuffer::Create(u32 format, u32 usage, u32 count, GFXVertexBuffer*& buffer) {
    if (!CreateEmpty(buffer)) return false;
    buffer->iUsage = u8(usage);
    buffer->iVertexCount = count;
    buffer->iUsedVertexCount = count;
    if (format == kVertexFormatNone || format >= kVertexFormatCount) {
        // The buffer keeps no format, no stride and no data.
        Log::ErrorF(kLogCategoryRendering, "Unknown vertex format %u", format);
        return false;
    }
    // The format goes in first: CalculateOffsets and AllocVertexData both read it.
    buffer->iVertexFormat = u8(format);
    buffer->iStride = GetFormatStride(format);
    buffer->CalculateOffsets();
    return buffer->AllocVertexData();
}

GFXVertexBuffer::GFXVertexBuffer()
    : iVertexCount(0),
      iStride(0),
      iVertexFormat(kVertexFormatNone),
      iUsage(kUsageStatic),
      iUsedVertexCount(0),
      iFlags(0),
      iMaxSkinningWeights(kMaxWeightsPerVertex),
      aComponentOffsets(),
      iLightMapTexCoordSet(0),
      oData(GFXBufferData::kTargetVertices) {
    // The initialiser leaves the offsets at 0, which is a valid offset. This call replaces them
    // with the row of the empty format, where each component is absent.
    CalculateOffsets();
}

GFXVertexBuffer::~GFXVertexBuffer() { FreeVertexData(); }

// Has to follow each change of iVertexFormat. A stale table would send component accesses to the
// wrong bytes of a vertex.
void GFXVertexBuffer::CalculateOffsets() {
    for (u32 c = 0; c < kComponentCount; ++c) aComponentOffsets[c] = GetFormatComponentOffset(iVertexFormat, c);
}

bool GFXVertexBuffer::AllocVertexData() { return AllocSystemData(true); }

// Load passes false because the file read fills the block straight afterwards; AllocVertexData
// passes true for buffers that nobody has filled yet.
bool GFXVertexBuffer::AllocSystemData(bool cleared) {
    if (cleared ? oData.Alloc(GetDataSize(), iVertexFormat, iUsage)
                : oData.AllocForFill(GetDataSize(), iVertexFormat, iUsage))
        return true;
    Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer data");
    return false;
}

void GFXVertexBuffer::FreeVertexData() { oData.Free(); }

bool GFXVertexBuffer::AllocDeviceData() { return oData.AllocDevice(iVertexFormat, iUsage); }

void GFXVertexBuffer::FreeDeviceData() { oData.FreeDevice(); }

bool GFXVertexBuffer::UpdateDeviceData() { return oData.Upload(); }

// The methods here that walk the whole buffer pass 0 for both first and count, then loop over
// iVertexCount.
bool GFXVertexBuffer::Lock(u32 mode, u32 first, u32 count, u32 option) {
    return oData.Lock(iVertexCount, iStride, first, count, mode, option, "vertex");
}

void GFXVertexBuffer::Unlock() { oData.Unlock(); }

bool GFXVertexBuffer::Resize(u32 count) {
    if (count == iVertexCount) return true;
    // A 64-bit product: 100000000 vertices of 60 bytes are 6000000000 bytes, which would wrap in
    // 32 bits.
    const u64 size = u64(count) * iStride;
    // True for a count of 0 and also for a buffer without a format, whose stride is 0. Such a
    // buffer takes the new count but owns no data.
    if (size == 0) {
        FreeVertexData();
        iVertexCount = count;
        iUsedVertexCount = count;
        return true;
    }
    // The counts change only after this succeeds, so on failure they keep their earlier values.
    if (!oData.Reallocate(size, iVertexFormat, iUsage)) {
        Log::Error(kLogCategoryRendering, "Not enougth memory to allocate vertex buffer data");
        return false;
    }
    iVertexCount = count;
    // The used count is set to the full count, so a smaller value stored before the call is lost.
    iUsedVertexCount = count;
    return true;
}

// Copies count vertices from sourceFirst in the source to first in this buffer, converting between
// formats and applying the transform where needed. Both buffers are locked for the duration, and
// the two lock pointers already stand at the first vertex of each range.
bool GFXVertexBuffer::CopyRange(GFXVertexBuffer* source, u32 sourceFirst, u32 first, u32 count,
                                const Matrix44* transform) {
    if (!source) return false;
    if (!source->Lock(kLockModeRead, sourceFirst, count, kLockOptionNone)) return false;
    const u8* from = source->oData.pLockPointer;
    // If the second lock fails, the first has to be released here, or the source would stay
    // locked.
    if (!Lock(kLockModeWrite, first, count, kLockOptionNone)) {
        source->Unlock();
        return false;
    }
    u8* to = oData.pLockPointer;
    // A count of 0 copies nothing and still succeeds.
    if (count != 0) {
        // Equal formats mean equal strides and offsets, so the range can move as one run of bytes.
        // A transform or a change of format needs the path by component.
        if (source->iVertexFormat == iVertexFormat && !transform)
            std::memmove(to, from, size_t(count) * iStride);
        else
            CopyComponents(*source, from, to, count, transform);
    }
    Unlock();
    source->Unlock();
    return true;
}

// Works out once which components to move and how, then runs that list over blocks of vertices.
// Components the source does not have are left as they are in the target: from format 1 to format
// 5 only the position is written, and the colour keeps its old bytes.
void GFXVertexBuffer::CopyComponents(const GFXVertexBuffer& source, const u8* from, u8* to, u32 count,
                                     const Matrix44* transform) const {
    // Positions and normals go through different matrix routines, so each has its own kind. All
    // other components are moved as stored, even when a transform is given.
    enum Kind : u8 { kCopy, kPoint, kDirection };
    struct ComponentCopy {
        u8 iFrom;
        u8 iTo;
        u8 iSize;
        Kind eKind;
    };
    const bool sameFormat = source.iVertexFormat == iVertexFormat;
    ComponentCopy copies[kComponentCount];
    u32 copyCount = 0;
    for (u32 c = 0; c < kComponentCount; ++c) {
        const u8 fromOffset = source.aComponentOffsets[c];
        const u8 toOffset = aComponentOffsets[c];
        // The component has to exist on both sides; otherwise there is nothing to read or no place
        // to write.
        if (fromOffset == kNoComponent || toOffset == kNoComponent) continue;
        Kind kind = kCopy;
        if (transform && c == kComponentPosition) kind = kPoint;
        if (transform && c == kComponentNormal) kind = kDirection;
        // Tangents are never converted between formats.
        if (c == kComponentTangent && !sameFormat) continue;
        // Whole vertices are copied first when the formats agree; only the transforms remain.
        if (sameFormat && kind == kCopy) continue;
        copies[copyCount++] = {fromOffset, toOffset, kComponentSizes[c], kind};
    }

    const u32 fromStride = source.iStride;
    const u32 toStride = iStride;
    // 1200 vertices are done in passes of 512, 512 and 176.
    for (u32 done = 0; done < count; done += kCopyBlockVertices) {
        const u32 n = count - done < kCopyBlockVertices ? count - done : kCopyBlockVertices;
        const u8* fromBlock = from + size_t(done) * fromStride;
        u8* toBlock = to + size_t(done) * toStride;
        // This has to come before the component loop: the move writes whole vertices, and would
        // put the untransformed positions and normals back if it ran afterwards.
        if (sameFormat) std::memmove(toBlock, fromBlock, size_t(n) * toStride);
        for (u32 i = 0; i < copyCount; ++i) {
            const ComponentCopy& copy = copies[i];
            const u8* in = fromBlock + copy.iFrom;
            u8* out = toBlock + copy.iTo;
            switch (copy.eKind) {
                case kCopy:
                    CopyStrided(copy.iSize, in, fromStride, out, toStride, n);
                    break;
                case kPoint:
                    // Both strides are handed over, so the routine steps from vertex to vertex in
                    // the interleaved data and no temporary array is needed.
                    transform->BatchTransformVector34(n, reinterpret_cast<const Vector3*>(in), fromStride,
                                                      reinterpret_cast<Vector3*>(out), toStride);
                    break;
                case kDirection:
                    transform->BatchTransformVector33(n, reinterpret_cast<const Vector3*>(in), fromStride,
                                                      reinterpret_cast<Vector3*>(out), toStride);
                    break;
            }
        }
    }
}

// Reorders the components of each vertex in place. Only two changes of format are accepted, and
// iStride is left alone, so the two formats of a pair must have the same components and the same
// stride. Any other pair returns false with the data unchanged.
bool GFXVertexBuffer::ChangeVertexFormat(u32 format) {
    const bool supported = (iVertexFormat == kVertexFormatPNT0 && format == kVertexFormatT0NP) ||
                           (iVertexFormat == kVertexFormatPCT0 && format == kVertexFormatT0CP);
    if (!supported) return false;
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return false;
    u8 vertex[kMaxStride];
    for (u32 v = 0; v < iVertexCount; ++v) {
        u8* data = oData.pLockPointer + size_t(v) * iStride;
        // The vertex is read from a copy because its old and new places overlap. Going from format
        // 1 to 17, a position written at 20 would destroy the end of the normal and the texture
        // coordinates at 24 before they were moved.
        std::memcpy(vertex, data, iStride);
        for (u32 c = 0; c < kComponentCount; ++c) {
            // aComponentOffsets still describes the old format during the loop, while the target
            // offset is looked up for the new one.
            const u8 from = aComponentOffsets[c];
            if (from != kNoComponent)
                std::memcpy(data + GetFormatComponentOffset(format, c), vertex + from, kComponentSizes[c]);
        }
    }
    // Format and offsets change together once all vertices are rewritten; switching earlier would
    // make the loop read from the new places.
    iVertexFormat = u8(format);
    CalculateOffsets();
    Unlock();
    return true;
}

// Mirrors the first texture set only, so 0.25 becomes 0.75. The values are read as floats, so it
// has to run before a conversion to fixed point.
bool GFXVertexBuffer::FlipTexCoords(bool u, bool v) {
    const u8 offset = aComponentOffsets[kComponentTexCoord0];
    // Nothing to flip, or nothing to flip it in, counts as success and takes no lock.
    if ((!u && !v) || offset == kNoComponent) return true;
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return false;
    for (u32 i = 0; i < iVertexCount; ++i) {
        u8* texCoord = oData.pLockPointer + size_t(i) * iStride + offset;
        float uv[2];
        std::memcpy(uv, texCoord, sizeof(uv));
        if (u) uv[0] = 1.0f - uv[0];
        if (v) uv[1] = 1.0f - uv[1];
        std::memcpy(texCoord, uv, sizeof(uv));
    }
    Unlock();
    return true;
}

// Sorts the weights of each vertex from largest to smallest, moving the joint indices along, and
// records the highest number of weights in use. Weights 0, 128, 0, 127 become 128, 127, 0, 0, so
// this vertex counts 2. A format without weights succeeds untouched.
bool GFXVertexBuffer::OptimizeSkinningData() {
    const u8 weightOffset = aComponentOffsets[kComponentWeights];
    const u8 jointOffset = aComponentOffsets[kComponentJointIndices];
    if (weightOffset == kNoComponent) return true;
    Log::Message(kLogCategoryRendering, "Optimizing skinning data...");
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) {
        Log::MessageF(kLogCategoryRendering, "Done (%d).", iMaxSkinningWeights);
        return false;
    }
    // Reset only after the lock has succeeded, so a failed call keeps the earlier maximum.
    iMaxSkinningWeights = 0;
    for (u32 v = 0; v < iVertexCount; ++v) {
        u8* weights = oData.pLockPointer + size_t(v) * iStride + weightOffset;
        u8* joints = oData.pLockPointer + size_t(v) * iStride + jointOffset;
        u8 w[kMaxWeightsPerVertex];
        u8 j[kMaxWeightsPerVertex];
        // Sorting runs on local copies, and the locked data is written only for vertices whose
        // order changed.
        std::memcpy(w, weights, kMaxWeightsPerVertex);
        std::memcpy(j, joints, kMaxWeightsPerVertex);
        // A strict exchange sort: equal weights keep their order.
        bool swapped = false;
        for (u32 a = 0; a + 1 < kMaxWeightsPerVertex; ++a) {
            for (u32 b = a + 1; b < kMaxWeightsPerVertex; ++b) {
                if (w[a] >= w[b]) continue;
                const u8 weight = w[a];
                w[a] = w[b];
                w[b] = weight;
                // The joint has to move with its weight, since the two arrays are paired by
                // position alone.
                const u8 joint = j[a];
                j[a] = j[b];
                j[b] = joint;
                swapped = true;
            }
        }
        if (swapped) {
            for (u32 k = 0; k + 1 < kMaxWeightsPerVertex; ++k)
                if (w[k] == 0) j[k] = 0;
            std::memcpy(weights, w, kMaxWeightsPerVertex);
            std::memcpy(joints, j, kMaxWeightsPerVertex);
        }
        // Searches from the end for the last weight that is not zero. After the sort its position
        // equals the number of weights the vertex uses.
        for (u32 k = kMaxWeightsPerVertex; k > 0; --k) {
            if (w[k - 1] == 0) continue;
            if (k > iMaxSkinningWeights) iMaxSkinningWeights = u8(k);
            break;
        }
    }
    Unlock();
    Log::MessageF(kLogCategoryRendering, "Done (%d).", iMaxSkinningWeights);
    return true;
}

// Counting only reads the weights, so a read lock serves: nothing needs uploading afterwards.
bool GFXVertexBuffer::CalculateSkinningMaxWeights() {
    const u8 weightOffset = aComponentOffsets[kComponentWeights];
    // Without weights the stored maximum is left as it was.
    if (weightOffset == kNoComponent) return true;
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) return false;
    u8 maximum = 0;
    // Stops as soon as one vertex uses the last slot, since the maximum cannot grow further.
    for (u32 v = 0; v < iVertexCount && maximum < kMaxWeightsPerVertex; ++v) {
        const u8* weights = oData.pLockPointer + size_t(v) * iStride + weightOffset;
        // Only slots above the best so far are tested. The result is the last slot in use, not the
        // number of non-zero weights: 0, 0, 9, 0 gives 3, so it stays right for data that was
        // never sorted.
        for (u32 k = kMaxWeightsPerVertex; k > maximum; --k) {
            if (weights[k - 1] == 0) continue;
            maximum = u8(k);
            break;
        }
    }
    iMaxSkinningWeights = maximum;
    Unlock();
    return true;
}

// Every float component converts, tangents included: a format's words are
// exactly its position, normal, texture coordinates and tangent.
bool GFXVertexBuffer::SetUseFixedPointValues(bool fixed) {
    // Also guards the data: converting twice would scale the values a second time.
    if (IsUsingFixedPointValues() == fixed) return true;
    if (!Lock(kLockModeReadWrite, 0, 0, kLockOptionNone)) return false;
    for (u32 c = 0; c < kComponentCount; ++c) {
        const u8 offset = aComponentOffsets[c];
        if (offset == kNoComponent || !kComponentIsFloat[c]) continue;
        // 12 bytes make 3 words, 8 make 2 and the 16 of a tangent make 4.
        const u32 words = kComponentSizes[c] / 4;
        u8* component = oData.pLockPointer + offset;
        for (u32 v = 0; v < iVertexCount; ++v, component += iStride) {
            for (u32 k = 0; k < words; ++k) {
                u8* word = component + 4 * k;
                if (fixed) {
                    float value;
                    std::memcpy(&value, word, 4);
                    // Both forms take 4 bytes, so each value is replaced in its own place and the
                    // stride and offsets stay valid. What lies below 1/65536 is lost: 0.1 becomes
                    // 6553 and returns as about 0.09999.
                    const s32 converted = ToFixed(value);
                    std::memcpy(word, &converted, 4);
                } else {
                    s32 value;
                    std::memcpy(&value, word, 4);
                    // A float holds 24 significant bits, so fixed values above 16777216, which
                    // stand for 256.0, may be rounded.
                    const float converted = float(value) * kFixedToFloat;
                    std::memcpy(word, &converted, 4);
                }
            }
        }
    }
    Unlock();
    // The flag changes only after the data has been converted; when the lock fails, both keep
    // their old state and still agree.
    if (fixed)
        iFlags |= kFlagFixedPoint;
    else
        iFlags &= u8(~kFlagFixedPoint);
    return true;
}

// Byte 0 of a colour is its alpha and bytes 1 to 3 are the colour itself. Bytes 255, 0, 0, 0
// report neither, 128, 0, 0, 0 only alpha, and 255, 10, 0, 0 only colour. Both results are false
// when the format has no colour or the lock fails.
bool GFXVertexBuffer::AnalyzeColorValues(bool& hasColor, bool& hasAlpha) {
    hasColor = false;
    hasAlpha = false;
    const u8 offset = aComponentOffsets[kComponentColor];
    if (offset == kNoComponent) return true;
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) return false;
    const u8 kOpaque = 0xFF;
    // Ends early once both answers are true, as no later vertex can change them.
    for (u32 v = 0; v < iVertexCount && !(hasColor && hasAlpha); ++v) {
        const u8* color = oData.pLockPointer + size_t(v) * iStride + offset;
        if (color[0] != kOpaque) hasAlpha = true;
        if (color[1] || color[2] || color[3]) hasColor = true;
    }
    Unlock();
    return true;
}

bool GFXVertexBuffer::Save(File& file) {
    if (!Lock(kLockModeRead, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryRendering, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    // Always the marked form. The order of the fields must stay in step with ReadBlockHeader,
    // which reads them back one by one.
    file << kBlockMarker << kBlockHeaderByte << iVertexCount << iStride << iVertexFormat;
    file.WriteBuffer(oData.pLockPointer, 1, oData.iLockSize);
    Unlock();
    return true;
}

// Reads either form of header and accepts it only if stride, format and size agree with each other
// and with the bytes left in the file. The outputs may already be written when it returns false,
// so they count only after true.
bool GFXVertexBuffer::ReadBlockHeader(File& file, u32& count, u8& stride, u8& format) {
    if (file.GetReadableSize() < 4) {
        Log::Error(kLogCategoryLoadSave, "Vertex buffer block is cut inside its header");
        return false;
    }
    u32 first = 0;
    file >> first;
    // The first word decides the form, which is why 0xFFFFFFFF can never be the vertex count of an
    // older block.
    const bool marked = first == kBlockMarker;
    // Checked again because the rest differs by form: 7 more bytes for a marked block, 2 for an
    // older one.
    if (file.GetReadableSize() < (marked ? kMarkedHeaderRest : kOlderHeaderRest)) {
        Log::Error(kLogCategoryLoadSave, "Vertex buffer block is cut inside its header");
        return false;
    }
    if (marked) {
        u8 header = 0;
        file >> header >> count >> stride >> format;
    } else {
        count = first;
        file >> stride >> format;
        // The stored format byte is replaced before the checks below, so they judge the block as a
        // colour stream of 4-byte vertices.
        if (stride == kOlderColorStride) format = kVertexFormatC;
    }
    // The component offsets come from the format: a stride that disagrees
    // with it would send component accesses past the vertices.
    const u8 formatStride = GetFormatStride(format);
    // An empty block may have no known format; its stride then has to be 0 to pass the next test.
    if (count != 0 && formatStride == 0) {
        Log::ErrorF(kLogCategoryLoadSave, "Vertex buffer block has unknown vertex format %u", format);
        return false;
    }
    if (stride != formatStride) {
        Log::ErrorF(kLogCategoryLoadSave, "Vertex buffer block has stride %u where vertex format %u needs %u", stride,
                    format, formatStride);
        return false;
    }
    const u64 dataSize = u64(count) * stride;
    // Sizes are kept in 32 bits further on, so a larger block is refused here while the product is
    // still exact.
    if (dataSize > UINT32_MAX) {
        Log::ErrorF(kLogCategoryLoadSave, "Vertex buffer block of %u vertices of %u bytes is too large", count, stride);
        return false;
    }
    // Checked before anything is reserved: a forged count must not make a short file reserve gigabytes.
    if (dataSize > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Vertex buffer block of %u vertices of %u bytes is longer than the %u bytes left",
                    count, stride, file.GetReadableSize());
        return false;
    }
    return true;
}

// The old vertices are released before the header is read, so a rejected block leaves an empty
// buffer rather than the former contents.
bool GFXVertexBuffer::Load(File& file) {
    FreeVertexData();
    iVertexCount = 0;
    iUsedVertexCount = 0;
    u32 count = 0;
    u8 stride = 0;
    u8 format = kVertexFormatNone;
    const bool accepted = ReadBlockHeader(file, count, stride, format);
    // Values from a rejected header are not kept: format, stride and offsets fall back together to
    // those of a buffer without a format.
    iVertexFormat = accepted ? format : u8(kVertexFormatNone);
    iStride = accepted ? stride : 0;
    CalculateOffsets();
    if (!accepted) return false;
    iVertexCount = count;
    iUsedVertexCount = count;
    // An empty block is a valid one: there is nothing to allocate, and the device request is not
    // applied either.
    if (count == 0) return true;
    if (!AllocSystemData(false)) return false;
    if (!Lock(kLockModeWrite, 0, 0, kLockOptionNone)) {
        Log::Warning(kLogCategoryLoadSave, "Could not lock vertex buffer data while attempting to load it");
        return false;
    }
    oData.ReadLocked(file);
    Unlock();
    // Runs after Unlock because this and the format change below each take a lock of their own.
    // Their outcome does not affect the result of the load.
    CalculateSkinningMaxWeights();
    ApplyDeviceVertexFormatRequest();
    return true;
}

// Swaps to the layout with the components in reverse order when the device wants it. Only two
// formats have such a partner; colour streams are passed over silently, and the remaining formats
// keep their layout and log a warning.
void GFXVertexBuffer::ApplyDeviceVertexFormatRequest() {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device || !device->bRequestReversedVertexFormats || iVertexFormat == kVertexFormatC) return;
    if (iVertexFormat == kVertexFormatPNT0)
        ChangeVertexFormat(kVertexFormatT0NP);
    else if (iVertexFormat == kVertexFormatPCT0)
        ChangeVertexFormat(kVertexFormatT0CP);
    else
        Log::Warning(kLogCategoryLoadSave, "Could not find suitable reversed vertex format");
}

bool GFXVertexBuffer::CompressVertexData() { return false; }

bool GFXVertexBuffer::DecompressVertexData() { return false; }

}  // namespace EngineCore
}  // namespace Veltane
