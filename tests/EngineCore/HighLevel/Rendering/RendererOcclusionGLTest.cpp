// The renderer's occlusion culling on llvmpipe: a wall that is an occluder,
// ten small cubes hidden behind it and ten in view above it, drawn frame after
// frame; the query rounds watched through the recording GL layer.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RenderMapSceneTestSupport.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace OcclusionGLTest {
namespace {

using namespace Veltane::EngineCore;
using ShapeSceneTest::CubeScene;
using ShapeSceneTest::kFrameSize;
using Veltane::Testing::GLRecorder;

const float kCameraDistance = 20.0f;
const u32 kCubesPerRow = 5;
// The wall: 8 wide, 4 high, half a unit deep, its top at y = 0, five units before the cubes.
const Vector3 kWallPosition(0.0f, -2.0f, 5.0f);
const Vector3 kWallSize(8.0f, 4.0f, 0.5f);
// Rows of small cubes at z = 0: two behind the wall, two above it.
const float kHiddenRows[2] = {-1.0f, -3.0f};
const float kVisibleRows[2] = {2.0f, 4.0f};
const float kCubeSize = 0.5f;

// Writes the frame where VELTANE_FRAME_DUMP points, for a person to look at.
void DumpFrame(const std::vector<u8>& frame, const char* name) {
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/" + name);
}

using RendererTest::FlatMaterial;

u32 CountCallsOf(const char* name) { return u32(GLRecorder::GetCallsOf(name).size()); }

// The wall scene: an initialised device at 256 x 256, the camera 20 units before the wall, and the renderer.
class OcclusionScene {
public:
    ::testing::AssertionResult Open() {
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        if (!oKernelDevice.Init(kFrameSize, kFrameSize)) return ::testing::AssertionFailure() << "device init";
        if (!oKernelDevice.oDevice.oCaps.bOcclusionQueries) return ::testing::AssertionFailure() << "no queries";
        Scene* scene = oScene.pScene;
        scene->oBackgroundColor = 0x203040FFu;
        scene->oAmbientColor = 0x202020FFu;
        pCamera = oScene.Add(Object::kTypeCamera, 0, Vector3(0.0f, 0.0f, kCameraDistance));
        scene->SetActiveCamera(pCamera);

        pMesh = ShapeSceneTest::MakeCubeMesh();
        if (!pMesh) return ::testing::AssertionFailure() << "cube mesh";
        pWallMaterial = FlatMaterial(0x808080FFu);
        pHiddenMaterial = FlatMaterial(0xFF0000FFu);
        pVisibleMaterial = FlatMaterial(0x00FF00FFu);

        pWall = AddBox(kWallPosition, kWallSize, pWallMaterial);
        ShapeOf(pWall)->GetMeshInstance()->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
        for (u32 row = 0; row < 2; ++row) {
            for (u32 i = 0; i < kCubesPerRow; ++i) {
                const float x = -4.0f + 2.0f * float(i);
                const Vector3 size(kCubeSize, kCubeSize, kCubeSize);
                aHidden.push_back(AddBox(Vector3(x, kHiddenRows[row], 0.0f), size, pHiddenMaterial));
                aVisible.push_back(AddBox(Vector3(x, kVisibleRows[row], 0.0f), size, pVisibleMaterial));
            }
        }
        pRenderer = new Renderer;
        pOcclusion = pRenderer->pOcclusionManager;
        return ::testing::AssertionSuccess();
    }
    ~OcclusionScene() {
        GLRecorder::Uninstall();
        delete pRenderer;
        for (GFXMaterial* m : {pWallMaterial, pHiddenMaterial, pVisibleMaterial, pOwnWallMaterial})
            if (m) m->Release();
        for (GFXMesh* mesh : {pMesh, pHalfMesh, pOwnWallMesh})
            if (mesh) mesh->Release();
        for (GFXTexture* texture : {pOpaqueTexture, pClearTexture})
            if (texture) texture->Release();
    }
    // A white 4 x 4 RGBA texture whose every texel has the alpha given (255 or 0), made once.
    GFXTexture* AlphaTexture(u8 alpha) {
        GFXTexture*& texture = alpha ? pOpaqueTexture : pClearTexture;
        if (texture) return texture;
        const std::vector<u8> texels(4 * 4 * 4, alpha);
        std::vector<u8> white = texels;
        for (size_t i = 0; i < white.size(); i += 4) white[i] = white[i + 1] = white[i + 2] = 255;
        if (!GFXTexture::CreateEmpty(texture) ||
            !texture->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, 4, 4, white.data(), 1, true,
                                       0))
            ADD_FAILURE() << "texture of alpha " << u32(alpha);
        return texture;
    }
    // A wall mesh with the unit cube's bounds that fills only its left half (x < 0) and a sliver at the top right
    // corner: in the same box, it hides less than the cube, and another part of it once turned half a turn.
    GFXMesh* HalfMesh() {
        if (pHalfMesh) return pHalfMesh;
        if (!GFXMesh::Create(pHalfMesh)) return nullptr;
        GFXMeshSubset* left = pHalfMesh->CreateSubset();
        GFXMeshSubset* corner = pHalfMesh->CreateSubset();
        GFXMeshGenerator* generator = GFXMeshGenerator::GetInstance();
        if (!left || !corner || !generator->GenerateBox(left, Vector3(0.5f, 1, 1), Vector3(-0.25f, 0, 0)) ||
            !generator->GenerateBox(corner, Vector3(0.05f, 0.05f, 1), Vector3(0.475f, 0.475f, 0)))
            return nullptr;
        pHalfMesh->ComputeBoundingVolumes();
        return pHalfMesh;
    }
    // Gives the wall the half mesh, both parts in the wall's grey.
    void GiveHalfMesh(Object* wall) {
        GFXMeshInstance* instance = ShapeOf(wall)->GetMeshInstance();
        instance->SetMesh(HalfMesh());
        instance->SetMaterial(1, pWallMaterial);
        wall->Update(true);
    }
    // Half a turn about the view axis, exact: the wall's box stays the same to the last bit.
    static void TurnHalfRound(Object* object) {
        object->oTransform.SetRotation(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), kGlobalSpace);
        object->Update(true);
    }

    // Draws one frame and waits for the GPU, so that every query of the frame is answered by the next.
    bool DrawFrame() {
        const bool drawn = pRenderer->Draw(oScene.pScene, true);
        GLCALL(glFinish)();
        return drawn;
    }
    static std::vector<u8> ReadFrame() {
        std::vector<u8> pixels(size_t(kFrameSize) * kFrameSize * 4);
        GLCALL(glReadPixels)(0, 0, kFrameSize, kFrameSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    bool Listed(const Object* object) const {
        for (u32 i = 0; i < pRenderer->aShapeObjects.GetCount(); ++i)
            if (pRenderer->aShapeObjects[i] == object) return true;
        return false;
    }
    u32 CountListed(const std::vector<Object*>& objects) const {
        u32 count = 0;
        for (const Object* object : objects) count += Listed(object) ? 1 : 0;
        return count;
    }
    // Moves an object to a place; the renderer's scene update brings its box along.
    static void MoveTo(Object* object, const Vector3& position) {
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->Update(true);
    }
    // Looks at the wall from the far side of the cubes: the wall then lies behind them.
    void TurnCameraRound() {
        MoveTo(pCamera, Vector3(0.0f, 0.0f, -kCameraDistance));
        Quaternion turn;
        turn.SetAngles(0.0f, 3.14159265f, 0.0f);
        pCamera->oTransform.SetRotation(turn, kGlobalSpace);
        pCamera->Update(true);
    }
    static ObjectShapeAttributes* ShapeOf(Object* object) {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }

    DeviceGLTestSupport::KernelDevice oKernelDevice;
    SceneTest::SceneWorld oScene;
    Renderer* pRenderer = nullptr;
    RendererOcclusionManager* pOcclusion = nullptr;
    Object* pCamera = nullptr;
    Object* pWall = nullptr;
    std::vector<Object*> aHidden, aVisible;
    GFXMesh* pMesh = nullptr;
    GFXMaterial* pWallMaterial = nullptr;
    GFXMaterial* pHiddenMaterial = nullptr;
    GFXMaterial* pVisibleMaterial = nullptr;
    GFXMaterial* pOwnWallMaterial = nullptr;
    GFXMesh* pHalfMesh = nullptr;
    GFXMesh* pOwnWallMesh = nullptr;
    GFXTexture* pOpaqueTexture = nullptr;
    GFXTexture* pClearTexture = nullptr;

    Object* AddBox(const Vector3& position, const Vector3& size, GFXMaterial* material,
                   u32 type = Object::kTypeShape) {
        Object* box = oScene.Add(type, Object::kStatusVisible, position);
        box->oTransform.scale = size;
        box->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        RendererTest::GiveMesh(box, pMesh, {material});
        return box;
    }
};

class RendererOcclusionGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oWorld.Open()); }
    OcclusionScene oWorld;
};

