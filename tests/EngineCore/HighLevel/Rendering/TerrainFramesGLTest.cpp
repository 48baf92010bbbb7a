// A terrain drawn by the renderer on llvmpipe: a height field of the engine's Perlin noise over 8 × 8 chunks, each
// chunk's albedo one colour. The frames are checked against the terrain's own queries: each pixel shows the colour
// of the chunk under it, a flight over a magenta background never lets the background through the ground, and a
// ray through a pixel picks the point that pixel shows.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Core/Perlin.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TerrainFramesTest {

using namespace Veltane::EngineCore;

const u16 kFrame = 160;
const u32 kChunks = 8;          // along x and along z
const float kSide = 16.0f;      // world units a chunk, unless a test gives its own
const u8 kSamples = 9;          // geometry samples along a chunk's side
const GFXColor kMagenta = 0xFF00FFFFu;

// The chunk's colour: red grows along x, green along z; blue fixed.
void ChunkColour(u32 cx, u32 cz, u8 rgb[3]) {
    rgb[0] = u8(30 + 30 * cx);
    rgb[1] = u8(30 + 30 * cz);
    rgb[2] = 90;
}

bool IsMagenta(const u8* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }

class TerrainScene {
public:
    ~TerrainScene() {
        delete pRenderer;
        if (pHeights) pHeights->Release();
        oScene.pScene->DestroyTerrain();
        for (GFXTexture* texture : aTextures) texture->Release();
    }

