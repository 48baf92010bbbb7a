// The whole-screen steps of the renderer on llvmpipe: the sky box, the
// background texture, the fade and the mask over the scene and the HUD, and
// the overlay movie letterboxed on targets of other shapes.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ShapeSceneTest {
namespace {

const u8 kScreenClear[3] = {0x20, 0x30, 0x40};

// A renderer that counts the sky's draws and checks the projection it leaves.
struct CountingRenderer : Renderer {
    bool DrawCurrentGeometry(bool wireframe, bool invert, u32 pass, float opacity, float depthOffset,
                             float lineWidth) override {
        ++iDraws;
        pLastVertices = pGFXDevice->oInputDatas.pVertexSource;
        return Renderer::DrawCurrentGeometry(wireframe, invert, pass, opacity, depthOffset, lineWidth);
    }
    u32 iDraws = 0;
    GFXVertexBuffer* pLastVertices = nullptr;
};

// A texture of width x height RGB texels given by a function of (x, y), first row at v = 0, with its mip levels
// (the sky material filters through them).
template <class F>
GFXTexture* MakeScreenTexture(u32 width, u32 height, F texel) {
    std::vector<u8> texels(size_t(width) * height * 3);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const std::array<u8, 3> c = texel(x, y);
            std::memcpy(&texels[(size_t(y) * width + x) * 3], c.data(), 3);
        }
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture)) return nullptr;
    if (!texture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, u16(width), u16(height),
                                   texels.data(), 0, false, 0)) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

void ExpectScreenPixel(const u8* pixel, int r, int g, int b, int tolerance, const std::string& where) {
    EXPECT_NEAR(pixel[0], r, tolerance) << where;
    EXPECT_NEAR(pixel[1], g, tolerance) << where;
    EXPECT_NEAR(pixel[2], b, tolerance) << where;
}

void DumpScreen(const std::vector<u8>& frame, const char* name) {
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/" + name);
}

class RendererScreenGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oCube.Open());
        delete oCube.pRenderer;
        oCube.pRenderer = pRenderer = new CountingRenderer;
        Kernel::GetInstance()->pMainRenderTarget = oCube.oDevice.GetRenderTarget();
    }
    void TearDown() override {
        for (GFXTexture* texture : aTextures) texture->Release();
        if (pTree) pTree->Release();
        Kernel::GetInstance()->pMainRenderTarget = nullptr;
    }
    template <class F>
    GFXTexture* Texture(u32 width, u32 height, F texel) {
        GFXTexture* texture = MakeScreenTexture(width, height, texel);
        if (texture) aTextures.push_back(texture);
        return texture;
    }
    // A full-width HUD picture of the colour across the middle rows (y from -0.5 to 0.5), queued for the frame.
    void QueueHUDBand(GFXColor colour) {
        if (!pTree) {
            pTree = new HUDTree;
            HUDElement* band = pTree->CreateElement(HUDElement::kTypePicture, nullptr);
            band->oPosition = Vector2(0.0f, 0.0f);
            band->oSize = Vector2(2.0f, 1.0f);
            band->oBackgroundColor = colour;
            band->oBorderColor = 0;
        }
        pTree->RunOneFrame(0.0f);
        pRenderer->GetHUDManager()->DrawTree(pTree);
    }
    std::vector<u8> Frame(const char* dumpName) {
        EXPECT_TRUE(oCube.DrawFrame());
        const std::vector<u8> frame = oCube.ReadFrame();
        DumpScreen(frame, dumpName);
        return frame;
    }

    CubeScene oCube;
    CountingRenderer* pRenderer = nullptr;
    HUDTree* pTree = nullptr;
    std::vector<GFXTexture*> aTextures;
};

