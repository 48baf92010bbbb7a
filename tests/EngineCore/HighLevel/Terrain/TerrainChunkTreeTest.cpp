#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// The C++ heap never refuses in a test. While a test sets these, this thread's `new (std::nothrow)` refuses
// blocks of the given size once it has granted that many of them; every other request is served as usual.
thread_local size_t tRefusedNothrowSize = 0;
thread_local int tGrantedNothrowBlocks = 0;

}  // namespace

// The whole test program's nothrow form, served by the plain form so that each block is freed by the plain delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == tRefusedNothrowSize && tGrantedNothrowBlocks-- <= 0) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

const u32 kNo = TerrainChunkTree::kNoNode;

// A resource factory and object factory installed for the test, and a terrain made with them.
struct World {
    World() : pPrevious(Kernel::GetInstance()->pResourceFactory) {
        ObjectTest::SharedFactory();
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        pTerrain = new Terrain;
    }
    ~World() {
        delete pTerrain;
        if (pCamera) pCamera->Release();
        Kernel::GetInstance()->pResourceFactory = pPrevious;
    }
    Terrain& T() { return *pTerrain; }
    TerrainChunkTree& Tree() { return pTerrain->oChunkTree; }

    // Adds nx × nz chunks `side` wide in index order, each placed at its centre, with an m × m map of the heights
    // h(x, z) (flat 0 without), and builds the tree.
    void Grid(u32 nx, u32 nz, float side = 32.0f, u8 m = 2, std::function<float(float, float)> h = nullptr) {
        for (u32 row = 0; row < nz; ++row)
            for (u32 column = 0; column < nx; ++column) AddCell(column, row, side, m, h);
        T().ComputeBoundingBox();
        Tree().Build(pTerrain);
    }
    void AddCell(u32 column, u32 row, float side, u8 m, std::function<float(float, float)> h) {
        u32 index = 0;
        ASSERT_TRUE(T().AddChunk(index));
        const float x0 = column * side, z0 = row * side;
        TerrainGeometryMap& map = T().GetChunkAt(index).oGeometryMap;
        ASSERT_TRUE(map.SetSize(m));
        map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
        for (u8 i = 0; i < m; ++i)
            for (u8 j = 0; j < m; ++j)
                map.SetHeight(i, j, h ? h(x0 + j * side / (m - 1), z0 + i * side / (m - 1)) : 0.0f);
        const float low = map.ComputeMinHeight(), high = h ? map.ComputeMaxHeight() : 1.0f;
        T().SetChunkBoundingBoxAt(index, Box(Vector3(x0, low, z0), Vector3(x0 + side, high, z0 + side)));
        T().SetChunkPositionAt(index, Vector3(x0 + side / 2, 0.0f, z0 + side / 2));
    }
    // A camera with that projection factor, every frustum plane facing +y so that everything is in view.
    Object* Camera(const Vector3& at, float factor = 1.2375f) {
        if (!pCamera) pCamera = ObjectTest::NewObject(Object::kTypeCamera);
        pCamera->oTransform.SetTranslation(at, kGlobalSpace);
        pCamera->Update(true);
        ObjectCameraAttributes* camera =
            static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        camera->fInverseDoubledTangent = factor;
        for (Plane& plane : camera->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        return pCamera;
    }
    std::vector<u32> ActiveNodes() const {
        std::vector<u32> nodes;
        for (u32 e = 0; e < pTerrain->oChunkTree.aActiveNodes.GetCount(); ++e)
            nodes.push_back(pTerrain->oChunkTree.aActiveNodes[e].iNode);
        return nodes;
    }

    ResourceFactory oFactory;
    ResourceFactory* pPrevious;
    Terrain* pTerrain;
    Object* pCamera = nullptr;
};

// A texture that counts down a shared counter when it is destroyed.
class CountedTexture : public GFXTexture {
public:
    explicit CountedTexture(int* alive) : pAlive(alive) { ++*pAlive; }
    ~CountedTexture() override { --*pAlive; }
    int* pAlive;
};

// Little-endian writer of a tree section, as the engine's File writes it.
struct Bytes {
    std::vector<u8> a;
    Bytes& U16(u32 v) { return Raw(&v, 2); }
    Bytes& U32(u32 v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& Text(const std::string& s) { U32(static_cast<u32>(s.size())); return Raw(s.data(), s.size()); }
    Bytes& Raw(const void* p, size_t n) {
        a.insert(a.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
        return *this;
    }
};

// The section of the 2 × 2 tree of 32-wide chunks with heights 0 to 1: a root over four leaves (chunks 0, 2, 1, 3).
std::vector<u8> TwoByTwoSection(bool withLightName, u32 rootFlags = 2) {
    Bytes b;
    b.U16(1).U16(0).U16(5);
    b.U32(kNo).U32(kNo).U32(rootFlags).F32(0).F32(0).F32(0).F32(64).F32(1).F32(64);
    b.Text("albedo").Text("normal");
    if (withLightName) b.Text("light");
    b.U32(1).U32(2).U32(3).U32(4);
    for (u32 chunk : {0u, 2u, 1u, 3u}) b.U32(0).U32(chunk).U32(2);
    return b.a;
}

bool LoadSection(World& w, const std::vector<u8>& bytes, u8 version = 36) {
    FileTest::MemoryFile file(true);
    file.Load(bytes);
    return w.Tree().Load(file, version, w.pTerrain);
}

GFXMesh* MeshOf(const Object* object) {
    const ObjectShapeAttributes* shape =
        object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    return shape && shape->GetMeshInstance() ? shape->GetMeshInstance()->GetMesh() : nullptr;
}

// Vertex v of a node mesh: position x, y, z, normal, u, v.
const float* VertexOf(const GFXMesh* mesh, u32 v) {
    return reinterpret_cast<const float*>(mesh->GetSubsetAt(0)->GetVB()->GetVertexData()) + v * 8;
}

}  // namespace

TEST(TerrainChunkTree, BuildShapesOneTable) {
    const struct {
        u32 nx, nz, roots, nodes, depth;
    } cases[] = {{1, 1, 1, 1, 1}, {2, 2, 1, 5, 2}, {4, 4, 1, 21, 3}, {8, 8, 1, 85, 4},
                 {8, 2, 4, 20, 2}, {2, 8, 4, 20, 2}, {3, 2, 1, 5, 2}};
    for (const auto& c : cases) {
        World w;
        ObjectTest::LogLines log;
        w.Grid(c.nx, c.nz);
        const std::string label = std::to_string(c.nx) + " x " + std::to_string(c.nz);
        EXPECT_EQ(w.Tree().aRoots.GetCount(), c.roots) << label;
        EXPECT_EQ(w.Tree().GetNodeCount(), c.nodes) << label;
        EXPECT_EQ(w.Tree().iDepth, c.depth) << label;
        const std::string line = "M Terrain quadtree built : " + std::to_string(c.nodes) +
                                 " nodes (total depth : " + std::to_string(c.depth) + ")";
        EXPECT_EQ(ObjectTest::LogLines::Lines(), std::vector<std::string>{line}) << label;
        for (u32 r = 0; r < w.Tree().aRoots.GetCount(); ++r) {
            // Roots lie side by side along the longer side, each over a square of the shorter one.
            const Box& box = w.Tree().GetNodeAt(w.Tree().aRoots[r]).oBox;
            const float along = c.nx >= c.nz ? box.min.x : box.min.z;
            EXPECT_EQ(along, r * 32.0f * (c.nx < c.nz ? c.nx : c.nz)) << label << " root " << r;
        }
        for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
            const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
            if (node.IsLeaf()) {
                if (c.nx == 3) { EXPECT_NE(node.iChunkIndex % c.nx, 2u) << label << ": the third column belongs to no root"; }
                continue;
            }
            const Vector3 at = node.pObject->oTransform.ComputeGlobalTranslation();
            EXPECT_EQ(at, Vector3(node.oBox.GetCentre().x, 0.0f, node.oBox.GetCentre().z)) << label << " node " << n;
            for (u32 k = 0; k < 4; ++k) EXPECT_EQ(node.aChildren[k], node.aChildren[0] + k) << label;
        }
    }
}

TEST(TerrainChunkTree, SideThreeMakesDoubleLeavesAndMissingCellsAreSkipped) {
    World w;
    w.Grid(3, 3);
    std::vector<u32> leaves(9, 0);
    for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
        const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
        if (node.IsLeaf()) ++leaves[node.iChunkIndex];
    }
    u32 doubles = 0;
    for (u32 chunk = 0; chunk < 9; ++chunk) {
        EXPECT_GE(leaves[chunk], 1u) << chunk;
        doubles += leaves[chunk] == 2;
        // The chunk holds one reference and each of its leaves another.
        EXPECT_EQ(w.T().GetChunkAt(chunk).pObject->GetRefCount(), 1 + leaves[chunk]) << chunk;
    }
    EXPECT_GT(doubles, 0u);
    w.Tree().fNodeScreenSizeThreshold = 0.0f;
    w.T().Update(w.Camera(Vector3(48, 50, 48)));
    u32 listed = 0;
    for (u32 chunk = 0; chunk < 9; ++chunk) listed += leaves[chunk];
    EXPECT_EQ(w.ActiveNodes().size(), listed) << "every leaf, double ones too";

