// Small draws through the device beside a plain GL loop on the same driver.
// Each iteration draws the same two triangles 1000 times into a 1 x 1
// viewport, from a vertex buffer through 16-bit indices, then waits for the
// driver. The engine goes through DrawPrimitives: the context's state, the
// stream table and the index source's choice of draw call, every time; the
// limit sets the arrays and buffers up once and makes only the draw calls.
// The engine figure is registered right before its limit.

#include <benchmark/benchmark.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstring>

using namespace Veltane::EngineCore;

namespace {

const int kDrawsPerIteration = 1000;
const u32 kVertexCount = 4;
const u16 kIndices[] = {0, 1, 2, 0, 2, 3};
const u32 kIndexCount = sizeof(kIndices) / sizeof(kIndices[0]);

// An initialised device over a small pixel buffer, with a square in hardware buffers as its sources.
struct Fixture {
    GFXDevice oDevice;
    GFXRenderTarget* pTarget = nullptr;
    GFXDeviceContext* pContext = nullptr;
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
    GFXDevice* pPreviousDevice = nullptr;

    Fixture() {
        pTarget = GFXRenderTarget::Create(GFXDeviceGL_EGL::Create(16, 16, GFXDeviceGL_EGL::kProfileCompatibility));
        if (!pTarget || !pTarget->MakeCurrent()) return;
        GFXDeviceDriverGL_InitCore(true);
        GFXDeviceDriverGL_InitExtensions(true);
        if (!GFXDeviceGL_DetectCaps(&oDevice.oCaps, nullptr, false)) return;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGL;
        oDevice.eDriver = GFXDevice::kDriverGL;
        oDevice.bInitialized = true;
        pPreviousDevice = Kernel::GetInstance()->pGFXDevice;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
        if (!MakeSquare()) return;
        GFXDeviceContext* context = pTarget->GetDeviceContext();
        context->pDevice = &oDevice;
        context->Reset();
        context->iViewportWidth = 1;
        context->iViewportHeight = 1;
        SetStream(*context, GFXDeviceContext::kStreamPosition, GFXVertexBuffer::kComponentPosition);
        SetStream(*context, GFXDeviceContext::kStreamColor, GFXVertexBuffer::kComponentColor);
        oDevice.oInputDatas.pVertexSource = pVertices;
        oDevice.oInputDatas.pIndexSource = pIndices;
        oDevice.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleList;
        pContext = context;
    }
    ~Fixture() {
        oDevice.oInputDatas.pVertexSource = nullptr;
        oDevice.oInputDatas.pIndexSource = nullptr;
        if (pVertices) pVertices->Release();
        if (pIndices) pIndices->Release();
        if (oDevice.bInitialized) Kernel::GetInstance()->pGFXDevice = pPreviousDevice;
        // The pixel buffer's context belongs to its target, not to the device.
        oDevice.bInitialized = false;
        if (pTarget) pTarget->Release();
    }

    bool MakeSquare() {
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPC, GFXVertexBuffer::kUsageStatic, kVertexCount,
                                     pVertices) ||
            !GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic, kIndexCount,
                                    pIndices)) {
            return false;
        }
        const float corners[kVertexCount][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const u8 white[4] = {255, 255, 255, 255};
        if (!pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0)) return false;
        for (u32 i = 0; i < kVertexCount; ++i) {
            u8* vertex = pVertices->GetLockPointer() + i * pVertices->GetStride();
            std::memcpy(vertex + pVertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition), corners[i], 12);
            std::memcpy(vertex + pVertices->GetComponentOffset(GFXVertexBuffer::kComponentColor), white, 4);
        }
        pVertices->Unlock();
        if (!pIndices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) return false;
        std::memcpy(pIndices->GetLockPointer(), kIndices, sizeof(kIndices));
        pIndices->Unlock();
        return pVertices->GetHardwareBuffer() != 0 && pIndices->GetHardwareBuffer() != 0;
    }

    void SetStream(GFXDeviceContext& context, u32 stream, u32 component) const {
        context.aiStreamBuffer[stream] = pVertices->GetHardwareBuffer();
        context.aiStreamStride[stream] = pVertices->GetStride();
        context.aiStreamOffset[stream] = pVertices->GetComponentOffset(component);
    }

    const void* Offset(u32 component) const {
        return reinterpret_cast<const void*>(uintptr_t(pVertices->GetComponentOffset(component)));
    }
};

void BM_SmallDraws_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context with buffer objects");
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i) fixture.oDevice.DrawPrimitives();
        GLCALL(glFinish)();
    }
    state.counters["draws"] = kDrawsPerIteration;
}

// What a plain loop sends to draw the square: its arrays pointed into the vertex buffer, its indices bound.
void BindSquare(const Fixture& fixture) {
    const GLsizei stride = fixture.pVertices->GetStride();
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, fixture.pVertices->GetHardwareBuffer());
    GLCALL(glVertexPointer)(3, GL_FLOAT, stride, fixture.Offset(GFXVertexBuffer::kComponentPosition));
    GLCALL(glColorPointer)(4, GL_UNSIGNED_BYTE, stride, fixture.Offset(GFXVertexBuffer::kComponentColor));
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, fixture.pIndices->GetHardwareBuffer());
}

void DrawSquare() {
    GLCALL(glDrawRangeElementsEXT)(GL_TRIANGLES, 0, kVertexCount - 1, kIndexCount, GL_UNSIGNED_SHORT, nullptr);
}

// Runs a plain loop with the engine's state sent once and the arrays enabled around it.
void RunPlainLoop(benchmark::State& state, bool bindEveryDraw) {
    Fixture fixture;
    if (!fixture.pContext) return state.SkipWithError("no EGL context with buffer objects");
    fixture.pContext->ApplyChanges();
    GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glEnableClientState)(GL_COLOR_ARRAY);
    BindSquare(fixture);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i) {
            if (bindEveryDraw) BindSquare(fixture);
            DrawSquare();
        }
        GLCALL(glFinish)();
    }
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    GLCALL(glDisableClientState)(GL_COLOR_ARRAY);
    GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
    state.counters["draws"] = kDrawsPerIteration;
}

// The limit: the arrays bound once, then nothing but the draw calls.
void BM_SmallDraws_PlainGLArraysOnce(benchmark::State& state) { RunPlainLoop(state, false); }

// For scale beside the limit: a plain loop that draws each object from its own arrays points them and binds its
// indices for every draw, without undoing anything.
void BM_SmallDraws_PlainGLArraysPerDraw(benchmark::State& state) { RunPlainLoop(state, true); }

}  // namespace

BENCHMARK(BM_SmallDraws_Engine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SmallDraws_PlainGLArraysOnce)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SmallDraws_PlainGLArraysPerDraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK_MAIN();
