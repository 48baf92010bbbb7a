// Frames on llvmpipe: small boxes drawn in batches against the same boxes drawn
// one by one; particles and a trail faded by a parent's distance clipping over
// the lit cube; a curve on a turned object.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace SfxAndBatchingGLTest {
using namespace ShapeSceneTest;
namespace {

// Renders scenes to pixels and checks colours at places worked out by hand, so a failure shows in
// the picture and not just in the renderer's state. Each test opens its own CubeScene, changes its
// objects, draws, and reads the frame back before the next draw. Project turns a world point into
// a frame position and Channel reads one colour component there. Two of the tests compare frames
// of one scene in which a single setting changed between draws, so setup must be finished before
// the first of them. Frames are also written out as images when an environment variable names a
// folder.
void DumpFrame(const std::vector<u8>& frame, const char* name) {
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/" + name);
}

// Where a world point lands on the frame, in pixels from the bottom-left, for the scene's unturned camera.
ScreenPoint Project(const Vector3& p) {
    // Tangent of half the view angle, 0.3839724 radians being 22 degrees. Dividing by depth and
    // tangent gives -1 to 1 across the view, which is then scaled to pixels: a point with x = 0
    // and y = 0 lands at kFrameSize / 2 both ways, whatever its depth.
    const double t = std::tan(0.3839724);
    const double depth = kCameraDistance - p.z;
    return {(p.x / depth / t + 1.0) * 0.5 * kFrameSize, (p.y / depth / t + 1.0) * 0.5 * kFrameSize, depth};
}

// The position is cut down to a whole pixel and not checked against the frame here, so callers
// pass points that project inside it. Components 0 to 2 are red, green and blue.
int Channel(const std::vector<u8>& frame, const ScreenPoint& p, int c) {
    return CubeScene::PixelAt(frame, u32(p.x), u32(p.y))[c];
}

// Draws a frame, counting the GL draws it makes.
u32 DrawCountingDraws(CubeScene& scene) {
    Veltane::Testing::GLRecorder::Install();
    // EXPECT and not ASSERT, since gtest's ASSERT macros can't be used in a function that returns
    // a value.
    EXPECT_TRUE(scene.DrawFrame());
    const std::vector<std::string> calls = Veltane::Testing::GLRecorder::GetCalls();
    Veltane::Testing::GLRecorder::Uninstall();
    u32 draws = 0;
    // Counts by prefix, so every recorded call whose text starts with glDraw adds one, whichever
    // variant the renderer picks.
    for (const std::string& call : calls)
        if (call.rfind("glDraw", 0) == 0) ++draws;
    return draws;
}

TEST(SfxAndBatchingGLTest, SmallBoxesSharingAMaterialLookTheSameBatchedInFarFewerDraws) {
    CubeScene scene;
    ASSERT_TRUE(scene.Open());
    scene.pCube->iStatusFlags &= ~Object::kStatusVisible;
    MeshTestSupport::MeshPtr box = MeshTestSupport::NewMesh();
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(box->CreateSubset(), Vector3(0.14f, 0.14f, 0.14f),
                                                             Vector3(0, 0, 0)));
    box->ComputeBoundingVolumes();
    // Six faces of four corners each. The count matters because batching is limited by a subset's
    // vertex count, which is set to 0 further down.
    ASSERT_EQ(box->GetSubsetAt(0)->GetVB()->GetVertexCount(), 24u);
    // Unlit, so that the boxes may be batched: the texture as it is.
    GFXMaterial* material = RendererTest::NewMaterial();
    material->SetBaseMap(scene.pTexture);
    material->SetEmissiveColor(0xFFFFFFFFu);
    material->SetUseFog(false);
    std::vector<Vector3> centres;
    for (u32 row = 0; row < 10; ++row) {
        for (u32 column = 0; column < 20; ++column) {
            // Centres run from -1.9 to 1.9 across (20 columns) and from -0.9 to 0.9 up (10 rows),
            // 200 boxes in all.
            const Vector3 centre(-1.9f + 0.2f * column, -0.9f + 0.2f * row, 0.0f);
            Object* object = scene.oScene.Add(Object::kTypeShape, Object::kStatusVisible, centre);
            Quaternion turn;
            // Each box gets its own turn, so a batch that applied one box's transform to its
            // neighbours would change the picture.
            turn.SetAngles(0.3f * float(column), 0.5f + 0.2f * float(row), 0.0f);
            object->oTransform.SetRotation(turn, kGlobalSpace);
            RendererTest::GiveMesh(object, box.get(), {material});
            centres.push_back(centre);
        }
    }

    const u32 batchedDraws = DrawCountingDraws(scene);
    const std::vector<u8> batched = scene.ReadFrame();
    DumpFrame(batched, "batched-boxes.png");
    // No box of 24 vertices fits a limit of 0, so the same scene is now drawn box by box.
    scene.pRenderer->iBatchMaxSubsetVertices = 0;
    const u32 singleDraws = DrawCountingDraws(scene);
    const std::vector<u8> single = scene.ReadFrame();
    DumpFrame(single, "single-boxes.png");