TEST_F(RendererScreenGLTest, OnlyTheTopSkyFaceDrawsTintedAndTheMatricesComeBack) {
    Scene* scene = oCube.oScene.pScene;
    // The camera at the cube's side looks straight up: the +Y face fills the view.
    oCube.pCamera->oTransform.Target(Vector3(0.0f, 10.0f, kCameraDistance), Vector3(0.0f, 0.0f, -1.0f), 1.0f,
                                     kGlobalSpace);
    oCube.pCamera->Update(true);
    // The first frame of a fresh device and renderer: nothing has reset the device's material overrides yet.
    scene->SetSkyBoxTexturePositiveY(Texture(4, 4, [](u32, u32) { return std::array<u8, 3>{200, 100, 40}; }));
    scene->SetSkyBoxColor(0x804080FFu);
    const std::vector<u8> frame = Frame("sky-top-face.png");
    EXPECT_EQ(pRenderer->iDraws, 1u) << "one face, and no shape in view";
    EXPECT_EQ(pRenderer->pLastVertices, pRenderer->pSkyBoxMesh->GetSubsetAt(4)->GetVB()) << "subset 4 is +Y";
    // The texture tinted by the sky colour, which the device doubles as every lit colour: 0x80 keeps a channel,
    // 0x40 halves it.
    for (u32 y : {10u, 128u, 245u})
        for (u32 x : {10u, 128u, 245u})
            ExpectScreenPixel(CubeScene::PixelAt(frame, x, y), 201, 50, 40, 3, std::to_string(x) + "," + std::to_string(y));

    // Called alone, the pass answers by its faces and puts back the projection it changed.
    Matrix44 before, after, odd;
    odd.SetIdentity();
    odd.m[0] = 3.0f;
    oCube.oDevice.SetProjMatrix(&odd);
    pRenderer->pScene = scene;
    EXPECT_TRUE(pRenderer->DrawSkyBox(oCube.pCamera, true));
    oCube.oDevice.GetProjMatrix(&after);
    EXPECT_EQ(std::memcmp(after.m, odd.m, sizeof odd.m), 0);
    scene->SetSkyBoxTexturePositiveY(nullptr);
    EXPECT_FALSE(pRenderer->DrawSkyBox(oCube.pCamera, true)) << "no face at all";
    (void)before;
}

