// The client's frame while the main game runs (loading state 5) beside its
// limit, the kernel's frame alone on the same game: a game whose user stands
// in an empty scene, drawn by the device on an offscreen EGL surface. Target:
// the client's frame within 1.1 times the kernel's, and no allocation per
// frame in the client's share (the "allocations" counters: the client's
// frame less the kernel's).

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchAllocations.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::ClientEngine;

namespace {

const int kFrames = 2000;
const int kMaxLoadingFrames = 20;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& iHeapCalls = BenchAllocations::gBlocks;

// Writes the game "Bench" with the game's saver in an editor kernel and packs it into folder/bench.zvk.
bool WritePack(const std::string& folder) {
    Crc32::Init();
    const std::string work = folder + "/source/";
    mkdir(work.c_str(), 0755);
    mkdir((work + "Games").c_str(), 0755);
    Kernel* kernel = Kernel::GetInstance();
    const Kernel::Mode mode = kernel->iMode;
    ResourceFactory resources;
    kernel->iMode = Kernel::kModeEditor;
    kernel->pResourceFactory = &resources;
    kernel->SetWorkPath(String(work.c_str()));
    Game* game = new Game;
    game->oName = "Bench";
    bool written = game->Save();
    game->Release();
    PakFile builder;
    builder.SetName("bench");
    written = written && builder.AddFile("Games/Bench.gam", false) &&
              builder.BuildPakFile(String(), String(folder.c_str()), false, false);
    kernel->SetWorkPath(String());
    kernel->pResourceFactory = nullptr;
    kernel->iMode = mode;
    return written;
}

// The client, started on an offscreen surface, with the main game of the pack running in an empty scene; null
// when it could not get there.
ClientEngine* StartClient() {
    static ClientEngine* engine = nullptr;
    static bool tried = false;
    if (tried) return engine;
    tried = true;
    char pattern[] = "/tmp/bench-client-game-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    if (!WritePack(folder)) return nullptr;

    ClientEngine* client = new ClientEngine;
    if (!client->Init()) return nullptr;
    client->SetClientType(ClientEngine::kClientTypeStandalone);
    client->SetGraphicContainer(GFXDeviceGL_EGL::GetHeadlessWindow(), 0, 0, 64, 64);
    client->RunOneFrame();  // starts loading: without a loading pack, the main pack is awaited
    const String pack = String("file://") + String((folder + "/bench.zvk").c_str());
    Kernel* kernel = Kernel::GetInstance();
    kernel->Install(pack);
    kernel->Launch(pack, String("none"));
    for (int frame = 0; frame < kMaxLoadingFrames && client->GetState() != ClientEngine::kStateMainGame; ++frame)
        client->RunOneFrame();
    Game* game = client->GetGame();
    if (client->GetState() != ClientEngine::kStateMainGame || !game) return nullptr;
    game->SetMinFrameTime(0.0f);
    Scene* scene = new Scene;
    game->SetCurrentPlayerScene(scene);
    scene->Release();
    // The first frames make what the drawing keeps.
    for (int frame = 0; frame < kMaxLoadingFrames; ++frame) client->RunOneFrame();
    engine = client;
    return engine;
}

template <class Frame>
void MeasureFrames(benchmark::State& state, Frame frame) {
    ClientEngine* client = StartClient();
    if (!client) {
        state.SkipWithError("the client could not start the game");
        return;
    }
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, nullptr);
    iHeapCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) benchmark::DoNotOptimize(frame(client));
    }
    state.counters["allocations"] = double(iHeapCalls.load()) / double(state.iterations() * kFrames);
    Memory::SetHeapFunctions(previous, nullptr);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ClientEngineRunOneFrame(benchmark::State& state) {
    MeasureFrames(state, [](ClientEngine* client) { return client->RunOneFrame(); });
}

void BM_KernelRunOneFrame(benchmark::State& state) {
    MeasureFrames(state, [](ClientEngine*) { return Kernel::GetInstance()->RunOneFrame(); });
}

}  // namespace

BENCHMARK(BM_ClientEngineRunOneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelRunOneFrame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
