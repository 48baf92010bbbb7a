#pragma once

namespace Veltane {
namespace EngineCore {

class GFXMesh;
class Vector3;

// Builds the engine's own meshes (the sky cube) from their sizes.
class GFXMeshGenerator {
public:
    // Returns the one generator.
    static GFXMeshGenerator* GetInstance();

    // Fills the mesh with a cube of the size around the origin, seen from inside: one subset per face in the
    // order +X, -X, +Y, -Y, +Z, -Z, each of four vertices (position, inward normal, coordinates 0 to 1) and two
    // triangles facing the centre. False, with the mesh left without subsets, when a buffer cannot be made.
    bool GenerateVRCube(GFXMesh* mesh, const Vector3& size);

private:
    GFXMeshGenerator() {}
};

}  // namespace EngineCore
}  // namespace Veltane