TEST_F(RendererScreenGLTest, TheBackgroundFillsTheViewportWithItsOffsetScaleAndWrap) {
    Scene* scene = oCube.oScene.pScene;
    // Left half red, right half green: u below or above 0.5.
    scene->SetBackgroundTexture(Texture(2, 2, [](u32 x, u32) {
        return x == 0 ? std::array<u8, 3>{255, 0, 0} : std::array<u8, 3>{0, 255, 0};
    }));
    scene->SetBackgroundTextureFilteringMode(0);
    struct Case {
        const char* pWhat;
        Vector2 oOffset, oScale;
        u8 iWrap;
        bool aGreen[4];  // at the columns 16, 80, 176 and 240 of 256
    };
    const Case cases[] = {
        {"as it is", Vector2(0, 0), Vector2(1, 1), 0, {false, false, true, true}},
        {"twice repeated", Vector2(0, 0), Vector2(2, 1), 0, {false, true, false, true}},
        {"shifted by a quarter", Vector2(0.25f, 0), Vector2(1, 1), 0, {false, true, true, false}},
        {"twice clamped", Vector2(0, 0), Vector2(2, 1), 1, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        scene->SetBackgroundTextureUVOffset(c.oOffset);
        scene->SetBackgroundTextureUVScale(c.oScale);
        scene->SetBackgroundTextureWrapU(c.iWrap);
        scene->SetBackgroundTextureWrapV(c.iWrap);
        const std::vector<u8> frame = Frame(c.iWrap ? "background-clamped.png" : "background.png");
        const u32 columns[4] = {16, 80, 176, 240};
        for (u32 i = 0; i < 4; ++i) {
            const int g = c.aGreen[i] ? 255 : 0;
            ExpectScreenPixel(CubeScene::PixelAt(frame, columns[i], 5), 255 - g, g, 0, 2, std::to_string(columns[i]));
        }
    }
    // The 3D view's matrices are back: the cube sits where it always does.
    const ScreenPoint centre = ProjectCubePoint(Vector3(0.0f, 0.0f, 0.5f));
    const std::vector<u8> withCube = Frame("background-cube.png");
    const u8* cube = CubeScene::PixelAt(withCube, u32(centre.x), u32(centre.y));
    EXPECT_FALSE((cube[0] > 250 && cube[2] < 5) || (cube[1] > 250 && cube[2] < 5)) << "the cube covers its middle";
    scene->SetBackgroundTexture(nullptr);
    pRenderer->pScene = scene;
    EXPECT_FALSE(pRenderer->DrawBackgroundTexture(oCube.pCamera, true));
}

TEST_F(RendererScreenGLTest, TheFadeCoversSceneHUDAndMask) {
    RendererEffectManager* effects = pRenderer->pEffectManager;
    EXPECT_EQ(effects->oFadeColor, 0u) << "a fade colour of 0 from the start";
    const GFXColor band = 0x3366CCFFu;
    ASSERT_TRUE(effects->SetFadeColor(MakeGFXColor(200, 40, 10, 255)) && effects->SetFadeMode(RendererEffectManager::kFadeModeFading));
    for (float factor : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(factor);
        effects->SetFadeFactor(factor);
        QueueHUDBand(band);
        const std::vector<u8> frame = Frame(factor == 0.5f ? "fade-half.png" : "fade.png");
        const double a = GFXColorChannelFromFloat(factor) / 255.0;
        auto faded = [&](int under, int fade) { return int(std::lround(under * (1.0 - a) + fade * a)); };
        // The clear colour in a corner, the HUD band at the middle of the left edge.
        ExpectScreenPixel(CubeScene::PixelAt(frame, 0, 0), faded(kScreenClear[0], 200), faded(kScreenClear[1], 40), faded(kScreenClear[2], 10),
                    2, "corner");
        ExpectScreenPixel(CubeScene::PixelAt(frame, 2, 128), faded(0x66, 200), faded(0xCC, 40), faded(0xFF, 10), 2, "band");
    }

    // The mask's bars over the HUD, the fade over them.
    effects->SetFadeFactor(0.5f);
    struct Case {
        RendererEffectManager::MaskMode eMode;
        const char* pDump;
    };
    for (const Case& c : {Case{RendererEffectManager::kMaskModeHorizontal, "mask-1.png"},
                          Case{RendererEffectManager::kMaskModeVertical, "mask-2.png"}}) {
        ASSERT_TRUE(effects->SetMaskMode(c.eMode));
        QueueHUDBand(band);
        const std::vector<u8> frame = Frame(c.pDump);
        const int black[3] = {100, 20, 5};  // black half covered by the fade
        for (u32 i = 0; i < kFrameSize; i += 3) {
            // Along the middle column (mode 1) or the middle row (mode 2): bars beyond 0.8 of the half side.
            const bool horizontal = c.eMode == RendererEffectManager::kMaskModeHorizontal;
            const u8* pixel = horizontal ? CubeScene::PixelAt(frame, 2, i) : CubeScene::PixelAt(frame, i, 2);
            const double edge = std::fabs((i + 0.5) / kFrameSize * 2.0 - 1.0);
            if (edge > 0.81) {
                ExpectScreenPixel(pixel, black[0], black[1], black[2], 2, std::to_string(i));
            } else if (edge < 0.79 && !horizontal) {
                ExpectScreenPixel(pixel, (kScreenClear[0] + 200) / 2, (kScreenClear[1] + 40) / 2, (kScreenClear[2] + 10) / 2, 2,
                            std::to_string(i));
            }
        }
    }
    ASSERT_TRUE(effects->SetMaskMode(RendererEffectManager::MaskMode(3)));
    QueueHUDBand(band);
    ExpectScreenPixel(CubeScene::PixelAt(Frame("mask-3.png"), 0, 0), (kScreenClear[0] + 200) / 2, (kScreenClear[1] + 40) / 2,
                (kScreenClear[2] + 10) / 2, 2, "mode 3 draws no bar");
}

TEST_F(RendererScreenGLTest, FogDarkensWithDistance) {
    Scene* scene = oCube.oScene.pScene;
    // White, unlit, fogged: the fog alone sets a pixel.
    GFXMaterial* white = RendererTest::NewMaterial();
    white->SetEmissiveColor(0xFFFFFFFFu);
    white->SetAmbientColor(0x000000FFu);
    white->SetDiffuseColor(0x000000FFu);
    white->SetSpecularColor(0x000000FFu);
    white->SetDynLightingReceiver(false);
    white->SetUseFog(true);
    // The camera at the origin looks down -Z; equal cubes (the far one six times larger, so as large on screen)
    // to the left at 10 and to the right at 60.
    oCube.pCamera->oTransform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), kGlobalSpace);
    oCube.pCamera->Update(true);
    oCube.pCube->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    oCube.pCube->oTransform.SetTranslation(Vector3(-2.0f, 0.0f, -10.0f), kGlobalSpace);
    RendererTest::GiveMesh(oCube.pCube, oCube.pMesh, {white});
    Object* far = oCube.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(12.0f, 0.0f, -60.0f));
    far->oTransform.scale = Vector3(6.0f, 6.0f, 6.0f);
    RendererTest::GiveMesh(far, oCube.pMesh, {white});
    white->Release();
    // Black fog, as a script sets it (scene.setFogDensity, scene.setFogColor).
    const float density = 0.02f;
    scene->fFogDensity = density;
    scene->oFogColor = 0x000000FFu;
    const std::vector<u8> frame = Frame("fog.png");
    // Each cube's middle: the fog factor exp(-density x distance) of its front face.
    struct Probe {
        double x, y, z;  // the middle of the front face
    };
    for (const Probe& p : {Probe{-2.0, 0.0, -9.5}, Probe{12.0, 0.0, -57.0}}) {
        const double t = std::tan(0.3839724);
        const u32 px = u32((p.x / -p.z / t + 1.0) * 0.5 * kFrameSize), py = u32((p.y / -p.z / t + 1.0) * 0.5 * kFrameSize);
        const int expected = int(std::lround(255.0 * std::exp(-density * -p.z)));
        ExpectScreenPixel(CubeScene::PixelAt(frame, px, py), expected, expected, expected, 6, "cube at " + std::to_string(p.z));
    }
}

