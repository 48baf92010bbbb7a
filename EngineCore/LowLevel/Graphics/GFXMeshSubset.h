#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXIndexBuffer;
class GFXSkeleton;
class GFXVertexBuffer;

// Orders records of a u32 index followed by an f32 distance by distance, smaller first, for the C library's sort;
// returns 1, -1 or 0.
int GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b);

// One drawable part of a mesh: a vertex buffer, an optional index buffer, a
// primitive type, an optional tangent buffer, index buffers for lower levels
// of detail, the skeleton joints its vertices are skinned to and its bounding
// box. The mesh owns its subsets and reads and writes each as a section of
// its file. The vertices' joint indices are positions in the subset's joint
// list, which is why that list holds at most 255 joints.
class GFXMeshSubset : public CategoryAllocated<14> {
public:
    // Flag bits; the others are kept as loaded and written back.
    enum Flag : u32 {
        kFlagHasIB = 1,                  // has an index buffer
        kFlagHasLOD = 2,                 // has levels of detail
        kFlagHasSkinningInfos = 4,       // has a joint list
        kFlagHasTangentSpace = 16,       // has a tangent buffer
        kFlagHasNoNullAreaPolygon = 32,  // the last check found no triangle of null area
    };
    // How the vertices (or indices) make primitives.
    enum PrimitiveType : u32 {
        kPrimitiveTypeTriangleList = 0,
        kPrimitiveTypeTriangleStrip = 1,
        kPrimitiveTypeTriangleFan = 2,
        kPrimitiveTypeLineList = 3,
        kPrimitiveTypeLineStrip = 4,
        kPrimitiveTypeQuads = 5,
    };
    // The joint index of a joint not resolved against a skeleton.
    static constexpr u8 kNoJointIndex = 255;
    // Most joints a joint list holds: vertices address them with 8-bit indices.
    static constexpr u32 kMaxInfluencingJointCount = 255;

    // One level of detail: its indices and the detail measure below which they replace the finer ones.
    struct LOD {
        GFXIndexBuffer* pIB;  // one reference held
        float fThreshold;
    };
    // An edge that a level-of-detail collapse can take: the first vertex moves onto the second.
    struct GFXLODEdge {
        u32 iFrom;
        u32 iTo;
    };
    // One joint the vertices are skinned to.
    struct InfluencingJoint {
        u32 iNameCrc;     // CRC-32 of the joint's name
        u8 iJointIndex;   // index in the skeleton, kNoJointIndex until resolved
    };

    // Read access to the triangles of a subset read as a triangle list, while its buffers are locked for reading.
    // Triangles whose indices lie past the vertices are reported as such, never read.
    class TriangleReader {
    public:
        // Which buffers the reader locks and what it does when the index buffer does not lock.
        enum Access : u8 {
            kAccessPositions = 0,             // the vertex buffer only: its vertices taken in order
            kAccessIndicesRequired = 1,       // the index buffer too, when there is one; unlocked when it fails
            kAccessIndicesOrConsecutive = 2,  // the index buffer too; when it fails, the vertices taken in order
        };

        // Locks the vertex buffer for reading and, as `access` asks, the index buffer.
        TriangleReader(const GFXMeshSubset& subset, Access access);
        // Unlocks what was locked.
        ~TriangleReader();
        TriangleReader(const TriangleReader&) = delete;
        TriangleReader& operator=(const TriangleReader&) = delete;

        // Returns whether the buffers are locked and the vertices have positions.
        bool IsLocked() const { return pVertices != nullptr; }
        // Returns the number of whole triangles.
        u32 GetTriangleCount() const { return iCornerCount / 3; }
        // Writes the three corner positions of a triangle below the count; false when an index lies past the
        // vertices.
        bool GetCorners(u32 triangle, Vector3 corners[3]) const;
        // Returns the position of a vertex below the vertex count.
        Vector3 GetPosition(u32 vertex) const;
        // Returns the number of vertices.
        u32 GetVertexCount() const { return iVertexCount; }
        // Returns the number of corners: indices, or vertices taken in order.
        u32 GetCornerCount() const { return iCornerCount; }
        // Returns the vertex of a corner below the count; it may lie past the vertices.
        u32 GetCornerVertex(u32 corner) const;

    private:

        GFXVertexBuffer* pVB;
        GFXIndexBuffer* pIB;     // locked index buffer, null when read as consecutive vertices
        const u8* pVertices;     // first vertex, null when unlocked
        const u8* pIndices;      // first index, null without indices
        u32 iVertexCount;
        u32 iCornerCount;
        u32 iStride;
        u32 iPositionOffset;
        u32 iIndexSize;
    };

