// Dynamic shadows on llvmpipe: a cube over a white plane, lit by one
// directional light, drawn by the renderer with every shadow method and mode.
// Where the cube's shadow falls is worked out from the geometry: the cube's
// centre carried along the light onto the plane, then through the camera.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;

const u16 kFrameSize = 256;
// The device doubles what it draws: the plane comes out 0xE0.
const GFXColor kPlaneColor = 0x707070FFu;
const float kPlaneLevel = 224.0f;
const GFXColor kCubeColor = 0x601818FFu;
const Vector3 kCameraPosition(0.0f, 6.0f, 9.0f);
const Vector3 kCubeCentre(0.0f, 1.0f, 0.0f);
// The light travels to the right and down: the shadow falls right of the cube, clear of it on screen.
const Vector3 kLightRight(1.0f, -1.0f, 0.3f);
const Vector3 kLightLeft(-1.0f, -1.0f, 0.3f);
// A point of the plane no shadow reaches, to compare with.
const Vector3 kLitPoint(-3.5f, 0.0f, 3.0f);

std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}
void RecordMessage(int category, const char* text) {
    if (category == kLogCategoryRendering) Messages().push_back(text);
}

GFXMesh* MakeBoxMesh(const Vector3& size) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return nullptr;
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset || !GFXMeshGenerator::GetInstance()->GenerateBox(subset, size, Vector3(0, 0, 0))) {
        mesh->Release();
        return nullptr;
    }
    mesh->ComputeBoundingVolumes();
    return mesh;
}

GFXMaterial* MakeFlatMaterial(GFXColor colour, bool caster, bool receiver) {
    GFXMaterial* material = RendererTest::NewMaterial();
    material->SetEmissiveColor(colour);
    material->SetAmbientColor(0x000000FFu);
    material->SetDiffuseColor(0x000000FFu);
    material->SetSpecularColor(0x000000FFu);
    material->SetUseFog(false);
    material->SetDynLightingShadowCaster(caster);
    material->SetDynLightingShadowReceiver(receiver);
    return material;
}

class ShadowsGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        // The soft shadows draw through the effects' framebuffers.
        ASSERT_TRUE(oKernelDevice.oDevice.Init(0, 0, kFrameSize, kFrameSize, false, true, 0, true,
                                               GFXDeviceGL_EGL::GetHeadlessWindow(), false, false));
        Scene* scene = oScene.pScene;
        scene->oBackgroundColor = 0x203040FFu;
        scene->oShadowAmbientColor = 0x404040FFu;

        pCamera = oScene.Add(Object::kTypeCamera, 0, kCameraPosition);
        pCamera->oTransform.Target(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        pCamera->Update(true);
        scene->SetActiveCamera(pCamera);

        pLight = oScene.Add(Object::kTypeLight, Object::kStatusVisible);
        ObjectLightAttributes* light = LightOf();
        light->SetType(GFXLight::kLightTypeDirectional);
        light->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicSetting |
                        ObjectLightAttributes::kFlagActive;
        light->iColor = 0xFFFFFFFFu;
        PointLight(kLightRight);

        pPlaneMesh = MakeBoxMesh(Vector3(14.0f, 0.2f, 14.0f));
        pCubeMesh = MakeBoxMesh(Vector3(1.0f, 1.0f, 1.0f));
        ASSERT_TRUE(pPlaneMesh && pCubeMesh);
        pPlaneMaterial = MakeFlatMaterial(kPlaneColor, false, true);
        pCubeMaterial = MakeFlatMaterial(kCubeColor, true, false);
        pPlane = oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(0.0f, -0.1f, 0.0f));
        RendererTest::GiveMesh(pPlane, pPlaneMesh, {pPlaneMaterial});
        pCube = oScene.Add(Object::kTypeShape, Object::kStatusVisible, kCubeCentre);
        RendererTest::GiveMesh(pCube, pCubeMesh, {pCubeMaterial});

        pRenderer = new Renderer;
        pShadows = pRenderer->GetShadowManager();
        Messages().clear();
        Log::SetMessageCallback(RecordMessage);
    }
    void TearDown() override {
        Log::SetMessageCallback(nullptr);
        delete pRenderer;
        for (Resource* r : std::vector<Resource*>{pPlaneMaterial, pCubeMaterial, pPlaneMesh, pCubeMesh})
            if (r) r->Release();
    }

    ObjectLightAttributes* LightOf() const {
        return static_cast<ObjectLightAttributes*>(pLight->GetAttributes(Object::kTypeLight));
    }
    // Turns the light to travel along the direction.
    void PointLight(const Vector3& direction) {
        vLightDirection = direction.GetNormalized();
        pLight->oTransform.Target(direction, Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        pLight->Update(true);
    }

    // Makes the window that size, as a player's window resized by its user.
    void ResizeWindow(u16 width, u16 height) {
        oKernelDevice.oDevice.GetRenderTarget()->Resize(width, height);
        iWidth = oKernelDevice.oDevice.GetRenderTarget()->GetWidth();
        iHeight = oKernelDevice.oDevice.GetRenderTarget()->GetHeight();
    }

    std::vector<u8> DrawAndRead(const char* dumpName) {
        EXPECT_TRUE(pRenderer->Draw(oScene.pScene, true));
        std::vector<u8> pixels(size_t(iWidth) * iHeight * 4);
        GLCALL(glReadPixels)(0, 0, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
            std::vector<u8> flipped(pixels.size());
            const size_t row = size_t(iWidth) * 4;
            for (u32 y = 0; y < iHeight; ++y) std::memcpy(&flipped[y * row], &pixels[(iHeight - 1 - y) * row], row);
            Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + dumpName).c_str(), iWidth, iHeight,
                                                   flipped.data());
        }
        return pixels;
    }

    // The frame position of a world point through the camera of the last draw.
    void ToScreen(const Vector3& world, int& x, int& y) const {
        const ObjectCameraAttributes* camera =
            static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        const Vector3 ndc = camera->oViewProjectionMatrix.TransformVector44(world);
        x = int((ndc.x + 1.0f) * 0.5f * iWidth);
        y = int((ndc.y + 1.0f) * 0.5f * iHeight);
    }
    // The mean red level of a 5 x 5 patch around the world point.
    float Level(const std::vector<u8>& frame, const Vector3& world) const {
        int cx, cy;
        ToScreen(world, cx, cy);
        float sum = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += frame[(size_t(cy + dy) * iWidth + size_t(cx + dx)) * 4];
        return sum / 25.0f;
    }
    // Where the cube's centre lands on the plane along the light.
    Vector3 ShadowCentre() const {
        const float t = -kCubeCentre.y / vLightDirection.y;
        return kCubeCentre + vLightDirection * t;
    }
    // The frame shows the cube's shadow where the light puts it, and nowhere near the lit point.
    void ExpectShadowAtCentre(const std::vector<u8>& frame, const std::string& what) const {
        const float lit = Level(frame, kLitPoint);
        const float shaded = Level(frame, ShadowCentre());
        EXPECT_NEAR(lit, kPlaneLevel, 3) << what << ": the plane away from the shadow keeps its colour";
        // Shadowed: the plane's colour times the shadow ambient (a quarter).
        EXPECT_NEAR(shaded, kPlaneLevel * 0x40 / 255.0f, 12) << what;
    }

    DeviceGLTestSupport::KernelDevice oKernelDevice;
    SceneTest::SceneWorld oScene;
    Renderer* pRenderer = nullptr;
    RendererShadowManager* pShadows = nullptr;
    Object* pCamera = nullptr;
    Object* pLight = nullptr;
    Object* pPlane = nullptr;
    Object* pCube = nullptr;
    GFXMesh* pPlaneMesh = nullptr;
    GFXMesh* pCubeMesh = nullptr;
    GFXMaterial* pPlaneMaterial = nullptr;
    GFXMaterial* pCubeMaterial = nullptr;
    Vector3 vLightDirection;
    u16 iWidth = kFrameSize;
    u16 iHeight = kFrameSize;
};