// A movie whose picture is a texture the test made: width x height of it shown from the lower-left corner.
class TestMovie : public MOVMovie {
public:
    TestMovie(GFXTexture* texture, u16 width, u16 height) {
        pShown = texture;
        iFrameWidth = width;
        iFrameHeight = height;
    }
    GFXTexture* GetTexture() override { return pShown; }
    GFXTexture* pShown;
};

TEST(RendererOverlayMovieGLTest, LetterboxedPillarboxedAndBlackWithoutMovie) {
    struct Case {
        const char* pWhat;
        u16 iTargetWidth, iTargetHeight;
        u16 iFrameWidth, iFrameHeight, iTextureWidth, iTextureHeight;
        Vector2 oHalf;  // the picture's half extent in viewport units
    };
    const Case cases[] = {
        {"16:9 on 4:3", 64, 48, 64, 36, 64, 64, Vector2(1.0f, 0.75f)},
        {"4:3 on 16:9", 64, 36, 48, 36, 64, 64, Vector2(0.75f, 1.0f)},
        {"320 x 240 in 512 x 256, on 4:3", 64, 48, 320, 240, 512, 256, Vector2(1.0f, 1.0f)},
        {"no movie", 64, 48, 0, 0, 0, 0, Vector2(0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        DeviceGLTestSupport::KernelDevice kernel;
        ASSERT_TRUE(kernel.Init(c.iTargetWidth, c.iTargetHeight));
        Renderer* renderer = new Renderer;
        GFXRenderTarget* target = kernel.oDevice.GetRenderTarget();
        target->afViewport[0] = 0.25f;
        target->afViewport[2] = 0.5f;
        kernel.oDevice.Clear(true, true, true, 0xFF0000FFu);
        // Green inside the movie's frame, red in the rest of its texture: red must never show.
        GFXTexture* texture = c.iTextureWidth ? MakeScreenTexture(c.iTextureWidth, c.iTextureHeight, [&](u32 x, u32 y) {
            return x < c.iFrameWidth && y < c.iFrameHeight ? std::array<u8, 3>{0, 200, 0} : std::array<u8, 3>{255, 0, 0};
        })
                                              : nullptr;
        TestMovie* movie = texture ? new TestMovie(texture, c.iFrameWidth, c.iFrameHeight) : nullptr;
        EXPECT_TRUE(renderer->DrawOverlayMovie(movie));
        EXPECT_EQ(target->afViewport[0], 0.25f) << "the viewport comes back";
        EXPECT_EQ(target->afViewport[2], 0.5f);
        std::vector<u8> frame(size_t(c.iTargetWidth) * c.iTargetHeight * 4);
        GLCALL(glReadPixels)(0, 0, c.iTargetWidth, c.iTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
            std::vector<u8> flipped(frame.size());
            const size_t row = size_t(c.iTargetWidth) * 4;
            for (u32 y = 0; y < c.iTargetHeight; ++y)
                std::memcpy(&flipped[y * row], &frame[(c.iTargetHeight - 1 - y) * row], row);
            Veltane::Testing::PNGWriter::WriteRGBA(
                (std::string(folder) + "/overlay-" + std::to_string(c.iTargetHeight) + "-" +
                 std::to_string(c.iFrameWidth) + ".png").c_str(), c.iTargetWidth, c.iTargetHeight, flipped.data());
        }
        for (u32 y = 0; y < c.iTargetHeight; ++y)
            for (u32 x = 0; x < c.iTargetWidth; ++x) {
                const u8* p = &frame[(size_t(y) * c.iTargetWidth + x) * 4];
                const double u = (x + 0.5) / c.iTargetWidth * 2.0 - 1.0, v = (y + 0.5) / c.iTargetHeight * 2.0 - 1.0;
                const double inside = std::min(c.oHalf.x - std::fabs(u), c.oHalf.y - std::fabs(v));
                const std::string at = std::to_string(x) + "," + std::to_string(y);
                if (inside > 0.05)
                    ExpectScreenPixel(p, 0, 200, 0, 2, at);
                else if (inside < -0.05)
                    ExpectScreenPixel(p, 0, 0, 0, 0, at);
                ASSERT_LT(p[0], 10) << "no red: " << at;
            }
        if (movie) movie->Release();
        if (texture) texture->Release();
        delete renderer;
    }
}

}  // namespace
}  // namespace ShapeSceneTest
