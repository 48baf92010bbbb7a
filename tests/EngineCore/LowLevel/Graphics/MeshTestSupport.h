#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace MeshTestSupport {

using BufferTestSupport::BlockFile;
using BufferTestSupport::Releaser;

typedef std::unique_ptr<GFXMesh, Releaser> MeshPtr;
typedef std::unique_ptr<GFXSkeleton, Releaser> SkeletonPtr;

// The key of a name by an independent CRC-32: zlib's.
inline u32 ZlibKey(const std::string& name) {
    return u32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
}

// Little-endian bytes of a file built by hand, field by field.
struct Bytes {
    std::vector<u8> v;
    Bytes& U8(u8 value) { v.push_back(value); return *this; }
    Bytes& U16(u16 value) { return U8(u8(value)).U8(u8(value >> 8)); }
    Bytes& U32(u32 value) { BufferTestSupport::PutU32(v, value); return *this; }
    Bytes& F32(float value) { BufferTestSupport::PutFloat(v, value); return *this; }
    Bytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    Bytes& Str(const std::string& text) {
        U32(u32(text.size()));
        v.insert(v.end(), text.begin(), text.end());
        return *this;
    }
    // The engine file header with the "QmX" magic.
    Bytes& Header(u8 version) { return Str("QmX").U8(version); }
    // A marked vertex block of format-1 vertices at the positions, normal (0, 0, 1), texture coordinates (x, y).
    Bytes& QuadVertices(const std::vector<Vector3>& positions) {
        U32(0xFFFFFFFF).U8(1).U32(u32(positions.size())).U8(32).U8(GFXVertexBuffer::kVertexFormatPNT0);
        for (const Vector3& p : positions) Vec(p.x, p.y, p.z).Vec(0, 0, 1).F32(p.x).F32(p.y);
        return *this;
    }
    // A marked block of 16-bit indices.
    Bytes& Indices16(const std::vector<u16>& indices) {
        U32(0xFFFFFFFF).U8(1).U32(u32(indices.size())).U8(2);
        for (u16 index : indices) U16(index);
        return *this;
    }
    // A marked block of `count` zero tangents (format 4).
    Bytes& Tangents(u32 count) {
        U32(0xFFFFFFFF).U8(1).U32(count).U8(16).U8(GFXVertexBuffer::kVertexFormatTg);
        for (u32 i = 0; i < count * 4; ++i) F32(0.0f);
        return *this;
    }
};

// The corners of the 2x2 quad in z = 0, counter-clockwise seen from +z.
inline std::vector<Vector3> QuadCorners() {
    return {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0), Vector3(-1, 1, 0)};
}

// Creates an empty mesh, expecting success.
inline MeshPtr NewMesh() {
    Crc32::Init();
    GFXMesh* mesh = nullptr;
    EXPECT_TRUE(GFXMesh::Create(mesh));
    return MeshPtr(mesh);
}

// Fills a new subset with format-1 vertices at the positions and, when given, 16-bit indices.
inline GFXMeshSubset* AddSubset(GFXMesh& mesh, const std::vector<Vector3>& positions,
                                const std::vector<u32>& indices) {
    GFXMeshSubset* subset = mesh.CreateSubset();
    auto vertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, u32(positions.size()));
    for (u32 i = 0; i < positions.size(); ++i) {
        BufferTestSupport::SetFloats(*vertices, i, GFXVertexBuffer::kComponentPosition,
                                     {positions[i].x, positions[i].y, positions[i].z});
        BufferTestSupport::SetFloats(*vertices, i, GFXVertexBuffer::kComponentNormal, {0, 0, 1});
        BufferTestSupport::SetFloats(*vertices, i, GFXVertexBuffer::kComponentTexCoord0, {positions[i].x, positions[i].y});
    }
    subset->SetVB(vertices.get());
    if (!indices.empty()) subset->SetIB(BufferTestSupport::MakeIndexBuffer(2, indices).get());
    return subset;
}

// The mesh of the quad: one subset of four vertices and the indices 0, 1, 2, 0, 2, 3.
inline MeshPtr QuadMesh() {
    MeshPtr mesh = NewMesh();
    AddSubset(*mesh, QuadCorners(), {0, 1, 2, 0, 2, 3});
    return mesh;
}

// Returns the bytes of a whole mesh file written by the mesh's own writer.
inline std::vector<u8> SaveMeshBytes(GFXMesh& mesh) {
    BlockFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXMesh::kFileVersion);
    EXPECT_TRUE(mesh.SaveContent(file));
    return file.Bytes();
}

// Reads a whole mesh file held in memory as Load reads the file it opened; `loaded` receives the answer.
inline MeshPtr LoadMeshBytes(const std::vector<u8>& bytes, bool* loaded = nullptr) {
    MeshPtr mesh = NewMesh();
    BlockFile file(bytes);
    u8 kind = 0, version = 0;
    bool ok = Resource::ReadFileHeader(file, kind, version) && mesh->LoadContent(file, version);
    if (loaded) *loaded = ok;
    return mesh;
}

// A work folder, the kernel's work path and a resource factory with the engine's own creators, for one test.
class MeshWorld {
public:
    MeshWorld() {
        Crc32::Init();
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        // Savers write into the type folders; they do not make them.
        for (Resource::Type type : {Resource::kTypeMesh, Resource::kTypeSkeleton}) {
            const std::string path = PathOf(type, "x");
            FileManagerTestSupport::WriteFile(path.substr(0, path.rfind('/') + 1) + ".keep", "");
        }
    }
    ~MeshWorld() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    // Returns the path of a resource file of the type under the work folder.
    std::string PathOf(Resource::Type type, const char* name) const {
        String path;
        EXPECT_TRUE(ResourceFactory::BuildResourcePath(type, String(), String(name), nullptr, path));
        return path.CStr();
    }

    FileManagerTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
};

}  // namespace MeshTestSupport
}  // namespace EngineCore
}  // namespace Veltane
