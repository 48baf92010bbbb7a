#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "GameObjectsTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace GameFrameTest {

using namespace Veltane::EngineCore;

// What the recording stand-ins were asked to do, in order.
inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

// Returns the position of the first entry equal to `step` (the trace's size when there is none).
inline size_t Position(const std::string& step) {
    size_t i = 0;
    while (i < Trace().size() && Trace()[i] != step) ++i;
    return i;
}

// Returns how many entries equal `step`.
inline size_t Count(const std::string& step) {
    size_t n = 0;
    for (const std::string& entry : Trace()) n += entry == step;
    return n;
}

struct RecordingInput : INPDevice {
    void Update() override { Trace().push_back("input"); }
};

struct RecordingSound : SNDDevice {
    void Update(const Vector3& position, const Vector3& forward, const Vector3& up) override {
        Trace().push_back("sound");
        aListener[0] = position;
        aListener[1] = forward;
        aListener[2] = up;
    }
    bool Reset() override {
        Trace().push_back("sound reset");
        return false;
    }
    Vector3 aListener[3];  // the last listener: position, forward, up
};

struct RecordingVideo : DVProcessor {
    void Pause(bool pause) override {
        DVProcessor::Pause(pause);
        Trace().push_back(pause ? "video pause" : "video resume");
    }
    void Reset() override { Trace().push_back("video reset"); }
};

// A movie whose playing and progress the test sets; counts the live ones.
struct RecordingMovie : MOVMovie {
    explicit RecordingMovie(bool plays) : bPlays(plays) { ++Live(); }
    ~RecordingMovie() override { --Live(); }
    bool Play() override {
        Trace().push_back("movie play");
        return bPlays;
    }
    void Stop() override { Trace().push_back("movie stop"); }
    float GetPlaybackProgress() const override { return fProgress; }
    static int& Live() {
        static int live = 0;
        return live;
    }
    bool bPlays;
    float fProgress = 0.0f;
};

struct RecordingMovies : MOVPlayer {
    MOVMovie* OpenMovie(const String& name) override { return Open("open " + std::string(name.CStr())); }
    MOVMovie* OpenExternalMovie(const String& path) override {
        return Open("open external " + std::string(path.CStr()));
    }
    void Update() override { Trace().push_back("movies"); }
    void Reset() override { Trace().push_back("movies reset"); }
    MOVMovie* Open(const std::string& step) {
        Trace().push_back(step);
        if (!bOpens) return nullptr;
        pLast = new RecordingMovie(bPlays);
        return pLast;
    }
    bool bOpens = true;
    bool bPlays = true;
    RecordingMovie* pLast = nullptr;
};

struct RecordingScene : Scene {
    explicit RecordingScene(const char* name) {
        oName = name;
        iID = Crc32::Compute(name);
        iFlags = kFlagLoaded;
    }
    float StepPreloading() override {
        Trace().push_back("preload " + std::string(oName.CStr()));
        return 1.0f;
    }
    void RunOneFrame(float) override { Trace().push_back("scene " + std::string(oName.CStr())); }
    void Reinit() override { Trace().push_back("scene reinit " + std::string(oName.CStr())); }
    void Clear() override {
        Trace().push_back("scene clear " + std::string(oName.CStr()));
        const u32 flags = iFlags;
        Scene::Clear();
        if (bStaysLoaded) iFlags = flags;
    }
    bool bStaysLoaded = false;  // a scene that clearing does not unload, as one loaded again at once would be
};

struct RecordingHUD : HUDTree {
    void Reset() override { Trace().push_back("hud reset"); }
    void UpdateFromInput() override { Trace().push_back("hud input"); }
    void SetCursorShape(u8 shape) override { Trace().push_back("hud cursor " + std::to_string(shape)); }
    bool RunOneFrame(float) override {
        Trace().push_back("hud frame");
        return true;
    }
};

