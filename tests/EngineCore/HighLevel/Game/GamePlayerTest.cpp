/*
 * Checks the state a GamePlayer keeps: its local flag, the cameras and other objects it holds, its
 * sound diffusion list, captured sound and environment variables. The tests create players with
 * new and end them with Release, so what a player held can be judged by the reference counts of
 * objects that outlive it. The camera test also builds a Game and a Scene, because a user without
 * a game gives the scene no camera. The capture test plugs a sound device into the shared Kernel
 * and has to unplug it before it ends.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

using namespace Veltane::EngineCore;

namespace {

TEST(GamePlayerTest, NewUserHoldsTheRecordDefaults) {
    GamePlayer* player = new GamePlayer;
    EXPECT_EQ(player->GetFlags(), 0u);
    EXPECT_TRUE(player->IsLocal());
    EXPECT_EQ(player->GetID(), 0xFFFFFFFFu);
    EXPECT_EQ(player->GetCurrentSceneID(), 0u);
    EXPECT_EQ(player->GetGame(), nullptr);
    // A new user already has a controller and a HUD tree. The controller points back at the user
    // as its owner and has no owner object yet.
    ASSERT_NE(player->GetAIController(), nullptr);
    EXPECT_EQ(player->GetAIController()->pOwnerPlayer, player);
    EXPECT_EQ(player->GetAIController()->pOwnerObject, nullptr);
    ASSERT_NE(player->GetHUDTree(), nullptr);
    EXPECT_EQ(player->GetHUDTree()->GetRefCount(), 1u);
    EXPECT_EQ(player->GetMainObject(), nullptr);
    EXPECT_EQ(player->GetMainCamera(), nullptr);
    EXPECT_EQ(player->GetActiveCamera(), nullptr);
    EXPECT_EQ(player->GetSoundSourceObject(), nullptr);
    EXPECT_EQ(player->GetEnvironmentName(), "Default");
    EXPECT_EQ(player->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_EQ(player->GetSoundSourceReferenceDistance(), 1.0f);
    EXPECT_EQ(player->GetSoundSourceRolloffFactor(), 1.0f);
    EXPECT_EQ(player->GetSoundDiffusionList().GetCount(), 0u);

    // Being local is the absence of a bit: flags of 0 mean local, and SetLocal(false) sets the bit
    // with value 2. Setting local again clears it, which brings the flags back to 0.
    player->SetLocal(false);
    EXPECT_EQ(player->GetFlags(), 2u);
    player->SetLocal(true);
    EXPECT_EQ(player->GetFlags(), 0u);
    // Negative values are clamped to 0 rather than refused: -2 and -0.5 both read back as 0, not
    // as the earlier 1. A positive value such as 3 is stored as given.
    player->SetSoundSourceRolloffFactor(-2.0f);
    player->SetSoundSourceReferenceDistance(-0.5f);
    EXPECT_EQ(player->GetSoundSourceRolloffFactor(), 0.0f);
    EXPECT_EQ(player->GetSoundSourceReferenceDistance(), 0.0f);
    player->SetSoundSourceRolloffFactor(3.0f);
    EXPECT_EQ(player->GetSoundSourceRolloffFactor(), 3.0f);

    // The tree from construction is still there, so both calls report success without building
    // another, and the pointer taken between them stays valid.
    EXPECT_TRUE(player->CreateHUDTree());
    HUDTree* tree = player->GetHUDTree();
    EXPECT_TRUE(player->CreateHUDTree());
    EXPECT_EQ(player->GetHUDTree(), tree) << "an existing tree is kept";
    player->DestroyHUDTree();
    EXPECT_EQ(player->GetHUDTree(), nullptr);
    // With no tree left, a second destroy must do nothing.
    player->DestroyHUDTree();
    player->Release();
}

TEST(GamePlayerTest, OnlyCamerasAreKeptAsCamerasAndEveryHeldObjectHasAReference) {
    Object* camera = ObjectTest::NewObject(Object::kTypeCamera);
    Object* other = ObjectTest::NewObject(Object::kTypeCamera);
    Object* mesh = ObjectTest::NewObject(Object::kTypeShape);
    // Starting from a cleared state lets the later check of the active bit show that one of the
    // user's setters raised it.
    camera->iStateFlags = 0;
    GamePlayer* player = new GamePlayer;

    // An object of the wrong type is refused without touching its count, so the mesh keeps just
    // the reference the test holds.
    player->SetMainCamera(mesh);
    EXPECT_EQ(player->GetMainCamera(), nullptr);
    EXPECT_EQ(mesh->GetRefCount(), 1u);
    player->SetMainCamera(camera);
    EXPECT_EQ(player->GetMainCamera(), camera);
    EXPECT_EQ(camera->GetRefCount(), 2u);
    EXPECT_TRUE(camera->iStatusFlags & Object::kStatusTemporary);
    player->SetMainCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 2u) << "the same camera again changes nothing";

    player->SetActiveCamera(other);
    EXPECT_EQ(player->GetActiveCamera(), other);
    EXPECT_EQ(other->GetRefCount(), 2u);
    EXPECT_TRUE(other->iStateFlags & Object::kStateActive);
    // Passing a non-camera empties the slot. The old camera is released, taking other from 2 to 1,
    // and the mesh gains no reference.
    player->SetActiveCamera(mesh);
    EXPECT_EQ(player->GetActiveCamera(), nullptr) << "a mesh clears the active camera";
    EXPECT_EQ(other->GetRefCount(), 1u) << "the previous camera lost its reference";
    EXPECT_EQ(mesh->GetRefCount(), 1u);

    player->SetMainObject(mesh);
    EXPECT_EQ(player->GetMainObject(), mesh) << "the main object may be of any type";
    EXPECT_TRUE(mesh->iStatusFlags & Object::kStatusTemporary);
    player->SetSoundSourceObject(mesh);
    // Slots count separately even when they hold the same object: the test's reference, the main
    // object and the sound source make 3.
    EXPECT_EQ(mesh->GetRefCount(), 3u);
    EXPECT_EQ(mesh->iStatusFlags & Object::kStatusTemporary, Object::kStatusTemporary);

    // This camera is still the main camera, so filling the active slot as well takes it from 2 to
    // 3.
    player->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 3u);
    EXPECT_TRUE(camera->iStateFlags & Object::kStateActive);

    // This drops the last reference to the user, whose destruction must release each slot on its
    // own: camera and mesh both go from 3 to 1.
    player->Release();
    EXPECT_EQ(camera->GetRefCount(), 1u) << "the user let go of everything it held";
    EXPECT_EQ(mesh->GetRefCount(), 1u);
    camera->Release();
    other->Release();
    mesh->Release();
}

TEST(GamePlayerTest, SetupCameraGivesTheUsersSceneItsCameraActiveFirst) {
    Game* game = new Game;
    Scene* scene = new Scene;
    scene->iID = 0x1234;
    game->pCurrentPlayerScene = scene;  // the game's reference
    Object* main = ObjectTest::NewObject(Object::kTypeCamera);
    Object* active = ObjectTest::NewObject(Object::kTypeCamera);

    struct Row {
        const char* sName;
        bool bLocal;
        bool bWithGame;
        u32 iSceneID;
        bool bMain;
        bool bActive;
        Object* pExpected;
    };
    // The last three rows set both cameras and still expect null. A remote user, a scene ID of
    // 0x9999 against the scene's 0x1234, and a user without a game each keep SetupCamera from
    // giving the scene a camera.
    const Row rows[] = {
        {"active camera wins", true, true, 0x1234, true, true, active},
        {"main camera without an active one", true, true, 0x1234, true, false, main},
        {"no camera at all", true, true, 0x1234, false, false, nullptr},
        {"remote user", false, true, 0x1234, true, true, nullptr},
        {"user in another scene", true, true, 0x9999, true, true, nullptr},
        {"user without a game", true, false, 0x1234, true, true, nullptr},
    };
    for (const Row& row : rows) {
        // The rows share one scene, so the camera left by the row before has to go first.
        // Otherwise a row that expects null could still see it.
        scene->SetActiveCamera(nullptr);
        GamePlayer* player = new GamePlayer;
        player->SetLocal(row.bLocal);
        if (row.bWithGame) player->SetGame(game);
        player->SetCurrentSceneID(row.iSceneID);
        if (row.bMain) player->SetMainCamera(main);
        if (row.bActive) player->SetActiveCamera(active);
        player->SetupCamera();
        EXPECT_EQ(scene->GetActiveCamera(), row.pExpected) << row.sName;
        player->Release();
    }
    scene->SetActiveCamera(nullptr);
    EXPECT_EQ(main->GetRefCount(), 1u);
    EXPECT_EQ(active->GetRefCount(), 1u);
    main->Release();
    active->Release();
    // The scene goes with the game, which took over its creating reference, so the test does not
    // release the scene itself.
    game->Release();
}

TEST(GamePlayerTest, TheDiffusionListHoldsEachUserOnceAndFlagsEveryChange) {
    GamePlayer* player = new GamePlayer;
    const u32 changed = GamePlayer::kFlagSoundDiffusionListChanged;
    player->EmptySoundDiffusionList();
    EXPECT_EQ(player->GetFlags(), 0u) << "emptying an empty list is no change";

    // The result says that the user is in the list, not that it was added: the second call with 7
    // also returns true. The change flag tells the two cases apart, and it stays set until
    // cleared, hence the ClearFlags between steps.
    EXPECT_TRUE(player->AddUserToSoundDiffusionList(7));
    EXPECT_EQ(player->GetFlags(), changed);
    player->ClearFlags(changed);
    EXPECT_TRUE(player->AddUserToSoundDiffusionList(7));
    EXPECT_EQ(player->GetFlags(), 0u) << "7 was there already";
    EXPECT_EQ(player->GetSoundDiffusionList().GetCount(), 1u);
    player->RemoveUserFromSoundDiffusionList(8);
    EXPECT_EQ(player->GetFlags(), 0u) << "8 was never there";

    // The list becomes 7, 3, 9, 5. Removing 3 must close the gap without moving the last entry
    // into it, which leaves 7, 9, 5.
    for (u32 id : {3u, 9u, 5u}) player->AddUserToSoundDiffusionList(id);
    player->ClearFlags(changed);
    player->RemoveUserFromSoundDiffusionList(3);
    EXPECT_EQ(player->GetFlags(), changed);
    const Array<u32>& list = player->GetSoundDiffusionList();
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], 7u);
    EXPECT_EQ(list[1], 9u) << "the others keep their order";
    EXPECT_EQ(list[2], 5u);

    player->ClearFlags(changed);
    player->EmptySoundDiffusionList();
    EXPECT_EQ(player->GetFlags(), changed);
    EXPECT_EQ(list.GetCount(), 0u);
    player->Release();
}

TEST(GamePlayerTest, TheCaptureFlushMovesWhatTheSoundDeviceRecordedForStreaming) {
    GamePlayer* player = new GamePlayer;
    Buffer out;
    const u8 existing[] = {0xAA};
    out.AddData(1, existing);
    u8 channels = 0;
    u16 frequency = 0;
    EXPECT_FALSE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency)) << "no sound device";

    SNDDevice device;
    Kernel::GetInstance()->pSNDDevice = &device;
    device.iAudioCaptureChannels = 2;
    device.iAudioCaptureFrequency = 22050;
    const u8 samples[] = {1, 2, 3, 4};
    device.GetRecordingBuffer().AddData(4, samples);
    EXPECT_FALSE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency)) << "not recording for streaming";
    EXPECT_EQ(device.GetRecordingBuffer().GetSize(), 4u) << "left for the stream";

    // Recording for a stream, the recording buffer is the stream's output.
    device.bRecording = true;
    device.pRecordingStream = new SNDStream;
    device.GetRecordingBuffer().AddData(4, samples);
    EXPECT_TRUE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency));
    // The one byte held before plus four from the stream make 5. The four bytes recorded before
    // the stream was set are not among them.
    EXPECT_EQ(out.GetSize(), 5u);
    EXPECT_EQ(out.GetData()[0], 0xAA) << "appended behind what the buffer held";
    EXPECT_EQ(out.GetData()[4], 4);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(frequency, 22050u);
    EXPECT_EQ(device.GetRecordingBuffer().GetSize(), 0u);

    // Reset so that a failed flush can be seen to leave its outputs alone; channels would
    // otherwise still read 2 from the call before.
    channels = 0;
    EXPECT_FALSE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency)) << "nothing new recorded";
    EXPECT_EQ(out.GetSize(), 5u);
    EXPECT_EQ(channels, 0u);
    // The device is a local variable, so the kernel must forget it before the test returns and the
    // device is destroyed.
    Kernel::GetInstance()->pSNDDevice = nullptr;
    player->Release();
}

// Lists the keys by table index, so comparing the result checks their order as well as which keys
// exist.
std::vector<std::string> Names(const GamePlayer& player) {
    std::vector<std::string> names;
    const StringHashTable<AIVariable>& table = player.GetEnvironmentVariables();
    for (u32 i = 0; i < table.GetCount(); ++i) names.push_back(table.GetKeyAt(i).CStr());
    return names;
}

TEST(GamePlayerTest, EnvironmentVariablesStayInKeyOrder) {
    GamePlayer* player = new GamePlayer;
    AIVariable number;
    number.SetNumberValue(4.0f);
    AIVariable text;
    text.SetStringValue(String("hello"));

    // The names go in unsorted. Length decides first, which puts "b" before "lives", and bytes
    // decide between equal lengths, which puts "lives" before "score".
    for (const char* name : {"score", "b", "lives", "a"})
        ASSERT_NE(player->AddEnvironmentVariable(String(name)), nullptr) << name;
    EXPECT_EQ(Names(*player), (std::vector<std::string>{"a", "b", "lives", "score"})) << "size first, then bytes";
    EXPECT_EQ(player->GetEnvironmentVariables().GetValueAt(0).GetType(), AIVariable::kTypeNil);

    AIVariable* lives = player->SetEnvironmentVariable(String("lives"), number);
    ASSERT_NE(lives, nullptr);
    EXPECT_EQ(player->AddEnvironmentVariable(String("lives")), lives) << "an existing name gives its variable";
    EXPECT_EQ(lives->GetNumberValue(), 4.0f) << "unchanged by Add";
    lives = player->SetEnvironmentVariable(String("lives"), text);
    EXPECT_EQ(lives->GetType(), AIVariable::kTypeString);
    EXPECT_EQ(lives->GetStringValue(), "hello");
    EXPECT_EQ(Names(*player), (std::vector<std::string>{"a", "b", "lives", "score"})) << "replaced in place";

    // Setting an unknown name adds it. With one character, "c" lands at index 2, ahead of the
    // five-letter names.
    AIVariable* added = player->SetEnvironmentVariable(String("c"), number);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetNumberValue(), 4.0f);
    EXPECT_EQ(Names(*player), (std::vector<std::string>{"a", "b", "c", "lives", "score"}));

    player->RemoveEnvironmentVariable(String("b"));
    player->RemoveEnvironmentVariable(String("unknown"));
    player->RemoveEnvironmentVariableAt(99);
    EXPECT_EQ(Names(*player), (std::vector<std::string>{"a", "c", "lives", "score"}));
    // Index 2 of a, c, lives, score is "lives". Indices follow the current order, so they shift
    // with each insertion or removal.
    player->RemoveEnvironmentVariableAt(2);
    EXPECT_EQ(Names(*player), (std::vector<std::string>{"a", "c", "score"}));

    player->RemoveAllEnvironmentVariables();
    EXPECT_EQ(player->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_GT(player->GetEnvironmentVariables().GetKeys().GetCapacity(), 0u) << "storage kept";
    player->Release();
}

}  // namespace
