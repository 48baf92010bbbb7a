#pragma once

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXMesh;
class GFXMeshSubset;
class GFXVertexBuffer;
class Vector3;

// Builds simple meshes in code (boxes, lines, planes, circles, disks, spheres,
// cylinders, cones, gizmos, the inward sky cube and height maps), so that the
// renderer and the editing tools draw them without a mesh file. Every shape is
// written as format-1 vertices (position, normal, texture coordinates 0); the
// triangle shapes as a plain list whose normals are then computed and whose
// equal corners are welded into an indexed subset. The progress record follows
// the height map, the one generator meant for large inputs.
class GFXMeshGenerator : public ProgressData {
public:
    // Returns the one generator.
    static GFXMeshGenerator* GetInstance();

    // Fills the subset with a box of the size around the centre: six faces of two triangles, counter-clockwise
    // seen from outside, welded to four vertices a face. False when the vertex buffer cannot be made.
    bool GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    // Fills the subset with the line list of one segment from the origin to (1, 1, 1); the length is not read.
    bool GenerateLine(GFXMeshSubset* subset, float length);
    // Fills the subset with a rectangle of width along `a` and height along `b` centred on the origin, cut into
    // cells of at most `cell` (the last row and column may be narrower), each of four triangles around its
    // centre, facing a x b. False, with nothing attached, for a size or cell of zero or below, or a count that
    // cannot be held.
    bool GeneratePlane(GFXMeshSubset* subset, const Vector3& origin, const Vector3& a, const Vector3& b, float width,
                       float height, float cell);
    // Appends a subset holding the unit square in z = 0 facing +z, around the origin.
    bool GenerateQuad(GFXMesh* mesh);
    // Fills the subset with the line strip of a circle of the radius in z = 0, 32 steps and the closing point.
    bool GenerateCircle(GFXMeshSubset* subset, float radius);
    // Fills the subset with a disk of 32 triangles of the radius in z = 0, facing +z.
    bool GenerateDisk(GFXMeshSubset* subset, float radius);
    // Fills the subset with a sphere of `segments` longitude strips and latitude bands, smooth normals.
    bool GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius, u8 segments);
    // Fills the subset with a cylinder along the axis from the base, `sides` around and `lengthSegments` along,
    // with the caps asked for.
    bool GenerateCylinder(GFXMeshSubset* subset, float radius, float length, const Vector3& axis, const Vector3& base,
                          u8 sides, u8 lengthSegments, bool baseCap, bool topCap);
    // Fills the subset with a cone along the axis from the base to its tip, with the base cap when asked; false
    // for 0 length segments.
    bool GenerateCone(GFXMeshSubset* subset, float radius, float length, const Vector3& axis, const Vector3& base,
                      u8 sides, u8 lengthSegments, bool baseCap);
    // Fills the subset with the line list of three marks at each corner of the box, a quarter of its size long.
    bool GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    // Appends a subset holding the camera model of the editing tools.
    bool GenerateCameraGizmo(GFXMesh* mesh);
    // Appends six one-face subsets of a cube of the size seen from inside, in the order -z, +x, +z, -x, +y, -y.
    bool GenerateVRCube(GFXMesh* mesh, const Vector3& size);
    // Appends one subset per chunk of at most chunk x chunk cells of a width x height grid of byte heights,
    // reporting its progress; false, touching nothing, for a zero size, chunk or null pointer, and false when a
    // chunk's vertices cannot be held.
    bool GenerateHeightMap(GFXMesh* mesh, const Vector3& scale, u32 width, u32 height, const u8* samples, u32 chunk);
    // Appends a subset holding a 16 x 16 grid in z = 0 whose lines a sine pushes away from the centre.
    bool GeneratePerspectiveCorrectionPlane(GFXMesh* mesh);

private:
    GFXMeshGenerator() {}
    ~GFXMeshGenerator() override {}

    // Creates a format-1 buffer of exactly `count` vertices; false when it cannot be made.
    static bool CreateVertices(u32 count, GFXVertexBuffer*& buffer);
    // Hands the written buffer to the subset with the primitive type, dropping any index buffer, levels and
    // tangents the subset held for earlier vertices.
    static void AttachVertices(GFXMeshSubset* subset, GFXVertexBuffer* buffer, u32 primitiveType);
    // Indexes the subset 0, 1, 2, ... and welds its equal corners.
    static void IndexAndWeld(GFXMeshSubset* subset);
};

}  // namespace EngineCore
}  // namespace Veltane