TEST_F(RendererOcclusionGLTest, CubesBehindTheWallStopBeingDrawnFromTheFifthFrame) {
    std::vector<u8> fourth;
    for (u32 frame = 1; frame <= 6; ++frame) {
        ASSERT_TRUE(oWorld.DrawFrame()) << frame;
        const std::vector<u8> picture = oWorld.ReadFrame();
        const u32 hiddenDrawn = frame <= 4 ? 10u : 0u;
        EXPECT_EQ(oWorld.pRenderer->aShapeObjects.GetCount(), 11u + hiddenDrawn) << "frame " << frame;
        EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), hiddenDrawn) << "frame " << frame;
        EXPECT_EQ(oWorld.CountListed(oWorld.aVisible), 10u) << "frame " << frame;
        EXPECT_TRUE(oWorld.Listed(oWorld.pWall));
        if (frame == 4) {
            fourth = picture;
            DumpFrame(picture, "occlusion-wall-4.png");
        }
        if (frame >= 5) {
            EXPECT_TRUE(picture == fourth) << "frame " << frame << " looks as the fourth";
        }
        if (frame == 5) DumpFrame(picture, "occlusion-wall-5.png");
    }

    // From the other side the cubes stand before the wall: the round that sees them brings them back a frame later.
    oWorld.TurnCameraRound();
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 0u) << "the turn's first frame still uses the last round";
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u);
    const std::vector<u8> turned = oWorld.ReadFrame();
    DumpFrame(turned, "occlusion-wall-turned.png");
    u32 red = 0;
    for (u32 i = 0; i < turned.size(); i += 4)
        if (turned[i] > 200 && turned[i + 1] < 60 && turned[i + 2] < 60) ++red;
    EXPECT_GT(red, 100u) << "the cubes once hidden show";
}

TEST_F(RendererOcclusionGLTest, CulledObjectsStayQueriedAndOneSeenRoundBringsThemBack) {
    for (u32 frame = 0; frame < 5; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    Object* peeking = oWorld.aHidden[0];
    ASSERT_FALSE(oWorld.Listed(peeking));

    GLRecorder::Install();
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 20u) << "culled objects are still queried";
    EXPECT_EQ(CountCallsOf("glGenQueriesARB"), 0u) << "the queries of the first round are reused";
    EXPECT_EQ(CountCallsOf("glDeleteQueriesARB"), 0u);
    EXPECT_EQ(oWorld.pOcclusion->aQueryPool.GetCount(), 20u);
    GLRecorder::Clear();

    // Raised to peek over the wall: the next round sees it, and the frame after draws it.
    OcclusionScene::MoveTo(peeking, Vector3(-4.0f, 0.1f, 0.0f));
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_FALSE(oWorld.Listed(peeking)) << "its count comes from the round before it moved";
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_TRUE(oWorld.Listed(peeking));
    EXPECT_EQ(oWorld.pOcclusion->GetOccludedCount(peeking), 0u);
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 1u) << "the others stay culled";

    // The queries are deleted with the manager alone, one by one.
    GLRecorder::Clear();
    delete oWorld.pRenderer;
    oWorld.pRenderer = nullptr;
    EXPECT_EQ(CountCallsOf("glDeleteQueriesARB"), 20u);
}

TEST_F(RendererOcclusionGLTest, AResultNotReadyHoldsTheNextRoundAndCollectionResumesWhereItStopped) {
    ASSERT_TRUE(oWorld.DrawFrame());
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    ASSERT_EQ(m.oQueriesInFlight.GetCount(), 20u);
    const u32 kStuck = 7;
    const u32 stuckQuery = m.oQueriesInFlight.GetValueAt(kStuck);

    GLRecorder::Install();
    GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, stuckQuery);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(m.bResultsPending, 1u);
    EXPECT_EQ(m.iNextResult, kStuck);
    EXPECT_EQ(m.oQueriesInFlight.GetCount(), 20u) << "the round stays in flight";
    EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 0u) << "no round starts while one is pending";
    EXPECT_EQ(m.aObjectsToQuery.GetCount(), 0u) << "no candidate was taken";
    // The seven results before it were taken in: the hidden among them count one round.
    u32 counted = 0;
    for (u32 i = 0; i < kStuck; ++i) counted += m.oOccludedCounts.Get(m.oQueriesInFlight.GetKeyAt(i)) ? 1 : 0;
    EXPECT_EQ(m.oOccludedCounts.GetCount(), counted);

    GLRecorder::ClearRefusals();
    GLRecorder::Clear();
    ASSERT_TRUE(oWorld.DrawFrame());
    const std::vector<std::string> polls = GLRecorder::GetCallsOf("glGetQueryObjectuivARB");
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls[0].find("glGetQueryObjectuivARB(0x" + [&] {
                  char hex[16];
                  std::snprintf(hex, sizeof(hex), "%X", stuckQuery);
                  return std::string(hex);
              }()),
              0u)
        << "the collection resumes at the result it stopped at: " << polls[0];
    EXPECT_EQ(polls.size(), 2u * (20 - kStuck)) << "availability and result of each remaining query";
    EXPECT_EQ(m.bResultsPending, 0u);
    EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 20u) << "a new round went out in the same frame";
}

TEST_F(RendererOcclusionGLTest, WithoutOccluderOrWithTheOptionOffEveryCountIsForgotten) {
    for (u32 frame = 0; frame < 5; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);

    // The option off: the culling ignores the counts at once, the next submission empties them.
    oWorld.pOcclusion->bEnabled = 0;
    GLRecorder::Install();
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u);
    EXPECT_EQ(oWorld.pOcclusion->oOccludedCounts.GetCount(), 0u);
    EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 0u);
    GLRecorder::Uninstall();

    oWorld.pOcclusion->bEnabled = 1;
    for (u32 frame = 0; frame < 5; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);
    // An object left out of a round loses its count at that round's submission.
    Object* leftOut = oWorld.aHidden[9];
    leftOut->iStatusFlags |= Object::kStatusNeverOccluded;
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_TRUE(oWorld.Listed(leftOut));
    EXPECT_EQ(oWorld.pOcclusion->GetOccludedCount(leftOut), 0u);
    EXPECT_EQ(oWorld.pOcclusion->oOccludedCounts.GetCount(), 9u);
    leftOut->iStatusFlags &= ~Object::kStatusNeverOccluded;
    // No occluder on screen: no round, and every count goes at the submission.
    oWorld.pWall->iStatusFlags &= ~Object::kStatusVisible;
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.pOcclusion->oOccludedCounts.GetCount(), 0u);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u);
}

TEST_F(RendererOcclusionGLTest, AnObjectQueuedTwiceIsQueriedOnceAndTheProgramSwitchesComeBack) {
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    GFXDevice::InputDatas& in = oWorld.oKernelDevice.oDevice.oInputDatas;
    const GFXDevice::Caps& caps = oWorld.oKernelDevice.oDevice.oCaps;
    ASSERT_TRUE(caps.bVertexPrograms && caps.bFragmentPrograms);
    ASSERT_TRUE(oWorld.DrawFrame());
    m.CollectResults();
    ASSERT_EQ(m.bResultsPending, 0u);

    const struct {
        bool bVertex, bFragment;
    } switches[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& s : switches) {
        in.bUseVertexPrograms = s.bVertex;
        in.bUseFragmentPrograms = s.bFragment;
        GLRecorder::Install();
        m.AddOccluder(oWorld.pWall);
        m.AddQuery(oWorld.aVisible[3]);
        m.AddQuery(oWorld.aVisible[3]);
        m.SubmitQueries();
        EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 1u);
        EXPECT_EQ(m.oQueriesInFlight.GetCount(), 1u);
        EXPECT_EQ(in.bUseVertexPrograms, s.bVertex) << "the vertex program switch is as it was";
        EXPECT_EQ(in.bUseFragmentPrograms, s.bFragment) << "the fragment program switch is as it was";
        GLRecorder::Uninstall();
        GLCALL(glFinish)();
        m.CollectResults();
    }
}

TEST_F(RendererOcclusionGLTest, ADeviceWithoutQueriesIssuesNone) {
    oWorld.oKernelDevice.oDevice.oCaps.bOcclusionQueries = false;
    GLRecorder::Install();
    for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(CountCallsOf("glGenQueriesARB"), 0u);
    EXPECT_EQ(CountCallsOf("glBeginQueryARB"), 0u);
    EXPECT_EQ(oWorld.pOcclusion->oOccludedCounts.GetCount(), 0u);
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u);
    oWorld.oKernelDevice.oDevice.oCaps.bOcclusionQueries = true;
}

// A square render map of that side, without textures yet; the caller releases it.
GFXRenderMap* NewRenderMap(u32 side) {
    GFXRenderMap* map = nullptr;
    if (!GFXRenderMap::Create(map)) return nullptr;
    map->SetDesiredWidth(side);
    map->SetDesiredHeight(side);
    return map;
}

// The red pixels of a map's picture: the hidden cubes' colour.
u32 CountRedInMap(const GFXRenderMap* map, u32 side, const char* dumpName) {
    const GFXTexture* texture = map->GetColorTexture();
    if (!texture || !texture->GetWidth()) return 0;
    const RenderMapSceneTest::Pixels picture = RenderMapSceneTest::ReadTexture(texture);
    RenderMapSceneTest::Dump(picture, side, side, dumpName);
    return RenderMapSceneTest::CountColour(picture, 0xFF0000FFu);
}

