// Reads arbitrary bytes as a whole mesh file: the engine file header, then
// the body of the version it names, as GFXMesh::Load reads a file it opened.
// Whatever the bytes, nothing is read or written outside the file, the
// vertices or the indices. A mesh that loads answers a ray and a box query,
// recomputes its volumes, and is written, read back and written again: both
// writings are the same bytes.
//
// No resource factory is installed, so a named skeleton is not found and no
// input reaches the disk. Blocks larger than kMaxBlockBytes are refused by
// the heap: they are legal and allocate what they declare, which would only
// measure the fuzzer's memory limit.
//
// Every mesh that loads is then reworked by the geometry operations (normals,
// tangents, welding, levels of detail), which must keep every index within
// the vertices; the operations whose cost grows with the square of the size
// run only on small subsets.
//
// The seeds in fuzz/corpus/mesh are written by GFXMesh::SaveContent through
// fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

const size_t kMaxBlockBytes = 1u << 20;

void* CappedMalloc(size_t size) { return size > kMaxBlockBytes ? nullptr : std::malloc(size); }

// Reads a whole file into the mesh; false when the header or the body is refused.
bool ReadMesh(GFXMesh* mesh, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool loaded = mesh->LoadContent(in, version);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return loaded;
}

void WriteMesh(GFXMesh* mesh, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXMesh::kFileVersion);
    Check(mesh->SaveContent(out));
    out.Rewind();
}

// Every index of a loaded subset names one of its vertices.
void CheckIndices(const GFXMesh* mesh) {
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        const u32 vertexCount = subset->GetVB() ? subset->GetVB()->GetVertexCount() : 0;
        const GFXIndexBuffer* indices = subset->GetIB();
        if (indices && indices->GetIndexCount() > 0) Check(indices->GetMaxIndex() < vertexCount);
        for (u32 l = 0; l < subset->GetLODCount(); ++l) Check(subset->GetLODAt(l).pIB->GetMaxIndex() < vertexCount);
    }
}

void Query(const GFXMesh* mesh) {
    const Sphere& sphere = mesh->GetBoundingSphere();
    Array<u32, 0> subsets, triangles;
    Array<float, 0> distances;
    mesh->SearchIntersectingSubsets(Ray3(sphere.centre + Vector3(0.1f, 0.2f, 10.0f), sphere.centre), subsets,
                                    &distances, &triangles);
    Check(subsets.GetCount() == distances.GetCount() && subsets.GetCount() == triangles.GetCount());
    Array<Vector3, 0> corners;
    mesh->SearchIntersectingTriangles(mesh->GetBoundingBox(), corners);
    Check(corners.GetCount() % 3 == 0);
}

// The operations that compare every pair run on subsets up to this size only.
const u32 kMaxQuadraticElements = 1500;

void Rework(GFXMesh* mesh) {
    mesh->ComputeNormals();
    mesh->AverageNormals();
    mesh->ComputeAverageNormals();
    mesh->ComputeTexCoordsCubic(0.5f);
    mesh->Optimize();
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        subset->BuildTangentSpace();
        const u32 vertices = subset->GetVB() ? subset->GetVB()->GetVertexCount() : 0;
        const u32 indices = subset->GetIB() ? subset->GetIB()->GetIndexCount() : 0;
        if (vertices <= kMaxQuadraticElements) subset->SmoothNormals(0.7f);
        if (indices <= kMaxQuadraticElements) subset->GenerateLOD(1.0f, 0.5f);
    }
    CheckIndices(mesh);
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) mesh->GetSubsetAt(i)->RemoveIB();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool sCapped = (Memory::SetHeapFunctions(&CappedMalloc, nullptr), true);
    (void)sCapped;
    FuzzFile file(data, static_cast<u32>(size));
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return 0;
    if (ReadMesh(mesh, file)) {
        CheckIndices(mesh);
        Query(mesh);
        FuzzFile first;
        WriteMesh(mesh, first);
        GFXMesh* copy = nullptr;
        if (GFXMesh::Create(copy)) {
            Check(ReadMesh(copy, first));
            Query(copy);
            FuzzFile second;
            WriteMesh(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
        Rework(mesh);
    } else {
        Check(mesh->GetSubsetCount() == 0);
    }
    mesh->Release();
    return 0;
}