TEST_F(ShadowsGLTest, TheFirstDrawSwitchesToCascadesAndMakesFourMaps) {
    std::vector<u8> frame = DrawAndRead("shadow-first.png");
    const std::vector<std::string> expected = {
        "Switching to CSM shadows", "Created Depth Shadow Texture : 512x512", "Created Depth Shadow Texture : 512x512",
        "Created Depth Shadow Texture : 512x512", "Created Depth Shadow Texture : 512x512"};
    ASSERT_GE(Messages().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(Messages().begin(), Messages().begin() + 5), expected);
    EXPECT_EQ(pShadows->bCascadedActive, 1u);
    EXPECT_EQ(pShadows->aLightData[0].iSplitCount, 4u);
    // The first receivers pass finds no soft texture and falls back to hard shadows (shown all the same).
    ExpectShadowAtCentre(frame, "first frame");
}

TEST_F(ShadowsGLTest, EveryMethodAndModeShadowsWhereTheLightPutsTheCube) {
    struct Case {
        const char* sName;
        bool bCascaded;
        u16 iCascades;
        u16 iPCF;
        bool bSoft;
        u16 iWidth = kFrameSize, iHeight = kFrameSize;
    };
    const Case cases[] = {
        {"csm-1", true, 1, 0, false}, {"csm-2", true, 2, 0, false}, {"csm-3", true, 3, 0, false},
        {"csm-4", true, 4, 0, false}, {"csm-4-pcf4", true, 4, 4, false}, {"csm-4-pcf8", true, 4, 8, false},
        {"csm-4-soft", true, 4, 0, true}, {"tsm-warped", false, 1, 0, false}, {"tsm-soft", false, 1, 0, true},
        // A window of no power of two gives soft textures of none either (120 x 90), addressed in texels.
        {"csm-4-soft-240x180", true, 4, 0, true, 240, 180}, {"tsm-soft-240x180", false, 1, 0, true, 240, 180},
    };
    for (const Case& c : cases) {
        ResizeWindow(c.iWidth, c.iHeight);
        pShadows->EnableCascadedShadows(c.bCascaded);
        pShadows->SetShadowCascadeCount(c.iCascades);
        pShadows->SetShadowPCFSampleCount(c.iPCF);
        pShadows->EnableSoftShadows(c.bSoft);
        DrawAndRead("warm-up.png");  // the mode switches, the soft textures are sized by the first pass
        const std::vector<u8> frame = DrawAndRead((std::string("shadow-") + c.sName + ".png").c_str());
        EXPECT_EQ(pShadows->bCascadedActive, c.bCascaded ? 1u : 0u) << c.sName;
        EXPECT_EQ(pShadows->bSoftActive, c.bSoft ? 1u : 0u) << c.sName;
        if (!c.bCascaded) {
            EXPECT_EQ(pShadows->bTrapezoidal, 1u) << c.sName << ": the light is far from the view";
        }
        ExpectShadowAtCentre(frame, c.sName);
    }
}

TEST_F(ShadowsGLTest, TurningTheLightMovesTheShadow) {
    DrawAndRead("turn-warm-up.png");
    const std::vector<u8> right = DrawAndRead("shadow-right.png");
    const Vector3 rightCentre = ShadowCentre();
    ExpectShadowAtCentre(right, "light to the right");
    PointLight(kLightLeft);
    const std::vector<u8> left = DrawAndRead("shadow-left.png");
    ExpectShadowAtCentre(left, "light to the left");
    EXPECT_NEAR(Level(left, rightCentre), kPlaneLevel, 3) << "the old place is lit again";
}

