// The terrain's per-frame update of its vegetation: which chunks give instances, in which order, with which
// transforms and fades, and when a chunk's anchors are sorted again.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace TerrainUpdateTest {
namespace {

using namespace Veltane::EngineCore;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sectors that place the camera in one sector and give each sector the visibility bits the test sets.
struct Sectors : SceneTest::RecordingSectors {
    u32 FindSector(const Vector3&) const override { return iCameraSector; }
    const u8* GetSectorVisibility(u32 sector) const override {
        return sector < aVisibility.size() && !aVisibility[sector].empty() ? aVisibility[sector].data() : nullptr;
    }
    u32 iCameraSector = Object::kNoSector;
    std::vector<std::vector<u8>> aVisibility;
};

// A scene holding a terrain of chunks 10 wide along x, and a camera whose frustum holds everything.
struct World {
    World() : pPrevious(Kernel::GetInstance()->pResourceFactory) {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        pSectors = new Sectors;
        oScene.Replace(oScene.pScene->pSectorManager, pSectors);
        pTerrain = new Terrain;
        pTerrain->pScene = oScene.pScene;
        pCamera = SceneTest::SceneWorld::Make(Object::kTypeCamera);
        for (Plane& plane : aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    }
    ~World() {
        delete pTerrain;
        pCamera->Release();
        Kernel::GetInstance()->pResourceFactory = pPrevious;
    }
    ObjectCameraAttributes* Attributes() {
        return static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    }
    // Appends a chunk over x in [x0, x0 + 10], z in [0, 10], its object at the box centre at height 0.
    u32 Chunk(float x0) {
        u32 index = 0;
        EXPECT_TRUE(pTerrain->AddChunk(index));
        pTerrain->SetChunkBoundingBoxAt(index, Box(Vector3(x0, 0.0f, 0.0f), Vector3(x0 + 10.0f, 1.0f, 10.0f)));
        pTerrain->SetChunkPositionAt(index, Vector3(x0 + 5.0f, 0.0f, 5.0f));
        return index;
    }
    u32 Layer(float viewDistance, Vector2 size = Vector2(1.0f, 1.0f), u8 type = TerrainVegetationLayer::kTypeGrass) {
        u32 index = 0;
        EXPECT_TRUE(pTerrain->AddVegetationLayer(index));
        pTerrain->SetVegetationLayerTypeAt(index, type);
        pTerrain->SetVegetationLayerGrassViewDistanceAt(index, viewDistance);
        pTerrain->SetVegetationLayerGrassSizeAt(index, size);
        return index;
    }
    // A plant on the chunk (relative to its centre), upright, full size, coloured by its index.
    void Plant(u32 chunk, u32 layer, const Vector3& at) {
        pTerrain->AddChunkVegetationLayerInfluence(chunk, layer);
        EXPECT_TRUE(pTerrain->AddChunkVegetationAnchor(chunk, layer, at, Vector3(1, 0, 0), Vector3(0, 1, 0),
                                                       Vector3(0, 0, 1), 1.0f, 0x10203000u));
    }
    // Moves the camera (which recomputes its frustum), then gives it the test's planes and runs a frame.
    void Look(const Vector3& eye) {
        pCamera->oTransform.SetTranslation(eye, kGlobalSpace);
        pCamera->Update(true);
        for (int p = 0; p < 6; ++p) Attributes()->oFrustum.aPlanes[p] = aPlanes[p];
        pTerrain->Update(pCamera);
    }
    // The world positions of the layer's instances, in list order.
    std::vector<Vector3> Positions(u32 layer) const {
        std::vector<Vector3> positions;
        const Array<GFXEntityAnchor, 0>& list = pTerrain->aVegetationLayers[layer].aInstances;
        for (u32 i = 0; i < list.GetCount(); ++i) {
            const float* m = list[i].oTransform.m;
            positions.push_back(Vector3(m[12], m[13], m[14]));
        }
        return positions;
    }

    ResourceFactory oFactory;
    ResourceFactory* pPrevious;
    SceneTest::SceneWorld oScene;
    Sectors* pSectors;
    Terrain* pTerrain;
    Object* pCamera;
    Plane aPlanes[6];  // the camera's frustum in every frame
};

std::string Text(const std::vector<Vector3>& positions) {
    std::string text;
    for (const Vector3& p : positions)
        text += "(" + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + ")";
    return text;
}

TEST(TerrainUpdateTest, NullCameraChangesNothingAndChunksOutOfViewOrSectorGiveNone) {
    World w;
    const u32 chunks[3] = {w.Chunk(0.0f), w.Chunk(10.0f), w.Chunk(20.0f)};
    const u32 grass = w.Layer(100.0f);
    for (u32 chunk : chunks) w.Plant(chunk, grass, Vector3(0.0f, 0.0f, 0.0f));
    w.pTerrain->RebuildChunkTree();
    w.Look(Vector3(-50.0f, 0.0f, 5.0f));
    ASSERT_EQ(w.Positions(grass).size(), 3u);
    const u32 active = w.pTerrain->oChunkTree.aActiveNodes.GetCount();
    w.pTerrain->Update(nullptr);
    EXPECT_EQ(w.Positions(grass).size(), 3u) << "a null camera empties nothing";
    EXPECT_EQ(w.pTerrain->oChunkTree.aActiveNodes.GetCount(), active);

    // Only x below 20 is in view: chunk 2's box lies outside (its nearest corners on the plane), chunk 1 crosses.
    w.aPlanes[0] = Plane(-1.0f, 0.0f, 0.0f, 20.0f);
    // Chunk 0 lies in sector 1, the camera in sector 0.
    w.pTerrain->GetChunkAt(chunks[0]).pObject->iSector = 1;
    w.pSectors->iCameraSector = 0;
    const struct {
        const char* sCase;
        std::vector<u8> aSector1Sees;
        std::vector<float> aExpectedX;
    } cases[] = {
        {"sector 1 sees no sector", {0x00}, {15.0f}},
        {"sector 1 sees sector 0", {0x01}, {15.0f, 5.0f}},
        {"sector 1 has no set", {}, {15.0f, 5.0f}},
    };
    for (const auto& c : cases) {
        w.pSectors->aVisibility = {{}, c.aSector1Sees};
        w.Look(Vector3(-50.0f, 0.0f, 5.0f));
        const std::vector<Vector3> positions = w.Positions(grass);
        std::vector<float> xs;
        for (const Vector3& p : positions) xs.push_back(p.x);
        EXPECT_EQ(xs, c.aExpectedX) << c.sCase;
    }
    // Chunk 1 crosses the frustum: its anchors are tested plane by plane against twice the grass size.
    EXPECT_EQ(w.pTerrain->aVisibleChunks[0].iFlags, 0u);
    EXPECT_EQ(w.pTerrain->aVisibleChunks[1].iFlags, 2u) << "chunk 0 lies wholly inside";
    w.aPlanes[0] = Plane(-1.0f, 0.0f, 0.0f, 15.0f - 2.0f * std::sqrt(2.0f) - 0.01f);
    w.Look(Vector3(-50.0f, 0.0f, 5.0f));
    EXPECT_EQ(w.Positions(grass).size(), 1u) << "chunk 1's plant lies just beyond its culling radius";
}

TEST(TerrainUpdateTest, FarthestChunkFirstAndAnchorsFarthestFirstOnceSorted) {
    World w;
    const u32 grass = w.Layer(1000.0f);
    for (float x0 : {0.0f, 10.0f, 20.0f}) {
        const u32 chunk = w.Chunk(x0);
        // Added nearest first as seen from -x.
        w.Plant(chunk, grass, Vector3(-4.0f, 0.0f, 0.0f));
        w.Plant(chunk, grass, Vector3(4.0f, 0.0f, 0.0f));
    }
    w.Look(Vector3(-50.0f, 0.0f, 5.0f));
    EXPECT_EQ(Text(w.Positions(grass)), Text({Vector3(29, 0, 5), Vector3(21, 0, 5), Vector3(19, 0, 5),
                                              Vector3(11, 0, 5), Vector3(9, 0, 5), Vector3(1, 0, 5)}));
    w.Look(Vector3(80.0f, 0.0f, 5.0f));
    EXPECT_EQ(Text(w.Positions(grass)), Text({Vector3(1, 0, 5), Vector3(9, 0, 5), Vector3(11, 0, 5),
                                              Vector3(19, 0, 5), Vector3(21, 0, 5), Vector3(29, 0, 5)}));

    // The comparators: farther first, and a NaN distance (a camera at NaN) the farthest of all, so that the sort
    // is a strict order.
    const struct {
        float a, b;
        int expected;
    } orders[] = {{2, 1, -1}, {1, 2, 1}, {3, 3, 0}, {kNaN, 1, -1}, {1, kNaN, 1}, {kNaN, kNaN, 0}};
    for (const auto& o : orders) {
        const Terrain::VisibleChunk x = {o.a, 0, 0}, y = {o.b, 0, 0};
        EXPECT_EQ(Terrain::ChunkSortFunc(&x, &y), o.expected) << o.a << " " << o.b;
        TerrainChunk::EntityAnchor p = {}, q = {};
        p.fSortKey = o.a, q.fSortKey = o.b;
        EXPECT_EQ(TerrainChunk::VegetationAnchorSortFunc(&p, &q), o.expected) << o.a << " " << o.b;
    }
    w.Look(Vector3(kNaN, 0.0f, 5.0f));
    EXPECT_TRUE(w.Positions(grass).empty()) << "nothing lies within a distance that is not a number";
    EXPECT_EQ(w.pTerrain->aVisibleChunks.GetCount(), 3u);
}

TEST(TerrainUpdateTest, FadeTransformAndTheMeshLayerWithoutMesh) {
    World w;
    const u32 chunk = w.Chunk(0.0f);
    const u32 grass = w.Layer(10.0f, Vector2(2.0f, 3.0f));
    // From the camera at the chunk's centre: squared distances 0, 50 (V²/2), 100 (V²) and just beyond.
    const struct {
        Vector3 vAt;
        int iAlpha;  // -1: not emitted
    } plants[] = {{Vector3(0, 0, 0), 255}, {Vector3(5, 5, 0), 255}, {Vector3(6, 8, 0), 0}, {Vector3(6, 8.01f, 0), -1}};
    for (const auto& p : plants) w.Plant(chunk, grass, p.vAt);
    const u32 meshes = w.Layer(10.0f, Vector2(1.0f, 1.0f), TerrainVegetationLayer::kTypeMesh);
    w.Plant(chunk, meshes, Vector3(0, 0, 0));
    w.Look(Vector3(5.0f, 0.0f, 5.0f));

    EXPECT_EQ(w.pTerrain->aVegetationLayers[meshes].aInstances.GetCount(), 0u) << "no model, no mesh: no instance";
    const Array<GFXEntityAnchor, 0>& list = w.pTerrain->aVegetationLayers[grass].aInstances;
    std::vector<int> alphas;
    for (u32 i = 0; i < list.GetCount(); ++i) alphas.push_back(int(GetGFXColorAlpha(list[i].iColor)));
    std::sort(alphas.begin(), alphas.end());
    EXPECT_EQ(alphas, (std::vector<int>{0, 255, 255}));
    ASSERT_GT(list.GetCount(), 0u);
    // Axes of 127, scale byte 255, grass size (2, 3): rows (2 0 0 0), (0 3 0 0), (0 0 2 0), then the position.
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 5, 0, 5, 1};
    for (u32 i = 0; i < list.GetCount(); ++i) {
        if (list[i].oTransform.m[12] != 5.0f || list[i].oTransform.m[13] != 0.0f) continue;
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(list[i].oTransform.m[k], expected[k]) << k;
        EXPECT_EQ(list[i].iColor >> 8, 0x102030u) << "the colour keeps red, green and blue";
    }
}

TEST(TerrainUpdateTest, ANearCameraSortsAgainOnlyOnceItMovedMoreThanAHundredth) {
    World w;
    const u32 chunk = w.Chunk(0.0f);
    const u32 grass = w.Layer(100.0f);
    w.Plant(chunk, grass, Vector3(1.0f, 0.0f, 0.0f));   // A
    w.Plant(chunk, grass, Vector3(-1.0f, 0.0f, 0.0f));  // B
    auto firstX = [&]() { return w.Positions(grass).at(0).x; };
    const struct {
        const char* sCase;
        float fCameraX;  // from the chunk's centre
        float fFirstX;   // the first instance: the farther anchor at the last sort
    } steps[] = {
        {"first look sorts: A is farther", -0.002f, 6.0f},
        {"0.005 on: B is farther now, but the order stays", 0.003f, 6.0f},
        {"0.02 from the last sort: sorted again", 0.018f, 4.0f},
    };
    for (const auto& s : steps) {
        w.Look(Vector3(5.0f + s.fCameraX, 1.0f, 5.0f));
        EXPECT_EQ(firstX(), s.fFirstX) << s.sCase;
    }
}

}  // namespace
}  // namespace TerrainUpdateTest