// The main view's counts say what its depth hides: a camera drawing into a map between the wall and the cubes,
// and a mirror behind the cubes that shows them from behind, keep showing them once the main view culls them.
TEST_F(RendererOcclusionGLTest, CountsOfTheMainViewCullNeitherARenderMapNorAMirror) {
    const u32 kMapSide = 64, kMirrorSide = 128;
    GFXRenderMap* map = NewRenderMap(kMapSide);
    GFXRenderMap* mirrorMap = NewRenderMap(kMirrorSide);
    ASSERT_TRUE(map && mirrorMap);
    Object* mapCamera = oWorld.oScene.Add(Object::kTypeCamera, Object::kStatusVisible, Vector3(-4.0f, -1.0f, 3.0f));
    static_cast<ObjectCameraAttributes*>(mapCamera->GetAttributes(Object::kTypeCamera))->SetRenderMap(map);
    // The mirror's plane, normal to its negative Z axis, faces the camera one unit behind the cubes.
    Object* mirror = oWorld.oScene.Add(Object::kTypeReflector, Object::kStatusVisible, Vector3(0.0f, 0.0f, -1.0f));
    Quaternion turn;
    turn.SetAngles(0.0f, 3.14159265f, 0.0f);
    mirror->oTransform.SetRotation(turn, kGlobalSpace);
    mirror->oTransform.scale = Vector3(10.0f, 10.0f, 1.0f);
    mirror->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
    mirror->Update(true);
    static_cast<ObjectReflectorAttributes*>(mirror->GetAttributes(Object::kTypeReflector))
        ->SetReflectionRenderMap(mirrorMap);

    for (u32 frame = 1; frame <= 10; ++frame) {
        ASSERT_TRUE(oWorld.DrawFrame()) << frame;
        EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), frame <= 4 ? 10u : 0u) << "the main view culls, frame " << frame;
        EXPECT_GT(CountRedInMap(map, kMapSide, "occlusion-render-map.png"), 100u) << "the map camera, frame " << frame;
        // The mirror is drawn from the frustum the main view left: its first frame has none yet.
        if (frame > 1) {
            EXPECT_GT(CountRedInMap(mirrorMap, kMirrorSide, "occlusion-mirror.png"), 50u) << "the mirror, frame " << frame;
        }
    }
    DumpFrame(oWorld.ReadFrame(), "occlusion-with-views.png");
    static_cast<ObjectCameraAttributes*>(mapCamera->GetAttributes(Object::kTypeCamera))->SetRenderMap(nullptr);
    static_cast<ObjectReflectorAttributes*>(mirror->GetAttributes(Object::kTypeReflector))->SetReflectionRenderMap(nullptr);
    map->Release();
    mirrorMap->Release();
}

// Counts are kept by address: a culled object that goes must take its count, and its query in flight, along.
TEST_F(RendererOcclusionGLTest, AnObjectMadeWhereACulledOneWasRemovedIsDrawnInItsFirstFrame) {
    for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    Object* culled = oWorld.aHidden[0];
    ASSERT_FALSE(oWorld.Listed(culled));
    ASSERT_GT(oWorld.pOcclusion->GetOccludedCount(culled), 3u);
    ASSERT_TRUE(oWorld.pOcclusion->oQueriesInFlight.Get(u64(reinterpret_cast<uintptr_t>(culled))));

    // The scene held the only reference: the object goes back to the pool, which hands its place to the next.
    ASSERT_TRUE(oWorld.oScene.pScene->RemoveObject(culled, true));
    Object* fresh = oWorld.AddBox(Vector3(-4.0f, 3.0f, 0.0f), Vector3(kCubeSize, kCubeSize, kCubeSize),
                                  oWorld.pVisibleMaterial);
    ASSERT_EQ(fresh, culled) << "the test needs the freed address";
    EXPECT_EQ(oWorld.pOcclusion->GetOccludedCount(fresh), 0u);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_TRUE(oWorld.Listed(fresh)) << "in full view, drawn in its first frame";
    EXPECT_EQ(oWorld.CountListed(std::vector<Object*>(oWorld.aHidden.begin() + 1, oWorld.aHidden.end())), 0u);

    // Removed while its round waits on a later result: the collection still resumes at that result.
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    GLCALL(glFinish)();
    const u32 kStuck = 7;
    const u32 stuckQuery = m.oQueriesInFlight.GetValueAt(kStuck);
    GLRecorder::Install();
    GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, stuckQuery);
    ASSERT_TRUE(oWorld.DrawFrame());
    ASSERT_EQ(m.iNextResult, kStuck);
    Object* early = nullptr;
    for (Object* object : oWorld.aVisible) {
        u32 index = 0;
        if (m.oQueriesInFlight.SearchIndex(u64(reinterpret_cast<uintptr_t>(object)), index) && index < kStuck)
            early = object;
    }
    ASSERT_NE(early, nullptr);
    ASSERT_TRUE(oWorld.oScene.pScene->RemoveObject(early, true));
    EXPECT_EQ(m.iNextResult, kStuck - 1);
    EXPECT_EQ(m.oQueriesInFlight.GetValueAt(m.iNextResult), stuckQuery);
    GLRecorder::ClearRefusals();
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(m.bResultsPending, 0u);
}

// A view set up again and again without a round submitted (a frame whose shapes are not drawn, a benchmark of the
// culling) keeps one entry an object in view; an object of two kinds, shape and reflector, stands in it once.
TEST_F(RendererOcclusionGLTest, SetUpsWithoutASubmissionKeepOneCandidateAnObject) {
    Object* mirrorShape = oWorld.AddBox(Vector3(0.0f, 6.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), oWorld.pVisibleMaterial,
                                        Object::kTypeShape | Object::kTypeReflector);
    ASSERT_TRUE(oWorld.DrawFrame());
    GLCALL(glFinish)();
    const u32 candidates = u32(oWorld.aHidden.size() + oWorld.aVisible.size()) + 1;
    for (u32 setUp = 1; setUp <= 20; ++setUp) {
        ASSERT_TRUE(oWorld.pRenderer->SetupDisplayLists(oWorld.pCamera, true));
        ASSERT_EQ(oWorld.pOcclusion->aObjectsToQuery.GetCount(), candidates) << "set-up " << setUp;
    }
    u32 mirrorEntries = 0;
    for (u32 i = 0; i < oWorld.pOcclusion->aObjectsToQuery.GetCount(); ++i)
        mirrorEntries += oWorld.pOcclusion->aObjectsToQuery[i] == mirrorShape ? 1 : 0;
    EXPECT_EQ(mirrorEntries, 1u);
}

// What hid the cubes goes: the wall removed, hidden, made see-through or moved. The counts were measured with the
// wall in place, so the very next frame, and every one after, must look as it does with culling off.
struct WallChange {
    const char* pName;
    void (*Apply)(OcclusionScene& world);
    bool bPending;                                // the change comes while the last round waits on a result
    void (*Prepare)(OcclusionScene& world) = nullptr;  // done before the first frame
    bool bWallCulls = true;  // the wall, as prepared, hides the cubes from the rounds (alpha-tested or skinned: not)
};
void PrintTo(const WallChange& change, std::ostream* out) { *out << change.pName; }

void RemoveWall(OcclusionScene& world) { ASSERT_TRUE(world.oScene.pScene->RemoveObject(world.pWall, true)); }
void HideWall(OcclusionScene& world) { world.pWall->iStatusFlags &= ~Object::kStatusVisible; }
void FadeWall(OcclusionScene& world) { OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetOpacity(128); }
void MoveWallAway(OcclusionScene& world) { OcclusionScene::MoveTo(world.pWall, Vector3(-30.0f, -2.0f, 5.0f)); }
void MoveWallToNaN(OcclusionScene& world) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OcclusionScene::MoveTo(world.pWall, Vector3(nan, -2.0f, 5.0f));
}
// Half the cubes stay behind it: those are culled again once the rounds have seen them hidden.
void MoveWallAside(OcclusionScene& world) { OcclusionScene::MoveTo(world.pWall, Vector3(4.0f, -2.0f, 5.0f)); }