    // Three chunks in an L span a 2 × 2 grid whose fourth cell has no chunk.
    World l;
    l.AddCell(0, 0, 32, 2, nullptr);
    l.AddCell(1, 0, 32, 2, nullptr);
    l.AddCell(0, 1, 32, 2, nullptr);
    l.T().ComputeBoundingBox();
    ASSERT_TRUE(l.Tree().Build(l.pTerrain));
    ASSERT_EQ(l.Tree().GetNodeCount(), 5u);
    EXPECT_EQ(l.Tree().GetNodeAt(4).iChunkIndex, kNo);
    EXPECT_EQ(l.Tree().GetNodeAt(4).pObject, nullptr);
    EXPECT_EQ(l.Tree().GetNodeAt(0).oBox.max, Vector3(64, 1, 64)) << "the empty cell adds nothing to the box";
    l.Tree().fNodeScreenSizeThreshold = 0.0f;
    l.T().Update(l.Camera(Vector3(48, 50, 48)));
    EXPECT_EQ(l.ActiveNodes().size(), 3u);
    float height = -1.0f;
    EXPECT_TRUE(l.T().GetHeight(48, 48, height));
    EXPECT_EQ(height, 0.0f);
}

TEST(TerrainChunkTree, SectionGoldenBytesAndRoundTrip) {
    World w;
    w.Grid(2, 2);
    TerrainChunkTree::Node& root = w.Tree().GetNodeAt(0);
    w.Tree().SetNodeAlbedoMapNameAt(0, String("albedo"));
    w.Tree().SetNodeNormalMapNameAt(0, String("normal"));
    w.Tree().SetNodeLightMapNameAt(0, String("light"));
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(w.Tree().Save(file));
    EXPECT_EQ(file.Bytes(), TwoByTwoSection(true));
    EXPECT_EQ(file.Bytes().size(), 6u + 12 + 24 + 29 + 16 + 4 * 12) << "leaf records are 12 bytes";

    // Saved with every failure bit and a bit of no meaning: loading clears 4, 8, 16 and sets 2.
    root.iFlags = 0x100 | TerrainChunkTree::kNodeFlagTexturesFailed;
    w.Tree().GetNodeAt(3).iFlags = TerrainChunkTree::kNodeFlagLightFailed;
    w.T().SetChunkLightMapNameAt(1, String("chunkLight"));
    FileTest::MemoryFile saved(true);
    ASSERT_TRUE(w.Tree().Save(saved));
    World r;
    r.Grid(2, 2);
    r.T().SetChunkLightMapNameAt(1, String("chunkLight"));
    ASSERT_TRUE(LoadSection(r, saved.Bytes()));
    ASSERT_EQ(r.Tree().GetNodeCount(), 5u);
    EXPECT_EQ(r.Tree().iDepth, 2);
    for (u32 n = 0; n < 5; ++n) {
        const TerrainChunkTree::Node& a = w.Tree().GetNodeAt(n);
        const TerrainChunkTree::Node& b = r.Tree().GetNodeAt(n);
        EXPECT_EQ(b.iParent, a.iParent) << n;
        EXPECT_EQ(b.iChunkIndex, a.iChunkIndex) << n;
        // The root is made drawable on load (mesh built, textures tried): only its other bits are compared.
        const u32 mask = n == 0 ? ~(TerrainChunkTree::kNodeFlagTexturesFailed | 2u) : ~0u;
        EXPECT_EQ(b.iFlags & mask, ((a.iFlags & ~TerrainChunkTree::kNodeFlagTexturesFailed) | 2u) & mask) << n;
        EXPECT_EQ(b.oBox.min, a.oBox.min) << n;
        EXPECT_EQ(b.oBox.max, a.oBox.max) << n;
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(b.aChildren[k], a.aChildren[k]) << n;
    }
    EXPECT_STREQ(r.Tree().GetNodeAt(0).aTextureNames[2].CStr(), "light");
    EXPECT_STREQ(r.Tree().GetNodeAt(3).aTextureNames[2].CStr(), "chunkLight") << "a loaded leaf takes all three";
    EXPECT_NE(MeshOf(r.Tree().GetNodeAt(0).pObject), nullptr) << "the root is drawable at once";
    EXPECT_EQ(r.Tree().GetNodeAt(0).iFlags & 0x100u, 0x100u) << "bits of no meaning are kept";
    EXPECT_EQ(r.Tree().GetNodeAt(0).pObject->oTransform.ComputeGlobalTranslation(), Vector3(32, 0, 32));

    // Up to version 17 inner nodes carry no light map name.
    World old;
    old.Grid(2, 2);
    ASSERT_TRUE(LoadSection(old, TwoByTwoSection(false), 17));
    EXPECT_TRUE(old.Tree().GetNodeAt(0).aTextureNames[2].IsEmpty());
    EXPECT_STREQ(old.Tree().GetNodeAt(0).aTextureNames[1].CStr(), "normal");
}

