#pragma once

namespace Veltane {
namespace EngineCore {

class GFXMesh;
class GFXMeshSubset;
class Vector3;

// Builds the engine's own meshes (the sky cube, boxes) from their sizes.
class GFXMeshGenerator {
public:
    // Returns the one generator.
    static GFXMeshGenerator* GetInstance();

    // Fills the mesh with a cube of the size around the origin, seen from inside: one subset per face in the
    // order +X, -X, +Y, -Y, +Z, -Z, each of four vertices (position, inward normal, coordinates 0 to 1) and two
    // triangles facing the centre. False, with the mesh left without subsets, when a buffer cannot be made.
    bool GenerateVRCube(GFXMesh* mesh, const Vector3& size);
    // Fills the subset with a box of the size around the centre, seen from outside: 24 vertices (position,
    // outward normal, coordinates 0 to 1 across each face, upright and unmirrored seen from outside) and 36
    // 16-bit indices, faces in the order +X, -X, +Y, -Y, +Z, -Z, triangles counter-clockwise seen from outside.
    // False, with the subset unchanged, when a buffer cannot be made.
    bool GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);

private:
    GFXMeshGenerator() {}
};

}  // namespace EngineCore
}  // namespace Veltane