bool SameBox(const Box& a, const Box& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// The same box throughout: the mesh swapped for one of the same bounds, or the wall turned within its box.
void SwapWallMesh(OcclusionScene& world) {
    const Box before = world.pWall->oBoundingBox;
    world.GiveHalfMesh(world.pWall);
    ASSERT_TRUE(SameBox(world.pWall->oBoundingBox, before));
}
void GiveWallHalfMesh(OcclusionScene& world) { world.GiveHalfMesh(world.pWall); }
void TurnWall(OcclusionScene& world) {
    const Box before = world.pWall->oBoundingBox;
    OcclusionScene::TurnHalfRound(world.pWall);
    world.oScene.pScene->UpdateAllObjects();
    ASSERT_TRUE(SameBox(world.pWall->oBoundingBox, before)) << "the test needs the box unchanged";
}
// The wall removed and a new wall made at its address in the same box, with the same mesh and place, but with a
// material that leaves the depth alone: only the address says it is another object.
void RecycleWallWithoutDepth(OcclusionScene& world) {
    const Box before = world.pWall->oBoundingBox;
    Object* old = world.pWall;
    ASSERT_TRUE(world.oScene.pScene->RemoveObject(old, true));
    world.pOwnWallMaterial = FlatMaterial(0x808080FFu);
    world.pOwnWallMaterial->SetUseDepthWrite(false);
    world.pWall = world.AddBox(kWallPosition, kWallSize, world.pOwnWallMaterial);
    ASSERT_EQ(world.pWall, old) << "the test needs the freed address";
    OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    world.oScene.pScene->UpdateAllObjects();
    ASSERT_TRUE(SameBox(world.pWall->oBoundingBox, before));
}

// The wall's material edited in place, the wall itself untouched: made see-through, or leaving the depth alone.
void GiveWallOwnMaterial(OcclusionScene& world) {
    world.pOwnWallMaterial = FlatMaterial(0x808080FFu);
    OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetMaterial(0, world.pOwnWallMaterial);
}
void MakeWallMaterialSeeThrough(OcclusionScene& world) { world.pOwnWallMaterial->SetOpacity(128); }
void StopWallMaterialDepth(OcclusionScene& world) { world.pOwnWallMaterial->SetUseDepthWrite(false); }
// See-through for the first frame, opaque from the second: the rounds measure the wall as it is in the later frames.
void GiveWallOwnMaterialSeeThroughAtFirst(OcclusionScene& world) {
    GiveWallOwnMaterial(world);
    world.pOwnWallMaterial->SetOpacity(128);
    ASSERT_TRUE(world.DrawFrame());
    world.pOwnWallMaterial->SetOpacity(255);
}

// A wall of 33 subsets: subset 31 is the whole wall in its own material, the others small slivers in a corner. The
// last bit of the depth mask stands for the subsets from the 32nd on.
void GiveWallManySubsets(OcclusionScene& world) {
    ASSERT_TRUE(GFXMesh::Create(world.pOwnWallMesh));
    GFXMeshGenerator* generator = GFXMeshGenerator::GetInstance();
    for (u32 i = 0; i < 33; ++i) {
        GFXMeshSubset* subset = world.pOwnWallMesh->CreateSubset();
        ASSERT_TRUE(subset);
        ASSERT_TRUE(i == 31 ? generator->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0))
                            : generator->GenerateBox(subset, Vector3(0.05f, 0.05f, 1), Vector3(0.475f, 0.475f, 0)));
    }
    world.pOwnWallMesh->ComputeBoundingVolumes();
    world.pOwnWallMaterial = FlatMaterial(0x808080FFu);
    GFXMeshInstance* instance = OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance();
    instance->SetMesh(world.pOwnWallMesh);
    for (u32 i = 0; i < 33; ++i) instance->SetMaterial(i, i == 31 ? world.pOwnWallMaterial : world.pWallMaterial);
    world.pWall->Update(true);
}

// An alpha-tested wall: an opaque RGBA base map tested against the threshold (alpha mode 1), then made see-through
// by its threshold, by a threshold override on its subset (a dissolve) or by a clear base map.
void GiveWallAlphaTestedMaterial(OcclusionScene& world) {
    GiveWallOwnMaterial(world);
    world.pOwnWallMaterial->SetBaseMap(world.AlphaTexture(255));
    world.pOwnWallMaterial->SetBaseMapAlphaMode(1);
}
void RaiseWallThreshold(OcclusionScene& world) { world.pOwnWallMaterial->SetOpacityThreshold(255); }
void OverrideWallThreshold(OcclusionScene& world) {
    ASSERT_TRUE(OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetOverriddenAlphaRef(0, 1.0f, 1.0f));
}
void ClearWallBaseMap(OcclusionScene& world) { world.pOwnWallMaterial->SetBaseMap(world.AlphaTexture(0)); }
// A clear base map whose alpha the wall ignores (mode 2) until it is tested.
void GiveWallUntestedClearMap(OcclusionScene& world) {
    GiveWallOwnMaterial(world);
    world.pOwnWallMaterial->SetBaseMap(world.AlphaTexture(0));
    world.pOwnWallMaterial->SetBaseMapAlphaMode(2);
}
void TestWallAlpha(OcclusionScene& world) { world.pOwnWallMaterial->SetBaseMapAlphaMode(1); }

// The wall's own cube mesh, then edited in place: a subset rebuilt, its vertices rewritten, or the mesh released and
// another made at its address. The mesh's box, and so the wall's, stays as it was.
void GiveWallOwnCube(OcclusionScene& world) {
    world.pOwnWallMesh = ShapeSceneTest::MakeCubeMesh();
    ASSERT_TRUE(world.pOwnWallMesh);
    OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetMesh(world.pOwnWallMesh);
    world.pWall->Update(true);
}
void RebuildWallSubset(OcclusionScene& world) {
    GFXMeshSubset* subset = world.pOwnWallMesh->GetSubsetAt(0);
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(0.5f, 1, 1), Vector3(-0.25f, 0, 0)));
}
void SquashWallVertices(OcclusionScene& world) {
    GFXVertexBuffer* vertices = world.pOwnWallMesh->GetSubsetAt(0)->GetVB();
    ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    const u8 offset = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    for (u32 v = 0; v < vertices->GetVertexCount(); ++v) {
        float* position = reinterpret_cast<float*>(vertices->GetLockPointer() + v * vertices->GetStride() + offset);
        position[0] = position[0] * 0.5f - 0.25f;
    }
    vertices->Unlock();
}
// A mesh made in the storage of a destroyed one: what a heap that hands a freed block straight back would give.
class MeshInFreedPlace : public GFXMesh {
public:
    MeshInFreedPlace() = default;
};
void RecycleWallMesh(OcclusionScene& world) {
    GFXMesh* old = world.pOwnWallMesh;
    GFXMeshInstance* instance = OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance();
    instance->SetMesh(world.pMesh);
    ASSERT_EQ(old->GetRefCount(), 1u) << "the wall let go";
    old->~GFXMesh();
    world.pOwnWallMesh = new (old) MeshInFreedPlace;
    GFXMeshGenerator* generator = GFXMeshGenerator::GetInstance();
    GFXMeshSubset* subset = world.pOwnWallMesh->CreateSubset();
    ASSERT_TRUE(subset && generator->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
    world.pOwnWallMesh->ComputeBoundingVolumes();
    ASSERT_TRUE(generator->GenerateBox(subset, Vector3(0.5f, 1, 1), Vector3(-0.25f, 0, 0)));
    instance->SetMesh(world.pOwnWallMesh);
}

// A wall of one quad whose face looks away from the eye, drawn from both sides, then made single-sided: seen from
// behind it then draws nothing at all.
void GiveWallBackFacingQuad(OcclusionScene& world) {
    ASSERT_TRUE(GFXMesh::Create(world.pOwnWallMesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateQuad(world.pOwnWallMesh));
    world.pOwnWallMesh->ComputeBoundingVolumes();
    GiveWallOwnMaterial(world);
    world.pOwnWallMaterial->SetDoubleSided(true);
    OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->SetMesh(world.pOwnWallMesh);
    world.pWall->oTransform.SetRotation(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), kGlobalSpace);
    world.pWall->Update(true);
}
void MakeWallSingleSided(OcclusionScene& world) { world.pOwnWallMaterial->SetDoubleSided(false); }
// A wall pulled toward the eye by its material's depth offset hides a thin red plate lying a hair before its face;
// with the offset gone the plate shows. Pulled so, the wall culls nothing: what it writes is not where it stands.
void GiveWallDepthOffsetAndPlateBeforeIt(OcclusionScene& world) {
    GiveWallOwnMaterial(world);
    world.pOwnWallMaterial->SetDepthOffset(255);
    const float face = kWallPosition.z + kWallSize.z * 0.5f;
    world.AddBox(Vector3(-2.0f, -1.0f, face + 0.011f), Vector3(1.0f, 1.0f, 0.002f), world.pHiddenMaterial);
}
void RemoveWallDepthOffset(OcclusionScene& world) { world.pOwnWallMaterial->SetDepthOffset(0); }

// The half wall skinned to one root joint at the origin: every vertex wholly bound to it. Turned half a turn about
// the view axis, the root carries the left half to the right; the joint stays where it is, so neither the joints'
// box nor the wall's box, its matrix or its mesh changes.
void GiveWallSkinnedHalfMesh(OcclusionScene& world) {
    ASSERT_TRUE(GFXMesh::Create(world.pOwnWallMesh));
    GFXMesh* half = world.HalfMesh();
    ASSERT_TRUE(half);
    for (u32 i = 0; i < half->GetSubsetCount(); ++i) {
        GFXVertexBuffer* bind = half->GetSubsetAt(i)->GetVB();
        GFXVertexBuffer* skinned = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0W, GFXVertexBuffer::kUsageStatic,
                                            bind->GetVertexCount(), skinned));
        ASSERT_TRUE(skinned->CopyRange(bind, 0, 0, bind->GetVertexCount(), nullptr));
        ASSERT_TRUE(skinned->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        const u8 weights[4] = {255, 0, 0, 0};
        const u8 joints[4] = {0, 0, 0, 0};
        for (u32 v = 0; v < skinned->GetVertexCount(); ++v) {
            u8* vertex = skinned->GetLockPointer() + size_t(v) * skinned->GetStride();
            std::memcpy(vertex + skinned->GetComponentOffset(GFXVertexBuffer::kComponentWeights), weights, 4);
            std::memcpy(vertex + skinned->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices), joints, 4);
        }
        skinned->Unlock();
        GFXMeshSubset* subset = world.pOwnWallMesh->CreateSubset();
        ASSERT_TRUE(subset);
        subset->SetVB(skinned);
        subset->SetIB(half->GetSubsetAt(i)->GetIB());
        subset->SetPrimitiveType(GFXMeshSubset::PrimitiveType(half->GetSubsetAt(i)->GetPrimitiveType()));
        skinned->Release();
        ASSERT_TRUE(subset->AddInfluencingJoint(String("Root")));
    }
    world.pOwnWallMesh->ComputeBoundingVolumes();
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    ASSERT_TRUE(skeleton->AddEmptyJoint(String("Root")));
    world.pOwnWallMesh->SetSkeleton(skeleton);
    skeleton->Release();
    GFXMeshInstance* instance = OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance();
    instance->SetMesh(world.pOwnWallMesh);
    instance->SetMaterial(1, world.pWallMaterial);
    ASSERT_TRUE(instance->IsSkinned());
    world.pWall->Update(true);
}
void TurnWallRootJoint(OcclusionScene& world) {
    const Box before = world.pWall->oBoundingBox;
    GFXSkinningData* pose = OcclusionScene::ShapeOf(world.pWall)->GetMeshInstance()->GetSkinningData();
    ASSERT_TRUE(pose->Lock(GFXSkinningData::kLockModeWrite));
    pose->GetJointAt(0).qLocalRotation = Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    pose->Unlock();
    world.pWall->Update(true);
    world.oScene.pScene->UpdateAllObjects();
    ASSERT_TRUE(SameBox(world.pWall->oBoundingBox, before)) << "the test needs the box unchanged";
}