TEST(TerrainChunkTree, DamagedSectionsAreRebuiltFromTheChunks) {
    const std::vector<u8> good = TwoByTwoSection(true);
    // Byte offsets in the good section.
    const size_t rootIndex = 2, nodeCount = 4, rootChildren = 6 + 12 + 24 + 29;
    const size_t firstLeaf = rootChildren + 16;
    auto patch32 = [&](size_t at, std::initializer_list<u32> values) {
        std::vector<u8> bytes = good;
        for (u32 v : values) {
            std::memcpy(&bytes[at], &v, 4);
            at += 4;
        }
        return bytes;
    };
    auto patch16 = [&](size_t at, u16 value) {
        std::vector<u8> bytes = good;
        std::memcpy(&bytes[at], &value, 2);
        return bytes;
    };
    // Three levels over a grid whose side allows two: leaf 1 becomes the parent of four more.
    Bytes deep;
    deep.U16(1).U16(0).U16(9);
    deep.U32(kNo).U32(kNo).U32(2).F32(0).F32(0).F32(0).F32(64).F32(1).F32(64).Text("").Text("").Text("");
    deep.U32(1).U32(2).U32(3).U32(4);
    deep.U32(0).U32(kNo).U32(2).F32(0).F32(0).F32(0).F32(32).F32(1).F32(32).Text("").Text("").Text("");
    deep.U32(5).U32(6).U32(7).U32(8);
    for (u32 chunk : {2u, 1u, 3u}) deep.U32(0).U32(chunk).U32(2);
    for (u32 chunk : {0u, 0u, 0u, 0u}) deep.U32(1).U32(chunk).U32(2);
    Bytes noRoots;
    noRoots.U16(0).U16(1);
    for (u32 chunk : {0u}) noRoots.U32(kNo).U32(chunk).U32(2);

    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases = {
        {"root index past the nodes", patch16(rootIndex, 9)},
        {"node count beyond the bytes", patch16(nodeCount, 0xFFFF)},
        {"child index past the nodes", patch32(rootChildren, {3, 4, 5, 6})},
        {"children not four in a row", patch32(rootChildren, {1, 2, 4, 3})},
        {"a node its own child (cycle)", patch32(rootChildren, {0, 1, 2, 3})},
        {"a child naming another parent", patch32(firstLeaf, {3})},
        {"a leaf's chunk past the chunks", patch32(firstLeaf + 4, {7})},
        {"a leaf's chunk equal to the chunk count", patch32(firstLeaf + 4, {4})},
        {"depth beyond the grid's", deep.a},
        {"nodes without a root", noRoots.a},
        {"no tree over chunks", Bytes().U16(0).U16(0).a},
    };
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut short", std::vector<u8>(good.begin(), good.begin() + cut)});
    for (const Case& c : cases) {
        World w;
        w.Grid(2, 2);
        ObjectTest::LogLines log;
        EXPECT_FALSE(LoadSection(w, c.bytes)) << c.name << " " << c.bytes.size();
        ASSERT_EQ(w.Tree().GetNodeCount(), 5u) << c.name;
        EXPECT_EQ(w.Tree().GetNodeAt(0).aChildren[0], 1u) << c.name;
        const std::vector<std::string>& lines = ObjectTest::LogLines::Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "W Terrain quadtree section refused: the tree is built from the chunks"),
                  lines.end())
            << c.name;
        w.T().Update(w.Camera(Vector3(10, 10, 10)));
    }
}

TEST(TerrainChunkTree, ANodeThatCannotBeAllocatedFailsTheLoadWithoutThrowing) {
    World w;
    w.Grid(2, 2);
    bool loaded = true;
    tRefusedNothrowSize = sizeof(TerrainChunkTree::Node);
    tGrantedNothrowBlocks = 2;
    EXPECT_NO_THROW(loaded = LoadSection(w, TwoByTwoSection(true)));
    tRefusedNothrowSize = 0;
    EXPECT_FALSE(loaded);
    EXPECT_LT(w.Tree().GetNodeCount(), 5u) << "the rebuild from the chunks is refused its nodes too";
    w.T().Update(w.Camera(Vector3(10, 10, 10)));
}