    // No flags, a triangle list, an empty box, no buffers, empty lists.
    GFXMeshSubset();
    // Releases every buffer and frees both lists.
    ~GFXMeshSubset();
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    // Replaces the vertex buffer, releasing the old one and taking a reference on the new one.
    void SetVB(GFXVertexBuffer* buffer);
    // Replaces the index buffer, as SetVB, and keeps the index-buffer flag in step.
    void SetIB(GFXIndexBuffer* buffer);
    // Sets how the vertices make primitives.
    void SetPrimitiveType(PrimitiveType type);
    // Releases the tangent buffer and clears its flag.
    void RemoveTangentSpace();
    // Builds the tangent buffer (format 4, a tangent and a handedness sign per vertex) from the positions, normals
    // and texture coordinates 0 of a triangle list and sets its flag; true and unchanged for no vertices, false for
    // another primitive type, a format lacking those components, an index past the vertices or a failed buffer.
    bool BuildTangentSpace();
    // Returns the unit tangent along which the first texture coordinate grows across a triangle.
    Vector3 CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float s0, float t0,
                                        float s1, float t1, float s2, float t2) const;
    // Expands an indexed triangle list into one whole vertex per index and drops the index buffer, the levels of
    // detail and the tangent buffer; nothing for another primitive type, no vertices, or an index past them.
    void RemoveIB();
    // Welds vertices equal within their format's tolerances, drops those no index names, renumbers the indices
    // and narrows them to 16 bits when they fit. False without an index buffer, or (logged, unchanged) with an
    // index past the vertices; true otherwise, also when nothing changed.
    bool OptimizeIB();
    // Gives a subset without indices the identity index buffer 0, 1, 2, ... in 32 bits; false for a subset without
    // vertices or when the buffer cannot be made.
    bool BuildIB();
    // Appends a level of detail with a reference on its buffer; null is ignored.
    void AddLOD(GFXIndexBuffer* buffer, float threshold);
    // Removes the level at a position of the list, releasing its buffer.
    void RemoveLOD(u32 index);
    // Removes every level.
    void RemoveAllLOD();
    // Appends an unresolved joint by the CRC-32 of its name; false when the list already holds 255 joints.
    bool AddInfluencingJoint(u32 nameCrc);
    // Appends an unresolved joint by name; false when the list already holds 255 joints.
    bool AddInfluencingJoint(const String& name);
    // Empties the joint list.
    void RemoveAllInfluencingJoints();
    // Resolves each joint of the list against the skeleton's joint table; joints it lacks keep their index.
    void ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton);
    // Drops the joints that no vertex weight uses and renumbers the vertices' joint indices to match.
    void RemoveUnusedInfluencingJoints();
    // Recomputes the bounding box from the vertex positions; without readable positions it stays as it was.
    void ComputeBoundingBox();
    // Sets the flag of no null-area triangle when no triangle of (almost) no area is found, clears it otherwise;
    // returns true when one was found.
    bool CheckNullAreaPolygons();

    // Gives every corner of a triangle list its triangle's normal; an indexed subset is expanded and indexed again,
    // so that corners weld only where the faces agree. False for another primitive type, a format without normal,
    // or an index past the vertices.
    bool ComputeNormals();
    // Fills `normals` (passed empty) with one normal per vertex: the normalised sum of the face normals of every
    // triangle touching its position. Vertices no index names keep their own normal. False for another primitive
    // type, a format without normal, or an index past the vertices.
    bool ComputeAverageNormals(Array<Vector3, 0>& normals);
    // Writes the averaged normals of the array form into the vertices; its result.
    bool ComputeAverageNormals();
    // Replaces each vertex normal by the normalised sum of the normals of every vertex at its position; true.
    bool AverageNormals();
    // Replaces each vertex normal by the normalised sum of the normals at its position that lie within `angle`
    // radians of it; compares every pair of vertices. True.
    bool SmoothNormals(float angle);
    // Projects the positions of each triangle onto the axis plane its summed normals face most, times `scale`,
    // into texture coordinates 0. False without vertices, for another primitive type, a format lacking a normal
    // or texture coordinates, or an index past the vertices.
    bool ComputeTexCoordsCubic(float scale);

    // Appends a level of detail made by collapsing edges until about `keep` (0 to 1) of the triangles remain, with
    // the threshold; returns the number of edges left collapsible (0 also when none was found).
    u32 GenerateLOD(float threshold, float keep);
    // Fills the interior edges (each once, oriented away from the border) and the border vertices; true when an
    // edge was found.
    bool FindCollapsableEdgeList(Array<GFXLODEdge, 0>& edges, Array<u32, 0>& border) const;
    // Collapses the best-scoring edge in the working index list, updating the edges and listing the positions of
    // the triangles it flattened (which are removed from the list); true when a triangle was removed. The vertex
    // buffer is locked for reading by the caller.
    bool CollapseEdge(Array<GFXLODEdge, 0>& edges, const Array<u32, 0>& border, Array<u32, 0>& indices,
                      GFXVertexBuffer* vertices, Array<u32, 0>& removed) const;

    // Planar projection of texture coordinates: nothing to do; true.
    bool ComputeTexCoordsPlanar(float scale);
    // Spherical projection of texture coordinates: nothing to do; true.
    bool ComputeTexCoordsSpherical(float scale);
    // Cylindrical projection of texture coordinates: nothing to do; true.
    bool ComputeTexCoordsCylindrical(float scale);

    // Returns the bytes of every buffer the subset holds.
    u32 ComputeDeviceMemoryUsed() const;
    // Returns the system memory of the subset's own: none.
    u32 ComputeSystemMemoryUsed() const { return 0; }

    // Reads a subset section of a mesh file of that version; false, logged, for a buffer block or a count that
    // cannot be read, or an index past the vertices.
    bool Load(File& file, u8 version);
    // Writes the subset section in the newest form, after checking for null-area triangles.
    bool Save(File& file);

    // Returns the flag bits.
    u32 GetFlags() const { return iFlags; }
    // Returns the primitive type.
    u32 GetPrimitiveType() const { return iPrimitiveType; }
    // Returns the bounding box.
    const Box& GetBoundingBox() const { return oBoundingBox; }
    // Sets the bounding box.
    void SetBoundingBox(const Box& box) { oBoundingBox = box; }
    // Returns the vertex buffer, or null.
    GFXVertexBuffer* GetVB() const { return pVB; }
    // Returns the index buffer, or null.
    GFXIndexBuffer* GetIB() const { return pIB; }
    // Returns the tangent buffer, or null.
    GFXVertexBuffer* GetTangentVB() const { return pTangentVB; }
    // Returns the number of levels of detail.
    u32 GetLODCount() const { return aLODs.GetCount(); }
    // Returns the level at a position below the count.
    const LOD& GetLODAt(u32 index) const { return aLODs[index]; }
    // Returns the newest GFXChangeStamp over the subset and the buffers it draws (vertices, indices, levels of
    // detail): it changes whenever what the subset draws may have changed.
    u64 ComputeChangeStamp() const;
    // Returns the number of joints in the list.
    u32 GetInfluencingJointCount() const { return aInfluencingJoints.GetCount(); }
    // Returns the joint at a position below the count.
    const InfluencingJoint& GetInfluencingJointAt(u32 index) const { return aInfluencingJoints[index]; }