// The pixels where the red of the cubes shows, seen through a wall or not.
u32 CountRed(const std::vector<u8>& picture) {
    u32 red = 0;
    for (size_t i = 0; i < picture.size(); i += 4)
        if (picture[i] > picture[i + 1] + 60 && picture[i] > picture[i + 2] + 60) ++red;
    return red;
}

// Draws eight frames with culling on, counting in each how many of the objects under test were drawn, then one with
// culling off: the culling must go on behind the wall, the unculled frame must hold at least leastRed red pixels, and
// every culled frame must equal it byte for byte.
void ExpectEightFramesAsWithCullingOff(OcclusionScene& world, const std::function<u32()>& drawn, u32 expected,
                                       const char* picture, u32 leastRed = 0) {
    std::vector<std::vector<u8>> frames;
    for (u32 frame = 1; frame <= 8; ++frame) {
        ASSERT_TRUE(world.DrawFrame());
        frames.push_back(world.ReadFrame());
        EXPECT_EQ(drawn(), expected) << "frame " << frame;
    }
    EXPECT_EQ(world.CountListed(world.aHidden), 0u) << "the culling goes on behind the wall";
    DumpFrame(frames.back(), picture);
    world.pOcclusion->bEnabled = 0;
    ASSERT_TRUE(world.DrawFrame());
    const std::vector<u8> unculled = world.ReadFrame();
    EXPECT_GE(CountRed(unculled), leastRed) << "what they draw shows";
    for (u32 frame = 0; frame < frames.size(); ++frame)
        EXPECT_TRUE(frames[frame] == unculled) << "frame " << frame + 1 << ": " << CountRed(frames[frame])
                                               << " red pixels against " << CountRed(unculled) << " unculled";
}

class OcclusionWallChangeGLTest : public ::testing::TestWithParam<WallChange> {
protected:
    void SetUp() override { ASSERT_TRUE(oWorld.Open()); }
    OcclusionScene oWorld;
};

TEST_P(OcclusionWallChangeGLTest, WhatTheWallHidShowsInTheNextFrameAsWithCullingOff) {
    const WallChange& change = GetParam();
    OcclusionScene& world = oWorld;
    RendererOcclusionManager& m = *world.pOcclusion;
    // A small second wall at the top right hides a cube of its own: seen from the eye it lies well away from the
    // first wall, so what that wall does leaves its culling alone.
    Object* smallWall = world.AddBox(Vector3(4.5f, 4.5f, 5.0f), Vector3(2.0f, 2.0f, 0.5f), world.pWallMaterial);
    OcclusionScene::ShapeOf(smallWall)->GetMeshInstance()->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    Object* cornerCube = world.AddBox(Vector3(6.0f, 6.0f, 0.0f), Vector3(kCubeSize, kCubeSize, kCubeSize),
                                      world.pHiddenMaterial);
    // A cube that is a reflector too: the reflections are culled before the main view, by the same counts.
    Object* reflectorCube = world.AddBox(Vector3(-3.0f, -2.0f, 0.0f), Vector3(kCubeSize, kCubeSize, kCubeSize),
                                         world.pHiddenMaterial, Object::kTypeShape | Object::kTypeReflector);
    const Array<Object*>& reflectors = world.pRenderer->pReflectionManager->aReflectors;
    auto reflected = [&reflectors, reflectorCube] {
        for (u32 i = 0; i < reflectors.GetCount(); ++i)
            if (reflectors[i] == reflectorCube) return true;
        return false;
    };
    if (change.Prepare) change.Prepare(world);
    for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(world.DrawFrame());
    ASSERT_FALSE(world.Listed(cornerCube));
    if (change.bWallCulls) {
        ASSERT_GT(10u - world.CountListed(world.aHidden), 3u);
        ASSERT_FALSE(reflected());
    }

    if (change.bPending) {
        GLRecorder::Install();
        GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, m.oQueriesInFlight.GetValueAt(7));
        ASSERT_TRUE(world.DrawFrame());
        ASSERT_EQ(m.bResultsPending, 1u);
        ASSERT_EQ(world.CountListed(world.aHidden), change.bWallCulls ? 0u : 10u);
    }
    change.Apply(world);

    // Three frames while the rounds take the change in, then enough for the culling behind what stands to return.
    std::vector<std::vector<u8>> frames;
    for (u32 frame = 1; frame <= 8; ++frame) {
        ASSERT_TRUE(world.DrawFrame());
        frames.push_back(world.ReadFrame());
        if (frame == 1) {
            EXPECT_EQ(world.CountListed(world.aHidden), 10u) << "every cube the wall could have hidden is drawn";
            EXPECT_FALSE(world.Listed(cornerCube)) << "the cube behind the small wall stays culled";
            EXPECT_TRUE(world.Listed(reflectorCube));
            EXPECT_TRUE(reflected()) << "its reflections are drawn in the same frame";
            DumpFrame(frames.back(), "occlusion-wall-gone.png");
        }
        if (change.bPending) {
            EXPECT_EQ(m.bResultsPending, frame == 1 ? 1u : 0u) << "frame " << frame;
            GLRecorder::ClearRefusals();
        }
    }
    EXPECT_FALSE(world.Listed(cornerCube)) << "the rounds after the change still find it hidden";
    if (change.Apply == MoveWallAside) {
        EXPECT_LT(world.CountListed(world.aHidden), 10u) << "the cubes still behind the wall are culled again";
    }
    GLRecorder::Uninstall();

    world.pOcclusion->bEnabled = 0;
    ASSERT_TRUE(world.DrawFrame());
    const std::vector<u8> unculled = world.ReadFrame();
    DumpFrame(unculled, "occlusion-wall-gone-unculled.png");
    EXPECT_GT(CountRed(unculled), 100u) << "the change shows cubes";
    for (u32 frame = 0; frame < frames.size(); ++frame)
        EXPECT_TRUE(frames[frame] == unculled) << "frame " << frame + 1 << " after the change: "
                                               << CountRed(frames[frame]) << " red pixels against "
                                               << CountRed(unculled) << " unculled";
}