TEST(TerrainChunkTree, NodeMeshesFollowTheirBoxAndClampTheCellCount) {
    World w;
    w.Grid(2, 2, 32, 33, [](float x, float z) { return x * 0.5f + z; });
    ASSERT_TRUE(w.Tree().BuildNodeMesh(2));
    ASSERT_TRUE(w.Tree().BuildNodeMesh(0));
    const GFXMesh* leaf = MeshOf(w.Tree().GetNodeAt(2).pObject);
    const GFXMesh* root = MeshOf(w.Tree().GetNodeAt(0).pObject);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(leaf->GetSubsetAt(0)->GetVB()->GetVertexCount(), 1221u);
    EXPECT_EQ(leaf->GetSubsetAt(0)->GetIB()->GetIndexCount(), 6912u);
    EXPECT_EQ(w.Tree().GetNodeAt(2).iFlags & 2u, 0u);
    const u32 N = 33;
    // Vertex (i, j) is j + i × N: one step along x is N vertices on.
    EXPECT_EQ(VertexOf(leaf, N)[0] - VertexOf(leaf, 0)[0], 1.0f) << "leaf 32 wide: step 1";
    EXPECT_EQ(VertexOf(root, N)[0] - VertexOf(root, 0)[0], 2.0f) << "parent 64 wide: step 2";
    EXPECT_EQ(VertexOf(leaf, 0)[0], -16.0f);
    // Leaf 2 is chunk 2, centred at (16, 48): its corner vertex samples the ground at (0, 32).
    EXPECT_EQ(VertexOf(leaf, 0)[1], 32.0f);
    EXPECT_EQ(VertexOf(leaf, 0)[6], 0.0f);
    EXPECT_FLOAT_EQ(VertexOf(leaf, 1)[6], 1.0f / 32) << "u follows z";
    const u16* first = reinterpret_cast<const u16*>(leaf->GetSubsetAt(0)->GetIB()->GetIndexData());
    EXPECT_EQ(std::vector<u16>(first, first + 6), (std::vector<u16>{0, 1, N + 1, N + 1, N, 0}));

    // Width, odd R and the skirts: one chunk of that width at height h over a box reaching down to `low`.
    const struct {
        const char* name;
        float side, height, low;
        u8 cells;
        float first, last, skirt;
    } cases[] = {
        {"48 wide at R = 32 draws all 48", 48, 5, 0, 32, -24, 24, 0},
        {"odd R is centred", 30, 50, 0, 3, -15, 15, 40},
        {"skirt stops at the lowest point", 32, 5, 0, 32, -16, 16, 0},
        {"border at the lowest point", 32, 0, 0, 32, -16, 16, 0},
    };
    for (const auto& c : cases) {
        World o;
        o.T().SetChunkSize(c.cells);
        o.Grid(1, 1, c.side, 2, [&](float, float) { return c.height; });
        o.T().oBoundingBox.min.y = c.low;
        o.Tree().BuildNodeMesh(0);
        const GFXMesh* mesh = MeshOf(o.Tree().GetNodeAt(0).pObject);
        ASSERT_NE(mesh, nullptr) << c.name;
        const u32 n = c.cells + 1u;
        EXPECT_EQ(VertexOf(mesh, 0)[0], c.first) << c.name;
        EXPECT_EQ(VertexOf(mesh, (n - 1) * n)[0], c.last) << c.name;
        EXPECT_EQ(VertexOf(mesh, n * n)[1], c.skirt) << c.name;
        EXPECT_EQ(VertexOf(mesh, n * n + 4 * n - 1)[1], c.skirt) << c.name;
    }

    // The cell count is a byte: 0 and 254 build meshes of 1 and 253 cells, and the stored value stays.
    for (u8 stored : {u8(0), u8(254)}) {
        World o;
        o.T().SetChunkSize(stored);
        o.Grid(1, 1);
        o.Tree().BuildNodeMesh(0);
        const GFXMesh* mesh = MeshOf(o.Tree().GetNodeAt(0).pObject);
        ASSERT_NE(mesh, nullptr);
        const u32 R = stored ? 253 : 1;
        EXPECT_EQ(mesh->GetSubsetAt(0)->GetVB()->GetVertexCount(), (R + 1) * (R + 1) + 4 * (R + 1)) << int(stored);
        EXPECT_EQ(mesh->GetSubsetAt(0)->GetIB()->GetIndexCount(), 6 * R * R + 24 * R) << int(stored);
        EXPECT_LT(mesh->GetSubsetAt(0)->GetVB()->GetVertexCount(), 65536u);
        EXPECT_EQ(o.T().iChunkSize, stored);
    }
}

// Node meshes whose vertices stand on their chunks' samples (R divides the samples less one, at every level):
// every vertex of every node mesh, skirts included, is what it has always been (the checksums were taken before
// the step became the exact width over R, and before vertices between samples took the interpolated ground).
// Meshes finer than their samples interpolate the ground: on this plane, sampled 9 times a chunk, the 32 cells of
// a 32-unit chunk draw exactly the vertices of the same plane sampled at each of them.
TEST(TerrainChunkTree, NodeMeshesOfWholeMultipleWidthsKeepEveryVertex) {
    Crc32::Init();
    const u32 kPlaneSampledAtEveryVertex = 448004355u;
    const struct {
        const char* name;
        u32 side;  // chunks along x and z
        float width;
        u8 cells;
        u32 crc;
        u8 samples = 9;
    } cases[] = {
        {"2 x 2 of 32 at R = 32, finer than the samples", 2, 32, 32, kPlaneSampledAtEveryVertex},
        {"4 x 4 of 24 at R = 8", 4, 24, 8, 2708998568u},
        {"2 x 2 of 20 at R = 10, finer than the samples", 2, 20, 10, 1055459193u},
        {"1 of 6 at R = 2", 1, 6, 2, 165351462u},
        {"2 x 2 of 32 at R = 32, 33 samples", 2, 32, 32, kPlaneSampledAtEveryVertex, 33},
        {"2 x 2 of 30 at odd R = 3, 10 samples", 2, 30, 3, 1156080575u, 10},
        {"3 x 3 of 24 at R = 4", 3, 24, 4, 2993758005u},
        {"2 x 2 of 10 at R = 6, 7 samples", 2, 10, 6, 3600161472u, 7},
    };
    for (const auto& c : cases) {
        World w;
        w.T().SetChunkSize(c.cells);
        w.Grid(c.side, c.side, c.width, c.samples, [](float x, float z) { return x * 0.5f + z * 0.25f; });
        std::vector<u8> vertices;
        for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
            ASSERT_TRUE(w.Tree().BuildNodeMesh(n));
            const GFXMesh* mesh = MeshOf(w.Tree().GetNodeAt(n).pObject);
            if (!mesh) continue;
            const GFXVertexBuffer* vb = mesh->GetSubsetAt(0)->GetVB();
            const u8* data = vb->GetVertexData();
            vertices.insert(vertices.end(), data, data + vb->GetVertexCount() * vb->GetStride());
        }
        ASSERT_FALSE(vertices.empty()) << c.name;
        EXPECT_EQ(Crc32::Compute(u32(vertices.size()), vertices.data()), c.crc) << c.name;
    }
}