// An AI instance that records its frame, re-initialisation and the handlers it runs, and may act in its frame.
struct RecordingInstance : AIInstance {
    explicit RecordingInstance(AIModel* model) : AIInstance(model) {}
    bool RunOneFrame() override {
        Trace().push_back("ai frame");
        if (fAction) fAction();
        return bResult;
    }
    bool Reinit() override {
        Trace().push_back("ai reinit");
        return true;
    }
    bool CallHandler(const char* handler, u8, const AIVariable*) override {
        Trace().push_back(std::string("ai ") + handler);
        return true;
    }
    bool CallHandler(const char* handler, const AIArguments&) override {
        Trace().push_back(std::string("ai ") + handler);
        return true;
    }
    std::function<void()> fAction;
    bool bResult = true;
};

struct RecordingStack : AIStack {
    bool Reinit() override {
        Trace().push_back("ai stack reinit");
        return true;
    }
};

// The user record keeps its HUD tree to itself; the frame's HUD steps are watched by putting a recording tree in
// that slot through the one access C++ grants to explicit instantiations.
struct HUDTreeSlot {
    typedef HUDTree* GamePlayer::*Member;
    friend Member SlotOf(HUDTreeSlot);
};
template <HUDTreeSlot::Member M>
struct HUDTreeSlotAccess {
    friend HUDTreeSlot::Member SlotOf(HUDTreeSlot) { return M; }
};
template struct HUDTreeSlotAccess<&GamePlayer::pHUDTree>;

// Gives a user a recording HUD tree in place of its own.
inline RecordingHUD* UseRecordingHUD(GamePlayer* player) {
    player->DestroyHUDTree();
    RecordingHUD* tree = new RecordingHUD;
    player->*SlotOf(HUDTreeSlot()) = tree;
    return tree;
}

// A stopped game, referenced only by the test, with recording devices in the kernel, a recording AI stack, and a
// model "Hero" that handles "onApplicationWillQuit" and the users' session events.
struct FrameWorld {
    FrameWorld() {
        Crc32::Init();
        Trace().clear();
        RecordingMovie::Live() = 0;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = &oScenes;
        kernel->pINPDevice = &oInput;
        kernel->pSNDDevice = &oSound;
        kernel->pMOVPlayer = &oMovies;
        kernel->pDVProcessor = &oVideo;
        pGame = new Game;
        pOwnStack = pGame->pAIStack;
        pGame->pAIStack = &oStack;
        AIModel::Create(pHero);
        pHero->SetName(String("Hero"));
        for (const char* handler : {"onApplicationWillQuit", "onUserEnterSession", "onUserLeaveSession"})
            pHero->aHandlers.Add(String(handler), AIHandler());
    }
    ~FrameWorld() {
        pGame->pAIStack = pOwnStack;
        pGame->Release();
        pHero->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = nullptr;
        kernel->pINPDevice = nullptr;
        kernel->pSNDDevice = nullptr;
        kernel->pMOVPlayer = nullptr;
        kernel->pDVProcessor = nullptr;
    }
    // Makes a running game whose current user 0 runs a recording instance of Hero and shows a recording HUD.
    GamePlayer* RunningWithUser() {
        pGame->bRunning = 1;
        GamePlayer* player = pGame->CreatePlayer(0, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        pGame->iCurrentPlayerID = 0;
        pInstance = new RecordingInstance(pHero);
        player->GetAIController()->aInstances.Add(pInstance);
        UseRecordingHUD(player);
        return player;
    }
    // Returns a loaded recording scene referenced by the game.
    RecordingScene* ReferencedScene(const char* name) {
        RecordingScene* scene = new RecordingScene(name);
        pGame->oReferencedScenes.Add(scene->iID, Game::SceneRef{scene, 0});
        return scene;
    }

    SceneFactory oScenes;
    GameObjectsTest::ObjectFactories oObjects;
    RecordingInput oInput;
    RecordingSound oSound;
    RecordingMovies oMovies;
    RecordingVideo oVideo;
    RecordingStack oStack;
    Game* pGame;
    AIStack* pOwnStack;
    AIModel* pHero = nullptr;
    RecordingInstance* pInstance = nullptr;
};

}  // namespace GameFrameTest