private:
    // Reads the vertex-buffer block.
    bool LoadVB(File& file);
    // Reads the index-buffer block.
    bool LoadIB(File& file);
    // Reads the tangent vertex-buffer block.
    bool LoadTangentSpaceVB(File& file);
    // Reads the level list.
    bool LoadLODInfos(File& file);
    // Reads the joint list.
    bool LoadSkinningInfos(File& file, u8 version);
    // Reads the bounding box.
    bool LoadBoundingBox(File& file);
    // Refuses index buffers whose indices reach past the vertices.
    bool CheckIndicesAgainstVertices() const;
    // Gives joint 0, with one warning, to every weighted vertex influence that names a joint past the list.
    void CheckJointIndicesAgainstJoints();
    // Copies the index buffer into a list; false without one, when it cannot be read, or when memory is short.
    bool ReadIndexList(Array<u32, 0>& indices) const;
    // Returns whether every entry names one of the vertices; logs the refusal otherwise.
    bool IndexListFits(const Array<u32, 0>& indices) const;
    // Renumbers every level's indices as the main list went from `before` to `after` over `vertexCount` old
    // vertices; a level naming a vertex the main list does not, or whose new numbers do not fit, is dropped.
    void RenumberLODs(const Array<u32, 0>& before, const Array<u32, 0>& after, u32 vertexCount);
    // Reads the index buffer and checks it against the vertices; true without an index buffer (an empty list).
    bool ReadCheckedIndexList(Array<u32, 0>& indices) const;
    // Writes the vertex-buffer block.
    bool SaveVB(File& file);
    // Writes the index-buffer block.
    bool SaveIB(File& file);
    // Writes the tangent vertex-buffer block.
    bool SaveTangentSpaceVB(File& file);
    // Writes the level list.
    bool SaveLODInfos(File& file);
    // Writes the joint list.
    bool SaveSkinningInfos(File& file);
    // Writes the bounding box.
    bool SaveBoundingBox(File& file);

    u32 iFlags;
    u32 iPrimitiveType;
    Box oBoundingBox;
    GFXIndexBuffer* pIB;                                // one reference held
    GFXVertexBuffer* pVB;                               // one reference held
    GFXVertexBuffer* pTangentVB;                        // format 4, one reference held
    Array<LOD, 14> aLODs;                               // finest first
    Array<InfluencingJoint, 14> aInfluencingJoints;     // in the order added
    u64 iChangeStamp;                                   // taken when made and when a buffer or the type is replaced
};

}  // namespace EngineCore
}  // namespace Veltane