// Every node mesh spans its node's box, along x and along z, whatever the chunk width, the parity of the cell count
// or the shape of the node: the mesh's first and last grid vertices stand at the box's corners, and its skirts
// run along the box's borders.
TEST(TerrainChunkTree, EveryNodeMeshSpansItsNode) {
    const struct {
        const char* name;
        u32 nx, nz;
        float width;
        u8 cells;
    } cases[] = {
        {"16-unit chunks at R = 32", 2, 2, 16, 32},
        {"20-unit chunks at R = 8", 2, 2, 20, 8},
        {"7-unit chunks at R = 32", 2, 2, 7, 32},
        {"33-unit chunks at odd R = 3", 2, 2, 33, 3},
        {"3 x 3 chunks: nodes over 1 x 2 and 2 x 1", 3, 3, 24, 8},
        {"6 x 3 chunks of 13 at odd R = 5", 6, 3, 13, 5},
    };
    for (const auto& c : cases) {
        World w;
        w.T().SetChunkSize(c.cells);
        w.Grid(c.nx, c.nz, c.width, 9, [](float x, float z) { return x * 0.5f + z * 0.25f; });
        const u32 N = c.cells + 1u;
        u32 inner = 0;
        for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
            const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
            ASSERT_TRUE(w.Tree().BuildNodeMesh(n));
            const GFXMesh* mesh = MeshOf(node.pObject);
            ASSERT_NE(mesh, nullptr) << c.name << ", node " << n;
            inner += node.IsLeaf() ? 0 : 1;
            const Vector3 at = node.pObject->oTransform.ComputeGlobalTranslation();
            const Box& box = node.oBox;
            const float tolerance = 1e-4f * (box.max.x - box.min.x + box.max.z - box.min.z);
            const struct {
                u32 vertex;
                float x, z;
            } corners[] = {{0, box.min.x, box.min.z},
                           {N * N - 1, box.max.x, box.max.z},
                           {N * N + N - 1, box.max.x, box.min.z},   // end of the skirt along the first z border
                           {N * N + N, box.min.x, box.max.z},       // start of the skirt along the last z border
                           {N * N + 2 * N, box.min.x, box.min.z},   // start of the skirt along the first x border
                           {N * N + 3 * N, box.max.x, box.min.z},   // start of the skirt along the last x border
                           {N * N + 4 * N - 1, box.max.x, box.max.z}};
            for (const auto& corner : corners) {
                EXPECT_NEAR(at.x + VertexOf(mesh, corner.vertex)[0], corner.x, tolerance)
                    << c.name << ", node " << n << ", vertex " << corner.vertex;
                EXPECT_NEAR(at.z + VertexOf(mesh, corner.vertex)[2], corner.z, tolerance)
                    << c.name << ", node " << n << ", vertex " << corner.vertex;
            }
        }
        EXPECT_GT(inner, 0u) << c.name;
    }
}

// With as many cells as the chunk has samples less one, each leaf vertex stands on a sample and takes its height,
// even where the cell is no exact binary fraction and the vertex lands a rounding error short of it.
TEST(TerrainChunkTree, LeafVerticesTakeTheSampleTheyStandOn) {
    const struct {
        float width;
        u8 cells;
    } cases[] = {{16, 5}, {20, 8}, {7, 32}, {33, 3}, {10, 6}, {100, 7}};
    for (const auto& c : cases) {
        World w;
        w.T().SetChunkSize(c.cells);
        // Heights that differ from sample to sample: a vertex on the wrong sample shows.
        w.Grid(2, 2, c.width, c.cells + 1, [&](float x, float z) {
            return std::round(x / c.width * c.cells) + 1000.0f * std::round(z / c.width * c.cells);
        });
        const u32 N = c.cells + 1u;
        for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
            const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
            if (!node.IsLeaf()) continue;
            ASSERT_TRUE(w.Tree().BuildNodeMesh(n));
            const GFXMesh* mesh = MeshOf(node.pObject);
            ASSERT_NE(mesh, nullptr);
            const TerrainGeometryMap& map = w.T().GetChunkAt(node.iChunkIndex).oGeometryMap;
            u32 wrong = 0;
            for (u32 i = 0; i < N; ++i)
                for (u32 j = 0; j < N; ++j) {
                    // Vertex (i, j), i along x, stands on the sample of z index j and x index i.
                    wrong += VertexOf(mesh, j + i * N)[1] != map.GetHeight(u8(j), u8(i)) ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0u) << c.width << " wide at R = " << int(c.cells) << ", chunk " << node.iChunkIndex;
        }
    }
}

// Meshes finer than their chunks' samples: every vertex stands on the ground the terrain's height queries give. A
// leaf's vertex between samples takes the queries' height and normal, and one on a sample along both axes takes
// that sample exactly (its normal too, away from the chunk's border, where the neighbour's sample may serve).
TEST(TerrainChunkTree, NodeMeshesFinerThanTheirSamplesStandOnTheQueriedGround) {
    const struct {
        float width;
        u8 samples, cells;
    } cases[] = {{16, 9, 32}, {16, 9, 12}, {47, 14, 18}, {33, 3, 5}};
    for (const auto& c : cases) {
        World w;
        w.T().SetChunkSize(c.cells);
        w.Grid(2, 2, c.width, c.samples, [](float x, float z) { return 9.0f * std::sin(x * 0.37f) * std::cos(z * 0.23f); });
        for (u32 chunk = 0; chunk < w.T().GetChunkCount(); ++chunk)
            w.T().GetChunkAt(chunk).oGeometryMap.ComputeNormals(false);
        const u32 N = c.cells + 1u, gaps = c.samples - 1u;
        for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
            const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
            ASSERT_TRUE(w.Tree().BuildNodeMesh(n));
            const GFXMesh* mesh = MeshOf(node.pObject);
            ASSERT_NE(mesh, nullptr);
            const Vector3 centre = node.pObject->oTransform.ComputeGlobalTranslation();
            const TerrainGeometryMap* map = node.IsLeaf() ? &w.T().GetChunkAt(node.iChunkIndex).oGeometryMap : nullptr;
            u32 wrong = 0, onSamples = 0;
            for (u32 i = 0; i < N; ++i)
                for (u32 j = 0; j < N; ++j) {
                    const float* p = VertexOf(mesh, j + i * N);
                    float height = 0.0f;
                    Vector3 normal;
                    ASSERT_TRUE(w.T().GetHeightAndNormal(centre.x + p[0], centre.z + p[2], height, normal));
                    // A vertex on a sample may stand a rounding error beside it, where the queries slope away.
                    bool bad = std::fabs(p[1] - height) > 0.01f;
                    // A leaf's vertex i along x stands on a sample when i × gaps is a whole number of cells.
                    const bool onSample = (i * gaps) % c.cells == 0 && (j * gaps) % c.cells == 0;
                    if (map && onSample) {
                        ++onSamples;
                        const u8 si = u8(j * gaps / c.cells), sj = u8(i * gaps / c.cells);
                        const bool inside = i != 0 && j != 0 && i != c.cells && j != c.cells;
                        bad = bad || p[1] != map->GetHeight(si, sj) || (inside && p[4] != map->GetNormal(si, sj).y);
                    } else if (map) {
                        bad = bad || std::fabs(p[1] - height) > 1e-4f || std::fabs(p[4] - normal.y) > 1e-4f;
                    }
                    if (bad && ++wrong <= 3)
                        ADD_FAILURE() << c.width << " wide, " << int(c.samples) << " samples at R = " << int(c.cells)
                                      << ", node " << n << ", vertex " << i << "," << j << ": height " << p[1]
                                      << ", normal y " << p[4] << "; the queries give " << height << " and "
                                      << normal.y;
                }
            EXPECT_EQ(wrong, 0u) << c.width << " wide, " << int(c.samples) << " samples at R = " << int(c.cells)
                                 << ", node " << n;
            if (map) {
                EXPECT_GE(onSamples, 4u) << "the corners stand on samples";
            }
        }
    }
}

