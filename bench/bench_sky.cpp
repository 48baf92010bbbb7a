// A 640x480 frame's background texture and six sky faces as the renderer
// draws them (DrawBackgroundTexture, then DrawSkyBox around the camera),
// beside plain GL drawing the same textured quad over the viewport and the
// same six textured faces of a cube around the eye on the same driver (the
// limit). glFinish ends each frame. Target: within 1.3x of the limit, and no
// heap block once warm (the counter "allocs/frame").

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

const u16 kWidth = 640;
const u16 kHeight = 480;
const u16 kTextureSide = 256;
const u32 kFaces = 6;

// A texture of one colour with a checker of its half brightness.
GFXTexture* MakeTexture(u8 red, u8 green, u8 blue) {
    std::vector<u8> texels(size_t(kTextureSide) * kTextureSide * 3);
    for (u32 i = 0; i < u32(kTextureSide) * kTextureSide; ++i) {
        const bool dark = ((i % kTextureSide) / 32 + (i / kTextureSide) / 32) % 2 != 0;
        texels[i * 3] = dark ? red / 2 : red;
        texels[i * 3 + 1] = dark ? green / 2 : green;
        texels[i * 3 + 2] = dark ? blue / 2 : blue;
    }
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(texture);
    texture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, kTextureSide, kTextureSide,
                              texels.data(), 1, true, 0);
    return texture;
}

// An initialised device on the headless window, a scene with a background and six sky faces, its camera set up.
struct Fixture {
    ObjectFactory oObjects;
    ResourceFactory oResources;
    GFXDevice oDevice;
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    Renderer* pRenderer = nullptr;
    GFXTexture* apTextures[kFaces + 1] = {};
    bool bReady = false;

    Fixture() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pResourceFactory = &oResources;
        kernel->pGFXDevice = &oDevice;
        if (!oDevice.Init(0, 0, kWidth, kHeight, false, true, 0, true, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                          false))
            return;
        for (u32 i = 0; i <= kFaces; ++i) apTextures[i] = MakeTexture(u8(40 * i), 200, u8(255 - 30 * i));
        pScene = new Scene;
        pCamera = pScene->CreateObject(Object::kTypeCamera);
        pScene->SetActiveCamera(pCamera);
        pScene->SetBackgroundTexture(apTextures[kFaces]);
        pScene->SetSkyBoxTextureNegativeZ(apTextures[0]);
        pScene->SetSkyBoxTexturePositiveX(apTextures[1]);
        pScene->SetSkyBoxTexturePositiveZ(apTextures[2]);
        pScene->SetSkyBoxTextureNegativeX(apTextures[3]);
        pScene->SetSkyBoxTexturePositiveY(apTextures[4]);
        pScene->SetSkyBoxTextureNegativeY(apTextures[5]);
        pRenderer = new Renderer;
        pRenderer->pScene = pScene;
        bReady = pRenderer->SetupCamera(pCamera, nullptr) && oDevice.BeginScene(true);
    }
    ~Fixture() {
        if (bReady) oDevice.EndScene();
        delete pRenderer;
        if (pScene) pScene->Release();
        for (GFXTexture* texture : apTextures)
            if (texture) texture->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
    void Frame() {
        pRenderer->DrawBackgroundTexture(pCamera, true);
        pRenderer->DrawSkyBox(pCamera, true);
        GLCALL(glFinish)();
    }
};

void BM_BackgroundAndSky_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    fixture.Frame();
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, std::free);
    BenchAllocations::gBlocks = 0;
    for (auto _ : state) fixture.Frame();
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
}

// The limit: the same textures on the same context, fixed-function GL, immediate quads.
void BM_BackgroundAndSky_PlainGL(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    fixture.oDevice.EndScene();
    fixture.bReady = false;
    GFXDeviceContext::ForgetTextureBindings_GL();
    GFXDeviceContext::ForgetProgramBindings_GL();
    GFXDeviceContext::ForgetBufferBindings_GL();
    // The faces' corners in the order the sky mesh lays them out: -Z, +X, +Z, -X, +Y, -Y.
    static const float kCorners[kFaces][4][3] = {
        {{5, 5, -5}, {-5, 5, -5}, {-5, -5, -5}, {5, -5, -5}},  {{5, 5, 5}, {5, 5, -5}, {5, -5, -5}, {5, -5, 5}},
        {{5, 5, 5}, {5, -5, 5}, {-5, -5, 5}, {-5, 5, 5}},      {{-5, 5, 5}, {-5, -5, 5}, {-5, -5, -5}, {-5, 5, -5}},
        {{5, 5, 5}, {-5, 5, 5}, {-5, 5, -5}, {5, 5, -5}},      {{5, -5, 5}, {5, -5, -5}, {-5, -5, -5}, {-5, -5, 5}},
    };
    static const float kUV[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    // Client arrays: the background quad first, then the six faces, four corners each, drawn as fans.
    float positions[(kFaces + 1) * 4][3];
    float uvs[(kFaces + 1) * 4][2];
    for (u32 c = 0; c < 4; ++c) {
        positions[c][0] = kUV[c][0] * 2 - 1, positions[c][1] = kUV[c][1] * 2 - 1, positions[c][2] = 0;
        uvs[c][0] = kUV[c][0], uvs[c][1] = kUV[c][1];
        for (u32 face = 0; face < kFaces; ++face) {
            for (u32 k = 0; k < 3; ++k) positions[4 + face * 4 + c][k] = kCorners[face][c][k];
            uvs[4 + face * 4 + c][0] = kUV[c][0], uvs[4 + face * 4 + c][1] = kUV[c][1];
        }
    }
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    GLCALL(glClientActiveTextureARB)(GL_TEXTURE0_ARB);
    GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
    GLCALL(glVertexPointer)(3, GL_FLOAT, 0, positions);
    GLCALL(glTexCoordPointer)(2, GL_FLOAT, 0, uvs);
    GLCALL(glViewport)(0, 0, kWidth, kHeight);
    GLCALL(glDisable)(GL_DEPTH_TEST);
    GLCALL(glDepthMask)(GL_FALSE);
    GLCALL(glDisable)(GL_CULL_FACE);
    GLCALL(glDisable)(GL_BLEND);
    GLCALL(glDisable)(GL_LIGHTING);
    GLCALL(glEnable)(GL_TEXTURE_2D);
    GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    Matrix44 projection;
    fixture.oDevice.GetProjMatrix(&projection);
    for (auto _ : state) {
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadIdentity)();
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glLoadIdentity)();
        GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.apTextures[kFaces]->iGLName);
        GLCALL(glDrawArrays)(GL_TRIANGLE_FAN, 0, 4);
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadMatrixf)(projection.m);
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        for (u32 face = 0; face < kFaces; ++face) {
            GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.apTextures[face]->iGLName);
            GLCALL(glDrawArrays)(GL_TRIANGLE_FAN, GLint(4 + face * 4), 4);
        }
        GLCALL(glFinish)();
    }
    GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
    GLCALL(glDisable)(GL_TEXTURE_2D);
    GFXDeviceContext::ForgetTextureBindings_GL();
}

}  // namespace

BENCHMARK(BM_BackgroundAndSky_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackgroundAndSky_PlainGL)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