const WallChange kWallChanges[] = {
    {"Removed", RemoveWall, false},         {"Hidden", HideWall, false},
    {"SeeThrough", FadeWall, false},        {"MovedAway", MoveWallAway, false},
    {"MovedAside", MoveWallAside, false},   {"RemovedWhilePending", RemoveWall, true},
    {"HiddenWhilePending", HideWall, true}, {"MovedAwayWhilePending", MoveWallAway, true},
    {"MeshSwapped", SwapWallMesh, false},   {"TurnedInItsBox", TurnWall, false, GiveWallHalfMesh},
    {"RecycledWithoutDepth", RecycleWallWithoutDepth, false},
    {"MaterialSeeThrough", MakeWallMaterialSeeThrough, false, GiveWallOwnMaterial},
    {"MaterialWithoutDepth", StopWallMaterialDepth, false, GiveWallOwnMaterial},
    {"MovedToNaNWhilePending", MoveWallToNaN, true},
    {"SubsetPast31SeeThrough", MakeWallMaterialSeeThrough, false, GiveWallManySubsets},
    {"MaterialSeeThroughAgain", MakeWallMaterialSeeThrough, false, GiveWallOwnMaterialSeeThroughAtFirst},
    {"AlphaThresholdRaised", RaiseWallThreshold, false, GiveWallAlphaTestedMaterial, false},
    {"AlphaThresholdOverridden", OverrideWallThreshold, false, GiveWallAlphaTestedMaterial, false},
    {"AlphaThresholdOverriddenWhilePending", OverrideWallThreshold, true, GiveWallAlphaTestedMaterial, false},
    {"BaseMapCleared", ClearWallBaseMap, false, GiveWallAlphaTestedMaterial, false},
    {"AlphaTestTurnedOn", TestWallAlpha, false, GiveWallUntestedClearMap},
    {"SubsetRebuiltInPlace", RebuildWallSubset, false, GiveWallOwnCube},
    {"VerticesRewrittenInPlace", SquashWallVertices, false, GiveWallOwnCube},
    {"MeshRecycledAtItsAddress", RecycleWallMesh, false, GiveWallOwnCube},
    {"SubsetRebuiltWhilePending", RebuildWallSubset, true, GiveWallOwnCube},
    {"MadeSingleSidedSeenFromBehind", MakeWallSingleSided, false, GiveWallBackFacingQuad},
    {"DepthOffsetRemoved", RemoveWallDepthOffset, false, GiveWallDepthOffsetAndPlateBeforeIt, false},
    {"RootJointTurnedInPlace", TurnWallRootJoint, false, GiveWallSkinnedHalfMesh, false},
    {"RootJointTurnedWhilePending", TurnWallRootJoint, true, GiveWallSkinnedHalfMesh, false},
};
INSTANTIATE_TEST_SUITE_P(Changes, OcclusionWallChangeGLTest, ::testing::ValuesIn(kWallChanges),
                         [](const ::testing::TestParamInfo<WallChange>& row) { return std::string(row.param.pName); });

// A view set up without its shapes drawn takes the round in but issues none: the counts then stand with no round in
// flight, and a wall that goes after that must still stop them culling what it hid.
TEST_F(RendererOcclusionGLTest, AWallGoneAfterASetUpWithoutDrawingStillShowsWhatItHid) {
    for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    ASSERT_TRUE(oWorld.pRenderer->SetupDisplayLists(oWorld.pCamera, true));
    ASSERT_EQ(oWorld.pOcclusion->oQueriesInFlight.GetCount(), 0u);
    ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);
    OcclusionScene::MoveTo(oWorld.pWall, Vector3(0.0f, -20.0f, 5.0f));
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u);
}

// While a round waits on a result no round takes the gone places in: a wall that flickers frame after frame, or
// moves, must not grow their list (and the test of every culled object) without bound, nor ever hide what it hid
// while it is away.
TEST_F(RendererOcclusionGLTest, AWallFlickeringWhileARoundWaitsKeepsTheGonePlacesBounded) {
    for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
    ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    GLRecorder::Install();
    GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, m.oQueriesInFlight.GetValueAt(7));
    u32 most = 0;
    for (u32 frame = 1; frame <= 3 * RendererOcclusionManager::kGoneOccluderLimit; ++frame) {
        if (frame % 2) oWorld.pWall->iStatusFlags &= ~Object::kStatusVisible;
        else OcclusionScene::MoveTo(oWorld.pWall, kWallPosition + Vector3(0.001f * float(frame), 0.0f, 0.0f));
        if (frame % 2 == 0) oWorld.pWall->iStatusFlags |= Object::kStatusVisible;
        ASSERT_TRUE(oWorld.DrawFrame());
        ASSERT_EQ(m.bResultsPending, 1u);
        if (frame % 2) {
            ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 10u) << "frame " << frame;
        }
        most = std::max(most, m.aGoneOccluders.GetCount());
    }
    EXPECT_LE(most, RendererOcclusionManager::kGoneOccluderLimit);
    GLRecorder::Uninstall();
}

// Two sectors split at x = 0.005 and the wall in a third, seen from the first but not from the second: a camera that
// steps over the split stops drawing the wall, and every cube it hid shows at once, as with culling off.
class SplitSectors : public SceneSectorManager {
public:
    static constexpr u32 kWallSector = 2;
    u32 FindSector(const Vector3& point) const override { return point.x < 0.005f ? 0 : 1; }
    const u8* GetSectorVisibility(u32 sector) const override { return sector == kWallSector ? &iWallSeenFrom : nullptr; }
    void UpdateObject(Object*, const Box*) override {}
    void Clear() override {}
    u8 iWallSeenFrom = 1u << 0 | 1u << kWallSector;
};

TEST_F(RendererOcclusionGLTest, ACameraSteppingWhereTheWallsSectorIsNotSeenShowsWhatItHid) {
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    oWorld.oScene.Replace(oWorld.oScene.pScene->pSectorManager, new SplitSectors);
    oWorld.pWall->iSector = SplitSectors::kWallSector;
    Object* reflectorCube = oWorld.AddBox(Vector3(-3.0f, -2.0f, 0.0f), Vector3(kCubeSize, kCubeSize, kCubeSize),
                                          oWorld.pHiddenMaterial, Object::kTypeShape | Object::kTypeReflector);
    const Array<Object*>& reflectors = oWorld.pRenderer->pReflectionManager->aReflectors;
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a round waiting" : "rounds complete");
        oWorld.pOcclusion->bEnabled = 1;
        OcclusionScene::MoveTo(oWorld.pCamera, Vector3(0.0f, 0.0f, kCameraDistance));
        for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
        ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);
        ASSERT_EQ(reflectors.GetCount(), 0u);
        if (pending) {
            GLRecorder::Install();
            GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, m.oQueriesInFlight.GetValueAt(7));
        }
        OcclusionScene::MoveTo(oWorld.pCamera, Vector3(0.01f, 0.0f, kCameraDistance));
        std::vector<std::vector<u8>> frames;
        for (u32 frame = 1; frame <= 3; ++frame) {
            ASSERT_TRUE(oWorld.DrawFrame());
            frames.push_back(oWorld.ReadFrame());
            EXPECT_FALSE(oWorld.Listed(oWorld.pWall)) << "frame " << frame;
            EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u) << "frame " << frame;
            EXPECT_TRUE(oWorld.Listed(reflectorCube)) << "frame " << frame;
            EXPECT_EQ(reflectors.GetCount(), 1u) << "its reflections, frame " << frame;
        }
        GLRecorder::Uninstall();
        oWorld.pOcclusion->bEnabled = 0;
        ASSERT_TRUE(oWorld.DrawFrame());
        const std::vector<u8> unculled = oWorld.ReadFrame();
        EXPECT_GT(CountRed(unculled), 100u) << "the step shows cubes";
        for (u32 frame = 0; frame < frames.size(); ++frame)
            EXPECT_TRUE(frames[frame] == unculled) << "frame " << frame + 1 << " after the step: "
                                                   << CountRed(frames[frame]) << " red pixels against "
                                                   << CountRed(unculled) << " unculled";
    }
}

// The flat display modes draw no round, and the flat wireframe shows through the wall: the counts measured before
// must not cull, from the first flat frame on (while a round waits too), nor go on culling what the camera then turns
// to see.
TEST_F(RendererOcclusionGLTest, AFlatViewCullsNothingFromItsFirstFrameAsWithCullingOff) {
    RendererOcclusionManager& m = *oWorld.pOcclusion;
    for (const Renderer::DisplayMode mode : {Renderer::kDisplayModeFlatShaded, Renderer::kDisplayModeFlatWireframe}) {
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + (pending ? ", a round waiting" : ""));
            oWorld.pRenderer->SetDisplayMode(Renderer::kDisplayModeNormal);
            OcclusionScene::MoveTo(oWorld.pCamera, Vector3(0.0f, 0.0f, kCameraDistance));
            oWorld.pCamera->oTransform.SetRotation(Quaternion(), kGlobalSpace);
            oWorld.pCamera->Update(true);
            for (u32 frame = 0; frame < 6; ++frame) ASSERT_TRUE(oWorld.DrawFrame());
            ASSERT_EQ(oWorld.CountListed(oWorld.aHidden), 0u);
            if (pending) {
                GLRecorder::Install();
                GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB, m.oQueriesInFlight.GetValueAt(7));
            }
            oWorld.pRenderer->SetDisplayMode(mode);
            std::vector<std::vector<u8>> frames;
            for (u32 frame = 1; frame <= 3; ++frame) {
                ASSERT_TRUE(oWorld.DrawFrame());
                frames.push_back(oWorld.ReadFrame());
                EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u) << "frame " << frame;
                if (pending) {
                    EXPECT_EQ(m.bResultsPending, 1u);
                }
            }
            GLRecorder::Uninstall();
            m.bEnabled = 0;
            ASSERT_TRUE(oWorld.DrawFrame());
            const std::vector<u8> unculled = oWorld.ReadFrame();
            m.bEnabled = 1;
            if (mode == Renderer::kDisplayModeFlatWireframe) DumpFrame(unculled, "occlusion-flat-wireframe.png");
            for (u32 frame = 0; frame < frames.size(); ++frame)
                EXPECT_TRUE(frames[frame] == unculled) << "flat frame " << frame + 1 << ": " << CountRed(frames[frame])
                                                       << " red pixels against " << CountRed(unculled) << " unculled";
            if (pending) continue;
            oWorld.TurnCameraRound();
            for (u32 frame = 1; frame <= 3; ++frame) {
                ASSERT_TRUE(oWorld.DrawFrame());
                EXPECT_EQ(oWorld.CountListed(oWorld.aHidden), 10u) << "turned, frame " << frame;
            }
        }
    }
}