TEST_F(ShadowsGLTest, NoShadowWhenOffOrFromAPointLight) {
    pShadows->bShadowsEnabled = 0;
    const std::vector<u8> off = DrawAndRead("shadow-off.png");
    EXPECT_NEAR(Level(off, ShadowCentre()), kPlaneLevel, 3);

    pShadows->bShadowsEnabled = 1;
    LightOf()->SetType(GFXLight::kLightTypePoint);
    DrawAndRead("point-warm-up.png");
    const std::vector<u8> point = DrawAndRead("shadow-point.png");
    EXPECT_NEAR(Level(point, ShadowCentre()), kPlaneLevel, 3) << "a point light casts no shadow, not even an old one";
}

// A device without cascades keeps the single map of a fresh manager: its first draw builds that map all the same,
// and the soft textures, which the receivers pass then sizes to half the window.
TEST_F(ShadowsGLTest, WithoutCascadesTheFirstDrawBuildsTheSingleMapAndTheSoftTextures) {
    oKernelDevice.oDevice.oCaps.iMaxTextureUnits = 3;
    DrawAndRead("single-first.png");
    EXPECT_EQ(pShadows->bCascadedActive, 0u);
    ASSERT_NE(pShadows->aLightData[0].aDepthTextures[0], nullptr);
    EXPECT_EQ(pShadows->aLightData[0].aDepthTextures[1], nullptr);
    std::vector<std::string> made;  // the device also logs the programs it makes
    for (const std::string& m : Messages())
        if (m.rfind("Created Depth", 0) == 0 || m.rfind("Created Soft", 0) == 0) made.push_back(m);
    EXPECT_EQ(made, (std::vector<std::string>{"Created Depth Shadow Texture : 512x512",
                                                 "Created Soft Shadow Textures : 64x64",
                                                 "Created Soft Shadow Textures : 128x128"}));
    const std::vector<u8> frame = DrawAndRead("single-soft.png");
    EXPECT_EQ(pShadows->bSoftActive, 1u);
    ExpectShadowAtCentre(frame, "single soft map");
}

// A cascade map the device refuses drops the cascades without a word; the next draw switches back and tries again.
TEST_F(ShadowsGLTest, ARefusedCascadeMapDropsTheCascadesUntilTheNextDraw) {
    GFXDevice::Caps& caps = oKernelDevice.oDevice.oCaps;
    const u32 largest = caps.iMaxTextureSize;
    caps.iMaxTextureSize = 256;  // below the 512-texel maps
    DrawAndRead("refused.png");
    EXPECT_EQ(pShadows->bCascadedActive, 0u);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(pShadows->aLightData[0].aDepthTextures[s], nullptr) << s;
    caps.iMaxTextureSize = largest;
    Messages().clear();
    const std::vector<u8> frame = DrawAndRead("retried.png");
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], "Switching to CSM shadows");
    EXPECT_EQ(pShadows->bCascadedActive, 1u);
    ExpectShadowAtCentre(frame, "retried");
}

