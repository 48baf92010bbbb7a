// One round of hardware occlusion queries over 1 000 hidden boxes: the
// renderer's occlusion manager submitting them (shuffled, each box drawn
// through the device with the box material inside its query) and collecting
// them after glFinish, beside raw GL on the same llvmpipe context issuing the
// same queries (glBeginQueryARB, the unit box drawn with its model matrix,
// glEndQueryARB) and polling them. The depth buffer is cleared to the near
// plane, so every box is hidden and every object's count grows each round.
// Target: the manager within 1.5x of the limit, with no heap block per round
// once the query pool is warm (counter "allocs/round").

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "BenchAllocations.h"
#include "RendererBenchSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kBoxes = 1000;
const u16 kSide = 64;
const float kBoxSize = 0.05f;

// Box i's world box: a grid over the view, the matrices being the identity, at depths between the planes.
Box BoxAt(u32 i) {
    const float x = -0.9f + 1.8f * float(i % 40) / 39.0f;
    const float y = -0.9f + 1.8f * float(i / 40) / 24.0f;
    const float z = -0.5f + float(i % 7) / 7.0f;
    const Vector3 half(kBoxSize * 0.5f, kBoxSize * 0.5f, kBoxSize * 0.5f);
    return Box(Vector3(x, y, z) - half, Vector3(x, y, z) + half);
}

// An initialised device on the headless window in the kernel with its factories, a renderer and its occlusion
// manager, and the objects whose boxes are queried.
struct World : RendererBenchSupport::KernelDevice {
    World() : KernelDevice(kSide, kSide) {
        bReady = bReady && oDevice.oCaps.bOcclusionQueries;
        if (!bReady) return;
        pRenderer = new Renderer;
        pOcclusion = pRenderer->pOcclusionManager;
        for (u32 i = 0; i < kBoxes; ++i) {
            Object* object = oObjects.CreateObject(u32(0), i + 1);
            object->oBoundingBox = BoxAt(i);
            aObjects.push_back(object);
        }
    }
    ~World() {
        for (Object* object : aObjects) object->Release();
        delete pRenderer;
    }

    // Starts a frame whose depth buffer hides everything, with the identity view and projection.
    void BeginHiddenFrame() {
        oDevice.BeginScene(false);
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetViewMatrix(&identity, &identity);
        oDevice.SetProjMatrix(&identity);
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClearDepth)(0.0);
        GLCALL(glClear)(GL_DEPTH_BUFFER_BIT);
        GLCALL(glClearDepth)(1.0);
        oDevice.SetColorBufferAcces(false);
        oDevice.SetDepthBufferAcces(true, false);
    }

    // One round: candidates in, boxes drawn in their queries, the GPU done, every result taken in.
    void EngineRound() {
        BeginHiddenFrame();
        pOcclusion->AddOccluder(aObjects[0]);
        for (Object* object : aObjects) pOcclusion->AddQuery(object);
        pOcclusion->SubmitQueries();
        oDevice.EndScene();
        GLCALL(glFinish)();
        pOcclusion->CollectResults();
    }

    Renderer* pRenderer = nullptr;
    RendererOcclusionManager* pOcclusion = nullptr;
    std::vector<Object*> aObjects;
};

void BM_OcclusionManager(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device with occlusion queries");
        return;
    }
    // The first round makes the queries; the pool is warm from then on.
    world.EngineRound();
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, std::free);
    for (auto _ : state) world.EngineRound();
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/round"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.counters["hidden"] = double(world.pOcclusion->oOccludedCounts.GetCount());
    state.counters["queries"] = double(world.pOcclusion->aQueryPool.GetCount());
}

void BM_RawGLLimit(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device with occlusion queries");
        return;
    }
    GFXMeshSubset* box = world.pOcclusion->pBoxMesh->GetSubsetAt(0);
    GFXVertexBuffer* vertices = box->GetVB();
    GFXIndexBuffer* indices = box->GetIB();
    const GLsizei indexCount = GLsizei(indices->GetIndexCount());
    const GLenum indexType = indices->GetIndexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const u8 positionAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    // The box's vertices and indices in buffers of the limit's own.
    GLuint buffers[2] = {0, 0};
    GLCALL(glGenBuffersARB)(2, buffers);
    vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices->GetVertexCount()) * vertices->GetStride(),
                            vertices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    vertices->Unlock();
    indices->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
    GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indices->GetIndexCount()) * indices->GetIndexSize(),
                            indices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    indices->Unlock();
    std::vector<GLuint> queries(kBoxes);
    GLCALL(glGenQueriesARB)(GLsizei(kBoxes), queries.data());
    std::vector<Matrix44> models(kBoxes);
    for (u32 i = 0; i < kBoxes; ++i) {
        const Box b = BoxAt(i);
        models[i].CreateTransfo((b.min + b.max) * 0.5f, Quaternion(), b.max - b.min);
    }
    u32 hidden = 0;
    for (auto _ : state) {
        world.BeginHiddenFrame();
        world.oDevice.EndScene();
        // The device's state is left behind: the limit sets what it draws with.
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        GLCALL(glColorMask)(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        GLCALL(glDepthMask)(GL_FALSE);
        GLCALL(glEnable)(GL_DEPTH_TEST);
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadIdentity)();
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, GLsizei(vertices->GetStride()),
                                reinterpret_cast<const void*>(uintptr_t(positionAt)));
        for (u32 i = 0; i < kBoxes; ++i) {
            GLCALL(glBeginQueryARB)(GL_SAMPLES_PASSED_ARB, queries[i]);
            GLCALL(glLoadMatrixf)(models[i].m);
            GLCALL(glDrawElements)(GL_TRIANGLES, indexCount, indexType, nullptr);
            GLCALL(glEndQueryARB)(GL_SAMPLES_PASSED_ARB);
        }
        GLCALL(glFinish)();
        hidden = 0;
        for (u32 i = 0; i < kBoxes; ++i) {
            GLuint available = 0, samples = 0;
            GLCALL(glGetQueryObjectuivARB)(queries[i], GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            if (!available) continue;
            GLCALL(glGetQueryObjectuivARB)(queries[i], GL_QUERY_RESULT_ARB, &samples);
            hidden += samples == 0 ? 1 : 0;
        }
        GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        GLCALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    state.counters["hidden"] = double(hidden);
    GLCALL(glDeleteQueriesARB)(GLsizei(kBoxes), queries.data());
    GLCALL(glDeleteBuffersARB)(2, buffers);
}

BENCHMARK(BM_OcclusionManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGLLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