// A line lights pixels beside it, where its box may cover no sample: line meshes and a curve in full view above the
// wall, their boxes flat in two axes or thinner than a sample, are drawn in every frame, as with culling off, while
// the cubes behind the wall are culled.
TEST_F(RendererOcclusionGLTest, LineMeshesAndCurvesInFullViewAreNeverCulled) {
    std::vector<Object*> drawings;
    for (const Vector3& size : {Vector3(4.0f, 0.0f, 0.0f), Vector3(4.0f, 0.002f, 0.0f)}) {
        GFXMesh* lines = nullptr;
        ASSERT_TRUE(GFXMesh::Create(lines));
        GFXMeshSubset* subset = lines->CreateSubset();
        ASSERT_TRUE(subset && GFXMeshGenerator::GetInstance()->GenerateBoxCorners(subset, size, Vector3(0, 0, 0)));
        lines->ComputeBoundingVolumes();
        const float y = drawings.empty() ? 3.0f : 5.0f;
        drawings.push_back(oWorld.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(0.0f, y, 0.0f)));
        RendererTest::GiveMesh(drawings.back(), lines, {oWorld.pVisibleMaterial});
        lines->Release();
    }
    drawings.push_back(oWorld.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(-2.0f, 6.0f, 0.0f)));
    GFXCurve* curve = OcclusionScene::ShapeOf(drawings.back())->AddCurve();
    ASSERT_NE(curve, nullptr);
    curve->SetStartColor(0x00FF00FFu);
    curve->SetEndColor(0x00FF00FFu);
    curve->oCurve.AddPoint(Vector3(0, 0, 0));
    curve->oCurve.AddPoint(Vector3(4, 0, 0));
    drawings.back()->Update(true);

    ExpectEightFramesAsWithCullingOff(oWorld, [&] { return oWorld.CountListed(drawings); }, 3u, "occlusion-lines.png");
}

// A material may draw a shape nearer the eye than its box: a depth offset pulls a decal lying a hair behind the wall's
// face in front of it, and an outline's wide lines, pulled closer too, reach past the silhouette of a cube whose top
// lies just below the wall's edge. Their boxes are hidden, what they draw is not: as with culling off in every frame.
TEST_F(RendererOcclusionGLTest, ShapesDrawnNearerThanTheirBoxesAreNeverCulled) {
    GFXMaterial* decalMaterial = FlatMaterial(0xFF0000FFu);
    decalMaterial->SetDepthOffset(255);
    GFXMaterial* outlinedMaterial = FlatMaterial(0xFF0000FFu);
    outlinedMaterial->SetUseOutline(true);
    const float face = kWallPosition.z + kWallSize.z * 0.5f;
    const std::vector<Object*> drawings = {
        oWorld.AddBox(Vector3(2.0f, -1.0f, face - 0.011f), Vector3(1.0f, 1.0f, 0.002f), decalMaterial),
        oWorld.AddBox(Vector3(0.0f, -0.3f, 0.0f), Vector3(kCubeSize, kCubeSize * 0.9f, kCubeSize), outlinedMaterial)};
    decalMaterial->Release();
    outlinedMaterial->Release();

    ExpectEightFramesAsWithCullingOff(oWorld, [&] { return oWorld.CountListed(drawings); }, 2u, "occlusion-nearer.png",
                                      1u);
}

// A billboard turns its face to the eye whatever its own turn: a flat sign whose box lies edge-on to the eye covers
// no sample there, yet it is drawn facing the eye. Signs in full view above the wall, each turned a quarter round so
// that its box lies in a plane through the eye, are drawn in every frame as with culling off.
TEST_F(RendererOcclusionGLTest, BillboardsWhoseBoxesLieEdgeOnAreNeverCulled) {
    GFXMesh* sign = nullptr;
    ASSERT_TRUE(GFXMesh::Create(sign));
    GFXMeshSubset* subset = sign->CreateSubset();
    ASSERT_TRUE(subset && GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(2, 2, 0), Vector3(0, 0, 0)));
    sign->ComputeBoundingVolumes();
    std::vector<Object*> signs;
    for (u32 flag : {GFXMeshInstance::kInstanceFlagPointBillboard, GFXMeshInstance::kInstanceFlagAxisBillboard}) {
        signs.push_back(oWorld.oScene.Add(Object::kTypeShape, Object::kStatusVisible,
                                          Vector3(0.0f, signs.empty() ? 3.0f : 6.5f, 0.0f)));
        RendererTest::GiveMesh(signs.back(), sign, {oWorld.pVisibleMaterial});
        OcclusionScene::ShapeOf(signs.back())->GetMeshInstance()->SetInstanceFlags(flag);
        Quaternion quarter;
        quarter.SetAngles(0.0f, 1.5707964f, 0.0f);
        signs.back()->oTransform.SetRotation(quarter, kGlobalSpace);
        signs.back()->Update(true);
    }
    sign->Release();

    ExpectEightFramesAsWithCullingOff(oWorld, [&] { return oWorld.CountListed(signs); }, 2u, "occlusion-billboards.png");
}

// An sfx object's box holds its particles' centres and its trails' anchors: a sprite reaches past it by its size
// and a ribbon by the way it came, so the box of a lone sprite or of a trail's two anchors may cover no sample while
// they show in full view. A sprite and a ribbon above the wall are drawn in every frame as with culling off.
TEST_F(RendererOcclusionGLTest, SpritesAndTrailsInFullViewAreNeverCulled) {
    std::vector<Object*> effects;
    effects.push_back(oWorld.oScene.Add(Object::kTypeSfx, Object::kStatusVisible, Vector3(-2.0f, 3.0f, 0.0f)));
    ObjectSfxAttributes* sprite = static_cast<ObjectSfxAttributes*>(effects.back()->GetAttributes(Object::kTypeSfx));
    GFXParticleSystem* system = ParticleTestSupport::QuietSystem(1);
    GFXParticleSystemInstance* emitter = sprite->CreateParticleEmitter(system);
    system->Release();
    emitter->RunOneFrame(0.01f, nullptr);
    ASSERT_EQ(emitter->GetParticleCount(), 1u);
    GFXParticle& particle = ParticleTestSupport::Writable(*emitter)[0];
    particle.fSize = 1.0f;
    particle.iColor = 0x00FF00FFu;
    effects.back()->Update(true);

    effects.push_back(oWorld.oScene.Add(Object::kTypeSfx, Object::kStatusVisible, Vector3(0.0f, 6.0f, 0.0f)));
    ObjectSfxAttributes* ribbon = static_cast<ObjectSfxAttributes*>(effects.back()->GetAttributes(Object::kTypeSfx));
    GFXPolygonTrail* kind = nullptr;
    ASSERT_TRUE(GFXPolygonTrail::Create(kind));
    kind->SetUseAutoStart(true);
    kind->SetSegmentMaxCount(8);
    kind->SetSegmentGenerationStep(0.01f);
    kind->SetSegmentLifeTime(1000.0f);
    kind->SetSegmentStartColor(0x00FF00FFu);
    kind->SetSegmentMiddleColor(0x00FF00FFu);
    kind->SetSegmentEndColor(0x00FF00FFu);
    kind->SetSegmentEndSpacing(1.0f);
    GFXPolygonTrailInstance* trail = ribbon->CreatePolygonTrail(kind);
    kind->Release();
    trail->oAnchor0 = Vector3(0, -0.5f, 0);
    trail->oAnchor1 = Vector3(0, 0.5f, 0);
    for (const float x : {-3.0f, -1.5f, 0.0f}) {
        OcclusionScene::MoveTo(effects.back(), Vector3(x, 6.0f, 0.0f));
        trail->RunOneFrame(0.05f);
    }
    ASSERT_GE(trail->GetSegmentCount(), 2u);

    ExpectEightFramesAsWithCullingOff(oWorld, [&] {
        u32 drawn = 0;
        for (u32 i = 0; i < oWorld.pRenderer->aSfxObjects.GetCount(); ++i)
            drawn += std::count(effects.begin(), effects.end(), oWorld.pRenderer->aSfxObjects[i]) ? 1 : 0;
        return drawn;
    }, 2u, "occlusion-sfx.png");
}

// One wall of the random scenes: its own mesh and material, so that editing them in place changes it alone.
struct RandomWall {
    Object* pObject;
    GFXMesh* pMesh;
    GFXMaterial* pMaterial;
};

