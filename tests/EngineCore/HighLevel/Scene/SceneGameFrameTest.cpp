#include "EngineCore/HighLevel/Game/GameFrameTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;

// An object of a real scene whose AI runs a recording instance: the game's frame reaches it through the scene's.
TEST(SceneGameFrameTest, TheGamesFrameStepsTheObjectsOfTheUsersScene) {
    GameFrameTest::FrameWorld w;
    w.RunningWithUser();
    Scene* scene = new Scene;
    scene->oName = "Real";
    scene->iID = 0x5EA1u;
    scene->iFlags = Scene::kFlagLoaded;
    w.pGame->oReferencedScenes.Add(scene->iID, Game::SceneRef{scene, 0});
    w.pGame->SetCurrentPlayerScene(scene);

    Object* object = ObjectTest::NewObject(0);
    object->CreateAIController();
    GameFrameTest::RecordingInstance* instance = new GameFrameTest::RecordingInstance(w.pHero);
    object->GetAIController()->aInstances.Add(instance);
    ASSERT_TRUE(scene->AddObject(object, true));
    object->Release();

    GameFrameTest::Trace().clear();
    EXPECT_TRUE(w.pGame->RunOneFrame());
    // One frame for the user's own AI, one for the object's.
    EXPECT_EQ(GameFrameTest::Count("ai frame"), 2u);
    EXPECT_TRUE(object->iStateFlags & Object::kStateActive);
}

}  // namespace
