// Lit, textured draws through GFXDevice::Draw beside a plain GL loop on the
// same driver. Each iteration makes 1000 draws of the same textured square
// into a 1 x 1 viewport, then waits for the driver. The engine runs its whole
// per-draw pipeline every time: render states, vertex streams, texture stages
// and combiners or programs, the light passes; the peer sets its state once
// and then makes only the draw calls, as the least any program must do. The
// engine figure of each case is registered right before its peer, and the
// GL calls the engine makes per draw are reported beside it.

#include <benchmark/benchmark.h>

#include "GLBenchSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GL/GLRecorder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

const int kDrawsPerIteration = 1000;
const u32 kVertexCount = 4;
const u16 kTextureSide = 8;

// The lights of a case: directional and point.
struct Lighting {
    u32 iDirectional;
    u32 iPoint;
};
const Lighting kUnlit = {0, 0};
const Lighting kOneLight = {1, 0};
// Seven lights take two passes under the default limits of three per kind.
const Lighting kSevenLights = {4, 3};

// A device initialised on the headless window, installed in the kernel with a resource factory as the engine's
// start-up leaves them, with a textured square, its material and the case's lights.
struct Fixture {
    ResourceFactory oFactory;
    GFXDevice oDevice;
    GFXDevice* pPreviousDevice = nullptr;
    ResourceFactory* pPreviousFactory = nullptr;
    GFXVertexBuffer* pSquare = nullptr;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
    std::vector<GFXLight> aLights;
    bool bReady = false;

    explicit Fixture(const Lighting& lighting) {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        pPreviousFactory = kernel->pResourceFactory;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        if (!oDevice.Init(0, 0, 1, 1, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false, false))
            return;
        if (!MakeSquare() || !MakeMaterial()) return;
        oDevice.SetVertexSource(pSquare);
        oDevice.SetMaterial(pMaterial);
        oDevice.ResetMaterialOverrides();
        oDevice.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleStrip;
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetModelMatrix(&identity, nullptr);
        oDevice.SetViewMatrix(&identity, nullptr);
        oDevice.SetProjMatrix(&identity);
        aLights.reserve(lighting.iDirectional + lighting.iPoint);
        for (u32 i = 0; i < lighting.iDirectional; ++i)
            aLights.push_back({GFXLight::kLightTypeDirectional, 0, Vector3(0.0f, 0.0f, -1.0f), 0.0f, 0x404040FF});
        for (u32 i = 0; i < lighting.iPoint; ++i)
            aLights.push_back({GFXLight::kLightTypePoint, 0, Vector3(0.0f, 0.0f, 1.0f), 10.0f, 0x404040FF});
        for (GFXLight& light : aLights) oDevice.AddLight(&light);
        bReady = oDevice.BeginScene(true);
    }
    ~Fixture() {
        if (oDevice.bInScene) oDevice.EndScene();
        oDevice.SetVertexSource(nullptr);
        oDevice.SetMaterial(nullptr);
        if (pSquare) pSquare->Release();
        if (pMaterial) pMaterial->Release();
        if (pTexture) pTexture->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = pPreviousDevice;
        kernel->pResourceFactory = pPreviousFactory;
    }

