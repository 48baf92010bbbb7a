// The editor's navigation mesh overlay: DrawNavMesh over 10 000 and 100 000
// nodes of all five kinds (selected, occupied, disabled, inner, border) on
// llvmpipe at 640 x 480, against the limit of a plain GL loop drawing the same
// points in immediate mode, 64 between a glBegin and a glEnd, with the same
// colour and size per kind. Each frame ends with glFinish. The "blocks"
// counter is the engine's heap blocks per frame (target 0).
#include <benchmark/benchmark.h>

#include "RendererBenchSupport.h"
#include "bench/BenchAllocations.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <vector>

namespace {

using namespace Veltane::EngineCore;

struct NavMeshDrawer : RendererEditionManager {
    using RendererEditionManager::DrawNavMesh;
};

// Node i on a square grid over (-6, -6) to (6, 6), of kind i % 5.
Vector3 Spot(u32 i, u32 count) {
    u32 side = 1;
    while (side * side < count) ++side;
    const float step = 12.0f / float(side);
    return Vector3(float(i % side) * step - 6.0f, float(i / side) * step - 6.0f, -10.0f);
}

const u16 kKindFlags[5] = {SceneNavigationManager::kFlagOccupied, SceneNavigationManager::kFlagOccupied,
                           SceneNavigationManager::kFlagDisabled, 0, SceneNavigationManager::kFlagBorder};

// An editing-mode scene whose navigation mesh holds `count` nodes, a fifth of each kind.
struct NavScene {
    explicit NavScene(u32 count) {
        Kernel::GetInstance()->iMode = Kernel::kModeEditor;
        pScene = new Scene;
        pScene->GetEditionManager()->SetDisplayFilter(SceneEditionManager::kDisplayNavigation);
        SceneNavigationManager* navigation = pScene->pNavigationManager;
        for (u32 i = 0; i < count; ++i) {
            navigation->AddNode(Spot(i, count));
            navigation->aNodes[i].iFlags = kKindFlags[i % 5];
            navigation->aNodes[i].iSelected = i % 5 == 0;
        }
    }
    ~NavScene() {
        pScene->Release();
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    }
    Scene* pScene;
};

void SetView(GFXDevice& device) {
    Matrix44 view = Matrix44::Identity(), projection;
    projection.CreateOrtho(Vector2(-6.5f, -6.5f), Vector2(6.5f, 6.5f), 0.1f, 100.0f);
    device.SetViewMatrix(&view, &view);
    device.SetProjMatrix(&projection);
}

void BM_NavMesh_Engine(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context for the device");
    NavScene scene(u32(state.range(0)));
    NavMeshDrawer manager;
    SetView(world.oDevice);
    manager.DrawNavMesh(scene.pScene);  // the first frame sets up the device's state
    GLCALL(glFinish)();
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        manager.DrawNavMesh(scene.pScene);
        GLCALL(glFinish)();
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["blocks"] = benchmark::Counter(double(BenchAllocations::gBlocks), benchmark::Counter::kAvgIterations);
}

// The plain loop: the five kinds one after another, 64 points a glBegin/glEnd, a colour and a size per kind.
void BM_NavMesh_PlainGL(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context");
    const u32 count = u32(state.range(0));
    std::vector<Vector3> points[5];
    for (u32 i = 0; i < count; ++i) points[i % 5].push_back(Spot(i, count));
    const float colours[5][3] = {{1, 0, 0}, {1, 0, 1}, {0.25f, 0.25f, 0.25f}, {1, 1, 0}, {0, 1, 0}};
    const float sizes[5] = {5, 7, 3, 3, 5};
    GLCALL(glMatrixMode)(GL_PROJECTION);
    GLCALL(glLoadIdentity)();
    GLCALL(glOrtho)(-6.5, 6.5, -6.5, 6.5, 0.1, 100);
    GLCALL(glMatrixMode)(GL_MODELVIEW);
    GLCALL(glLoadIdentity)();
    GLCALL(glEnable)(GL_DEPTH_TEST);
    GLCALL(glDepthMask)(GL_FALSE);
    for (auto _ : state) {
        for (u32 kind = 0; kind < 5; ++kind) {
            GLCALL(glColor4f)(colours[kind][0], colours[kind][1], colours[kind][2], 1.0f);
            GLCALL(glPointSize)(sizes[kind]);
            const std::vector<Vector3>& p = points[kind];
            for (size_t first = 0; first < p.size(); first += 64) {
                GLCALL(glBegin)(GL_POINTS);
                for (size_t i = first; i < p.size() && i < first + 64; ++i) GLCALL(glVertex3f)(p[i].x, p[i].y, p[i].z);
                GLCALL(glEnd)();
            }
        }
        GLCALL(glFinish)();
    }
}

}  // namespace

BENCHMARK(BM_NavMesh_Engine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(1);
BENCHMARK(BM_NavMesh_PlainGL)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(1);

BENCHMARK_MAIN();
