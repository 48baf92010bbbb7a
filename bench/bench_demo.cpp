// The running demo's frame beside its limit: the packs `make run` plays
// (written and packed by scripts/demo.sh), loaded by the client from the
// loading pack to the scene "Main" and run frame by frame on an offscreen EGL
// surface of 800 x 600 (llvmpipe), against the same loaded scene and HUD drawn
// by the kernel's renderer alone (the game's camera, HUD tree and scene, then
// the swap), with no game frame, script, input or client around it.
// Each figure is the median of 300 frames. Target: the client's share (demo
// frame less renderer frame, over the demo frame) at most 5 %. Also reports
// the time from the client's start to its first frame of the game "Demo" in
// its scene.
//
// The tour's frame split by subsystem: the same scene with its camera swept on
// a fixed path, first run whole by the client (frames per second), then run as
// the frame's own steps called one by one from here, each timed: the user's and
// the objects' AI, dynamics, animation, the rest of the scene (navigation,
// particles and trails, sensors, ocean, camera), the HUD, sound and rendering
// (the HUD's drawing is part of the renderer's frame). Nothing in the runtime
// frame is measured from inside, so nothing costs when not benchmarking.

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>

using namespace Veltane::EngineCore;
using Veltane::ClientCore::ClientEngine;
using Clock = std::chrono::steady_clock;