    bool MakeSquare() {
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, kVertexCount,
                                     pSquare))
            return false;
        const float corners[kVertexCount][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const float normal[3] = {0, 0, 1};
        if (!pSquare->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0)) return false;
        for (u32 i = 0; i < kVertexCount; ++i) {
            u8* vertex = pSquare->GetLockPointer() + i * pSquare->GetStride();
            const float position[3] = {corners[i][0], corners[i][1], 0.0f};
            const float uv[2] = {(corners[i][0] + 1) * 0.5f, (corners[i][1] + 1) * 0.5f};
            std::memcpy(vertex + pSquare->GetComponentOffset(GFXVertexBuffer::kComponentPosition), position, 12);
            std::memcpy(vertex + pSquare->GetComponentOffset(GFXVertexBuffer::kComponentNormal), normal, 12);
            std::memcpy(vertex + pSquare->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), uv, 8);
        }
        pSquare->Unlock();
        return pSquare->GetHardwareBuffer() != 0;
    }

    bool MakeMaterial() {
        const std::vector<u8> texels(kTextureSide * kTextureSide * 4, 0xC0);
        if (!GFXTexture::CreateEmpty(pTexture) ||
            !pTexture->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, kTextureSide, kTextureSide,
                                        texels.data(), 0, false, 0))
            return false;
        if (!GFXMaterial::Create(pMaterial)) return false;
        pMaterial->SetBaseMap(pTexture);
        pMaterial->SetDiffuseColor(0xFFFFFFFF);
        pMaterial->SetEmissiveColor(0x202020FF);
        return true;
    }

    bool Draw() { return oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f); }
};

void RunEngine(benchmark::State& state, const Lighting& lighting) {
    Fixture fixture(lighting);
    if (!fixture.bReady) return state.SkipWithError("no EGL context for the device");
    if (!fixture.Draw()) return state.SkipWithError("the draw could not be set up");
    // Counted once, outside the timing: every GL call one draw makes.
    Veltane::Testing::GLRecorder::Install();
    Veltane::Testing::GLRecorder::Clear();
    for (int i = 0; i < 10; ++i) fixture.Draw();
    state.counters["gl_calls_per_draw"] = double(Veltane::Testing::GLRecorder::GetCalls().size()) / 10.0;
    Veltane::Testing::GLRecorder::Uninstall();
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i) fixture.Draw();
        GLCALL(glFinish)();
    }
    state.counters["draws"] = kDrawsPerIteration;
}

// What the peer changes around its draws.
enum PeerChanges {
    kPeerSetOnce,         // nothing: the state is set once
    kPeerRebinding,       // the texture is bound again and texturing switched off and on before each draw
    kPeerAdditivePasses,  // the second pass is added onto the first with its own lights, as a lit draw must
};

void SetCapability(GLenum capability, bool enabled) {
    if (enabled) GLCALL(glEnable)(capability);
    else GLCALL(glDisable)(capability);
}