// Changes the wall one way of those that can open a hole in the depth it left: gone from the scene, hidden, faded,
// moved or turned, another mesh or its own edited or recycled, a material that blends, leaves the depth alone or
// tests alpha against a threshold raised, overridden or a clear map, or another wall made at its address.
void ChangeWallAtRandom(OcclusionScene& world, RandomWall& wall, std::mt19937& random) {
    auto uniform = [&random](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    GFXMeshInstance* instance = OcclusionScene::ShapeOf(wall.pObject)->GetMeshInstance();
    Scene* scene = world.oScene.pScene;
    const u32 kind = random() % 16;
    switch (kind) {
        case 0: ASSERT_TRUE(scene->RemoveObject(wall.pObject, true)); wall.pObject = nullptr; break;
        case 1: wall.pObject->iStatusFlags &= ~Object::kStatusVisible; break;
        case 2: instance->SetOpacity(100); break;
        case 3: OcclusionScene::MoveTo(wall.pObject, Vector3(uniform(-6, 6), uniform(-6, 6), uniform(2, 8))); break;
        case 4: OcclusionScene::TurnHalfRound(wall.pObject); break;
        case 5: instance->SetMesh(world.HalfMesh()); instance->SetMaterial(1, wall.pMaterial); break;
        case 6: wall.pMaterial->SetOpacity(128); break;
        case 7: wall.pMaterial->SetUseDepthWrite(false); break;
        case 8: wall.pMaterial->SetOpacityThreshold(255); break;
        case 9: ASSERT_TRUE(instance->SetOverriddenAlphaRef(0, 1.0f, 1.0f)); break;
        case 10: wall.pMaterial->SetBaseMap(world.AlphaTexture(0)); break;
        case 11: wall.pMaterial->SetBaseMapAlphaMode(1); break;
        case 12:
            ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(wall.pMesh->GetSubsetAt(0), Vector3(0.5f, 1, 1),
                                                                     Vector3(-0.25f, 0, 0)));
            break;
        case 13: {
            GFXVertexBuffer* vertices = wall.pMesh->GetSubsetAt(0)->GetVB();
            ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
            const u8 offset = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
            for (u32 v = 0; v < vertices->GetVertexCount(); ++v)
                reinterpret_cast<float*>(vertices->GetLockPointer() + v * vertices->GetStride() + offset)[1] *= 0.25f;
            vertices->Unlock();
            break;
        }
        case 14: {
            // The mesh let go and a narrower one made at its address, with the same box.
            instance->SetMesh(world.pMesh);
            ASSERT_EQ(wall.pMesh->GetRefCount(), 1u);
            wall.pMesh->~GFXMesh();
            wall.pMesh = new (wall.pMesh) MeshInFreedPlace;
            GFXMeshSubset* subset = wall.pMesh->CreateSubset();
            ASSERT_TRUE(subset && GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
            wall.pMesh->ComputeBoundingVolumes();
            ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 0.2f, 1), Vector3(0, 0, 0)));
            instance->SetMesh(wall.pMesh);
            break;
        }
        default: {
            // Another wall made where this one was, likely at its address, that leaves the depth alone.
            const Vector3 position = wall.pObject->oTransform.ComputeGlobalTranslation();
            const Vector3 size = wall.pObject->oTransform.scale;
            ASSERT_TRUE(scene->RemoveObject(wall.pObject, true));
            wall.pMaterial->SetUseDepthWrite(false);
            wall.pObject = world.AddBox(position, size, wall.pMaterial);
            OcclusionScene::ShapeOf(wall.pObject)->GetMeshInstance()->SetMesh(wall.pMesh);
            OcclusionScene::ShapeOf(wall.pObject)->GetMeshInstance()->SetInstanceFlags(
                GFXMeshInstance::kInstanceFlagOccluder);
            break;
        }
    }
    if (wall.pObject) wall.pObject->Update(true);
}

// Scenes of random walls before random cubes and line drawings, drawn by two renderers, one culling and one not, the
// culling's queries answered by the next frame. Three times over, once the culling holds, the walls are changed at
// random, every way an occluder can change, half the time while a round waits on a result: every frame the culling
// renderer draws looks as the other draws it. The seeds are fixed.
TEST(RendererOcclusionRandomGLTest, RandomOccluderChangesNeverChangeThePicture) {
    const u32 kScenes = 24, kChanges = 3;
    u32 culledBefore = 0, differing = 0, frames = 0;
    for (u32 seed = 1; seed <= kScenes; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OcclusionScene world;
        ASSERT_TRUE(world.Open());
        Renderer unculling;
        unculling.pOcclusionManager->bEnabled = 0;
        std::mt19937 random(seed);
        auto uniform = [&random](float low, float high) {
            return std::uniform_real_distribution<float>(low, high)(random);
        };
        std::vector<RandomWall> walls;
        for (u32 i = 0; i < 4; ++i) {
            const Vector3 position = i == 0 ? kWallPosition : Vector3(uniform(-6, 6), uniform(-6, 6), uniform(2, 8));
            const Vector3 size = i == 0 ? kWallSize : Vector3(uniform(1, 5), uniform(1, 5), 0.5f);
            RandomWall wall{nullptr, ShapeSceneTest::MakeCubeMesh(), FlatMaterial(0x808080FFu)};
            ASSERT_TRUE(wall.pMesh);
            // A third test an opaque map's alpha, a sixth ignore a clear map's until the alpha test is turned on.
            const u32 look = random() % 6;
            if (look < 2) wall.pMaterial->SetBaseMap(world.AlphaTexture(255));
            if (look < 2) wall.pMaterial->SetBaseMapAlphaMode(1);
            if (look == 2) wall.pMaterial->SetBaseMap(world.AlphaTexture(0));
            if (look == 2) wall.pMaterial->SetBaseMapAlphaMode(2);
            wall.pObject = world.AddBox(position, size, wall.pMaterial);
            GFXMeshInstance* instance = OcclusionScene::ShapeOf(wall.pObject)->GetMeshInstance();
            instance->SetMesh(wall.pMesh);
            instance->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
            wall.pObject->Update(true);
            walls.push_back(wall);
        }
        // The first wall of the scene is replaced by the random ones: its object leaves.
        ASSERT_TRUE(world.oScene.pScene->RemoveObject(world.pWall, true));
        world.pWall = nullptr;
        std::vector<Object*> cubes = world.aHidden;
        cubes.insert(cubes.end(), world.aVisible.begin(), world.aVisible.end());
        for (u32 i = 0; i < 20; ++i) {
            const float side = uniform(0.3f, 1.2f);
            cubes.push_back(world.AddBox(Vector3(uniform(-7, 7), uniform(-7, 7), uniform(-6, 0)),
                                         Vector3(side, side, side), world.pHiddenMaterial));
        }
        GFXMesh* lines = nullptr;
        ASSERT_TRUE(GFXMesh::Create(lines));
        ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBoxCorners(lines->CreateSubset(), Vector3(3, 0, 0),
                                                                        Vector3(0, 0, 0)));
        lines->ComputeBoundingVolumes();
        for (u32 i = 0; i < 3; ++i) {
            Object* drawing = world.oScene.Add(Object::kTypeShape, Object::kStatusVisible,
                                               Vector3(uniform(-6, 6), uniform(-6, 6), uniform(-6, 0)));
            RendererTest::GiveMesh(drawing, lines, {world.pVisibleMaterial});
        }
        lines->Release();

        // Draws a frame with each renderer and counts it when they differ.
        auto drawAndCompare = [&](const char* when) {
            ASSERT_TRUE(world.DrawFrame());
            const std::vector<u8> culled = world.ReadFrame();
            ASSERT_TRUE(unculling.Draw(world.oScene.pScene, true));
            GLCALL(glFinish)();
            const std::vector<u8> reference = world.ReadFrame();
            ++frames;
            if (culled == reference) return;
            ++differing;
            ADD_FAILURE() << when << ": " << CountRed(culled) << " red pixels against " << CountRed(reference);
        };
        RendererOcclusionManager& m = *world.pOcclusion;
        for (u32 change = 0; change < kChanges; ++change) {
            for (u32 frame = 0; frame < 6; ++frame) drawAndCompare("while the culling settles");
            culledBefore += u32(cubes.size()) - world.CountListed(cubes);
            const bool pending = random() % 2 == 0 && m.oQueriesInFlight.GetCount() > 0;
            if (pending) {
                GLRecorder::Install();
                GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB,
                                   m.oQueriesInFlight.GetValueAt(random() % m.oQueriesInFlight.GetCount()));
                drawAndCompare("as the round waits");
            }
            for (RandomWall& wall : walls)
                if (wall.pObject && random() % 5 < 3) ChangeWallAtRandom(world, wall, random);
            for (u32 frame = 1; frame <= 4; ++frame) {
                drawAndCompare(("change " + std::to_string(change + 1) + ", frame " + std::to_string(frame)).c_str());
                if (frame == 2) GLRecorder::Uninstall();
            }
        }
        for (RandomWall& wall : walls) {
            wall.pMesh->Release();
            wall.pMaterial->Release();
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << frames << " frames";
    EXPECT_GT(culledBefore, 20u * kScenes) << "the walls hid enough to mean something";
}

}  // namespace
}  // namespace OcclusionGLTest