// Chunks of a width with a fraction: the surface lookup finds each point in its chunk at its place,
// so a plane sampled into the chunks reads back as that plane all over the terrain.
TEST(TerrainChunkTree, TheSurfaceOfChunksOfAnyWidthIsWhereTheirSamplesAre) {
    auto plane = [](float x, float z) { return x * 0.5f + z * 0.25f; };
    for (float width : {7.5f, 2.5f, 13.25f, 20.0f}) {
        World w;
        w.Grid(4, 3, width, 9, plane);
        const float across = 4 * width, deep = 3 * width;
        u32 wrong = 0;
        for (float fx = 0.01f; fx < 1.0f; fx += 0.07f)
            for (float fz = 0.01f; fz < 1.0f; fz += 0.09f) {
                const float x = fx * across, z = fz * deep;
                wrong += std::fabs(w.Tree().GetVertexHeight(x, z, true) - plane(x, z)) > 1e-3f * width ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0u) << "chunks " << width << " wide";
    }
}

TEST(TerrainChunkTree, LevelOfDetailRefinesBySizeOnScreen) {
    const struct {
        float threshold;
        u32 listed;
        bool innerListed;
    } cases[] = {{0.0f, 16, false}, {1.5f, 1, true}};
    for (const auto& c : cases) {
        World w;
        w.Grid(4, 4);
        w.T().SetNodeScreenSizeThreshold(c.threshold);
        w.T().Update(w.Camera(Vector3(10, 20, 10)));
        const std::vector<u32> listed = w.ActiveNodes();
        EXPECT_EQ(listed.size(), c.listed) << c.threshold;
        for (u32 node : listed) EXPECT_EQ(!w.Tree().GetNodeAt(node).IsLeaf(), c.innerListed) << c.threshold;
        for (u32 node : listed) EXPECT_NE(MeshOf(w.Tree().GetNodeAt(node).pObject), nullptr) << "built when listed";
    }

    World w;
    w.Grid(2, 2);
    const Box& box = w.Tree().GetNodeAt(0).oBox;
    const float diagonal = (box.max - box.min).GetLength();
    const Vector3 centre = box.GetCentre();
    // With factor 1.2375 and threshold 0.5 a node is refined within 2.475 diagonals of its centre.
    const struct {
        float diagonals;
        bool refined;
    } distances[] = {{2.47f, true}, {2.48f, false}};
    for (const auto& d : distances) {
        w.T().Update(w.Camera(centre + Vector3(0, diagonal * d.diagonals, 0)));
        EXPECT_EQ(w.Tree().UpdateRecursive(0, w.pCamera), d.refined) << d.diagonals;
    }
    // Equal to the threshold refines; a camera at the centre sees a size of 0.
    w.T().Update(w.Camera(centre + Vector3(3, 40, 5)));
    const float size = w.Tree().ComputeNodeScreenSize(0, w.Tree().vCameraPosition, 1.2375f);
    w.T().SetNodeScreenSizeThreshold(size);
    EXPECT_TRUE(w.Tree().UpdateRecursive(0, w.pCamera));
    w.T().SetNodeScreenSizeThreshold(std::nextafter(size, 2.0f));
    EXPECT_FALSE(w.Tree().UpdateRecursive(0, w.pCamera));
    EXPECT_EQ(w.Tree().ComputeNodeScreenSize(0, centre, 1.2375f), 0.0f);
    w.T().SetNodeScreenSizeThreshold(0.5f);
    w.T().Update(w.Camera(centre));
    EXPECT_FALSE(w.Tree().UpdateRecursive(0, w.pCamera));

    World empty;
    empty.T().Update(empty.Camera(Vector3()));
    EXPECT_TRUE(empty.ActiveNodes().empty());
    EXPECT_EQ(empty.T().GetLoadingProgress(), 1.0f);
}

TEST(TerrainChunkTree, ActiveNodesComeVisibleFirstThenNearest) {
    World w;
    w.Grid(4, 1);  // four roots, each a single leaf
    w.T().SetNodeScreenSizeThreshold(2.0f);
    Object* camera = w.Camera(Vector3(200, 0, 16));
    // Only boxes reaching past x = 40 are in view: chunk 0 is not.
    ObjectCameraAttributes* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    for (Plane& plane : attributes->oFrustum.aPlanes) plane = Plane(1.0f, 0.0f, 0.0f, -40.0f);
    // A position that is not a number sorts last among its kind.
    w.T().GetChunkAt(2).pObject->oTransform.SetTranslation(
        Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0), kGlobalSpace);
    w.T().Update(camera);
    EXPECT_EQ(w.ActiveNodes(), (std::vector<u32>{3, 1, 2, 0}));
    EXPECT_EQ(w.Tree().aActiveNodes[3].iVisible, 0u);
    EXPECT_EQ(w.Tree().aActiveNodes[0].iVisible, 1u);
}

TEST(TerrainChunkTree, QualityReleasesTexturesOfSkippedLevels) {
    int alive = 0;  // outlives the world, whose nodes release the textures
    World w;
    w.Grid(8, 8);  // levels 3 (root), 2, 1 and 0 (leaves)
    ASSERT_EQ(w.Tree().iDepth, 4);
    for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n)
        w.Tree().GetNodeAt(n).apTextures[TerrainChunkTree::kTextureAlbedo] = new CountedTexture(&alive);
    Game* game = new Game;
    Kernel::GetInstance()->pCurrentGame = game;
    w.T().SetNodeScreenSizeThreshold(2.0f);  // only the root is listed: nothing is unloaded by the walk
    auto run = [&](u32 quality) {
        game->SetOption(Game::kOptionTerrainsQuality, quality, true);
        w.T().Update(w.Camera(Vector3(0, 100, 0)));
    };
    run(4);
    EXPECT_EQ(alive, 85);
    run(3);
    for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
        const TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
        EXPECT_EQ(node.apTextures[0] == nullptr, node.iLevel == 1) << n << " level " << int(node.iLevel);
    }
    EXPECT_EQ(alive, 85 - 16);
    run(4);
    EXPECT_EQ(alive, 85 - 16) << "back to 4 releases nothing";
    // A script may set any number: past 4 it counts as 4.
    run(7);
    EXPECT_EQ(w.Tree().iTerrainQuality, 4);
    EXPECT_EQ(w.T().GetLoadingProgress(), 1.0f);
    Kernel::GetInstance()->pCurrentGame = nullptr;
    game->Release();
}