// A wall that is an occluder, casts and receives, stands on the plane and hides two far receivers: with
// occlusion culling on they are culled from the fifth frame. The shadows must not notice: the maps are fitted to
// what the view's frustum holds, so the frame with culling on is the frame with culling off, byte for byte.
TEST_F(ShadowsGLTest, OcclusionCullingLeavesEveryShadowAsItIs) {
    ASSERT_TRUE(oKernelDevice.oDevice.oCaps.bOcclusionQueries);
    GFXMesh* wallMesh = MakeBoxMesh(Vector3(12.0f, 4.0f, 0.5f));
    GFXMaterial* wallMaterial = MakeFlatMaterial(0x505068FFu, true, true);
    GFXMaterial* hiddenMaterial = MakeFlatMaterial(0x20A020FFu, true, true);
    ASSERT_TRUE(wallMesh && wallMaterial && hiddenMaterial);
    Object* wall = oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(0.0f, 2.0f, -4.0f));
    RendererTest::GiveMesh(wall, wallMesh, {wallMaterial});
    static_cast<ObjectShapeAttributes*>(wall->GetAttributes(Object::kTypeShape))
        ->GetMeshInstance()
        ->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    std::vector<Object*> hidden;
    for (const Vector3& at : {Vector3(-2.0f, 0.5f, -9.0f), Vector3(2.0f, 0.5f, -12.0f)}) {
        hidden.push_back(oScene.Add(Object::kTypeShape, Object::kStatusVisible, at));
        RendererTest::GiveMesh(hidden.back(), pCubeMesh, {hiddenMaterial});
    }
    RendererOcclusionManager* occlusion = pRenderer->GetOcclusionManager();
    const auto listed = [&](const Object* object) {
        for (u32 i = 0; i < pRenderer->aShapeObjects.GetCount(); ++i)
            if (pRenderer->aShapeObjects[i] == object) return true;
        return false;
    };
    // Every round is answered by the next frame.
    const auto drawFrames = [&](u32 frames, const std::string& name) {
        std::vector<u8> frame;
        for (u32 i = 0; i < frames; ++i) {
            frame = DrawAndRead(name.c_str());
            GLCALL(glFinish)();
        }
        return frame;
    };

    const struct {
        const char* sName;
        bool bCascaded, bSoft;
    } modes[] = {{"csm-hard", true, false}, {"csm-soft", true, true}, {"tsm-hard", false, false}, {"tsm-soft", false, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.sName);
        pShadows->EnableCascadedShadows(mode.bCascaded);
        pShadows->EnableSoftShadows(mode.bSoft);
        occlusion->bEnabled = 1;
        const std::vector<u8> culled = drawFrames(6, std::string("culling-on-") + mode.sName + ".png");
        EXPECT_EQ(pShadows->bCascadedActive, mode.bCascaded ? 1u : 0u);
        EXPECT_EQ(pShadows->bSoftActive, mode.bSoft ? 1u : 0u);
        EXPECT_FALSE(listed(hidden[0]) || listed(hidden[1])) << "the receivers behind the wall are culled";
        EXPECT_TRUE(listed(wall));
        const u32 culledReceivers = pShadows->aLightData[0].aReceiverRenderInfos.GetCount();
        occlusion->bEnabled = 0;
        const std::vector<u8> whole = drawFrames(2, std::string("culling-off-") + mode.sName + ".png");
        EXPECT_TRUE(listed(hidden[0]) && listed(hidden[1]));
        // The soft term is blurred in a texture of its own: the hidden receivers are drawn there as without culling.
        const u32 wholeReceivers = pShadows->aLightData[0].aReceiverRenderInfos.GetCount();
        EXPECT_EQ(mode.bSoft ? wholeReceivers : wholeReceivers - 2, culledReceivers);
        ASSERT_EQ(culled.size(), whole.size());
        u32 differing = 0;
        for (size_t i = 0; i < culled.size(); i += 4) differing += std::memcmp(&culled[i], &whole[i], 4) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "pixels that culling changed";
        ExpectShadowAtCentre(whole, mode.sName);
    }
    occlusion->bEnabled = 1;
    for (Resource* r : std::vector<Resource*>{wallMesh, wallMaterial, hiddenMaterial}) r->Release();
}

