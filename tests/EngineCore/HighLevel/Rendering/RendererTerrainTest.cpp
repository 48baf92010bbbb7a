// The renderer's terrain, vegetation and ocean passes, recorded: what is drawn, in which order, with which model
// matrix, fog and texture placement, and what reflection and refraction views leave out.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RendererTerrainTest {
namespace {

using namespace Veltane::EngineCore;
using RendererTest::RendererWorld;

// A device that records the grass bracket instead of drawing.
struct GrassDevice : GFXDevice {
    // The call is recorded before the answer is given, so a refused bracket still leaves one
    // "begin" in the list.
    bool DrawGrassBegin() override {
        aCalls.push_back("begin");
        return bBegins;
    }
    bool DrawGrass(const GFXEntityAnchor* anchors, u32 count, GFXTexture*, float alphaRef, float amplitude,
                   float speed, u8 filtering) override {
        // The start is stored as an index, the distance of the passed pointer from pFirst, so
        // pFirst must already point at the layer's instances when the pass runs. std::to_string
        // writes floats with six decimals, so 0.5 appears as "0.500000", and the u8 filter is
        // promoted and written as a number.
        aCalls.push_back("grass " + std::to_string(count) + " from " + std::to_string(anchors - pFirst) + " ref " +
                         std::to_string(alphaRef) + " wind " + std::to_string(amplitude) + " " +
                         std::to_string(speed) + " filter " + std::to_string(filtering));
        return true;
    }
    bool DrawGrassEnd() override {
        aCalls.push_back("end");
        return true;
    }
    // Borrowed start of the instance array that the batches are measured from. It has to be taken
    // again if that array moves.
    const GFXEntityAnchor* pFirst = nullptr;
    // Answer of DrawGrassBegin; a test sets it to false to play a device that refuses the bracket.
    bool bBegins = true;
    std::vector<std::string> aCalls;
};

// A draw of the terrain pass: the base map's placement as the material held it.
struct NodeDraw {
    // Translation of the model matrix, its elements 12 to 14.
    Vector3 vModel;
    bool bFog, bHeightFog, bWireframe;
    // Stays 0 when the material has no modifier, the same value a modifier that is switched off
    // gives.
    u8 iActiveWaves;
    Vector2 vOffset, vScale;
    GFXTexture* pBaseMap;
};

// Takes a snapshot at each draw of the terrain pass. The device inputs and the terrain material
// are shared state that the next node overwrites, so reading them after the pass would show only
// what was left at the end.
struct TerrainRenderer : RendererTest::RecordingRenderer {
    bool DrawCurrentGeometry(bool wireframe, bool invert, u32 pass, float opacity, float depthOffset,
                             float lineWidth) override {
        // The base recorder runs first so that aDraws is filled as well; MeshDrawXs reads that
        // list for the vegetation meshes. Its result is dropped and the draw reports success.
        RecordingRenderer::DrawCurrentGeometry(wireframe, invert, pass, opacity, depthOffset, lineWidth);
        const GFXMaterial::TextureMappingModifier* modifier = pTerrainMaterial->GetBaseMapModifier();
        const GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
        NodeDraw draw = {Vector3(in.mModel.m[12], in.mModel.m[13], in.mModel.m[14]), in.bDrawFog, in.bDrawFogByHeight,
                         wireframe, 0, Vector2(), Vector2(), nullptr};
        if (modifier) {
            draw.iActiveWaves = modifier->iActiveWaves;
            draw.vOffset = Vector2(modifier->oUOffsetWave.fBase, modifier->oVOffsetWave.fBase);
            draw.vScale = Vector2(modifier->oUScaleWave.fBase, modifier->oVScaleWave.fBase);
        }
        draw.pBaseMap = pTerrainMaterial->GetBaseMap(0.0f);
        aNodeDraws.push_back(draw);
        return true;
    }
    // One entry per draw, in draw order. Tests clear it before each pass they measure, because it
    // only grows.
    std::vector<NodeDraw> aNodeDraws;
};

// The renderer world with the grass device, a terrain of two chunks and a camera above it.
struct TerrainWorld : RendererWorld {
    // The renderer made by the base fixture is replaced, so both pointers take the new one before
    // the recorders, device, scene and camera are attached to it.
    TerrainWorld() {
        delete pRenderer;
        pRenderer = pTerrainRenderer = new TerrainRenderer;
        InstallRecorders();
        pRenderer->pGFXDevice = &oGrassDevice;
        oGrassDevice.oInputDatas.pRenderTarget = pTarget;
        pScene = oScene.pScene;
        pRenderer->pScene = pScene;
        pCamera = AddCamera();
        // With a zero normal a plane gives the same value at every point, so position plays no
        // part in the frustum test and no node or instance drops out because of where it lies.
        for (Plane& plane : pRenderer->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Members die before the base fixture does, so the renderer gets the base's device back here;
    // otherwise it would still point at the destroyed grass device during the base's teardown. The
    // render target was only lent to the grass device and is taken away again.
    ~TerrainWorld() {
        pRenderer->pGFXDevice = &oDevice;
        oGrassDevice.oInputDatas.pRenderTarget = nullptr;
        if (pModel) pModel->Release();
    }
    Terrain& MakeTerrain() {
        // EXPECT is used because the fatal ASSERT macros need a function returning void.
        EXPECT_TRUE(pScene->CreateTerrain());
        Terrain& terrain = *pScene->pTerrain;
        for (u32 c = 0; c < 2; ++c) {
            u32 index = 0;
            EXPECT_TRUE(terrain.AddChunk(index));
            TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
            EXPECT_TRUE(map.SetSize(2));
            map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
            // The chunks lie side by side along x: chunk 0 covers 0 to 32 with its centre at 16,
            // chunk 1 covers 32 to 64 with its centre at 48. Both boxes have their bottom at y =
            // 0, which the height fog cases depend on.
            terrain.SetChunkBoundingBoxAt(index, Box(Vector3(32.0f * c, 0, 0), Vector3(32.0f * (c + 1), 1, 32)));
            terrain.SetChunkPositionAt(index, Vector3(32.0f * c + 16.0f, 0, 16));
        }
        terrain.RebuildChunkTree();
        // With a threshold of zero the node test finds both leaves active after Update.
        terrain.SetNodeScreenSizeThreshold(0.0f);
        return terrain;
    }
    // A layer of the type with ten instances placed at x = 0 ... 9, its maximum of visible ones `most`.
    u32 Layer(Terrain& terrain, u8 type, u8 flags, u32 most) {
        u32 index = 0;
        EXPECT_TRUE(terrain.AddVegetationLayer(index));
        TerrainVegetationLayer& layer = terrain.aVegetationLayers[index];
        layer.iType = type;
        layer.iFlags = flags;
        layer.iMaxVisibleInstances = most;
        for (u32 i = 0; i < 10; ++i) {
            GFXEntityAnchor anchor;
            anchor.oTransform = Matrix44::Identity();
            // Instance i stands at x = i, so a recorded x names the instance it came from.
            anchor.oTransform.m[12] = float(i);
            anchor.iColor = 0xFFFFFFFFu;
            layer.aInstances.Add(anchor);
        }
        if (type == TerrainVegetationLayer::kTypeMesh) {
            // The model is made once, on the first mesh layer, and shared by later ones. The
            // fixture keeps its own reference until the destructor, while the tree's is given up
            // as soon as the model has the object.
            if (!pModel) {
                pModel = new ObjectModel(String("tree"));
                Object* tree = SceneTest::SceneWorld::Make(Object::kTypeShape);
                RendererTest::GiveMesh(tree, pMesh.get());
                pModel->SetDefaultObject(tree);
                tree->Release();
            }
            terrain.SetVegetationLayerMeshModelAt(index, pModel);
        }
        return index;
    }
    // Gives the x of each recorded draw in draw order, so a comparison checks both which instances
    // were drawn and their sequence.
    std::vector<float> MeshDrawXs() const {
        std::vector<float> xs;
        for (const RendererTest::DrawState& d : pTerrainRenderer->aDraws) xs.push_back(d.mModel.m[12]);
        return xs;
    }

    GrassDevice oGrassDevice;
    TerrainRenderer* pTerrainRenderer;
    Scene* pScene;
    Object* pCamera;
    ObjectModel* pModel = nullptr;
    // Destroyed only after the destructor's body has run, so the mesh still exists when the model
    // using it is released there.
    MeshTestSupport::MeshPtr pMesh = MeshTestSupport::QuadMesh();
};

TEST(RendererTerrainTest, WithoutTerrainNothingIsDrawnButTheVegetationPassSetsItsState) {
    TerrainWorld w;
    GFXDevice::InputDatas& in = w.oGrassDevice.oInputDatas;
    // A shifted matrix and enabled fog are planted first. Without them the checks at the end could
    // pass on leftover defaults, even if the pass set nothing.
    Matrix44 moved = Matrix44::Identity();
    moved.m[12] = 7.0f;
    w.oGrassDevice.SetModelMatrix(&moved, nullptr);
    w.pRenderer->bHeightFog = 1;
    in.bDrawFog = true;
    EXPECT_TRUE(w.pRenderer->DrawTerrainBase(w.pCamera, true));
    EXPECT_TRUE(w.pRenderer->DrawTerrainVegetation(w.pCamera, true));
    EXPECT_TRUE(w.pRenderer->DrawOcean(w.pCamera, true));
    EXPECT_TRUE(w.pTerrainRenderer->aDraws.empty());
    EXPECT_TRUE(w.oGrassDevice.aCalls.empty());
    EXPECT_EQ(in.mModel, Matrix44::Identity());
    EXPECT_FALSE(in.bDrawFog);
    EXPECT_TRUE(in.bDrawFogByHeight);
}

TEST(RendererTerrainTest, LayersDrawTheirNearestInstancesAndViewsKeepTheirOwnLayers) {
    TerrainWorld w;
    Terrain& terrain = w.MakeTerrain();
    const u32 grass = w.Layer(terrain, TerrainVegetationLayer::kTypeGrass, 0x04, 4);
    const u32 meshes = w.Layer(terrain, TerrainVegetationLayer::kTypeMesh, 0x08, 4);
    terrain.SetVegetationLayerGrassAlphaRefAt(grass, 0.5f);
    terrain.SetVegetationLayerGrassWindAmplitudeAt(grass, 0.25f);
    terrain.SetVegetationLayerGrassWindSpeedAt(grass, 2.0f);
    terrain.SetVegetationLayerGrassTextureFilteringModeAt(grass, 2);
    // Taken after both layers are filled, since adding layers or instances could move the storage.
    w.oGrassDevice.pFirst = terrain.aVegetationLayers[grass].aInstances.GetData();
    (void)meshes;

    // Ten instances with a maximum of 4 start at 10 - 4 = 6: grass goes out as one batch of
    // indices 6 to 9, while meshes are drawn singly from 9 down to 6. The main view draws both
    // layers whatever their flags; the other views need the matching flag, and a layer left out
    // doesn't even open the bracket.
    const struct {
        const char* sCase;
        u32 bReflection, bRefraction;
        std::vector<std::string> aGrass;
        std::vector<float> aMeshXs;
    } cases[] = {
        {"main view", 0, 0, {"begin", "grass 4 from 6 ref 0.500000 wind 0.250000 2.000000 filter 2", "end"}, {9, 8, 7, 6}},
        {"reflection view: grass flagged 0x04 only", 1, 0,
         {"begin", "grass 4 from 6 ref 0.500000 wind 0.250000 2.000000 filter 2", "end"}, {}},
        {"refraction view: meshes flagged 0x08 only", 0, 1, {}, {9, 8, 7, 6}},
    };
    for (const auto& c : cases) {
        w.oGrassDevice.aCalls.clear();
        w.pTerrainRenderer->aDraws.clear();
        w.pRenderer->bReflectionPass = c.bReflection;
        w.pRenderer->bRefractionPass = c.bRefraction;
        EXPECT_TRUE(w.pRenderer->DrawTerrainVegetation(w.pCamera, true));
        EXPECT_EQ(w.oGrassDevice.aCalls, c.aGrass) << c.sCase;
        EXPECT_EQ(w.MeshDrawXs(), c.aMeshXs) << c.sCase;
    }
    // Back to the main view, so that what is missing below comes from the limit, the hidden flag
    // or the refusal and not from the view filter.
    w.pRenderer->bReflectionPass = w.pRenderer->bRefractionPass = 0;

    // No visible instance still opens and closes the bracket; a hidden layer or a refused bracket draws nothing.
    terrain.aVegetationLayers[grass].iMaxVisibleInstances = 0;
    terrain.aVegetationLayers[meshes].iFlags |= TerrainVegetationLayer::kFlagHidden;
    w.oGrassDevice.aCalls.clear();
    w.pTerrainRenderer->aDraws.clear();
    EXPECT_TRUE(w.pRenderer->DrawTerrainVegetation(w.pCamera, true));
    EXPECT_EQ(w.oGrassDevice.aCalls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_TRUE(w.pTerrainRenderer->aDraws.empty());
    // The limit is restored so that instances are available again and only the refusal can keep
    // the grass away. A refused begin must not be followed by an end.
    terrain.aVegetationLayers[grass].iMaxVisibleInstances = 4;
    w.oGrassDevice.bBegins = false;
    w.oGrassDevice.aCalls.clear();
    EXPECT_TRUE(w.pRenderer->DrawTerrainVegetation(w.pCamera, true));
    EXPECT_EQ(w.oGrassDevice.aCalls, (std::vector<std::string>{"begin"}));
}

TEST(RendererTerrainTest, NodesPlaceBorrowedTexturesAndFollowTheHeightFog) {
    TerrainWorld w;
    Terrain& terrain = w.MakeTerrain();
    // Update fills the active node list, so it has to run before the entries are edited below.
    terrain.Update(w.pCamera);
    TerrainChunkTree& tree = terrain.oChunkTree;
    // Fatal, because the code below indexes entries 0 and 1.
    ASSERT_EQ(tree.aActiveNodes.GetCount(), 2u) << "the two leaves";
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(texture));
    // Entry 0 uses its own texture, entry 1 borrows the right half of an ancestor's.
    for (u32 e = 0; e < 2; ++e) {
        TerrainChunkTree::ActiveNode& entry = tree.aActiveNodes[e];
        entry.apTextures[TerrainChunkTree::kTextureAlbedo] = texture;
        entry.vTextureOffset = e == 0 ? Vector2(0.0f, 0.0f) : Vector2(0.0f, 0.5f);
        entry.vTextureScale = e == 0 ? Vector2(1.0f, 1.0f) : Vector2(1.0f - 0.5f, 0.5f);
    }
    // The chunks' bottom is at y = 0. A limit of 0.5 lies above it, so both fog switches are on; a
    // limit of -11 lies below it, and the node loses the plain fog too. With height fog off the
    // limit has no effect.
    const struct {
        const char* sCase;
        u32 bHeightFog;
        float fLimit;
        bool bFog, bHeightFogOn;
    } fogs[] = {{"no height fog", 0, 0.0f, true, false},
                {"the node's bottom below the limit", 1, 0.5f, true, true},
                {"the node's bottom above the limit", 1, -11.0f, false, false}};
    for (const auto& f : fogs) {
        w.pTerrainRenderer->aNodeDraws.clear();
        w.pRenderer->bHeightFog = f.bHeightFog;
        w.pRenderer->fHeightFogLimit = f.fLimit;
        EXPECT_TRUE(w.pRenderer->DrawTerrainBase(w.pCamera, true));
        ASSERT_EQ(w.pTerrainRenderer->aNodeDraws.size(), 2u) << f.sCase;
        for (u32 e = 0; e < 2; ++e) {
            const NodeDraw& draw = w.pTerrainRenderer->aNodeDraws[e];
            // Draw e is matched with active entry e, so this also checks that nodes are drawn in
            // list order.
            const Object* object = tree.GetNodeAt(tree.aActiveNodes[e].iNode).pObject;
            EXPECT_EQ(draw.vModel, object->oTransform.ComputeGlobalTranslation()) << f.sCase;
            EXPECT_EQ(draw.bFog, f.bFog) << f.sCase;
            EXPECT_EQ(draw.bHeightFog, f.bHeightFogOn) << f.sCase;
            EXPECT_EQ(draw.pBaseMap, texture);
            EXPECT_FALSE(draw.bWireframe);
        }
        const NodeDraw& own = w.pTerrainRenderer->aNodeDraws[0];
        const NodeDraw& borrowed = w.pTerrainRenderer->aNodeDraws[1];
        // From the second fog case on, this draw follows the borrowed node of the previous pass,
        // so a 0 also shows that the modifier doesn't leak from one node to the next.
        EXPECT_EQ(own.iActiveWaves, 0) << "own textures: the modifier is off";
        // 15 is 1 + 2 + 4 + 8: four bits, as many as the offset and scale waves for U and V.
        EXPECT_EQ(borrowed.iActiveWaves, 15) << "borrowed ones: offset and scale";
        EXPECT_EQ(borrowed.vOffset, Vector2(0.0f, 0.5f));
        EXPECT_EQ(borrowed.vScale, Vector2(0.5f, 0.5f));
    }
    // The flat wireframe view draws the nodes in wireframe.
    w.pRenderer->bHeightFog = 0;
    w.pRenderer->SetDisplayMode(Renderer::kDisplayModeFlatWireframe);
    w.pTerrainRenderer->aNodeDraws.clear();
    EXPECT_TRUE(w.pRenderer->DrawTerrainBase(w.pCamera, true));
    ASSERT_EQ(w.pTerrainRenderer->aNodeDraws.size(), 2u);
    EXPECT_TRUE(w.pTerrainRenderer->aNodeDraws[0].bWireframe);
    EXPECT_EQ(w.oGrassDevice.oInputDatas.aDirectionalLights.GetCount(), 0u) << "the camera light is let go";
    w.pRenderer->SetDisplayMode(Renderer::kDisplayModeNormal);
    // The pass drops its base map before the texture goes.
    w.pRenderer->pTerrainMaterial->SetBaseMap(nullptr);
    for (u32 e = 0; e < 2; ++e) tree.aActiveNodes[e].apTextures[0] = nullptr;
    // Gives back the reference from CreateEmpty, last of all, once the material and the node
    // entries no longer point at the texture.
    texture->Release();
}

TEST(RendererTerrainTest, TheOceanIsNeverDrawnIntoReflectionOrRefractionViews) {
    TerrainWorld w;
    ASSERT_TRUE(w.pScene->CreateOcean(8, 1.0f, 4.0f));
    const struct {
        u32 bReflection, bRefraction;
        bool bDrawn;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        w.pRenderer->bReflectionPass = c.bReflection;
        w.pRenderer->bRefractionPass = c.bRefraction;
        // The pass sets the sea material's emission when it draws; the mark shows whether it did.
        GFXMaterial* material = w.pRenderer->pOceanMaterial;
        // Planted anew for each case: the main view's draw overwrites it, and without a fresh mark
        // the next case would look drawn.
        material->SetEmissiveColor(0x12345678u);
        // The recording renderer records the pass itself; the ocean draw of the base renderer is run here.
        EXPECT_TRUE(w.pRenderer->Renderer::DrawOcean(w.pCamera, true));
        // The streamed flags name the failing case, for example "10" for the reflection view.
        EXPECT_EQ(material->GetEmissiveColor() != 0x12345678u, c.bDrawn) << c.bReflection << c.bRefraction;
        // Nothing drawn stays held by the device: a sea destroyed after the pass goes at once.
        EXPECT_EQ(w.oGrassDevice.oInputDatas.pMaterial, nullptr);
        EXPECT_EQ(w.oGrassDevice.oInputDatas.pVertexSource, nullptr);
        EXPECT_EQ(w.oGrassDevice.oInputDatas.pIndexSource, nullptr);
    }
}

}  // namespace
}  // namespace RendererTerrainTest
