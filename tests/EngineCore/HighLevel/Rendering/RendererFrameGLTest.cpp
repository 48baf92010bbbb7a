/*
 * Draws whole frames through Renderer::Draw into a 64 x 64 GL context and checks the order of the
 * frame's steps as well as the pixels they leave. The fixture swaps the renderer's managers for
 * recording ones, whose steps land in a shared trace that FrameTrace cuts down to those of the
 * frame itself. One test runs a table of cases over the same scene, device and context, so it has
 * to undo after each case what it changed. The other works out the exact colour of a half fade.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace RendererTest {
namespace {

using DeviceGLTestSupport::DeviceGLTest;
using ObjectTest::LogLines;
using Veltane::Testing::GLTestHarness;

// The three channels differ from each other and from the red painted beforehand, so a swapped
// channel or an undrawn frame shows.
const GFXColor kBackground = 0x2040C0FFu;

// The frame-level steps of the trace: what the frame itself calls, not the camera draw's passes.
std::vector<std::string> FrameTrace() {
    std::vector<std::string> steps;
    for (const std::string& entry : Trace()) {
        for (const char* prefix : {"Terrain", "PrepareRenderMaps", "HUD", "Reflections", "camera", "DrawMask"}) {
            // Matches the start of the entry, so "camera 100" passes for "camera". The break keeps
            // an entry from being added twice.
            if (entry.compare(0, std::string(prefix).size(), prefix) == 0) {
                steps.push_back(entry);
                break;
            }
        }
    }
    return steps;
}

// The harness's 64 x 64 context drawing for an initialised device in the kernel, with a resource factory, the
// scene world of the scene tests and a recording renderer.
class RendererFrameGLTest : public DeviceGLTest {
protected:
    void SetUp() override {
        DeviceGLTest::SetUp();
        // The kernel is shared beyond this test, so its factory is remembered here and put back in
        // TearDown.
        pPreviousFactory = Kernel::GetInstance()->pResourceFactory;
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
        // The fade is a 2D rectangle: it needs the white texture and the 2D buffers.
        ASSERT_TRUE(oDevice.CreateDummyTexture() && oDevice.Create2DQuadBuffer() &&
                    oDevice.Create2DRenderingBuffer(GFXDevice::k2DRenderingVertexCount));
        pRenderer = new RecordingRenderer;
        // The HUD and effects managers are kept at hand because the tests set their state; the
        // other three are installed without keeping a pointer.
        pHUD = Replace(pRenderer->pHUDManager, new RecordingHUD, pRenderer);
        pEffects = Replace(pRenderer->pEffectManager, new RecordingEffects, pRenderer);
        Replace(pRenderer->pReflectionManager, new RecordingReflections, pRenderer);
        Replace(pRenderer->pShadowManager, new RecordingShadows, pRenderer);
        Replace(pRenderer->pOcclusionManager, new RecordingOcclusion, pRenderer);
    }
    void TearDown() override {
        // The renderer goes first, while the device, its target and the test's factory are still
        // in place.
        delete pRenderer;
        oDevice.ReleaseBuiltInResources();
        oDevice.SetRenderTarget(nullptr);
        Kernel::GetInstance()->pResourceFactory = pPreviousFactory;
        DeviceGLTest::TearDown();
    }
    // Fills the frame with red, so that a frame that draws nothing shows.
    void PaintRed() {
        ASSERT_TRUE(oHarness.MakeCurrent());
        oDevice.Clear(true, true, true, 0xFF0000FFu);
    }

    ResourceFactory oFactory;
    ResourceFactory* pPreviousFactory = nullptr;
    SceneTest::SceneWorld oScene;
    RecordingRenderer* pRenderer = nullptr;
    RecordingHUD* pHUD = nullptr;
    RecordingEffects* pEffects = nullptr;
};

TEST_F(RendererFrameGLTest, TheFrameByItsCases) {
    struct Case {
        const char* pWhat;
        bool bScene, bCamera;
        u32 eFadeMode;
        float fFadeFactor;
        bool bCovered, bBeginRefused, bZeroWidth, bRenderMapsChangeClear;
        bool bResult;
        std::vector<std::string> aTrace;
        u8 aPixel[4];
        u32 iWarnings;
    };
    const std::vector<std::string> mapsAndOutputs = {"PrepareRenderMaps", "HUD DrawOffscreenOutputs",
                                                     "Reflections Update"};
    // Builds the usual trace around the three steps common to most cases; `terrain` is false for a
    // null scene, which has no terrain to update.
    auto with = [&](std::vector<std::string> tail, bool terrain = true) {
        std::vector<std::string> steps;
        if (terrain) steps.push_back("Terrain Update 100");
        steps.insert(steps.end(), mapsAndOutputs.begin(), mapsAndOutputs.end());
        steps.insert(steps.end(), tail.begin(), tail.end());
        return steps;
    };
    // A full white fade gives 254, not 255: the colour is halved to 127 and drawn at twice its
    // value. A zero-width target fails before the first step, while a refused BeginScene still
    // runs the map steps and returns true. Fade mode 2 stops after the terrain update. A missing
    // camera warns unless the HUD covers the screen.
    const Case cases[] = {
        {"null scene", false, false, 1, 0.0f, false, false, false, false, true,
         with({"HUD Draw", "DrawMask"}, false), {0, 0, 0, 255}, 0},
        {"null scene, full white fade", false, false, 1, 1.0f, false, false, false, false, true,
         with({"HUD Draw", "DrawMask"}, false), {254, 254, 254, 255}, 0},
        {"scene and camera", true, true, 0, 0.0f, false, false, false, false, true,
         with({"camera 100", "HUD Draw", "DrawMask"}), {0x20, 0x40, 0xC0, 255}, 0},
        {"no active camera", true, false, 0, 0.0f, false, false, false, false, true,
         {"Terrain Update none", "PrepareRenderMaps", "HUD DrawOffscreenOutputs", "Reflections Update", "HUD Draw",
          "DrawMask"},
         {0x20, 0x40, 0xC0, 255}, 1},
        {"HUD covers the screen", true, false, 0, 0.0f, true, false, false, false, true,
         {"Terrain Update none", "PrepareRenderMaps", "HUD DrawOffscreenOutputs", "Reflections Update", "HUD Draw",
          "DrawMask"},
         {0x20, 0x40, 0xC0, 255}, 0},
        {"zero-width target", true, true, 0, 0.0f, false, false, true, false, false, {}, {255, 0, 0, 255}, 0},
        {"BeginScene refused", true, true, 0, 0.0f, false, true, false, false, true, with({}), {255, 0, 0, 255}, 0},
        {"fade mode 2", true, true, 2, 0.0f, false, false, false, false, true, {"Terrain Update 100"},
         {255, 0, 0, 255}, 0},
        {"render maps change the clear colour", true, true, 0, 0.0f, false, false, false, true, true,
         with({"camera 100", "HUD Draw", "DrawMask"}), {0x20, 0x40, 0xC0, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Scene* scene = oScene.pScene;
        scene->oBackgroundColor = kBackground;
        if (!scene->pTerrain) scene->pTerrain = new RecordingTerrain;
        Object* camera = c.bCamera ? oScene.Add(Object::kTypeCamera) : nullptr;
        if (camera) camera->SetID(100);
        scene->SetActiveCamera(camera);
        // Moving the shape leaves it out of date, so its state after Draw tells whether the scene
        // was updated.
        Object* moved = oScene.Add(Object::kTypeShape);
        moved->oTransform.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kGlobalSpace);
        pEffects->eFadeMode = c.eFadeMode;
        pEffects->eMaskMode = 1;
        pEffects->oFadeColor = 0xFFFFFFFFu;
        pEffects->fFadeFactor = c.fFadeFactor;
        pHUD->bCovered = c.bCovered;
        // Leaves green as the clear colour in the middle of the frame. The expected pixel is still
        // the background, so Draw has to set its own clear colour after the render maps.
        pRenderer->fInRenderMaps = [&]() {
            if (c.bRenderMapsChangeClear) oDevice.oInputDatas.cClearColor = 0x00FF00FFu;
        };
        GFXDeviceContext* context = oHarness.GetRenderTarget()->GetDeviceContext();
        const u16 width = context->iWidth;
        if (c.bZeroWidth) context->iWidth = 0;
        PaintRed();
        // A context already marked as in a scene makes BeginScene refuse.
        if (c.bBeginRefused) context->iFlags |= GFXDeviceContext::kFlagInScene;
        GFXRenderTarget* target = oHarness.GetRenderTarget();
        target->AddRef();
        HUDTree* tree = new HUDTree;
        pHUD->DrawTree(tree);
        // The test gives up its own reference once the tree is queued; the queue must be empty
        // after Draw, even in the cases that return early.
        tree->Release();
        // Cleared after the setup, so that the trace and the log hold what Draw itself causes.
        Trace().clear();
        LogLines log;

        EXPECT_EQ(pRenderer->Draw(c.bScene ? scene : nullptr, true), c.bResult);

        // Undone before the next case, which would otherwise inherit the refused scene or the zero
        // width.
        context->iFlags &= ~GFXDeviceContext::kFlagInScene;
        context->iWidth = width;
        target->Release();
        EXPECT_EQ(FrameTrace(), c.aTrace);
        EXPECT_EQ(moved->IsUpToDate(false), c.bScene && !c.bZeroWidth) << "the scene is updated before the fade test";
        EXPECT_EQ(log.Lines().size(), c.iWarnings);
        if (c.iWarnings) {
            EXPECT_EQ(log.Lines()[0], "W Renderer::Draw ( ) failed : no active camera found");
        }
        EXPECT_EQ(pHUD->GetQueuedTreeCount(), 0u) << "the HUD queue lasts one frame, drawn or not";
        EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {c.aPixel[0], c.aPixel[1], c.aPixel[2], c.aPixel[3]}}}));
        if (camera) scene->RemoveObject(camera, true);
        scene->RemoveObject(moved, true);
    }
}

// The frame with a half fade, written out to be looked at: the background under a grey veil.
TEST_F(RendererFrameGLTest, AHalfFadeVeilsTheClearedFrame) {
    // Black adds nothing to the colour, so the probes in two opposite corners show the veil alone:
    // 254 x 127 / 255 is 126.5, read back as 126.
    oScene.pScene->oBackgroundColor = 0x000000FFu;
    pEffects->eFadeMode = RendererEffectManager::kFadeModeFading;
    pEffects->oFadeColor = 0xFFFFFFFFu;
    pEffects->fFadeFactor = 0.5f;
    ASSERT_TRUE(pRenderer->Draw(oScene.pScene, true));
    // The halved white drawn at twice its value, at alpha 127: 254 x 127 / 255.
    // The target's alpha is blended as well: 127 x 127 / 255 + 255 x 128 / 255.
    EXPECT_TRUE(oHarness.CheckProbes({{1, 1, {126, 126, 126, 191}}, {62, 62, {126, 126, 126, 191}}}));
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
        std::vector<u8> pixels(64 * 64 * 4);
        GLCALL(glReadPixels)(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/renderer-half-fade.png").c_str(), 64, 64, pixels.data());
    }
}

}  // namespace
}  // namespace RendererTest