// An object's count lags a round behind: a receiver that comes out from behind the occluder is still culled in
// the frame it does so. It is then missing for that frame, as any culled object that comes into view is; but its
// soft term must not be laid onto whatever stands where it would be drawn. Here it lies in the shadow of a slab,
// before a wall that receives nothing: the wall's pixels must be those of a frame without the receiver.
TEST_F(ShadowsGLTest, AReceiverStillCulledAsItComesIntoViewLeavesNoSoftShadowBehind) {
    ASSERT_TRUE(oKernelDevice.oDevice.oCaps.bOcclusionQueries);
    GFXMesh* wallMesh = MakeBoxMesh(Vector3(12.0f, 4.0f, 0.5f));
    GFXMesh* slabMesh = MakeBoxMesh(Vector3(4.0f, 0.2f, 4.0f));
    GFXMaterial* wallMaterial = MakeFlatMaterial(0x505068FFu, false, false);
    GFXMaterial* slabMaterial = MakeFlatMaterial(0x303030FFu, true, false);
    GFXMaterial* receiverMaterial = MakeFlatMaterial(0x20A020FFu, false, true);
    ASSERT_TRUE(wallMesh && slabMesh && wallMaterial && slabMaterial && receiverMaterial);
    Object* wall = oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(0.0f, 2.0f, -4.0f));
    RendererTest::GiveMesh(wall, wallMesh, {wallMaterial});
    static_cast<ObjectShapeAttributes*>(wall->GetAttributes(Object::kTypeShape))
        ->GetMeshInstance()
        ->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    // Up the light's path from the receiver's place before the wall.
    const Vector3 before(0.0f, 2.5f, -2.5f);
    Object* slab = oScene.Add(Object::kTypeShape, Object::kStatusVisible, before - vLightDirection * 2.0f);
    RendererTest::GiveMesh(slab, slabMesh, {slabMaterial});
    Object* receiver = oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(2.0f, 0.5f, -9.0f));
    RendererTest::GiveMesh(receiver, pCubeMesh, {receiverMaterial});
    const auto listed = [&](const Object* object) {
        for (u32 i = 0; i < pRenderer->aShapeObjects.GetCount(); ++i)
            if (pRenderer->aShapeObjects[i] == object) return true;
        return false;
    };
    const auto hiddenReceiver = [&](const Object* object) {
        for (u32 i = 0; i < pShadows->aHiddenShadowReceivers.GetCount(); ++i)
            if (pShadows->aHiddenShadowReceivers[i] == object) return true;
        return false;
    };

    for (const bool cascaded : {true, false}) {
        SCOPED_TRACE(cascaded ? "cascaded" : "warped");
        pShadows->EnableCascadedShadows(cascaded);
        pShadows->EnableSoftShadows(true);
        receiver->iStatusFlags |= Object::kStatusVisible;
        receiver->oTransform.SetTranslation(Vector3(2.0f, 0.5f, -9.0f), kGlobalSpace);
        receiver->Update(true);
        // Every round is answered by the next frame.
        for (u32 frame = 0; frame < 6; ++frame) {
            DrawAndRead("soft-ghost-behind.png");
            GLCALL(glFinish)();
        }
        ASSERT_FALSE(listed(receiver)) << "culled behind the wall";

        receiver->oTransform.SetTranslation(before, kGlobalSpace);
        receiver->Update(true);
        const std::vector<u8> out = DrawAndRead(cascaded ? "soft-ghost-csm.png" : "soft-ghost-tsm.png");
        GLCALL(glFinish)();
        ASSERT_EQ(pShadows->bSoftActive, 1u);
        ASSERT_FALSE(listed(receiver)) << "its count still says hidden";
        ASSERT_TRUE(hiddenReceiver(receiver));

        receiver->iStatusFlags &= ~Object::kStatusVisible;
        const std::vector<u8> without = DrawAndRead(cascaded ? "soft-ghost-none-csm.png" : "soft-ghost-none-tsm.png");
        GLCALL(glFinish)();
        ASSERT_EQ(out.size(), without.size());
        // The wall's pixels in the frame without the receiver, by its colour at a point of the wall on screen.
        const size_t probe = (size_t(kFrameSize) * 13 / 16 * kFrameSize + kFrameSize / 8) * 4;
        u32 wallPixels = 0, changed = 0;
        for (size_t i = 0; i < without.size(); i += 4) {
            if (std::memcmp(&without[i], &without[probe], 4) != 0) continue;
            ++wallPixels;
            changed += std::memcmp(&out[i], &without[i], 4) != 0 ? 1 : 0;
        }
        EXPECT_GT(wallPixels, 1000u);
        EXPECT_EQ(changed, 0u) << "wall pixels darkened by the soft term of a receiver not drawn";
    }
    receiver->iStatusFlags |= Object::kStatusVisible;
    for (Resource* r : std::vector<Resource*>{wallMesh, slabMesh, wallMaterial, slabMaterial, receiverMaterial})
        r->Release();
}

}  // namespace