TEST(TerrainChunkTree, BorrowedTexturesAreCroppedToTheNode) {
    int alive = 0;  // outlives the world, whose nodes release the textures
    World w;
    w.Grid(2, 2);
    GFXTexture* rootAlbedo = new CountedTexture(&alive);
    w.Tree().GetNodeAt(0).apTextures[0] = rootAlbedo;
    w.Tree().GetNodeAt(0).aTextureNames[0] = String("rootAlbedo");
    w.Tree().SetNodeAlbedoMapNameAt(4, String("leafAlbedo"));
    w.T().SetNodeScreenSizeThreshold(0.0f);
    w.T().Update(w.Camera(Vector3(10, 10, 10)));
    // Leaf 4 (chunk 3) covers the second half of the root along both axes.
    for (u32 e = 0; e < w.Tree().aActiveNodes.GetCount(); ++e) {
        const TerrainChunkTree::ActiveNode& entry = w.Tree().aActiveNodes[e];
        if (entry.iNode != 4) continue;
        EXPECT_EQ(entry.apTextures[0], rootAlbedo);
        EXPECT_EQ(entry.vTextureOffset, Vector2(0.5f, 0.5f));
        EXPECT_EQ(entry.vTextureScale, Vector2(0.5f, 0.5f));
    }
    EXPECT_NE(w.Tree().GetNodeAt(4).iFlags & TerrainChunkTree::kNodeFlagAlbedoFailed, 0u)
        << "no file manager, no such file: the load fails";
    EXPECT_EQ(w.T().GetLoadingProgress(), 0.75f) << "the failing load counts as waiting in its frame";
    w.T().Update(w.pCamera);
    EXPECT_EQ(w.T().GetLoadingProgress(), 1.0f) << "then a failed node no longer waits";
    w.Tree().SetNodeAlbedoMapNameAt(4, String("other"));
    EXPECT_EQ(w.Tree().GetNodeAt(4).iFlags & TerrainChunkTree::kNodeFlagAlbedoFailed, 0u);
}

TEST(TerrainChunkTree, HeightAndNormalQueries) {
    World w;
    // Corners (x, z): (0, 0) 0, (32, 0) 10, (0, 32) 20, (32, 32) 30.
    w.Grid(1, 1, 32, 2, [](float x, float z) { return x / 32 * 10 + z / 32 * 20; });
    const struct {
        float x, z;
        bool inside;
        float height;
    } cases[] = {{0, 0, true, 0},       {32, 32, true, 30},     {16, 0, true, 5},
                 {0, 16, true, 10},     {-0.001f, 0, false, 0}, {0, 32.001f, false, 0}};
    for (const auto& c : cases) {
        float height = 99.0f;
        Vector3 normal(9, 9, 9);
        EXPECT_EQ(w.T().GetHeight(c.x, c.z, height), c.inside) << c.x << ", " << c.z;
        EXPECT_EQ(w.T().GetNormal(c.x, c.z, normal), c.inside) << c.x << ", " << c.z;
        EXPECT_FLOAT_EQ(height, c.inside ? c.height : 99.0f) << c.x << ", " << c.z << ": left untouched outside";
        EXPECT_EQ(normal, c.inside ? Vector3(0, 1, 0) : Vector3(9, 9, 9)) << c.x << ", " << c.z;
    }
    // The terrain box spans heights 0 to 30: a height far outside that range is still answered.
    w.T().oBoundingBox.max.y = 0.0f;
    float height = 0.0f;
    EXPECT_TRUE(w.T().GetHeight(32, 32, height));
    EXPECT_EQ(height, 30.0f);

    World none;
    Vector3 normal;
    EXPECT_TRUE(none.T().GetHeightAndNormal(0, 0, height, normal)) << "the all-zero box holds (0, 0)";
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(normal, Vector3(0, 1, 0));
}

TEST(TerrainChunkTree, RaysCirclesAndSplats) {
    World w;
    w.Grid(2, 1);  // two roots, each a leaf over flat ground at height 0
    w.T().SetNodeScreenSizeThreshold(2.0f);
    // Chunk 1's object stands over chunk 0, 5 higher: its mesh covers the same ground, raised by 5.
    w.T().SetChunkPositionAt(1, Vector3(16, 5, 16));
    w.T().Update(w.Camera(Vector3(16, 1, 16)));
    ASSERT_EQ(w.ActiveNodes(), (std::vector<u32>{0, 1}));
    const struct {
        const char* name;
        Ray3 ray;
        bool hit;
        float distance;
    } rays[] = {
        {"vertical: the first node hit", Ray3(Vector3(10, 10, 10), Vector3(10, -10, 10)), true, 100.0f},
        {"slanted: the nearest of all", Ray3(Vector3(4, 10, 10), Vector3(24, -10, 10)), true, 50.0f},
        {"missing every node", Ray3(Vector3(100, 10, 10), Vector3(100, -10, 10)), false, -1.0f},
    };
    for (const auto& r : rays) {
        float distance = -1.0f;
        EXPECT_EQ(w.T().SearchNearestActiveNodeIntersection(r.ray, &distance), r.hit) << r.name;
        EXPECT_NEAR(distance, r.distance, 1e-3f) << r.name;
        EXPECT_EQ(w.T().SearchNearestActiveNodeIntersection(r.ray, nullptr), r.hit) << r.name;
    }

    Array<Vector3> points;
    EXPECT_FALSE(w.T().SearchActiveNodeProjectedCirclePoints(Vector3(16, 7, 16), 1, 2, points));
    EXPECT_EQ(points.GetCount(), 0u);
    EXPECT_TRUE(w.T().SearchActiveNodeProjectedCirclePoints(Vector3(16, 7, 16), 1, 4, points));
    EXPECT_TRUE(w.T().SearchActiveNodeProjectedCirclePoints(Vector3(0.5f, 7, 0.5f), 1, 4, points));
    const Vector3 expected[] = {{17, 0, 16}, {16, 0, 17}, {15, 0, 16},  {16, 0, 15},
                                {1.5f, 0, 0.5f}, {0.5f, 0, 1.5f}, {-0.5f, 7, 0.5f}, {0.5f, 7, -0.5f}};
    ASSERT_EQ(points.GetCount(), 8u);
    for (u32 p = 0; p < 8; ++p) {
        EXPECT_NEAR(points[p].x, expected[p].x, 1e-5f) << p;
        EXPECT_EQ(points[p].y, expected[p].y) << p << ": outside the terrain the centre's y";
        EXPECT_NEAR(points[p].z, expected[p].z, 1e-5f) << p;
    }

    Array<GFXVertexV1N1T2> splat;
    splat.Add(GFXVertexV1N1T2());
    EXPECT_TRUE(w.T().ComputeSplatVertices(Vector2(1, 2), Vector2(4, 6), 9.0f, splat));
    const struct {
        float x, z, u, v;
    } corners[] = {{-1, -1, -1, -1}, {5, -1, -1, 1}, {5, 3, 1, 1}, {-1, 3, 1, -1}};
    ASSERT_EQ(splat.GetCount(), 4u);
    for (u32 v = 0; v < 4; ++v) {
        EXPECT_EQ(splat[v].vPosition, Vector3(corners[v].x, 0, corners[v].z)) << v;
        EXPECT_EQ(splat[v].vTexCoord0, Vector2(corners[v].u, corners[v].v)) << v;
    }
}

