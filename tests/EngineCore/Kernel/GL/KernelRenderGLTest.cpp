#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

const GFXColor kRed = 0xFF0000FFu;
const GFXColor kGreen = 0x00FF00FFu;
const u32 kUserID = 1;
const char* const kRenderFailure = "Unhandled exception during render... please update your drivers.";

// A heap that throws from the main thread's next allocation once armed: the drawing fails as a driver would.
struct ThrowingHeap {
    static void* Alloc(size_t size) {
        if (bArmed && std::this_thread::get_id() == oMainThread) {
            bArmed = false;
            throw std::bad_alloc();
        }
        return std::malloc(size);
    }
    static bool bArmed;
    static std::thread::id oMainThread;
};
bool ThrowingHeap::bArmed = false;
std::thread::id ThrowingHeap::oMainThread;

// A started kernel whose device was initialised as the client does when it opens a pack, with the harness's
// target as the main render target and the device's own window target current. The current game has a user in
// a scene, with a HUD tree and an active camera.
class KernelRenderGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        pKernel = Kernel::GetInstance();
        pKernel->Init(Kernel::kModeRuntime);
        pDevice = pKernel->pGFXDevice;
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
        pKernel->pMainRenderTarget = oHarness.GetRenderTarget();
        pKernel->pMainRenderTarget->AddRef();

        pGame = new Game;
        pGame->SetMinFrameTime(0.0f);  // no pacing sleep in a test
        pGame->ResetAverageFrameTimeSampleQueue(Game::kDefaultFrameTimeSampleCount);
        pPlayer = new GamePlayer;
        pPlayer->SetID(kUserID);
        pPlayer->SetGame(pGame);
        ASSERT_TRUE(pPlayer->CreateHUDTree());
        pGame->oPlayers.Add(kUserID, pPlayer);
        pGame->iCurrentPlayerID = kUserID;
        pScene = pKernel->pSceneFactory->GetScene(String("Room"));
        pScene->oBackgroundColor = kGreen;
        pGame->SetCurrentPlayerScene(pScene);
        pCamera = pKernel->pObjectFactory->CreateObject(Object::kTypeCamera, 0);
        pPlayer->SetActiveCamera(pCamera);
        pGame->MakeKernelCurrentGame();
    }
    void TearDown() override {
        if (pGame) {
            Game::ClearKernelCurrentGame();
            pGame->Reset();
            pGame->Release();
        }
        if (pCamera) pCamera->Release();
        if (pScene) pScene->Release();
        pKernel->Shutdown();
        GLTest::TearDown();
    }

    // Fills the main render target with red, so that a render that draws nothing leaves it red.
    void FillMainTargetRed() {
        ASSERT_TRUE(oHarness.MakeCurrent());
        GFXDeviceContext::GetCurrent()->Clear(true, true, false, kRed);
        pDevice->SetDefaultRenderTarget();
    }
    // Checks the main render target's colour after a render.
    ::testing::AssertionResult MainTargetIs(u8 red, u8 green) {
        if (!oHarness.MakeCurrent()) return ::testing::AssertionFailure() << "no harness context";
        return oHarness.CheckProbes({{32, 32, {red, green, 0, 255}}});
    }
    u32 FrameSamples() const { return pGame->GetFrameTimeSamples().GetCount(); }
    HUDTree* Tree() const { return pPlayer->GetHUDTree(); }

    Kernel* pKernel = nullptr;
    GFXDevice* pDevice = nullptr;
    Game* pGame = nullptr;
    GamePlayer* pPlayer = nullptr;  // the game's users table holds it
    Scene* pScene = nullptr;        // the test's own reference
    Object* pCamera = nullptr;      // the test's own reference
};

TEST_F(KernelRenderGLTest, WarnsWithoutMainRenderTargetOrRenderer) {
    LogCapture log;
    GFXRenderTarget* target = pKernel->pMainRenderTarget;
    pKernel->pMainRenderTarget = nullptr;
    pKernel->Render(true);
    EXPECT_EQ(log.Find("Kernel::Render ( ) failed : main render target not set"), 0);
    EXPECT_EQ(log.GetLines()[0].iCategory, 2);
    EXPECT_EQ(pKernel->GetLastRenderingError(), 0u);
    pKernel->pMainRenderTarget = target;

    // A renderer the heap refuses cannot draw either.
    Memory::Free(pKernel->pMainRenderer);
    pDevice->bInitialized = false;
    log.Clear();
    pKernel->Render(true);
    EXPECT_EQ(log.GetTexts(), (std::vector<std::string>{"Kernel::Render ( ) failed : main renderer not set"}));
    EXPECT_EQ(pKernel->pMainRenderer, nullptr) << "no renderer before the device is initialised";
    pDevice->bInitialized = true;
    EXPECT_EQ(FrameSamples(), 0u);
}

