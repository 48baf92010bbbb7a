// The editor's queued figures: 10 000 line and 1 000 box queries a frame drawn
// by the edition manager on llvmpipe at 640 x 480, against the limit of a plain
// GL program drawing the same lines and boxes from one buffer each with one
// matrix load per draw. Each frame ends with glFinish; each figure is the median
// of 300 frames, and the ratio is the manager's over the plain program's.
#include <benchmark/benchmark.h>

#include "RendererBenchSupport.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace Veltane::EngineCore;

const int kLines = 10000;
const int kBoxes = 1000;
const int kFrames = 300;

// The median time of `kFrames` calls of `frame`, each ended by glFinish, in milliseconds.
template <class Frame>
double MedianFrame(Frame frame) {
    std::vector<double> times(kFrames);
    for (double& time : times) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        GLCALL(glFinish)();
        time = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::nth_element(times.begin(), times.begin() + kFrames / 2, times.end());
    return times[kFrames / 2];
}

// Draws the queues as the end of Draw does, without a scene around them.
struct QueryDrawer : RendererEditionManager {
    void DrawQueued() {
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) ProcessDrawQuery(Get3DQueries()[i]);
    }
};

Vector3 Spot(int i) { return Vector3(float(i % 100) * 0.1f - 5.0f, float(i / 100 % 100) * 0.1f - 5.0f, -10.0f); }

// The manager's frame: the queries queued, drawn and the queues emptied. Also counts the draws made again without
// a set-up and the allocations of a frame after the first.
double EngineFrame(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context for the device"), 0.0;
    QueryDrawer manager;
    Matrix44 view = Matrix44::Identity(), projection;
    projection.CreateOrtho(Vector2(-6.0f, -6.0f), Vector2(6.0f, 6.0f), 0.1f, 100.0f);
    world.oDevice.SetViewMatrix(&view, &view);
    world.oDevice.SetProjMatrix(&projection);
    auto frame = [&manager] {
        for (int i = 0; i < kLines; ++i)
            manager.QueryDraw3DLine(Spot(i), Spot(i) + Vector3(0.05f, 0.05f, 0), 0xFFFFFFFF);
        for (int i = 0; i < kBoxes; ++i)
            manager.QueryDraw3DAABox(Spot(i * 7), Spot(i * 7) + Vector3(0.05f, 0.05f, 0.05f), 0xFF0000FF);
        manager.DrawQueued();
        manager.ClearQueries();
    };
    frame();
    const u32 allocations = Memory::GetAllocCount();
    const u32 redraws = world.oDevice.iRedrawCount;
    const double median = MedianFrame(frame);
    state.counters["allocations_after_first_frame"] = double(Memory::GetAllocCount() - allocations);
    state.counters["redrawn_per_frame"] = double(world.oDevice.iRedrawCount - redraws) / kFrames;
    return median;
}

// The plain program: one buffer of one line, one of a box's 36 corners, a colour and a matrix load per draw.
double PlainFrame(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context"), 0.0;
    const float line[6] = {0, 0, 0, 1, 1, 1};
    std::vector<float> box;
    const int faces[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1, 3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2};
    for (int corner : faces) {
        box.push_back((corner & 1) ^ ((corner >> 1) & 1) ? 0.5f : -0.5f);
        box.push_back(corner & 2 ? 0.5f : -0.5f);
        box.push_back(corner & 4 ? 0.5f : -0.5f);
    }
    GLuint buffers[2];
    GLCALL(glGenBuffersARB)(2, buffers);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER, buffers[0]);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER, sizeof line, line, GL_STATIC_DRAW);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER, buffers[1]);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER, box.size() * sizeof(float), box.data(), GL_STATIC_DRAW);
    GLCALL(glMatrixMode)(GL_PROJECTION);
    GLCALL(glLoadIdentity)();
    GLCALL(glOrtho)(-6, 6, -6, 6, 0.1, 100);
    GLCALL(glMatrixMode)(GL_MODELVIEW);
    GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glEnable)(GL_DEPTH_TEST);
    GLCALL(glDepthMask)(GL_FALSE);
    const double median = MedianFrame([&] {
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER, buffers[0]);
        GLCALL(glVertexPointer)(3, GL_FLOAT, 0, nullptr);
        GLCALL(glColor4f)(1, 1, 1, 1);
        for (int i = 0; i < kLines; ++i) {
            const Vector3 a = Spot(i);
            const float m[16] = {0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 1, 0, a.x, a.y, a.z, 1};
            GLCALL(glLoadMatrixf)(m);
            GLCALL(glDrawArrays)(GL_LINES, 0, 2);
        }
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER, buffers[1]);
        GLCALL(glVertexPointer)(3, GL_FLOAT, 0, nullptr);
        GLCALL(glColor4f)(1, 0, 0, 1);
        for (int i = 0; i < kBoxes; ++i) {
            const Vector3 c = Spot(i * 7) + Vector3(0.025f, 0.025f, 0.025f);
            const float m[16] = {0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.05f, 0, c.x, c.y, c.z, 1};
            GLCALL(glLoadMatrixf)(m);
            GLCALL(glDrawArrays)(GL_TRIANGLES, 0, 36);
        }
    });
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER, 0);
    GLCALL(glDeleteBuffersARB)(2, buffers);
    return median;
}

void BM_EditionQueries(benchmark::State& state) {
    double engine = 0.0, plain = 0.0;
    for (auto _ : state) {
        engine = EngineFrame(state);
        plain = PlainFrame(state);
    }
    state.counters["manager_ms"] = engine;
    state.counters["plain_gl_ms"] = plain;
    state.counters["ratio"] = plain > 0.0 ? engine / plain : 0.0;
}

}  // namespace

BENCHMARK(BM_EditionQueries)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