// A ray over two ridges crosses the front of each inside one node's mesh: whichever comes first among the
// triangles, the nearer is the answer.
TEST(TerrainChunkTree, ARayCrossingOneNodeTwiceGivesTheNearerHit) {
    World w;
    // Ridges of height 6 along z at x = 8 and x = 24, flat 0 between and around.
    auto ridge = [](float x, float) {
        return std::max(0.0f, 6.0f - std::fabs(x - 8.0f)) + std::max(0.0f, 6.0f - std::fabs(x - 24.0f));
    };
    w.Grid(1, 1, 32, 33, ridge);
    w.T().SetNodeScreenSizeThreshold(2.0f);
    w.T().Update(w.Camera(Vector3(16, 40, 16)));
    ASSERT_EQ(w.ActiveNodes(), (std::vector<u32>{0}));
    // At height 3 the rays meet the near slopes at x = 5 and 21 going +x, at x = 27 and 11 going -x: 6 from the
    // start each way, 22 to the farther slope.
    const struct {
        const char* name;
        Ray3 ray;
    } rays[] = {
        {"along +x: the nearer slope comes first in the mesh", Ray3(Vector3(-1, 3, 10.5f), Vector3(40, 3, 10.5f))},
        {"along -x: the nearer slope comes last", Ray3(Vector3(33, 3, 10.5f), Vector3(-8, 3, 10.5f))},
    };
    for (const auto& r : rays) {
        float distance = -1.0f;
        ASSERT_TRUE(w.T().SearchNearestActiveNodeIntersection(r.ray, &distance)) << r.name;
        EXPECT_NEAR(distance, 36.0f, 1e-3f) << r.name;
    }
}

// Every vertex of every node mesh of a grid sloped differently along x and z lies on the ground it samples, and
// the interpolated height there agrees.
TEST(TerrainChunkTree, NodeMeshVerticesLieOnTheSlopedGround) {
    World w;
    auto ground = [](float x, float z) { return x * 0.5f + z * 2.0f; };
    w.Grid(2, 2, 32, 33, ground);
    for (u32 n = 0; n < w.Tree().GetNodeCount(); ++n) {
        ASSERT_TRUE(w.Tree().BuildNodeMesh(n));
        const Object* object = w.Tree().GetNodeAt(n).pObject;
        const GFXMesh* mesh = MeshOf(object);
        ASSERT_NE(mesh, nullptr) << "node " << n;
        const Vector3 centre = object->oTransform.ComputeGlobalTranslation();
        u32 wrong = 0;
        const u32 grid = 33 * 33;
        for (u32 v = 0; v < grid; ++v) {
            const float* p = VertexOf(mesh, v);
            const float x = centre.x + p[0], z = centre.z + p[2];
            float height = 0.0f;
            EXPECT_TRUE(w.T().GetHeight(x, z, height));
            if (p[1] != ground(x, z) || std::fabs(height - ground(x, z)) > 1e-3f) {
                if (++wrong <= 3) ADD_FAILURE() << "node " << n << " vertex " << v << " at (" << x << ", " << z
                                                << "): " << p[1] << " and " << height << ", not " << ground(x, z);
            }
        }
        EXPECT_EQ(wrong, 0u) << "node " << n;
    }
}

TEST(TerrainChunkTree, ChunkModificationsReachTheLeafAndItsAncestors) {
    int alive = 0;  // outlives the world, whose nodes release the textures
    World w;
    w.Grid(2, 2);
    for (u32 n : {0u, 4u}) {
        TerrainChunkTree::Node& node = w.Tree().GetNodeAt(n);
        node.apTextures[TerrainChunkTree::kTextureLight] = new CountedTexture(&alive);
        node.iFlags = TerrainChunkTree::kNodeFlagLightFailed;
    }
    // Leaf 4 draws chunk 3.
    w.T().SetChunkLightMapNameAt(3, String("newLight"));
    w.T().SetChunkGeometryModifiedFlagAt(3, true);
    EXPECT_EQ(w.Tree().GetNodeAt(4).iFlags, 0x12u) << "mesh rebuilt, light untouched";
    EXPECT_EQ(alive, 2);
    w.T().SetChunkLightMapModifiedFlagAt(3, true);
    EXPECT_EQ(w.Tree().GetNodeAt(4).iFlags, 2u) << "light failure forgotten";
    EXPECT_EQ(w.T().GetChunkAt(3).iFlags, 0u) << "the tree clears what it applied";
    EXPECT_STREQ(w.Tree().GetNodeAt(4).aTextureNames[2].CStr(), "newLight");
    EXPECT_EQ(alive, 0) << "leaf and root let their light textures go";
    EXPECT_EQ(w.Tree().GetNodeAt(0).iFlags, 2u);
    EXPECT_TRUE(w.Tree().GetNodeAt(0).aTextureNames[2].IsEmpty()) << "ancestors keep their names";
    EXPECT_EQ(w.Tree().GetNodeAt(1).iFlags, 2u) << "a sibling is untouched";
}