// The peer: the same square, texture and light count drawn by fixed-function GL whose state is set once; each
// draw is one call, or one per pass when the lights need two.
void RunPeer(benchmark::State& state, const Lighting& lighting, PeerChanges changes = kPeerSetOnce) {
    Fixture fixture(kUnlit);
    if (!fixture.bReady) return state.SkipWithError("no EGL context for the device");
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    context->iViewportWidth = context->iViewportHeight = 1;
    context->ApplyChanges();
    const GFXVertexBuffer* square = fixture.pSquare;
    const GLsizei stride = square->GetStride();
    auto offset = [&](u32 component) {
        return reinterpret_cast<const void*>(uintptr_t(square->GetComponentOffset(component)));
    };
    GLCALL(glViewport)(0, 0, 1, 1);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, square->GetHardwareBuffer());
    GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glVertexPointer)(3, GL_FLOAT, stride, offset(GFXVertexBuffer::kComponentPosition));
    GLCALL(glEnableClientState)(GL_NORMAL_ARRAY);
    GLCALL(glNormalPointer)(GL_FLOAT, stride, offset(GFXVertexBuffer::kComponentNormal));
    GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
    GLCALL(glTexCoordPointer)(2, GL_FLOAT, stride, offset(GFXVertexBuffer::kComponentTexCoord0));
    GLCALL(glEnable)(GL_TEXTURE_2D);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.pTexture->GetDeviceHandle());
    const u32 lights = lighting.iDirectional + lighting.iPoint;
    const u32 perPass = lights > 6 ? 6 : lights;
    if (lights) {
        GLCALL(glEnable)(GL_LIGHTING);
        const float direction[4] = {0, 0, 1, 0};
        const float colour[4] = {0.25f, 0.25f, 0.25f, 1};
        for (u32 i = 0; i < perPass; ++i) {
            GLCALL(glEnable)(GL_LIGHT0 + i);
            GLCALL(glLightfv)(GL_LIGHT0 + i, GL_POSITION, direction);
            GLCALL(glLightfv)(GL_LIGHT0 + i, GL_DIFFUSE, colour);
        }
    }
    const int passes = lights > 6 ? 2 : 1;
    const u32 secondPassLights = lights - perPass;
    GLCALL(glBlendFunc)(GL_ONE, GL_ONE);
    GLCALL(glPolygonOffset)(-1.0f, -1.0f);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerIteration; ++i)
            for (int pass = 0; pass < passes; ++pass) {
                if (changes == kPeerRebinding) {
                    GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.pTexture->GetDeviceHandle());
                    GLCALL(glDisable)(GL_TEXTURE_2D);
                    GLCALL(glEnable)(GL_TEXTURE_2D);
                } else if (changes == kPeerAdditivePasses) {
                    // The added pass blends onto the first, one offset unit nearer, with only its own lights.
                    const bool added = pass != 0;
                    SetCapability(GL_BLEND, added);
                    SetCapability(GL_POLYGON_OFFSET_FILL, added);
                    for (u32 light = secondPassLights; light < perPass; ++light)
                        SetCapability(GL_LIGHT0 + light, !added);
                }
                GLCALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, kVertexCount);
            }
        GLCALL(glFinish)();
    }
    GLCALL(glDisable)(GL_BLEND);
    GLCALL(glDisable)(GL_POLYGON_OFFSET_FILL);
    for (u32 i = 0; i < perPass; ++i) GLCALL(glDisable)(GL_LIGHT0 + i);
    GLCALL(glDisable)(GL_LIGHTING);
    GLCALL(glDisable)(GL_TEXTURE_2D);
    GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
    GLCALL(glDisableClientState)(GL_NORMAL_ARRAY);
    GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    state.counters["draws"] = kDrawsPerIteration;
}

void BM_Draw_UnlitTextured_Engine(benchmark::State& state) { RunEngine(state, kUnlit); }
void BM_Draw_UnlitTextured_PlainGL(benchmark::State& state) { RunPeer(state, kUnlit); }
// For scale: the same loop binding its texture again and switching texturing off and on before each draw, as the
// device context does on every apply; software drivers flush their pending work on each of those.
void BM_Draw_UnlitTextured_PlainGLRebinding(benchmark::State& state) { RunPeer(state, kUnlit, kPeerRebinding); }
void BM_Draw_OneDirectionalLight_Engine(benchmark::State& state) { RunEngine(state, kOneLight); }
void BM_Draw_OneDirectionalLight_PlainGL(benchmark::State& state) { RunPeer(state, kOneLight); }
void BM_Draw_SevenLightsTwoPasses_Engine(benchmark::State& state) { RunEngine(state, kSevenLights); }
void BM_Draw_SevenLightsTwoPasses_PlainGL(benchmark::State& state) { RunPeer(state, kSevenLights); }
// For scale: the two passes drawn as the engine must draw them, the second added onto the first with its own
// lights; software drivers flush their pending work when blending and the offset change between the passes.
void BM_Draw_SevenLightsTwoPasses_PlainGLAdditive(benchmark::State& state) {
    RunPeer(state, kSevenLights, kPeerAdditivePasses);
}

}  // namespace

BENCHMARK(BM_Draw_UnlitTextured_Engine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_UnlitTextured_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_UnlitTextured_PlainGLRebinding)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_OneDirectionalLight_Engine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_OneDirectionalLight_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_SevenLightsTwoPasses_Engine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_SevenLightsTwoPasses_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Draw_SevenLightsTwoPasses_PlainGLAdditive)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) { return GLBench::RunOnSoftwareDriver(argc, argv); }
