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

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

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

void BM_DemoFrameBesideTheRendererAlone(benchmark::State& state) {
    char pattern[] = "/tmp/bench-demo-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    const std::string build = VELTANE_BUILD_DIR;
    const std::string script = std::string(VELTANE_SOURCE_DIR) + "/scripts/demo.sh";
    if (std::system(("bash '" + script + "' pack '" + build + "' >/dev/null").c_str()) != 0) {
        state.SkipWithError("scripts/demo.sh pack failed");
        return;
    }

    const Clock::time_point start = Clock::now();
    ClientEngine* client = new ClientEngine;
    if (!client->Init()) {
        state.SkipWithError("the client could not start");
        return;
    }
    client->SetClientType(ClientEngine::kClientTypeStandalone);
    client->SetGraphicContainer(GFXDeviceGL_EGL::GetHeadlessWindow(), 0, 0, kHeight, kWidth);
    client->SetLoadingData(String(("file://" + build + "/demo/VyrStartup.zvk").c_str()));
    client->SetStartUpEnv(String(StartUpDocument("file://" + build + "/demo/Demo.zvk").c_str()));
    Game* game = nullptr;
    for (int frame = 0; frame < kMaxLoadingFrames; ++frame) {
        client->RunOneFrame();
        game = client->GetGame();
        if (client->GetState() == ClientEngine::kStateMainGame && game && game->GetCurrentPlayerScene()) break;
        game = nullptr;
    }
    if (!game) {
        state.SkipWithError("the client did not reach the scene of the game Demo");
        return;
    }
    const double firstFrame = Milliseconds(Clock::now() - start);
    // The frame timer would sleep away what is left of its minimum frame time: the frames are measured whole.
    game->SetMinFrameTime(0.0f);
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
    state.counters["first_frame_ms"] = firstFrame;

    delete client;
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace

BENCHMARK(BM_DemoFrameBesideTheRendererAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