    EXPECT_GE(singleDraws, 200u);
    // 200 boxes at 32 a batch make 7 batches, the last one holding 8; the bound leaves a little
    // room for other draws.
    EXPECT_LE(batchedDraws, 10u) << "32 boxes a batch";
    // Every box centre shows the same colour either way, and the pictures hardly differ anywhere.
    for (const Vector3& centre : centres) {
        // Moves the probe from the centre towards the camera by half of the box's 0.14 size.
        const ScreenPoint p = Project(centre + Vector3(0, 0, 0.07f));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Channel(batched, p, c), Channel(single, p, c), 2) << centre.x << "," << centre.y;
        // Red 0x20 with blue 0x40 is taken for the bare background. Without this check two frames
        // that both lacked the box would agree and pass.
        EXPECT_FALSE(Channel(batched, p, 0) == 0x20 && Channel(batched, p, 2) == 0x40) << "covered";
    }
    u32 differing = 0;
    for (size_t i = 0; i < batched.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(batched[i + c]) - int(single[i + c])));
        // A pixel counts by its worst colour component, alpha left out. Up to half a percent of
        // the frame may exceed the tolerance.
        if (worst > 16) ++differing;
    }
    EXPECT_LT(differing, u32(kFrameSize) * kFrameSize / 200) << "pixels that differ beyond edge rounding";
    material->Release();
}

// Particles and a trail on one sfx object below a group faded by distance clipping.
struct FadedSfx {
    // Checks inside use EXPECT because gtest's ASSERT macros can't be used in a constructor.
    explicit FadedSfx(CubeScene& scene) {
        pParent = scene.oScene.Add(Object::kTypeGroup, Object::kStatusVisible);
        pParent->iStatusFlags |= Object::kStatusDistanceClipping;
        pParent->fClippingNearDistance = 0.0f;
        pParent->fClippingFarDistance = 1000.0f;
        pParent->fClippingFadeTime = 0.0f;
        pParent->fClippingOpacity = 0.5f;
        pObject = scene.oScene.Add(Object::kTypeSfx, Object::kStatusVisible, Vector3(0, 0, kDepth));
        pObject->SetParent(pParent, true);
        ObjectSfxAttributes* sfx = static_cast<ObjectSfxAttributes*>(pObject->GetAttributes(Object::kTypeSfx));

        // One additive blue particle.
        pSystem = ParticleTestSupport::QuietSystem(1);
        pSystem->SetParticleUseAdditiveBlending(true);
        GFXParticleSystemInstance* emitter = sfx->CreateParticleEmitter(pSystem);
        emitter->RunOneFrame(0.01f, nullptr);
        EXPECT_EQ(emitter->GetParticleCount(), 1u);
        GFXParticle& particle = ParticleTestSupport::Writable(*emitter)[0];
        // The particle's state is overwritten by hand so that its pixel can be predicted. The
        // position is a world one: the test projects kParticle as it is, although the object is
        // moved afterwards to lay the trail.
        particle.oPosition = kParticle;
        particle.fSize = 0.25f;
        // Red, green, blue, alpha from the high byte down: full blue, full alpha.
        particle.iColor = 0x0000FFFFu;
        particle.iRotationAngle = 0;

        // A white ribbon laid left of it, in three frames.
        GFXPolygonTrail::Create(pTrail);
        pTrail->SetUseAutoStart(true);
        pTrail->SetSegmentMaxCount(8);
        pTrail->SetSegmentGenerationStep(0.01f);
        // The trail runs for only 0.15 in total, so no segment reaches the end of its life before
        // it is drawn.
        pTrail->SetSegmentLifeTime(1000.0f);
        pTrail->SetSegmentStartColor(0xFFFFFFFFu);
        pTrail->SetSegmentMiddleColor(0xFFFFFFFFu);
        pTrail->SetSegmentEndColor(0xFFFFFFFFu);
        pTrail->SetSegmentEndSpacing(1.0f);
        GFXPolygonTrailInstance* trail = sfx->CreatePolygonTrail(pTrail);
        trail->oAnchor0 = Vector3(0, -0.25f, 0);
        trail->oAnchor1 = Vector3(0, 0.25f, 0);
        for (const float x : {-0.6f, -0.4f, -0.2f}) {
            pObject->oTransform.SetTranslation(Vector3(x, 0, kDepth), kGlobalSpace);
            // The object's transform is updated before the trail runs, so that each step sees the
            // new place.
            pObject->Update(true);
            trail->RunOneFrame(0.05f);
        }
        EXPECT_GE(trail->GetSegmentCount(), 2u);
        // Probed halfway between the ends of the ribbon.
        const GFXPolygonTrailSegment& oldest = trail->GetSegment(0);
        const GFXPolygonTrailSegment& newest = trail->GetSegment(trail->GetSegmentCount() - 1u);
        // The mean of the four end corners. For a ribbon from x = -0.6 to -0.2 and y = -0.25 to
        // 0.25 that is (-0.4, 0), clear of the particle at x = 0.
        vTrailPoint = (oldest.oPoint0 + oldest.oPoint1 + newest.oPoint0 + newest.oPoint1) * 0.25f;
    }
    ~FadedSfx() {
        pSystem->Release();
        pTrail->Release();
    }
    void Show(bool shown) {
        if (shown) pObject->iStatusFlags |= Object::kStatusVisible;
        else pObject->iStatusFlags &= ~Object::kStatusVisible;
    }