namespace {

const int kFrames = 300;
const int kWidth = 800;
const int kHeight = 600;
// Frames the client may take from its start to the game "Demo" in its scene.
const int kMaxLoadingFrames = 2000;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// A swap of an offscreen surface shows nothing, so the driver may put the frame's drawing off: each measured
// frame waits for its drawing to be done.
void FinishDrawing() {
    static void (*finish)() = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
    if (finish) finish();
}

// The median time of `kFrames` calls of `frame`, each with its drawing finished, in milliseconds.
template <class Frame>
double MedianFrame(Frame frame) {
    std::vector<double> times;
    times.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const Clock::time_point start = Clock::now();
        frame();
        FinishDrawing();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::nth_element(times.begin(), times.begin() + kFrames / 2, times.end());
    return times[kFrames / 2];
}

// The start-up document the host gives the client: the data pack and no network configuration.
std::string StartUpDocument(const std::string& dataPack) {
    return "<VyrStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"VyrStartUpOptions.PackURI\">" + dataPack +
           "</V><V t=\"2\" n=\"VyrStartUpOptions.ConfigURI\">none</V></VE></VyrStartUp>";
}

// The client started on the demo's packs and run to the first frame of the game "Demo" in its scene; the frame
// timer sleeps nothing, so that frames are measured whole. `game` is null when it did not get there.
struct DemoClient {
    explicit DemoClient(benchmark::State& state) {
        char pattern[] = "/tmp/bench-demo-XXXXXX";
        sFolder = mkdtemp(pattern);
        setenv("HOME", sFolder.c_str(), 1);
        setenv("XDG_DATA_HOME", (sFolder + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (sFolder + "/config").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        const std::string build = VELTANE_BUILD_DIR;
        const std::string script = std::string(VELTANE_SOURCE_DIR) + "/scripts/demo.sh";
        if (std::system(("bash '" + script + "' pack '" + build + "' >/dev/null").c_str()) != 0) {
            state.SkipWithError("scripts/demo.sh pack failed");
            return;
        }
        const Clock::time_point start = Clock::now();
        pClient = new ClientEngine;
        if (!pClient->Init()) {
            state.SkipWithError("the client could not start");
            return;
        }
        pClient->SetClientType(ClientEngine::kClientTypeStandalone);
        pClient->SetGraphicContainer(GFXDeviceGL_EGL::GetHeadlessWindow(), 0, 0, kHeight, kWidth);
        pClient->SetLoadingData(String(("file://" + build + "/demo/VyrStartup.zvk").c_str()));
        pClient->SetStartUpEnv(String(StartUpDocument("file://" + build + "/demo/Demo.zvk").c_str()));
        for (int frame = 0; frame < kMaxLoadingFrames && !pGame; ++frame) {
            pClient->RunOneFrame();
            Game* game = pClient->GetGame();
            if (pClient->GetState() == ClientEngine::kStateMainGame && game && game->GetCurrentPlayerScene())
                pGame = game;
        }
        if (!pGame) {
            state.SkipWithError("the client did not reach the scene of the game Demo");
            return;
        }
        fFirstFrame = Milliseconds(Clock::now() - start);
        pGame->SetMinFrameTime(0.0f);
    }
    ~DemoClient() {
        delete pClient;
        std::system(("rm -rf '" + sFolder + "'").c_str());
    }
    DemoClient(const DemoClient&) = delete;
    DemoClient& operator=(const DemoClient&) = delete;

    std::string sFolder;
    ClientEngine* pClient = nullptr;
    Game* pGame = nullptr;
    double fFirstFrame = 0.0;
};

void BM_DemoFrameBesideTheRendererAlone(benchmark::State& state) {
    DemoClient demoClient(state);
    if (!demoClient.pGame) return;
    ClientEngine* client = demoClient.pClient;
    Game* game = demoClient.pGame;
    Kernel* kernel = Kernel::GetInstance();

    double demo = 0.0, renderer = 0.0;
    for (auto _ : state) {
        demo = MedianFrame([client] { benchmark::DoNotOptimize(client->RunOneFrame()); });
        // The kernel's render of the current game, outside the game's frame: what the demo draws, the renderer
        // alone.
        renderer = MedianFrame([kernel, game] {
            game->MakeKernelCurrentGame();
            kernel->Render(false);
            Game::ClearKernelCurrentGame();
        });
    }
    state.counters["demo_ms"] = demo;
    state.counters["renderer_ms"] = renderer;
    state.counters["client_share_%"] = demo > 0.0 ? 100.0 * (demo - renderer) / demo : 0.0;
    state.counters["first_frame_ms"] = demoClient.fFirstFrame;
}

// The tour's camera path: the camera keeps its place and sweeps 20 degrees either side of its first heading over
// `kFrames` frames, the same frames every run.
struct CameraPath {
    explicit CameraPath(Object* camera) : pCamera(camera) {
        if (camera) oStart = camera->oTransform.GetRotation(kParentSpace);
    }
    void Place(int frame) const {
        if (!pCamera) return;
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.35f * std::sin(6.2831853f * float(frame) / float(kFrames)));
        pCamera->oTransform.SetRotation(turn * oStart, kParentSpace);
        pCamera->oTransform.Update();
    }
    Object* pCamera;
    Quaternion oStart;
};

// The subsystems of the split frame, in the order the frame runs them.
enum Subsystem { kAI, kDynamics, kAnimation, kScene, kHUD, kSound, kRendering, kSubsystemCount };
const char* const kSubsystemNames[kSubsystemCount] = {"ai", "dynamics", "animation", "scene", "hud", "sound",
                                                       "rendering"};

// One frame of the game's player made of its steps, as Game::RunOneFrame, Scene::RunOneFrame and Object::RunOneFrame
// call them, each step's time added to its subsystem. The objects' controllers run subsystem by subsystem rather
// than object by object; objects the last whole frame left inactive are skipped, as the scene skips them.
void SplitFrame(Game* game, Kernel* kernel, float dt, double times[kSubsystemCount]) {
    GamePlayer* player = game->GetCurrentPlayer();
    Scene* scene = game->GetCurrentPlayerScene();
    Object* camera = scene->GetActiveCamera();
    Clock::time_point mark = Clock::now();
    auto lap = [&mark, times](Subsystem subsystem) {
        const Clock::time_point now = Clock::now();
        times[subsystem] += Milliseconds(now - mark);
        mark = now;
    };
    auto eachActive = [scene](auto step) {
        for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
            Object* object = scene->oObjects.GetValueAt(i);
            if (object->iStateFlags & Object::kStateActive) step(object);
        }
    };
    game->MakeKernelCurrentGame();
    if (player && player->GetAIController()) player->GetAIController()->RunOneFrame(dt);
    lap(kAI);
    if (scene->pDynamicsManager) scene->pDynamicsManager->RunOneFrame(dt);
    lap(kDynamics);
    eachActive([dt](Object* o) {
        if (o->pNAVController) o->pNAVController->RunOneFrame(dt);
        if (o->pSoundController) o->pSoundController->RunOneFrame(dt);
    });
    lap(kScene);
    eachActive([dt, camera](Object* o) {
        if (o->pAnimController) o->pAnimController->RunOneFrame(dt, o == camera ? nullptr : camera, false);
    });
    lap(kAnimation);
    eachActive([dt](Object* o) {
        if (o->pAIController) o->pAIController->RunOneFrame(dt);
    });
    lap(kAI);
    eachActive([dt](Object* o) {
        if (ObjectAttributes* sfx = o->GetAttributes(Object::kTypeSfx)) sfx->OnObjectRunOneFrame(dt);
    });
    if (camera) camera->Update(true);
    scene->UpdateSensors();
    scene->UpdateOcean(dt);
    lap(kScene);
    if (scene->pSoundManager) scene->pSoundManager->RunOneFrame(dt);
    // The listener follows the camera, as the game's frame places it.
    if (kernel->pSNDDevice && camera) {
        const Transform& transform = camera->oTransform;
        kernel->pSNDDevice->Update(transform.ComputeGlobalTranslation(), -transform.ComputeGlobalZAxis().Normalize(),
                                   transform.ComputeGlobalYAxis());
    }
    lap(kSound);
    if (player && player->GetHUDTree()) player->GetHUDTree()->RunOneFrame(dt);
    lap(kHUD);
    kernel->Render(true);
    FinishDrawing();
    lap(kRendering);
    Game::ClearKernelCurrentGame();
}

void BM_DemoTourFrameBySubsystem(benchmark::State& state) {
    DemoClient demoClient(state);
    if (!demoClient.pGame) return;
    ClientEngine* client = demoClient.pClient;
    Game* game = demoClient.pGame;
    Kernel* kernel = Kernel::GetInstance();
    const CameraPath path(game->GetCurrentPlayerScene()->GetActiveCamera());

    double whole = 0.0, sum = 0.0;
    std::vector<double> medians(kSubsystemCount, 0.0);
    for (auto _ : state) {
        int frame = 0;
        whole = MedianFrame([&] {
            path.Place(frame++);
            benchmark::DoNotOptimize(client->RunOneFrame());
        });
        std::vector<std::vector<double>> samples(kSubsystemCount);
        for (int i = 0; i < kFrames; ++i) {
            path.Place(i);
            double times[kSubsystemCount] = {};
            SplitFrame(game, kernel, 1.0f / 60.0f, times);
            for (int s = 0; s < kSubsystemCount; ++s) samples[s].push_back(times[s]);
        }
        sum = 0.0;
        for (int s = 0; s < kSubsystemCount; ++s) {
            std::nth_element(samples[s].begin(), samples[s].begin() + kFrames / 2, samples[s].end());
            medians[s] = samples[s][kFrames / 2];
            sum += medians[s];
        }
    }
    state.counters["frame_ms"] = whole;
    state.counters["fps"] = whole > 0.0 ? 1000.0 / whole : 0.0;
    state.counters["split_sum_ms"] = sum;
    int largest = 0;
    for (int s = 0; s < kSubsystemCount; ++s) {
        state.counters[std::string(kSubsystemNames[s]) + "_ms"] = medians[s];
        state.counters[std::string(kSubsystemNames[s]) + "_%"] = sum > 0.0 ? 100.0 * medians[s] / sum : 0.0;
        if (medians[s] > medians[largest]) largest = s;
    }
    state.SetLabel(std::string("largest share: ") + kSubsystemNames[largest]);
}

}  // namespace

BENCHMARK(BM_DemoFrameBesideTheRendererAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoTourFrameBySubsystem)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
