/*
 * Keeps one piece of a mesh's geometry and moves it to and from a mesh file. The vertex, index,
 * tangent and level-of-detail buffers are held by reference count; the influencing joints are
 * plain records naming skeleton joints by CRC. A flag word says which optional parts exist, and
 * Save and Load both follow it, section by section in the same order. Load repairs joint indices
 * once the joints are known and ends by refusing index buffers that reach past the vertices.
 * Triangle and position queries go through TriangleReader, which keeps the buffers locked while it
 * lives.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cfloat>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Versions of the subset section that changed its content.
const u8 kVersionWithDiscardedString = 1;
// Sections older than this have their skinning flag cleared in Load, so the joint list is not
// looked for in their bytes.
const u8 kVersionWithSkinningInfos = 6;
// Version 6 lists joints as name strings; from 7 on the list holds the CRCs themselves.
const u8 kVersionWithJointCrcs = 7;
const u8 kVersionWithTangentSpace = 8;
const u8 kVersionWithBoundingBox = 9;

// The buffer block that an empty buffer is written as, so that readers can follow what comes after it.
const u32 kBlockMarker = 0xFFFFFFFF;
const u8 kBlockHeaderByte = 1;

// The smallest a level can be in a file: its threshold, then an index block in its shorter form (count, size).
const u32 kMinLODBytes = 4 + 5;
// A joint is at least its CRC or the length word of its name.
const u32 kMinJointBytes = 4;
// The bytes of the flags and the primitive type.
const u32 kSubsetHeadBytes = 8;

// A triangle whose area is below this counts as having none.
const float kNullArea = 0.000001f;

const u32 kWeightCount = GFXVertexBuffer::kMaxWeightsPerVertex;

// Replaces a held reference by another.
template <class T>
void Replace(T*& held, T* buffer) {
    // Without this test, setting the buffer already held could drop its last reference before
    // AddRef runs on it.
    if (held == buffer) return;
    if (held) held->Release();
    held = buffer;
    if (held) held->AddRef();
}

// Writes the block of a buffer of no elements: the marked header with count 0.
void SaveEmptyBlock(File& file, u8 elementSize, const u8* format) {
    // The field order must stay as it is: marker, header byte, count, element size, then a format
    // byte for vertex blocks alone. Index blocks pass a null format and end at the element size.
    file << kBlockMarker << kBlockHeaderByte << u32(0) << elementSize;
    if (format) file << *format;
}

// Returns whether every index of a buffer names one of `vertexCount` vertices. A static buffer's range was
// scanned when its block was read; a buffer without a known range is not trusted.
bool IndicesFit(const GFXIndexBuffer* buffer, u32 vertexCount) {
    // A missing or empty buffer names no vertex, so it fits even a subset of 0 vertices.
    if (!buffer || buffer->GetIndexCount() == 0) return true;
    // The highest index must lie below the count: with 4 vertices a maximum of 3 fits and 4 does
    // not.
    return buffer->GetMaxIndex() != GFXIndexBuffer::kNoRange && buffer->GetMaxIndex() < vertexCount;
}

// A vertex buffer's skinning weights and joint indices, locked while it lives; Locked() is false when the buffer
// has neither or cannot be locked.
class LockedInfluences {
public:
    // Each early return leaves pVertices null, which is what Locked() reports and what keeps the
    // destructor from unlocking a buffer that was not locked.
    LockedInfluences(GFXVertexBuffer* buffer, u32 mode) : pBuffer(buffer) {
        if (!buffer) return;
        iWeights = buffer->GetComponentOffset(GFXVertexBuffer::kComponentWeights);
        iJoints = buffer->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices);
        if (iWeights == GFXVertexBuffer::kNoComponent || iJoints == GFXVertexBuffer::kNoComponent) return;
        if (!buffer->Lock(mode, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
        pVertices = buffer->GetLockPointer();
        iCount = buffer->GetVertexCount();
        iStride = buffer->GetStride();
    }
    ~LockedInfluences() {
        if (pVertices) pBuffer->Unlock();
    }
    bool Locked() const { return pVertices != nullptr; }
    u32 GetVertexCount() const { return iCount; }
    // The kWeightCount weights, then joint indices, of a vertex below the count.
    u8* Weights(u32 vertex) const { return pVertices + u64(vertex) * iStride + iWeights; }
    // The vertex number is widened to 64 bits before the multiplication, so the byte offset of a
    // large buffer does not wrap at 32 bits.
    u8* Joints(u32 vertex) const { return pVertices + u64(vertex) * iStride + iJoints; }

private:
    // No reference is taken: the buffer has to outlive this object, whose destructor unlocks it.
    GFXVertexBuffer* pBuffer;
    u8* pVertices = nullptr;
    u32 iCount = 0, iStride = 0;
    u8 iWeights = GFXVertexBuffer::kNoComponent, iJoints = GFXVertexBuffer::kNoComponent;
};

// Whether a vertex influence names a joint past the subset's `jointCount`. A zero weight counts for nothing, and
// keeps whatever index it has.
bool InfluenceOutsideJoints(u8 weight, u8 joint, u32 jointCount) { return weight != 0 && joint >= jointCount; }

}  // namespace

// Orders records made of a u32 followed by a float by rising float, in the form qsort expects. A
// record {7, 0.5} comes before {2, 1.5}; the u32 plays no part, so equal distances end in no
// particular order.
int GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b) {
    float da, db;
    // Copying the bytes reads the float without assuming that the record is aligned for it.
    std::memcpy(&da, static_cast<const u8*>(a) + sizeof(u32), sizeof(float));
    std::memcpy(&db, static_cast<const u8*>(b) + sizeof(u32), sizeof(float));
    if (da > db) return 1;
    if (da < db) return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// Triangle access

GFXMeshSubset::TriangleReader::TriangleReader(const GFXMeshSubset& subset, Access access)
    : pVB(nullptr), pIB(nullptr), pVertices(nullptr), pIndices(nullptr), iVertexCount(0), iCornerCount(0),
      iStride(0), iPositionOffset(0), iIndexSize(0) {
    // A subset without a vertex buffer, or whose format has no position, is left unlocked with all
    // counts 0.
    GFXVertexBuffer* vb = subset.GetVB();
    if (!vb || vb->GetComponentOffset(GFXVertexBuffer::kComponentPosition) == GFXVertexBuffer::kNoComponent) return;
    if (!vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    pVB = vb;
    GFXIndexBuffer* ib = subset.GetIB();
    // Callers that want positions alone skip the index lock; corners then number the vertices one
    // after another.
    if (ib && access != kAccessPositions) {
        if (ib->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
            pIB = ib;
        } else if (access == kAccessIndicesRequired) {
            // pVertices is still null here, as after a failed vertex lock, while pVB is already
            // set so that the destructor releases the vertex lock. With the looser access mode the
            // reader goes on and takes the vertices in consecutive order instead.
            return;
        }
    }
    pVertices = vb->GetLockPointer();
    iVertexCount = vb->GetVertexCount();
    iStride = vb->GetStride();
    iPositionOffset = vb->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    if (pIB) {
        pIndices = pIB->GetLockPointer();
        iIndexSize = pIB->GetIndexSize();
        iCornerCount = pIB->GetIndexCount();
    } else {
        // Without indices each vertex is one corner: 6 vertices make 6 corners, that is two
        // triangles.
        iCornerCount = iVertexCount;
    }
}

GFXMeshSubset::TriangleReader::~TriangleReader() {
    // Both pointers are set after their lock succeeded, so a constructor that stopped halfway is
    // undone correctly.
    if (pIB) pIB->Unlock();
    if (pVB) pVB->Unlock();
}

u32 GFXMeshSubset::TriangleReader::GetCornerVertex(u32 corner) const {
    return pIndices ? GFXVertexAccess::GetIndex(pIndices, iIndexSize, corner) : corner;
}

Vector3 GFXMeshSubset::TriangleReader::GetPosition(u32 vertex) const {
    return GFXVertexAccess::GetVector3(pVertices, iStride, vertex, iPositionOffset);
}

// Triangle t owns corners 3t to 3t + 2, so triangle 2 reads corners 6, 7 and 8. On false, the
// corners before the bad one have already been written and the array must not be used.
bool GFXMeshSubset::TriangleReader::GetCorners(u32 triangle, Vector3 corners[3]) const {
    for (u32 k = 0; k < 3; ++k) {
        const u32 vertex = GetCornerVertex(triangle * 3 + k);
        // Tools can give a subset indices that its vertices do not reach.
        if (vertex >= iVertexCount) return false;
        corners[k] = GetPosition(vertex);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Construction and buffers

GFXMeshSubset::GFXMeshSubset()
    : iFlags(0),
      iPrimitiveType(kPrimitiveTypeTriangleList),
      pIB(nullptr),
      pVB(nullptr),
      pTangentVB(nullptr),
      iChangeStamp(GFXChangeStamp::Take()) {}

GFXMeshSubset::~GFXMeshSubset() {
    Replace<GFXVertexBuffer>(pVB, nullptr);
    Replace<GFXIndexBuffer>(pIB, nullptr);
    Replace<GFXVertexBuffer>(pTangentVB, nullptr);
    // Levels need no null test here or elsewhere, because AddLOD refuses a null buffer.
    for (u32 i = 0; i < aLODs.GetCount(); ++i) aLODs[i].pIB->Release();
    aLODs.RemoveAll(true);
    aInfluencingJoints.RemoveAll(true);
}

void GFXMeshSubset::SetVB(GFXVertexBuffer* buffer) {
    Replace(pVB, buffer);
    iChangeStamp = GFXChangeStamp::Take();
}

// The index flag follows the pointer, since Save and Load decide by the flag whether an index
// block is in the file.
void GFXMeshSubset::SetIB(GFXIndexBuffer* buffer) {
    Replace(pIB, buffer);
    iChangeStamp = GFXChangeStamp::Take();
    if (pIB) {
        iFlags |= kFlagHasIB;
    } else {
        iFlags &= ~u32(kFlagHasIB);
    }
}

void GFXMeshSubset::SetPrimitiveType(PrimitiveType type) {
    iPrimitiveType = type;
    iChangeStamp = GFXChangeStamp::Take();
}

// A buffer swapped for an older one leaves every stamp as old as before: the subset's own stamp marks the swap.
u64 GFXMeshSubset::ComputeChangeStamp() const {
    // The result is the highest stamp among the subset, its vertex and index buffers and its
    // levels. With the subset at 10 and its vertex buffer at 7 it is 10; once the buffer's stamp
    // becomes 12 it is 12. The tangent buffer is not counted.
    u64 newest = iChangeStamp;
    if (pVB && pVB->GetChangeStamp() > newest) newest = pVB->GetChangeStamp();
    if (pIB && pIB->GetChangeStamp() > newest) newest = pIB->GetChangeStamp();
    for (u32 i = 0; i < aLODs.GetCount(); ++i)
        if (aLODs[i].pIB->GetChangeStamp() > newest) newest = aLODs[i].pIB->GetChangeStamp();
    return newest;
}

// Buffer and flag go together: a flag left set would make Save write a tangent block.
void GFXMeshSubset::RemoveTangentSpace() {
    Replace<GFXVertexBuffer>(pTangentVB, nullptr);
    iFlags &= ~u32(kFlagHasTangentSpace);
}

// Gives an unindexed subset the list 0, 1, 2 and so on, one index per vertex, which draws the same
// triangles as before. An index buffer that exists already is kept.
bool GFXMeshSubset::BuildIB() {
    if (pIB) return true;
    if (!pVB || pVB->GetVertexCount() == 0) return false;
    const u32 count = pVB->GetVertexCount();
    GFXIndexBuffer* buffer = nullptr;
    if (!GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize32, GFXIndexBuffer::kUsageStatic, count, buffer)) {
        if (buffer) buffer->Release();
        return false;
    }
    // SetIB takes its own reference and sets the index flag; the reference from Create is then
    // given back, and pIB keeps the buffer alive.
    SetIB(buffer);
    buffer->Release();
    if (!pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    if (pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        u8* indices = pIB->GetLockPointer();
        // The step and the copy of 4 bytes match kIndexSize32, the size the buffer was created
        // with.
        for (u32 i = 0; i < count; ++i) std::memcpy(indices + u64(i) * 4, &i, 4);
        pIB->Unlock();
    }
    pVB->Unlock();
    return true;
}

// The caller keeps its own reference and the list takes another.
void GFXMeshSubset::AddLOD(GFXIndexBuffer* buffer, float threshold) {
    if (!buffer) return;
    const LOD level = {buffer, threshold};
    // The reference is taken after the list has accepted the level, so a failed allocation leaves
    // the buffer's count untouched.
    if (aLODs.Add(level) == Array<LOD, 14>::kInvalidIndex) return;
    buffer->AddRef();
    iChangeStamp = GFXChangeStamp::Take();
    iFlags |= kFlagHasLOD;
}

void GFXMeshSubset::RemoveLOD(u32 index) {
    if (index < aLODs.GetCount()) {
        aLODs[index].pIB->Release();
        aLODs.RemoveAt(index, 1);
        iChangeStamp = GFXChangeStamp::Take();
    }
    // Goes through RemoveAllLOD when the last level is gone, so that the flag is cleared too. An
    // index past the end removes nothing.
    if (aLODs.GetCount() == 0) RemoveAllLOD();
}

void GFXMeshSubset::RemoveAllLOD() {
    for (u32 i = 0; i < aLODs.GetCount(); ++i) aLODs[i].pIB->Release();
    aLODs.RemoveAll(true);
    iFlags &= ~u32(kFlagHasLOD);
    iChangeStamp = GFXChangeStamp::Take();
}

// ---------------------------------------------------------------------------
// Joints

bool GFXMeshSubset::AddInfluencingJoint(u32 nameCrc) {
    // A vertex names a joint by its position in this list, so the order of the calls matters and a
    // refused joint must not be taken as added.
    if (aInfluencingJoints.GetCount() >= kMaxInfluencingJointCount) return false;
    // The skeleton index stays unset until ComputeInfluencingJointsIndices matches the CRC against
    // a skeleton.
    const InfluencingJoint joint = {nameCrc, kNoJointIndex};
    if (aInfluencingJoints.Add(joint) == Array<InfluencingJoint, 14>::kInvalidIndex) return false;
    iFlags |= kFlagHasSkinningInfos;
    return true;
}

bool GFXMeshSubset::AddInfluencingJoint(const String& name) { return AddInfluencingJoint(Crc32::Compute(name)); }

void GFXMeshSubset::RemoveAllInfluencingJoints() {
    aInfluencingJoints.RemoveAll(true);
    iFlags &= ~u32(kFlagHasSkinningInfos);
}

// Has to run again when the subset is used with another skeleton, because the joint order may
// differ there. A joint that the skeleton does not know keeps the index it had.
void GFXMeshSubset::ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton) {
    if (!skeleton || !(iFlags & kFlagHasSkinningInfos)) return;
    for (u32 i = 0; i < aInfluencingJoints.GetCount(); ++i) {
        u32 index = 0;
        if (skeleton->SearchJointIndex(aInfluencingJoints[i].iNameCrc, index)) aInfluencingJoints[i].iJointIndex = u8(index);
    }
}

// Drops joints that no vertex weight uses and renumbers the vertices' joint indices to match. List
// and vertices must change together, so nothing is done when the vertices cannot be locked.
void GFXMeshSubset::RemoveUnusedInfluencingJoints() {
    if (!(iFlags & kFlagHasSkinningInfos)) return;
    LockedInfluences influences(pVB, GFXVertexBuffer::kLockModeReadWrite);
    if (!influences.Locked()) return;
    const u32 count = influences.GetVertexCount();

    // Joint indices are single bytes, so 256 entries cover whatever a vertex holds, even an index
    // past the list.
    bool used[256] = {};
    for (u32 v = 0; v < count; ++v) {
        const u8* weights = influences.Weights(v);
        const u8* joints = influences.Joints(v);
        for (u32 k = 0; k < kWeightCount; ++k)
            if (weights[k] != 0) used[joints[k]] = true;
    }
    // From the highest unused position down, so that each removal renumbers only what lies above it.
    for (u32 u = aInfluencingJoints.GetCount(); u-- > 0;) {
        // Suppose joints 0, 2 and 3 of four are used. At u = 1, vertex indices 3 and 2 become 2
        // and 1 and entry 1 leaves the list, so each influence still names its joint. An index
        // equal to u can only belong to a zero weight; it steps down as well, and the test against
        // 0 keeps it from wrapping to 255.
        if (used[u]) continue;
        for (u32 v = 0; v < count; ++v) {
            u8* joints = influences.Joints(v);
            for (u32 k = 0; k < kWeightCount; ++k)
                if (joints[k] >= u && joints[k] != 0) --joints[k];
        }
        aInfluencingJoints.RemoveAt(u, 1);
    }
}

// Works in two passes: a read lock counts the stray influences, and the buffer is locked for
// writing only if there are some. With 20 joints, index 20 with weight 5 becomes 0, while index 20
// with weight 0 is left alone.
void GFXMeshSubset::CheckJointIndicesAgainstJoints() {
    // Without joints nothing is skinned: the device draws such a subset as it stands.
    const u32 jointCount = aInfluencingJoints.GetCount();
    if (!(iFlags & kFlagHasSkinningInfos) || jointCount == 0) return;
    u32 outside = 0;
    {
        // The inner block ends this read lock before the same buffer is locked again for writing.
        LockedInfluences influences(pVB, GFXVertexBuffer::kLockModeRead);
        for (u32 v = 0; influences.Locked() && v < influences.GetVertexCount(); ++v)
            for (u32 k = 0; k < kWeightCount; ++k)
                if (InfluenceOutsideJoints(influences.Weights(v)[k], influences.Joints(v)[k], jointCount)) ++outside;
    }
    if (outside == 0) return;
    // The processor's skinning would skip such an influence while the vertex program reads whatever lies past its
    // palette: the first joint is one both draw alike.
    Log::WarningF(kLogCategoryLoadSave, "Mesh subset has %u vertex influences past its %u joints: they take joint 0",
                  outside, jointCount);
    LockedInfluences influences(pVB, GFXVertexBuffer::kLockModeReadWrite);
    for (u32 v = 0; influences.Locked() && v < influences.GetVertexCount(); ++v) {
        u8* joints = influences.Joints(v);
        for (u32 k = 0; k < kWeightCount; ++k)
            if (InfluenceOutsideJoints(influences.Weights(v)[k], joints[k], jointCount)) joints[k] = 0;
    }
}

// ---------------------------------------------------------------------------
// Geometry

void GFXMeshSubset::ComputeBoundingBox() {
    // Asking for positions alone makes the box cover every vertex, including those that no index
    // names.
    TriangleReader reader(*this, TriangleReader::kAccessPositions);
    if (!reader.IsLocked()) return;
    // The box starts inside out, so that the first vertex merged replaces both ends.
    Box box(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    for (u32 v = 0; v < reader.GetVertexCount(); ++v) {
        const Vector3 position = reader.GetPosition(v);
        box.Merge(Box(position, position));
    }
    oBoundingBox = box;
}

// Returns true at the first triangle of no area and clears the flag that promises there are none.
// Save calls this before writing the flags, so the file carries the fresh answer.
bool GFXMeshSubset::CheckNullAreaPolygons() {
    iFlags |= kFlagHasNoNullAreaPolygon;
    TriangleReader reader(*this, TriangleReader::kAccessIndicesOrConsecutive);
    if (!reader.IsLocked()) return false;
    for (u32 t = 0; t < reader.GetTriangleCount(); ++t) {
        Vector3 corners[3];
        // A triangle with an index past the vertices has no area to measure and is passed over.
        if (!reader.GetCorners(t, corners)) continue;
        float points[9];
        for (u32 k = 0; k < 3; ++k) {
            points[3 * k] = corners[k].x;
            points[3 * k + 1] = corners[k].y;
            points[3 * k + 2] = corners[k].z;
        }
        // A right triangle with legs of 0.001 has an area of 0.0000005 and counts as null; with
        // legs of 0.01 it has 0.00005 and does not.
        if (Math::Calculate3DPolygonArea(points, 3) < kNullArea) {
            iFlags &= ~u32(kFlagHasNoNullAreaPolygon);
            return true;
        }
    }
    return false;
}

bool GFXMeshSubset::ComputeTexCoordsPlanar(float) { return true; }

bool GFXMeshSubset::ComputeTexCoordsSpherical(float) { return true; }

bool GFXMeshSubset::ComputeTexCoordsCylindrical(float) { return true; }

// Adds up elements times element size: 1000 vertices of 32 bytes and 3000 indices of 2 bytes give
// 32000 + 6000 = 38000.
u32 GFXMeshSubset::ComputeDeviceMemoryUsed() const {
    u64 bytes = 0;
    if (pIB) bytes += u64(pIB->GetIndexCount()) * pIB->GetIndexSize();
    if (pVB) bytes += u64(pVB->GetVertexCount()) * pVB->GetStride();
    if (pTangentVB) bytes += u64(pTangentVB->GetVertexCount()) * pTangentVB->GetStride();
    if (iFlags & kFlagHasLOD)
        for (u32 i = 0; i < aLODs.GetCount(); ++i)
            bytes += u64(aLODs[i].pIB->GetIndexCount()) * aLODs[i].pIB->GetIndexSize();
    // The sum is kept in 64 bits and capped here, so a huge subset reports the largest u32 rather
    // than a small wrapped number.
    return bytes > UINT32_MAX ? UINT32_MAX : u32(bytes);
}

// ---------------------------------------------------------------------------
// Load

bool GFXMeshSubset::Load(File& file, u8 version) {
    if (file.GetReadableSize() < kSubsetHeadBytes) {
        Log::Error(kLogCategoryLoadSave, "Mesh subset is cut inside its header");
        return false;
    }
    file >> iFlags >> iPrimitiveType;
    if (!LoadVB(file)) return false;
    if ((iFlags & kFlagHasIB) && !LoadIB(file)) return false;
    // The flag is cleared rather than trusted, as sections of these versions have no tangent block
    // to read.
    if (version < kVersionWithTangentSpace) iFlags &= ~u32(kFlagHasTangentSpace);
    // The string is read just to move past it to the next section.
    if (version == kVersionWithDiscardedString) {
        String discarded;
        file >> discarded;
    }
    if (version < kVersionWithSkinningInfos) iFlags &= ~u32(kFlagHasSkinningInfos);
    if ((iFlags & kFlagHasTangentSpace) && !LoadTangentSpaceVB(file)) return false;
    if ((iFlags & kFlagHasLOD) && !LoadLODInfos(file)) return false;
    if ((iFlags & kFlagHasSkinningInfos) && !LoadSkinningInfos(file, version)) return false;
    // Needs both the vertices and the joint list, so it cannot run before the skinning section has
    // been read.
    CheckJointIndicesAgainstJoints();
    if (version >= kVersionWithBoundingBox) LoadBoundingBox(file);
    // A tangent per vertex or none: another count would be read past the vertices.
    if (pTangentVB && pVB && pTangentVB->GetVertexCount() != pVB->GetVertexCount()) RemoveTangentSpace();
    // Comes last because it covers the index buffer and all levels against the final vertex count.
    return CheckIndicesAgainstVertices();
}

bool GFXMeshSubset::LoadVB(File& file) {
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(buffer)) return false;
    // The buffer is attached before its block is read, so a failed read leaves it owned by the
    // subset and not leaked.
    SetVB(buffer);
    buffer->Release();
    return pVB->Load(file);
}

bool GFXMeshSubset::LoadIB(File& file) {
    GFXIndexBuffer* buffer = nullptr;
    if (!GFXIndexBuffer::CreateEmpty(buffer)) return false;
    SetIB(buffer);
    buffer->Release();
    return pIB->Load(file);
}

bool GFXMeshSubset::LoadTangentSpaceVB(File& file) {
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(buffer)) return false;
    // Unlike SetVB and SetIB this touches neither flag nor stamp; the tangent flag was already
    // read from the file.
    Replace(pTangentVB, buffer);
    buffer->Release();
    return pTangentVB->Load(file);
}

bool GFXMeshSubset::LoadLODInfos(File& file) {
    u32 count = 0;
    file >> count;
    // Checked before the list grows, so a damaged count cannot ask for a huge allocation. At 9
    // bytes a level, 90 readable bytes allow at most 10 levels; the 64-bit product keeps a large
    // count from wrapping below the limit.
    if (u64(count) * kMinLODBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh subset declares %u levels of detail, more than its data holds", count);
        return false;
    }
    if (count > 0) aLODs.Grow(count);
    for (u32 i = 0; i < count; ++i) {
        float threshold = 0.0f;
        file >> threshold;
        GFXIndexBuffer* buffer = nullptr;
        if (!GFXIndexBuffer::CreateEmpty(buffer)) return false;
        // A refused block leaves the file at a place the next field cannot be read from.
        const bool loaded = buffer->Load(file);
        // Levels without indices are dropped, so the list can end up shorter than the count in the
        // file. AddLOD takes its own reference, and the Release below gives back the one from
        // CreateEmpty.
        if (loaded && buffer->GetIndexCount() > 0) AddLOD(buffer, threshold);
        buffer->Release();
        if (!loaded) return false;
    }
    return true;
}

bool GFXMeshSubset::LoadSkinningInfos(File& file, u8 version) {
    u32 count = 0;
    file >> count;
    // Refused outright, because AddInfluencingJoint would turn the surplus joints away and its
    // result is not looked at below.
    if (count > kMaxInfluencingJointCount) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh subset has %u joints, more than %u", count, kMaxInfluencingJointCount);
        return false;
    }
    if (u64(count) * kMinJointBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh subset declares %u joints, more than its data holds", count);
        return false;
    }
    if (count > 0) aInfluencingJoints.Grow(count);
    for (u32 i = 0; i < count; ++i) {
        // Reached with version 6 alone, as Load clears the skinning flag for older ones. The name
        // is turned into its CRC at once, so later code sees one form.
        if (version < kVersionWithJointCrcs) {
            String name;
            file >> name;
            AddInfluencingJoint(name);
        } else {
            u32 nameCrc = 0;
            file >> nameCrc;
            AddInfluencingJoint(nameCrc);
        }
    }
    return true;
}

bool GFXMeshSubset::LoadBoundingBox(File& file) {
    file >> oBoundingBox.min >> oBoundingBox.max;
    return !file.HasReadError();
}

// Compares the highest index of each buffer with the vertex count instead of reading the indices,
// and stops at the first buffer that does not fit.
bool GFXMeshSubset::CheckIndicesAgainstVertices() const {
    const u32 vertexCount = pVB ? pVB->GetVertexCount() : 0;
    bool fits = IndicesFit(pIB, vertexCount);
    for (u32 i = 0; fits && i < aLODs.GetCount(); ++i) fits = IndicesFit(aLODs[i].pIB, vertexCount);
    if (!fits) Log::ErrorF(kLogCategoryLoadSave, "Mesh subset has an index past its %u vertices", vertexCount);
    return fits;
}

// Copies the indices out, widened to 32 bits whatever their stored size. An index buffer with no
// indices gives true and an empty list; a missing buffer, a failed lock or a failed allocation
// gives false.
bool GFXMeshSubset::ReadIndexList(Array<u32, 0>& indices) const {
    indices.RemoveAll(false);
    if (!pIB) return false;
    const u32 count = pIB->GetIndexCount();
    if (count == 0) return true;
    if (!pIB->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) return false;
    // The outcome is kept instead of returning here, so that the buffer is unlocked on failure
    // too.
    const bool allocated = indices.AddEmpty(count, false) != Array<u32, 0>::kInvalidIndex;
    if (allocated) {
        const u8* data = pIB->GetLockPointer();
        for (u32 k = 0; k < count; ++k) indices[k] = GFXVertexAccess::GetIndex(data, pIB->GetIndexSize(), k);
    }
    pIB->Unlock();
    return allocated;
}

bool GFXMeshSubset::IndexListFits(const Array<u32, 0>& indices) const {
    const u32 vertexCount = pVB ? pVB->GetVertexCount() : 0;
    for (u32 k = 0; k < indices.GetCount(); ++k) {
        if (indices[k] >= vertexCount) {
            Log::ErrorF(kLogCategoryRendering, "Mesh subset has an index past its %u vertices", vertexCount);
            return false;
        }
    }
    return true;
}

// A subset without an index buffer succeeds with an empty list, where ReadIndexList alone would
// report failure. After false the list may still hold the misfit indices and must not be used.
bool GFXMeshSubset::ReadCheckedIndexList(Array<u32, 0>& indices) const {
    indices.RemoveAll(false);
    if (!pIB) return true;
    return ReadIndexList(indices) && IndexListFits(indices);
}

// ---------------------------------------------------------------------------
// Save

bool GFXMeshSubset::Save(File& file) {
    // Flags are brought in line with the lists before they are written, because Load expects a
    // section for each flag it finds set.
    if (aInfluencingJoints.GetCount() == 0) iFlags &= ~u32(kFlagHasSkinningInfos);
    if (aLODs.GetCount() == 0) iFlags &= ~u32(kFlagHasLOD);
    CheckNullAreaPolygons();
    file << iFlags << iPrimitiveType;
    // Written without asking a flag, since Load reads a vertex block for every subset, even one
    // that has no vertex buffer.
    SaveVB(file);
    if (iFlags & kFlagHasIB) SaveIB(file);
    if (iFlags & kFlagHasTangentSpace) SaveTangentSpaceVB(file);
    if (iFlags & kFlagHasLOD) SaveLODInfos(file);
    if (iFlags & kFlagHasSkinningInfos) SaveSkinningInfos(file);
    SaveBoundingBox(file);
    return true;
}

namespace {

// Writes a vertex buffer's block; one without vertices becomes a block of count 0, which readers follow.
void SaveVertexBlock(File& file, GFXVertexBuffer* buffer, u8 emptyFormat) {
    // Save is tried last, after the tests for vertices and data, so an empty buffer goes straight
    // to the empty block below.
    if (buffer && buffer->GetVertexCount() > 0 && buffer->GetVertexData() && buffer->Save(file)) return;
    // An empty buffer keeps its own format in the file; the caller's default serves when there is
    // no buffer at all.
    const u8 format = buffer ? buffer->GetVertexFormat() : emptyFormat;
    SaveEmptyBlock(file, GFXVertexBuffer::GetFormatStride(format), &format);
}

// Writes an index buffer's block; one without indices becomes a block of count 0.
void SaveIndexBlock(File& file, GFXIndexBuffer* buffer) {
    if (buffer && buffer->GetIndexCount() > 0 && buffer->GetIndexData() && buffer->Save(file)) return;
    SaveEmptyBlock(file, buffer ? buffer->GetIndexSize() : GFXIndexBuffer::kIndexSize32, nullptr);
}

}  // namespace

bool GFXMeshSubset::SaveVB(File& file) {
    SaveVertexBlock(file, pVB, GFXVertexBuffer::kVertexFormatNone);
    return true;
}

bool GFXMeshSubset::SaveIB(File& file) {
    SaveIndexBlock(file, pIB);
    return true;
}

bool GFXMeshSubset::SaveTangentSpaceVB(File& file) {
    SaveVertexBlock(file, pTangentVB, GFXVertexBuffer::kVertexFormatTg);
    return true;
}

bool GFXMeshSubset::SaveLODInfos(File& file) {
    file << aLODs.GetCount();
    for (u32 i = 0; i < aLODs.GetCount(); ++i) {
        file << aLODs[i].fThreshold;
        // The count is already written, so a level must produce a block even when its buffer is
        // empty; LoadLODInfos drops such a level again.
        SaveIndexBlock(file, aLODs[i].pIB);
    }
    return true;
}

bool GFXMeshSubset::SaveSkinningInfos(File& file) {
    file << aInfluencingJoints.GetCount();
    // The skeleton index is not saved, so ComputeInfluencingJointsIndices has to be called after
    // loading.
    for (u32 i = 0; i < aInfluencingJoints.GetCount(); ++i) file << aInfluencingJoints[i].iNameCrc;
    return true;
}

bool GFXMeshSubset::SaveBoundingBox(File& file) {
    file << oBoundingBox.min << oBoundingBox.max;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