    // Opens `chunksX` × `chunksZ` chunks `side` units wide, of `samples` geometry samples a side, whose node meshes
    // have `cells` cells a side.
    ::testing::AssertionResult Open(float side = kSide, u8 cells = kSamples - 1, u32 chunksX = kChunks,
                                    u32 chunksZ = kChunks, u8 samples = kSamples) {
        iChunksX = chunksX;
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        if (!oKernelDevice.Init(kFrame, kFrame)) return ::testing::AssertionFailure() << "device init";
        Perlin::Init();
        Scene* scene = oScene.pScene;
        scene->oBackgroundColor = kMagenta;
        scene->oAmbientColor = 0xFFFFFFFFu;
        pCamera = oScene.Add(Object::kTypeCamera);
        scene->SetActiveCamera(pCamera);

        // The height field, made at test time and sampled into the chunks: neighbouring chunks share their borders.
        const u16 across = u16(chunksX * (samples - 1) + 1), deep = u16(chunksZ * (samples - 1) + 1);
        const float density = 0.06f * (kSamples - 1) / (samples - 1);
        if (!TerrainHeightMap::Create(pHeights) || !pHeights->SetSize(across, deep))
            return ::testing::AssertionFailure() << "height map";
        for (u16 y = 0; y < deep; ++y)
            for (u16 x = 0; x < across; ++x)
                pHeights->SetValue(x, y, 14.0f * Perlin::Turbulence(x * density + 0.3f, y * density + 0.7f, 4.0f));

        if (!scene->CreateTerrain()) return ::testing::AssertionFailure() << "terrain";
        Terrain& terrain = *scene->pTerrain;
        terrain.SetChunkSize(cells);
        terrain.iMaterialEmissive = 0x000000FFu;
        terrain.iMaterialAmbient = 0x808080FFu;
        terrain.iMaterialDiffuse = 0x000000FFu;
        terrain.iMaterialSpecular = 0x000000FFu;
        for (u32 cz = 0; cz < chunksZ; ++cz)
            for (u32 cx = 0; cx < chunksX; ++cx) {
                u32 index = 0;
                if (!terrain.AddChunk(index)) return ::testing::AssertionFailure() << "chunk";
                TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
                map.SetSize(samples);
                for (u8 i = 0; i < samples; ++i)
                    for (u8 j = 0; j < samples; ++j)
                        map.SetHeight(i, j, pHeights->GetValue(u16(cx * (samples - 1) + j), u16(cz * (samples - 1) + i)));
                map.ComputeNormals(false);
                const Vector3 low(cx * side, map.ComputeMinHeight(), cz * side);
                terrain.SetChunkBoundingBoxAt(index, Box(low, Vector3(low.x + side, map.ComputeMaxHeight(), low.z + side)));
                terrain.SetChunkPositionAt(index, Vector3(low.x + side / 2, 0.0f, low.z + side / 2));
            }
        terrain.RebuildChunkTree();
        // The albedo of each chunk, one colour, given to its leaf as a loaded texture.
        TerrainChunkTree& tree = terrain.oChunkTree;
        for (u32 n = 0; n < tree.GetNodeCount(); ++n) {
            TerrainChunkTree::Node& node = tree.GetNodeAt(n);
            if (node.iChunkIndex >= terrain.GetChunkCount()) continue;
            u8 rgb[3];
            ChunkColour(node.iChunkIndex % chunksX, node.iChunkIndex / chunksX, rgb);
            std::vector<u8> texels(4 * 4 * 4);
            for (size_t t = 0; t < texels.size(); t += 4) texels[t] = rgb[0], texels[t + 1] = rgb[1], texels[t + 2] = rgb[2], texels[t + 3] = 255;
            GFXTexture* texture = nullptr;
            if (!GFXTexture::CreateEmpty(texture) ||
                !texture->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, texels.data(), GFXTexture::kFormatRGBA, false))
                return ::testing::AssertionFailure() << "texture";
            aTextures.push_back(texture);
            texture->AddRef();
            node.apTextures[TerrainChunkTree::kTextureAlbedo] = texture;
            tree.MarkNodeLoaded(n);
        }
        pRenderer = new Renderer;
        return ::testing::AssertionSuccess();
    }

    Terrain& T() { return *oScene.pScene->pTerrain; }

    // Puts the camera at `eye`, looking down by `pitch` radians toward -z, and draws a frame.
    void Fly(const Vector3& eye, float pitch) {
        Quaternion turn;
        turn.SetAngles(pitch, 0.0f, 0.0f);
        pCamera->oTransform.SetRotation(turn, kGlobalSpace);
        pCamera->oTransform.SetTranslation(eye, kGlobalSpace);
        pCamera->Update(true);
        ASSERT_TRUE(pRenderer->Draw(oScene.pScene, true));
        aFrame.assign(size_t(kFrame) * kFrame * 4, 0);
        GLCALL(glReadPixels)(0, 0, kFrame, kFrame, GL_RGBA, GL_UNSIGNED_BYTE, aFrame.data());
    }
    const u8* Pixel(u32 x, u32 y) const { return &aFrame[(size_t(y) * kFrame + x) * 4]; }

    // The window pixel a world point is drawn at, from the camera's own matrices.
    Vector2 Project(const Vector3& point) const {
        const ObjectCameraAttributes* camera =
            static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        const Vector3 eye = camera->oViewMatrix.TransformVector34(point);
        const Vector4 clip = camera->oProjectionMatrix.TransformVector44(Vector4(eye.x, eye.y, eye.z, 1.0f));
        return Vector2((clip.x / clip.w * 0.5f + 0.5f) * kFrame, (clip.y / clip.w * 0.5f + 0.5f) * kFrame);
    }
    // The direction from the camera through the centre of pixel (x, y): the pinhole's screen is linear in the
    // camera's right and up axes at unit distance ahead.
    Vector3 RayThrough(float x, float y) const {
        const Transform& view = pCamera->oTransform;
        const Vector3 eye = view.ComputeGlobalTranslation();
        const Vector3 ahead = -view.ComputeGlobalZAxis().GetNormalized();
        const Vector3 right = view.ComputeGlobalXAxis().GetNormalized();
        const Vector3 up = view.ComputeGlobalYAxis().GetNormalized();
        const Vector2 centre = Project(eye + ahead);
        const Vector2 alongRight = Project(eye + ahead + right) - centre;
        const Vector2 alongUp = Project(eye + ahead + up) - centre;
        return (ahead + right * ((x - centre.x) / alongRight.x) + up * ((y - centre.y) / alongUp.y)).GetNormalized();
    }
    // Where the ray first goes below the ground of the height queries, marching in steps of 0.2; false when it
    // leaves the terrain's box first, or comes over the terrain already below its ground (it meets the terrain's
    // side, where only a skirt may hang).
    bool MarchToGround(const Vector3& start, const Vector3& direction, Vector3& ground) const {
        const Box& box = oScene.pScene->pTerrain->oBoundingBox;
        bool above = false;
        for (float t = 0.0f; t < 400.0f; t += 0.2f) {
            const Vector3 p = start + direction * t;
            if (p.y < box.min.y - 1.0f) return false;
            float height = 0.0f;
            if (!oScene.pScene->pTerrain->GetHeight(p.x, p.z, height)) continue;
            if (p.y > height) {
                above = true;
                continue;
            }
            ground = p;
            return above;
        }
        return false;
    }
    // Counts the pixels, on every second row and column, whose ray and whose four neighbours' rays meet the
    // ground (`inside`), and those of them that show the background (`holes`), the first few reported.
    void CountHoles(const std::string& frame, u32& inside, u32& holes) const {
        const Vector3 eye = pCamera->oTransform.ComputeGlobalTranslation();
        inside = holes = 0;
        std::vector<char> hits(size_t(kFrame) * kFrame, 0);
        for (u32 y = 0; y < kFrame; y += 2)
            for (u32 x = 0; x < kFrame; x += 2) {
                Vector3 ground;
                hits[y * kFrame + x] = MarchToGround(eye, RayThrough(x + 0.5f, y + 0.5f), ground);
            }
        for (u32 y = 2; y + 2 < kFrame; y += 2)
            for (u32 x = 2; x + 2 < kFrame; x += 2) {
                if (!hits[y * kFrame + x] || !hits[y * kFrame + x - 2] || !hits[y * kFrame + x + 2] ||
                    !hits[(y - 2) * kFrame + x] || !hits[(y + 2) * kFrame + x])
                    continue;
                ++inside;
                if (IsMagenta(Pixel(x, y)) && ++holes <= 5) ADD_FAILURE() << frame << ": background at " << x << "," << y;
            }
    }
    // Counts the pixels, on a grid of every sixth, whose ray meets the ground away from chunk borders (`checked`),
    // and those of them that do not show the colour of the chunk `side` units wide under that point (`wrong`), the
    // first few reported.
    void CountWrongColours(const std::string& frame, float side, u32& checked, u32& wrong) const {
        const Vector3 eye = pCamera->oTransform.ComputeGlobalTranslation();
        checked = wrong = 0;
        for (u32 y = 2; y < kFrame; y += 6)
            for (u32 x = 2; x < kFrame; x += 6) {
                Vector3 ground;
                if (!MarchToGround(eye, RayThrough(x + 0.5f, y + 0.5f), ground)) continue;
                // Away from chunk borders, where a pixel may show either side.
                const float fx = std::fmod(ground.x, side), fz = std::fmod(ground.z, side);
                const float margin = side / 16.0f;
                if (fx < margin || fx > side - margin || fz < margin || fz > side - margin) continue;
                u8 rgb[3];
                ChunkColour(u32(ground.x / side), u32(ground.z / side), rgb);
                // Lighting scales the colour alike on all three channels: compare the proportions to blue.
                const u8* p = Pixel(x, y);
                ++checked;
                const float scale = float(p[2]) / float(rgb[2]);
                if (std::fabs(p[0] - rgb[0] * scale) <= 12.0f && std::fabs(p[1] - rgb[1] * scale) <= 12.0f) continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << frame << " pixel " << x << "," << y << " over chunk " << u32(ground.x / side)
                                  << "," << u32(ground.z / side) << " shows " << int(p[0]) << " " << int(p[1]) << " "
                                  << int(p[2]);
            }
    }
    // The world points the last frame drew, one a pixel, read back from its depth buffer through the camera's own
    // matrices; pixels that show the background are left out.
    std::vector<Vector3> DrawnPoints() const {
        std::vector<float> depth(size_t(kFrame) * kFrame, 1.0f);
        GLCALL(glReadPixels)(0, 0, kFrame, kFrame, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        const ObjectCameraAttributes* camera =
            static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        Matrix44 unproject, unview;
        if (!unproject.SetInverse(camera->oProjectionMatrix) || !unview.SetInverse(camera->oViewMatrix)) return {};
        std::vector<Vector3> points;
        for (u32 y = 0; y < kFrame; ++y)
            for (u32 x = 0; x < kFrame; ++x) {
                const float d = depth[size_t(y) * kFrame + x];
                if (d >= 1.0f) continue;
                const Vector4 eye = unproject.TransformVector44(
                    Vector4((x + 0.5f) / kFrame * 2.0f - 1.0f, (y + 0.5f) / kFrame * 2.0f - 1.0f, d * 2.0f - 1.0f, 1.0f));
                points.push_back(unview.TransformVector34(Vector3(eye.x / eye.w, eye.y / eye.w, eye.z / eye.w)));
            }
        return points;
    }
    // Writes the frame as $VELTANE_FRAME_DUMP/name.png, top row first, when the variable is set.
    void Dump(const std::string& name) const {
        const char* folder = std::getenv("VELTANE_FRAME_DUMP");
        if (!folder || aFrame.empty()) return;
        std::vector<u8> flipped(aFrame.size());
        const size_t row = size_t(kFrame) * 4;
        for (u32 y = 0; y < kFrame; ++y) std::memcpy(&flipped[y * row], &aFrame[(kFrame - 1 - y) * row], row);
        Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name + ".png").c_str(), kFrame, kFrame,
                                               flipped.data());
    }

    DeviceGLTestSupport::KernelDevice oKernelDevice;  // outlives the scene: the textures release through it
    SceneTest::SceneWorld oScene;
    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    TerrainHeightMap* pHeights = nullptr;
    std::vector<GFXTexture*> aTextures;
    std::vector<u8> aFrame;
    u32 iChunksX = kChunks;
};

class TerrainFramesGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oWorld.Open()); }
    TerrainScene oWorld;
};

TEST_F(TerrainFramesGLTest, EachChunkShowsItsColourWhereItLies) {
    oWorld.T().SetNodeScreenSizeThreshold(0.0f);  // every leaf drawn with its own texture
    oWorld.Fly(Vector3(64.0f, 110.0f, 150.0f), 0.9f);
    oWorld.Dump("terrain_chunks");
    u32 checked = 0, wrong = 0;
    oWorld.CountWrongColours("", kSide, checked, wrong);
    EXPECT_GT(checked, 150u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(TerrainFramesGLTest, AFlightSwitchesLevelsAndNeverShowsTheBackgroundThroughTheGround) {
    oWorld.T().SetNodeScreenSizeThreshold(0.35f);
    std::vector<std::vector<u32>> levels;
    for (int step = 0; step < 10; ++step) {
        const Vector3 eye(10.0f + 11.0f * step, 30.0f + 6.0f * step, 140.0f - 7.0f * step);
        oWorld.Fly(eye, 1.05f);
        if (step % 3 == 0) oWorld.Dump("terrain_flight_" + std::to_string(step));
        std::vector<u32> active;
        for (u32 e = 0; e < oWorld.T().oChunkTree.aActiveNodes.GetCount(); ++e)
            active.push_back(oWorld.T().oChunkTree.aActiveNodes[e].iNode);
        levels.push_back(active);
        // A pixel whose ray and whose four neighbours' rays meet the ground shows ground, never the background.
        u32 inside = 0, holes = 0;
        oWorld.CountHoles("step " + std::to_string(step), inside, holes);
        EXPECT_GT(inside, 500u) << "step " << step;
        EXPECT_EQ(holes, 0u) << "step " << step;
    }
    u32 changes = 0;
    for (size_t s = 1; s < levels.size(); ++s) changes += levels[s] != levels[s - 1] ? 1 : 0;
    EXPECT_GE(changes, 3u) << "the flight switches the active nodes";
}

TEST_F(TerrainFramesGLTest, ARayThroughAPixelPicksThePointItShows) {
    oWorld.T().SetNodeScreenSizeThreshold(0.0f);
    oWorld.Fly(Vector3(40.0f, 60.0f, 130.0f), 0.8f);
    const Vector3 eye = oWorld.pCamera->oTransform.ComputeGlobalTranslation();
    const struct {
        float x, y;
    } pixels[] = {{80.5f, 80.5f}, {40.5f, 60.5f}, {120.5f, 30.5f}, {70.5f, 110.5f}};
    for (const auto& p : pixels) {
        const Vector3 direction = oWorld.RayThrough(p.x, p.y);
        float squared = -1.0f;
        ASSERT_TRUE(oWorld.T().SearchNearestActiveNodeIntersection(Ray3(eye, eye + direction * 1000.0f), &squared))
            << p.x << "," << p.y;
        const Vector3 hit = eye + direction * std::sqrt(squared);
        const Vector2 back = oWorld.Project(hit);
        EXPECT_NEAR(back.x, p.x, 0.05f);
        EXPECT_NEAR(back.y, p.y, 0.05f);
        float height = 0.0f;
        ASSERT_TRUE(oWorld.T().GetHeight(hit.x, hit.z, height));
        EXPECT_NEAR(hit.y, height, 0.3f) << "the drawn leaf follows the height queries";
    }
}

// Chunks whose width is no whole multiple of the cell count. At the finest level each leaf covers its chunk: the
// frame shows ground wherever the same terrain drawn with a cell count that divides the width does (cells of 0.5
// and 2.5 units against 1 and 2), and on a flight across levels the skirts still close every crack.
TEST(TerrainFramesOddWidthsGLTest, LeavesOfAnyWidthCoverTheirChunks) {
    const struct {
        const char* name;
        float side;
        u8 cells, dividing;
    } cases[] = {
        {"16-unit chunks at R = 32", 16.0f, 32, 16},
        {"20-unit chunks at R = 8", 20.0f, 8, 10},
    };
    const struct {
        const char* name;
        Vector3 eye;  // for 16-unit chunks; scaled with the chunk width
        float pitch;
    } views[] = {
        {"whole", Vector3(64.0f, 110.0f, 150.0f), 0.9f},
        {"down", Vector3(60.0f, 22.0f, 70.0f), 1.5707963f},
        {"low", Vector3(30.0f, 14.0f, 90.0f), 0.6f},
    };
    for (const auto& c : cases) {
        const float scale = c.side / kSide;
        std::vector<std::vector<u8>> expected;
        {
            TerrainScene dividing;
            ASSERT_TRUE(dividing.Open(c.side, c.dividing)) << c.name;
            dividing.T().SetNodeScreenSizeThreshold(0.0f);
            for (const auto& v : views) {
                dividing.Fly(v.eye * scale, v.pitch);
                expected.push_back(dividing.aFrame);
            }
        }
        TerrainScene odd;
        ASSERT_TRUE(odd.Open(c.side, c.cells)) << c.name;
        const std::string prefix = "terrain_" + std::to_string(int(c.side)) + "_r" + std::to_string(int(c.cells));
        odd.T().SetNodeScreenSizeThreshold(0.0f);
        for (size_t f = 0; f < expected.size(); ++f) {
            const auto& v = views[f];
            const std::string frame = std::string(c.name) + ", " + v.name;
            auto isBackground = [&](u32 x, u32 y) { return IsMagenta(&expected[f][(size_t(y) * kFrame + x) * 4]); };
            odd.Fly(v.eye * scale, v.pitch);
            odd.Dump(prefix + "_" + v.name);
            // Ground in the dividing frame is ground here too; a pixel beside its background may fall either side
            // of a silhouette.
            u32 ground = 0, holes = 0;
            for (u32 y = 1; y + 1 < kFrame; ++y)
                for (u32 x = 1; x + 1 < kFrame; ++x) {
                    bool edge = false;
                    for (u32 dy = 0; dy < 3; ++dy)
                        for (u32 dx = 0; dx < 3; ++dx) edge = edge || isBackground(x + dx - 1, y + dy - 1);
                    if (edge) continue;
                    ++ground;
                    if (IsMagenta(odd.Pixel(x, y)) && ++holes <= 5)
                        ADD_FAILURE() << frame << ": background at " << x << "," << y;
                }
            EXPECT_GT(ground, 5000u) << frame;
            EXPECT_EQ(holes, 0u) << frame;
            u32 inside = 0;
            odd.CountHoles(frame, inside, holes);
            EXPECT_GT(inside, 1000u) << frame;
            EXPECT_EQ(holes, 0u) << frame;
        }
        // Nodes of several levels side by side, along the flight of the 16-unit terrain, scaled: drawn last, since
        // a level switch unloads the leaves' albedo, which this test gives them by hand.
        odd.T().SetNodeScreenSizeThreshold(0.35f);
        u32 mixed = 0;
        for (int step : {0, 5, 9}) {
            const Vector3 eye(10.0f + 11.0f * step, 30.0f + 6.0f * step, 140.0f - 7.0f * step);
            const std::string frame = std::string(c.name) + ", flight " + std::to_string(step);
            odd.Fly(eye * scale, 1.05f);
            odd.Dump(prefix + "_flight_" + std::to_string(step));
            u32 inside = 0, holes = 0;
            odd.CountHoles(frame, inside, holes);
            EXPECT_EQ(holes, 0u) << frame;
            bool leaf = false, inner = false;
            const TerrainChunkTree& tree = odd.T().oChunkTree;
            for (u32 e = 0; e < tree.aActiveNodes.GetCount(); ++e) {
                const bool isLeaf = tree.GetNodeAt(tree.aActiveNodes[e].iNode).IsLeaf();
                leaf = leaf || isLeaf;
                inner = inner || !isLeaf;
            }
            mixed += leaf && inner ? 1 : 0;
        }
        EXPECT_GE(mixed, 1u) << c.name << ": leaves drawn beside inner nodes";
    }
}

// Nodes that are no square of a whole multiple of an even cell count: an odd R (whole multiples all the same), and
// a side of 6 chunks, whose tree has nodes over 1 × 2 and 2 × 1 chunks. At the finest level and across levels the
// frame shows ground wherever a ray meets the height field, and at the finest level each chunk's colour where it lies.
TEST(TerrainFramesOddWidthsGLTest, NodesOfOddShapesLeaveNoHoles) {
    const struct {
        const char* name;
        float side;
        u8 cells;
        u32 chunksX, chunksZ;
    } cases[] = {
        {"30-unit chunks at odd R = 3", 30.0f, 3, 8, 8},
        {"6 x 6 chunks of 16 at R = 8", 16.0f, 8, 6, 6},
    };
    for (const auto& c : cases) {
        TerrainScene scene;
        ASSERT_TRUE(scene.Open(c.side, c.cells, c.chunksX, c.chunksZ)) << c.name;
        // The 16-unit terrain's flight, scaled to this one's longer side.
        const float scale = c.side * float(c.chunksX > c.chunksZ ? c.chunksX : c.chunksZ) / (kSide * kChunks);
        const struct {
            int tenths;  // the node screen-size threshold in tenths: 0 draws every leaf
            int step;
        } frames[] = {{0, 0}, {0, 9}, {6, 0}, {6, 6}, {6, 9}};
        for (const auto& f : frames) {
            scene.T().SetNodeScreenSizeThreshold(f.tenths * 0.1f);
            const Vector3 eye(10.0f + 11.0f * f.step, 30.0f + 6.0f * f.step, 140.0f - 7.0f * f.step);
            const std::string name = "terrain_odd_" + std::to_string(int(c.side)) + "_r" + std::to_string(int(c.cells)) +
                                     "_" + std::to_string(c.chunksX) + "x" + std::to_string(c.chunksZ) + "_t" +
                                     std::to_string(f.tenths) + "_" + std::to_string(f.step);
            scene.Fly(eye * scale, 1.05f);
            scene.Dump(name);
            u32 inside = 0, holes = 0;
            scene.CountHoles(name, inside, holes);
            EXPECT_GT(inside, 1000u) << name;
            EXPECT_EQ(holes, 0u) << name;
            // Every leaf drawn, each with its chunk's colour (a level switch unloads them, so these come first).
            if (f.tenths != 0) continue;
            u32 checked = 0, wrong = 0;
            scene.CountWrongColours(name, c.side, checked, wrong);
            EXPECT_GT(checked, 100u) << name;
            EXPECT_EQ(wrong, 0u) << name;
        }
    }
}

// Node meshes finer than their chunks' samples (more cells than samples less one): a vertex between two samples
// stands on the interpolated ground that the height queries give, so that what stands on the ground stands on what
// is drawn. Every point the frame draws, read back from the depth buffer, lies on the height queries' ground.
TEST(TerrainFramesFineMeshesGLTest, TheDrawnGroundIsTheGroundOfTheHeightQueries) {
    // Between its vertices a triangle cuts across the bilinear ground, most where it crosses a line of samples, at
    // which the ground bends: by a few hundredths of a unit on these grounds, a tenth where the vertices fall
    // across the samples unevenly. A vertex that took the sample before it stood a unit or more off.
    const struct {
        const char* name;
        float side;
        u8 cells, samples;
        u32 chunks;  // along x and along z
        float tolerance;
    } cases[] = {
        {"16-unit chunks of 9 samples at R = 32", 16.0f, 32, 9, 8, 0.06f},
        {"47-unit chunks of 14 samples at R = 18", 47.0f, 18, 14, 3, 0.2f},
    };
    for (const auto& c : cases) {
        TerrainScene scene;
        ASSERT_TRUE(scene.Open(c.side, c.cells, c.chunks, c.chunks, c.samples)) << c.name;
        scene.T().SetNodeScreenSizeThreshold(0.0f);  // every leaf drawn
        const float across = c.side * c.chunks;
        scene.Fly(Vector3(across * 0.5f, across * 0.55f, across * 1.0f), 0.9f);
        scene.Dump("terrain_fine_" + std::to_string(int(c.side)) + "_r" + std::to_string(int(c.cells)));
        // Points near the terrain's outer border may lie on a skirt, which hangs below the ground on purpose.
        const Box& box = scene.T().oBoundingBox;
        const float margin = c.side / 8.0f;
        u32 checked = 0, off = 0;
        float worst = 0.0f;
        for (const Vector3& p : scene.DrawnPoints()) {
            if (p.x < box.min.x + margin || p.x > box.max.x - margin || p.z < box.min.z + margin ||
                p.z > box.max.z - margin)
                continue;
            float height = 0.0f;
            ASSERT_TRUE(scene.T().GetHeight(p.x, p.z, height)) << c.name;
            ++checked;
            const float error = std::fabs(p.y - height);
            worst = std::max(worst, error);
            if (error > c.tolerance && ++off <= 5)
                ADD_FAILURE() << c.name << ": drawn at (" << p.x << ", " << p.y << ", " << p.z << "), ground at " << height;
        }
        EXPECT_GT(checked, 10000u) << c.name;
        EXPECT_EQ(off, 0u) << c.name << ": the worst point stands " << worst << " off the ground";
    }
}

}  // namespace TerrainFramesTest
