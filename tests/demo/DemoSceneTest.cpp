// The demo's game written by its own writer, then played headless: the game's frame is stepped at a fixed 1/60 s
// with no window, no device and no sleeping, and the cube's height is read from its transform.

#include "demo/DemoWriter.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Veltane;
using namespace Veltane::EngineCore;

namespace {

using FileManagerTestSupport::TempFolder;

const float kFrameStep = 1.0f / 60.0f;
// The clip as the writer saves it: the "Cube" channel rises linearly by kBobHeight from key frame 0 to 30 and falls
// back by key frame 60; the cube's AI plays it in Loop at 30 key frames a second, so one bob takes two seconds.
const float kBobHeight = 0.5f;
const float kBobKeyFrames = 60.0f;
const float kKeyFramesPerFrame = 30.0f * kFrameStep;

// The height the clip gives at `cursor` (in key frames).
float ClipHeight(float cursor) {
    const float half = kBobKeyFrames / 2.0f;
    return cursor <= half ? kBobHeight * cursor / half : kBobHeight * (kBobKeyFrames - cursor) / half;
}

// The demo written with the engine in editing mode, then loaded by the game factory of a kernel in runtime mode,
// as the player has it once its pack is installed.
class DemoScene : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeEditor);
        Demo::DemoWriter writer(std::string(VELTANE_SOURCE_DIR) + "/demo/scripts", oFolder.Path());
        const bool written = writer.WriteDemo();
        kernel->SetWorkPath(String());
        kernel->Shutdown();
        ASSERT_TRUE(written);

        kernel->Init(Kernel::kModeRuntime);
        kernel->SetWorkPath(String((oFolder / "Demo/").c_str()));
        pGame = kernel->pGameFactory->GetGame(String("Demo"));
        ASSERT_NE(pGame, nullptr);
        pGame->SetMinFrameTime(0.0f);
        ASSERT_TRUE(pGame->Run());
    }
    void TearDown() override {
        Kernel::GetInstance()->SetWorkPath(String());
        Kernel::GetInstance()->Shutdown();  // the factory destroys the game
    }

    // One frame of the game at the fixed step, as the kernel's frame timer would have measured it.
    void StepFrame() {
        pGame->RecordFrameTime(kFrameStep);
        ASSERT_TRUE(pGame->RunOneFrame());
    }

    // The scene's animated object: the cube.
    Object* FindCube() const {
        Scene* scene = pGame->GetCurrentPlayerScene();
        if (!scene) return nullptr;
        for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
            Object* object = scene->oObjects.GetValueAt(i);
            if (object->pAnimController) return object;
        }
        return nullptr;
    }

    TempFolder oFolder;
    Game* pGame = nullptr;
};

TEST_F(DemoScene, SteppedAtASixtiethTheCubeStandsAtTheClipsHeights) {
    // The user's AI enters the scene in the first frame; the cube's own AI sets its speed and mode in its first.
    Object* cube = nullptr;
    for (int frame = 0; frame < 5 && !cube; ++frame) {
        StepFrame();
        cube = FindCube();
    }
    ASSERT_NE(cube, nullptr) << "the scene Main with its animated cube";
    EXPECT_EQ(cube->oTransform.translation.y, 0.0f) << "its first frame poses the clip's first key frame";
    StepFrame();
    const AnimController::Layer& layer = cube->pAnimController->GetLayer(0);
    ASSERT_EQ(layer.fSpeed, 30.0f) << "set by the cube's onInit through the animation package";
    ASSERT_EQ(layer.iPlaybackMode, AnimController::kPlaybackModeLoop);

    // The controller runs before the AI in an object's frame: the cube's first frame moved the cursor one key
    // frame at the default 60 a second, before its onInit set 30; the second half of one.
    const float start = layer.fCursor;
    EXPECT_EQ(start, 1.5f);
    // From here every frame moves the cursor half a key frame; each frame's pose shows the cursor at its start.
    struct Row {
        int iFrame;        // frames from here
        const char* sWhat;
    };
    const Row rows[] = {
        {1, "the cursor where it stood"},
        {20, "rising"},
        {58, "at the top, key frame 30"},
        {61, "falling again"},
        {118, "key frame 60 reached: the loop starts over at the bottom"},
        {121, "two seconds on: the same height as the first row"},
        {150, "falling"},
        {300, "five seconds on"},
    };
    int stepped = 0;
    for (const Row& row : rows) {
        for (; stepped < row.iFrame; ++stepped) StepFrame();
        const float cursor = std::fmod(start + kKeyFramesPerFrame * static_cast<float>(row.iFrame - 1), kBobKeyFrames);
        EXPECT_NEAR(cube->oTransform.translation.y, ClipHeight(cursor), 1e-3f)
            << "frame " << row.iFrame << " (" << row.sWhat << "), cursor " << cursor;
    }
}

}  // namespace