TEST_F(KernelRenderGLTest, DrawsTheUsersSceneAndHUDOnTheMainTargetAndRestoresTheCurrentOne) {
    FillMainTargetRed();
    GFXRenderTarget* window = pDevice->pDefaultRenderTarget;
    const u32 treeReferences = Tree()->GetRefCount();
    pKernel->Render(true);

    EXPECT_TRUE(MainTargetIs(0, 255)) << "cleared with the scene's background colour";
    ASSERT_NE(pKernel->pMainRenderer, nullptr) << "made on first need";
    EXPECT_EQ(pKernel->pMainRenderer->pScene, pScene);
    EXPECT_EQ(pScene->GetActiveCamera(), pCamera) << "the user's camera was set up";
    EXPECT_EQ(pKernel->pMainRenderer->GetHUDManager()->GetQueuedTreeCount(), 0u) << "the queued HUD was drawn";
    EXPECT_EQ(Tree()->GetRefCount(), treeReferences);
    EXPECT_EQ(FrameSamples(), 1u) << "the frame timer runs once per drawn frame";
    EXPECT_EQ(pDevice->GetRenderTarget(), window) << "the current target is made current again";
    EXPECT_EQ(oHarness.GetRenderTarget()->GetRefCount(), 2u) << "the harness's and the kernel's";
    EXPECT_EQ(pKernel->GetLastRenderingError(), 0u);

    // Without a user there is no camera, no HUD and no scene: the renderer still draws its empty frame.
    pGame->iCurrentPlayerID = kUserID + 1;
    pKernel->Render(false);
    EXPECT_EQ(pKernel->pMainRenderer->pScene, nullptr);
    EXPECT_TRUE(MainTargetIs(0, 0)) << "a frame without scene clears to the default colour";
    EXPECT_EQ(FrameSamples(), 2u) << "after the draw when the swap comes last";
}

// The harness's target was made outside the device, as a host's drawable is: the device serves its context while
// drawing into it, so the HUD's shapes are placed, coloured and blended as on the device's own window.
TEST_F(KernelRenderGLTest, HUDShapesLandWhereTheyBelongOnATargetMadeOutsideTheDevice) {
    struct Square {
        Vector2 oCentre;
        GFXColor oColour;
    };
    // Half a unit wide, so 16 pixels: opaque red at the bottom left, half-transparent blue at the top left.
    for (const Square& square : {Square{Vector2(-0.5f, -0.5f), kRed}, Square{Vector2(-0.5f, 0.5f), 0x0000FF80u}}) {
        HUDElement* picture = Tree()->CreateElement(HUDElement::kTypePicture, nullptr);
        picture->oPosition = square.oCentre;
        picture->oSize = Vector2(0.5f, 0.5f);
        picture->oBackgroundColor = square.oColour;
        picture->oBorderColor = 0;
    }
    Tree()->RunOneFrame(0.0f);
    // The host left its own target current, with a context that never drew for a device.
    ASSERT_TRUE(oHarness.MakeCurrent());
    pKernel->Render(true);
    ASSERT_TRUE(oHarness.MakeCurrent());
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP")) {
        std::vector<u8> frame(64 * 64 * 4), rows(frame.size());
        GLCALL(glReadPixels)(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        for (u32 y = 0; y < 64; ++y) std::memcpy(&rows[y * 256], &frame[(63 - y) * 256], 256);
        PNGWriter::WriteRGBA((std::string(folder) + "/kernel-hud-squares.png").c_str(), 64, 64, rows.data());
    }
    EXPECT_TRUE(oHarness.CheckProbes({
        {16, 16, {255, 0, 0, 255}},     // the red square's middle
        {8, 8, {255, 0, 0, 255}},       // its corner pixels
        {23, 23, {255, 0, 0, 255}},
        {24, 16, {0, 255, 0, 255}},     // the scene just past its right and upper edges
        {16, 24, {0, 255, 0, 255}},
        {16, 48, {0, 191, 64, 207}},    // the blue square blended over the scene, as on a device's own target
        {48, 48, {0, 255, 0, 255}},     // the top-right quarter, where an unplaced unit square would be
        {48, 16, {0, 255, 0, 255}},
    }));
    EXPECT_EQ(oHarness.GetRenderTarget()->GetDeviceContext()->pDevice, nullptr) << "served only while current";
}

// A movie that counts the renderer's requests for its picture, and has none yet.
class AskedMovie : public MOVMovie {
public:
    GFXTexture* GetTexture() override {
        ++iAsked;
        return nullptr;
    }
    u32 iAsked = 0;
};