    static constexpr float kDepth = 1.5f;
    const Vector3 kParticle = Vector3(0.0f, -0.1f, kDepth);
    Vector3 vTrailPoint;
    Object* pParent = nullptr;
    Object* pObject = nullptr;
    GFXParticleSystem* pSystem = nullptr;
    GFXPolygonTrail* pTrail = nullptr;
};

TEST(SfxAndBatchingGLTest, ParticlesAndATrailShowAtTheirParentsFadeOverTheLitCube) {
    CubeScene scene;
    ASSERT_TRUE(scene.Open());
    FadedSfx sfx(scene);

    sfx.Show(false);
    ASSERT_TRUE(scene.DrawFrame());
    const std::vector<u8> bare = scene.ReadFrame();
    DumpFrame(bare, "sfx-none.png");
    sfx.Show(true);
    ASSERT_TRUE(scene.DrawFrame());
    const std::vector<u8> half = scene.ReadFrame();
    DumpFrame(half, "sfx-half.png");
    sfx.pParent->fClippingOpacity = 1.0f;
    ASSERT_TRUE(scene.DrawFrame());
    const std::vector<u8> full = scene.ReadFrame();
    DumpFrame(full, "sfx-full.png");

    // The particle adds its blue times its alpha times the fade; red and green stay the cube's.
    const ScreenPoint particle = Project(sfx.kParticle);
    // Blue must start low enough for the half-faded particle to add its 128 without clipping: 63 +
    // 128 = 191.
    ASSERT_LT(Channel(bare, particle, 2), 64) << "the particle lies over a red or green part of the cube";
    EXPECT_NEAR(Channel(half, particle, 2) - Channel(bare, particle, 2), 128, 12);
    EXPECT_NEAR(Channel(half, particle, 0), Channel(bare, particle, 0), 3);
    EXPECT_NEAR(Channel(half, particle, 1), Channel(bare, particle, 1), 3);
    EXPECT_GE(Channel(full, particle, 2), 250) << "at full fade the blue saturates";

    // The white trail is blended over the cube at half its alpha.
    const ScreenPoint trail = Project(sfx.vTrailPoint);
    EXPECT_FALSE(Channel(bare, trail, 0) == 0x20 && Channel(bare, trail, 2) == 0x40) << "over the cube";
    for (int c = 0; c < 3; ++c) {
        // With 100 in the bare frame, half fade should give (255 + 100) / 2 = 177.
        EXPECT_NEAR(Channel(half, trail, c), (255 + Channel(bare, trail, c)) / 2, 10) << c;
        EXPECT_NEAR(Channel(full, trail, c), 255, 6) << c;
    }
}

TEST(SfxAndBatchingGLTest, ACurveFollowsItsTurnedObject) {
    CubeScene scene;
    ASSERT_TRUE(scene.Open());
    scene.pCube->iStatusFlags &= ~Object::kStatusVisible;
    const Vector3 origin(-0.8f, -0.8f, 0.0f);
    Object* shape = scene.oScene.Add(Object::kTypeShape, Object::kStatusVisible, origin);
    ObjectShapeAttributes* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    GFXCurve* curve = attributes->AddCurve();
    ASSERT_NE(curve, nullptr);
    curve->SetStartColor(0xFFFF00FFu);
    curve->SetEndColor(0xFFFF00FFu);
    curve->oCurve.AddPoint(Vector3(0, 0, 0));
    curve->oCurve.AddPoint(Vector3(1.2f, 0, 0));
    // A quarter turn about z takes the curve's +x to the world's +y or -y: up the screen, not across it.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 0, 1), 3.14159265f / 2.0f);
    shape->oTransform.SetRotation(turn, kGlobalSpace);
    shape->Update(true);

    ASSERT_TRUE(scene.DrawFrame());
    const std::vector<u8> frame = scene.ReadFrame();
    DumpFrame(frame, "curve-turned.png");
    // Searches a 3 x 3 patch, since a thin line may be rasterised a pixel away from the projected
    // point.
    auto yellowNear = [&](const Vector3& p) {
        const ScreenPoint s = Project(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const u8* pixel = CubeScene::PixelAt(frame, u32(s.x + dx), u32(s.y + dy));
                if (pixel[0] > 200 && pixel[1] > 200 && pixel[2] < 100) return true;
            }
        return false;
    };
    const Vector3 along = shape->oTransform.ComputeGlobalXAxis();
    EXPECT_TRUE(yellowNear(origin + along * 0.6f)) << "halfway along the turned curve";
    // Had the turn been lost, along would be the world's x axis and the check above would pass on
    // an unturned curve.
    EXPECT_TRUE(std::fabs(along.y) > 0.99f);
    EXPECT_FALSE(yellowNear(origin + Vector3(0.6f, 0, 0))) << "not where the unturned curve would lie";
}

}  // namespace
}  // namespace SfxAndBatchingGLTest
