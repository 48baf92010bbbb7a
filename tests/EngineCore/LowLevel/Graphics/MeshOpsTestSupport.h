#pragma once

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace MeshOpsTestSupport {

// One vertex of format 1.
struct Vertex {
    Vector3 p;
    Vector3 n;
    float u = 0.0f;
    float v = 0.0f;
};

// Fills a new subset of the mesh with format-1 vertices and, when given, 16- or 32-bit indices.
inline GFXMeshSubset* MakeSubset(GFXMesh& mesh, const std::vector<Vertex>& vertices, const std::vector<u32>& indices,
                                 u32 indexSize = GFXIndexBuffer::kIndexSize16) {
    GFXMeshSubset* subset = mesh.CreateSubset();
    auto buffer = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, u32(vertices.size()));
    for (u32 i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        BufferTestSupport::SetFloats(*buffer, i, GFXVertexBuffer::kComponentPosition, {v.p.x, v.p.y, v.p.z});
        BufferTestSupport::SetFloats(*buffer, i, GFXVertexBuffer::kComponentNormal, {v.n.x, v.n.y, v.n.z});
        BufferTestSupport::SetFloats(*buffer, i, GFXVertexBuffer::kComponentTexCoord0, {v.u, v.v});
    }
    subset->SetVB(buffer.get());
    if (!indices.empty()) subset->SetIB(BufferTestSupport::MakeIndexBuffer(indexSize, indices).get());
    return subset;
}

// Returns the format-1 vertices of a subset.
inline std::vector<Vertex> VerticesOf(const GFXMeshSubset& subset) {
    std::vector<Vertex> vertices;
    const GFXVertexBuffer* buffer = subset.GetVB();
    if (!buffer || !buffer->GetVertexData()) return vertices;
    for (u32 i = 0; i < buffer->GetVertexCount(); ++i) {
        const auto p = BufferTestSupport::GetFloats(*buffer, i, GFXVertexBuffer::kComponentPosition, 3);
        const auto n = BufferTestSupport::GetFloats(*buffer, i, GFXVertexBuffer::kComponentNormal, 3);
        const auto t = BufferTestSupport::GetFloats(*buffer, i, GFXVertexBuffer::kComponentTexCoord0, 2);
        Vertex v;
        v.p = Vector3(p[0], p[1], p[2]);
        v.n = Vector3(n[0], n[1], n[2]);
        v.u = t[0];
        v.v = t[1];
        vertices.push_back(v);
    }
    return vertices;
}

// Returns the corners of every triangle, following the index buffer when there is one.
inline std::vector<Vertex> CornersOf(const GFXMeshSubset& subset) {
    const std::vector<Vertex> vertices = VerticesOf(subset);
    if (!subset.GetIB()) return vertices;
    std::vector<Vertex> corners;
    for (u32 index : BufferTestSupport::IndicesOf(*subset.GetIB())) corners.push_back(vertices.at(index));
    return corners;
}

// The faces of a unit cube around the origin as 36 corners, each face's two triangles counter-clockwise seen
// from outside, texture coordinates per face corner (shared corners of a face agree), normals zero.
inline std::vector<Vertex> CubeTriangles() {
    // Per face: the outward axis, and two axes such that u x v = axis.
    const float faces[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    std::vector<Vertex> vertices;
    for (const auto& face : faces) {
        for (const auto& c : corners) {
            Vertex v;
            for (int k = 0; k < 3; ++k) v.p[k] = 0.5f * (face[0][k] + c[0] * face[1][k] + c[1] * face[2][k]);
            v.u = (c[0] + 1) * 0.5f;
            v.v = (c[1] + 1) * 0.5f;
            vertices.push_back(v);
        }
    }
    return vertices;
}

inline void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

}  // namespace MeshOpsTestSupport
}  // namespace EngineCore
}  // namespace Veltane