TEST_F(KernelRenderGLTest, AnOverlayMovieReplacesCameraHUDAndScene) {
    AskedMovie* movie = new AskedMovie;
    pGame->oOverlayMovieName = "Intro";
    // The host's movie leaves the frame as it was; the engine's has the renderer draw it (its pixels are the
    // renderer's overlay movie test's).
    struct Case {
        MOVMovie* pMovie;
        u32 iAsked;
        const char* pWhat;
    };
    const Case kCases[] = {{nullptr, 0, "the host plays the movie"}, {movie, 1, "the engine plays the movie"}};
    for (const Case& c : kCases) {
        pGame->pOverlayMovie = c.pMovie;
        FillMainTargetRed();
        const u32 treeReferences = Tree()->GetRefCount();
        const u32 samples = FrameSamples();
        pKernel->Render(true);
        if (!c.pMovie) {
            EXPECT_TRUE(MainTargetIs(255, 0)) << c.pWhat;
        }
        EXPECT_EQ(movie->iAsked, c.iAsked) << c.pWhat;
        EXPECT_EQ(pScene->GetActiveCamera(), nullptr) << c.pWhat;
        EXPECT_EQ(pKernel->pMainRenderer->pScene, nullptr) << c.pWhat;
        EXPECT_EQ(pKernel->pMainRenderer->GetHUDManager()->GetQueuedTreeCount(), 0u) << c.pWhat;
        EXPECT_EQ(Tree()->GetRefCount(), treeReferences) << c.pWhat;
        EXPECT_EQ(FrameSamples(), samples + 1) << c.pWhat;
    }
    pGame->pOverlayMovie = nullptr;
    pGame->oOverlayMovieName.Empty();
    movie->Release();
}

TEST_F(KernelRenderGLTest, WithoutCurrentGameDrawsTheSceneToRender) {
    Game::ClearKernelCurrentGame();
    pKernel->SetSceneToRenderOnMainRenderTarget(pScene);
    FillMainTargetRed();
    pKernel->Render(true);
    EXPECT_TRUE(MainTargetIs(0, 255));
    EXPECT_EQ(pKernel->pMainRenderer->pScene, pScene);
    EXPECT_EQ(pScene->GetActiveCamera(), nullptr) << "no user's camera to set up";
    EXPECT_EQ(FrameSamples(), 0u) << "no game's frame to pace";
    pKernel->SetSceneToRenderOnMainRenderTarget(nullptr);
}

TEST_F(KernelRenderGLTest, AThrowingRendererLowersTheSettingsAndSetsTheErrorFlag) {
    ThrowingHeap::oMainThread = std::this_thread::get_id();
    GFXRenderTarget* window = pDevice->pDefaultRenderTarget;
    RendererShadowManager* shadows = pKernel->GetMainRenderer()->GetShadowManager();
    struct Case {
        bool bSwapFirst;
        u32 iSamples;  // the frame timer runs right after the swap, before the failing draw, only when it comes first
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
        pDevice->oInputDatas.bUseVertexPrograms = true;
        pDevice->oInputDatas.bUseFragmentPrograms = true;
        shadows->bShadowsEnabled = 1;
        const u32 samples = FrameSamples();
        LogCapture log;
        Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&ThrowingHeap::Alloc, nullptr);
        ThrowingHeap::bArmed = true;  // the HUD queue's first growth throws
        pKernel->Render(c.bSwapFirst);
        Memory::SetHeapFunctions(previous, nullptr);
        EXPECT_FALSE(ThrowingHeap::bArmed);

        EXPECT_EQ(log.GetTexts(), (std::vector<std::string>{kRenderFailure})) << c.bSwapFirst;
        EXPECT_EQ(log.GetLines()[0].iCategory, 1);
        EXPECT_EQ(pKernel->GetLastRenderingError(), 1u);
        EXPECT_FALSE(pDevice->oInputDatas.bUseVertexPrograms);
        EXPECT_FALSE(pDevice->oInputDatas.bUseFragmentPrograms);
        EXPECT_EQ(shadows->bShadowsEnabled, 0u);
        EXPECT_EQ(pGame->GetOption(Game::kOptionShadersQuality), 2u) << "the stored options stay";
        EXPECT_EQ(FrameSamples(), samples + c.iSamples) << c.bSwapFirst;
        EXPECT_EQ(pDevice->GetRenderTarget(), window) << "the current target is restored after a failure too";
    }
    pKernel->Render(true);
    EXPECT_EQ(pKernel->GetLastRenderingError(), 0u) << "each render starts with the flag cleared";
}

}  // namespace
