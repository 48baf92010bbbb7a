// A 640x480 frame with bloom through the window render target's full-screen
// effects, beside the same frame without effects, and beside a plain GL
// program that runs the same passes with the same program texts on the same
// driver (the limit). The frame: clear, one bright square; with bloom the
// scene goes into the colour texture, then a bright pass into half size, a
// blur along U into a quarter, one along V into a sixteenth, both blurred
// again into the half texture, and the scene and bloom laid together onto the
// window. glFinish ends each frame.

#include <benchmark/benchmark.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

using namespace Veltane::EngineCore;

namespace {

const u16 kWidth = 640;
const u16 kHeight = 480;
const GFXColor kDark = 0x141414FF;
const float kBloom[5] = {1.0f, 0.5f, 0.0f, 1.0f, 0.0f};  // intensity, threshold, extra blurs, colour kept, history

// An initialised device over a 640x480 headless pixel buffer with the effect textures made.
struct Fixture {
    ResourceFactory oFactory;
    GFXDevice oDevice;
    bool bReady = false;

    Fixture() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        if (!oDevice.Init(0, 0, kWidth, kHeight, false, true, 0, true, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                          false))
            return;
        GFXRenderTarget* target = oDevice.GetRenderTarget();
        bReady = target && target->abFSFXSupported[GFXRenderTarget::kFSFXBloom];
        for (u32 i = 0; i < 5; ++i) target->SetFSFXParameter(i, kBloom[i]);
    }
    ~Fixture() {
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
    }

    void Scene() {
        oDevice.Clear(true, true, false, kDark);
        oDevice.Draw2DBegin();
        oDevice.Draw2DRectangle(Vector2(-0.25f, -0.25f), Vector2(0.25f, 0.25f), 0.0f, true, 0xFFFFFFFF, 0, nullptr, 0,
                                0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
        oDevice.Draw2DEnd();
    }
    void Frame() {
        GFXRenderTarget* target = oDevice.GetRenderTarget();
        target->PrepareFSFX();
        Scene();
        target->PerformFSFX();
        GLCALL(glFinish)();
    }
};

void RunEngine(benchmark::State& state, bool bloom) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device with full-screen effects");
        return;
    }
    fixture.oDevice.GetRenderTarget()->EnableFSFX(GFXRenderTarget::kFSFXBloom, bloom);
    for (auto _ : state) fixture.Frame();
}

void BM_Frame_Engine_NoEffects(benchmark::State& state) { RunEngine(state, false); }
void BM_Frame_Engine_Bloom(benchmark::State& state) { RunEngine(state, true); }

// The plain GL side: its own framebuffer object, rectangle textures and render buffers of the same sizes, the
// device's program texts compiled by hand, immediate-mode quads.
struct PlainBloom {
    GLuint iFramebuffer = 0;
    GLuint aColour[4] = {};  // full, half, quarter, sixteenth
    GLuint aDepth[4] = {};
    u16 aWidth[4] = {};
    u16 aHeight[4] = {};
    GLuint aVertex[3] = {};    // screen, blur U, blur V
    GLuint aFragment[4] = {};  // high pass, blur U, blur V, saturation (both rectangles)

    explicit PlainBloom(const GFXDevice& device) {
        GLCALL(glGenFramebuffersEXT)(1, &iFramebuffer);
        GLCALL(glGenTextures)(4, aColour);
        GLCALL(glGenRenderbuffersEXT)(4, aDepth);
        const u16 divisors[4] = {1, 2, 4, 16};
        for (u32 i = 0; i < 4; ++i) {
            aWidth[i] = kWidth / divisors[i];
            aHeight[i] = kHeight / divisors[i];
            GLCALL(glBindTexture)(GL_TEXTURE_RECTANGLE_ARB, aColour[i]);
            GLCALL(glTexImage2D)(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, aWidth[i], aHeight[i], 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, nullptr);
            GLCALL(glTexParameteri)(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            GLCALL(glTexParameteri)(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            GLCALL(glTexParameteri)(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            GLCALL(glTexParameteri)(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            GLCALL(glBindRenderbufferEXT)(GL_RENDERBUFFER_EXT, aDepth[i]);
            GLCALL(glRenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, aWidth[i], aHeight[i]);
        }
        const u32 vertexNumbers[3] = {5, 1, 2};
        const u32 fragmentNumbers[4] = {17, 7, 9, 21};
        for (u32 i = 0; i < 3; ++i)
            aVertex[i] = Compile(GL_VERTEX_PROGRAM_ARB, device.GenSpecialProgramString_ARBVP(vertexNumbers[i]));
        for (u32 i = 0; i < 4; ++i)
            aFragment[i] = Compile(GL_FRAGMENT_PROGRAM_ARB, device.GenSpecialProgramString_ARBFP(fragmentNumbers[i]));
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadIdentity)();
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glLoadIdentity)();
        GFXDeviceContext::ForgetTextureBindings_GL();
        GFXDeviceContext::ForgetProgramBindings_GL();
        GFXDeviceContext::ForgetBufferBindings_GL();
    }
    ~PlainBloom() {
        GLCALL(glDeleteFramebuffersEXT)(1, &iFramebuffer);
        GLCALL(glDeleteTextures)(4, aColour);
        GLCALL(glDeleteRenderbuffersEXT)(4, aDepth);
        GLCALL(glDeleteProgramsARB)(3, aVertex);
        GLCALL(glDeleteProgramsARB)(4, aFragment);
    }
    bool Ready() const {
        for (GLuint program : aFragment)
            if (program == 0) return false;
        return aVertex[0] && aVertex[1] && aVertex[2];
    }

    static GLuint Compile(GLenum target, const char* text) {
        if (!text) return 0;
        GLuint program = 0;
        GLCALL(glGenProgramsARB)(1, &program);
        GLCALL(glBindProgramARB)(target, program);
        GLCALL(glProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
        GLint error = -1;
        GLCALL(glGetIntegerv)(GL_PROGRAM_ERROR_POSITION_ARB, &error);
        return error == -1 ? program : 0;
    }

    void Target(u32 level) {
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, iFramebuffer);
        GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                                          aColour[level], 0);
        GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                             aDepth[level]);
        GLCALL(glViewport)(0, 0, aWidth[level], aHeight[level]);
    }
    void Window() {
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        GLCALL(glViewport)(0, 0, kWidth, kHeight);
    }
    void Programs(u32 vertex, u32 fragment) {
        GLCALL(glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, aVertex[vertex]);
        GLCALL(glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, aFragment[fragment]);
    }
    static void Local(GLenum target, GLuint index, float x, float y, float z, float w) {
        const float values[4] = {x, y, z, w};
        GLCALL(glProgramLocalParameter4fvARB)(target, index, values);
    }
    // The whole view as a fan, with coordinates from 0 to 1.
    static void FullQuad() {
        static const float positions[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        static const float coordinates[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, 0, positions);
        GLCALL(glClientActiveTextureARB)(GL_TEXTURE0);
        GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
        GLCALL(glTexCoordPointer)(2, GL_FLOAT, 0, coordinates);
        GLCALL(glDrawArrays)(GL_TRIANGLE_FAN, 0, 4);
    }
    static void Square() {
        GLCALL(glBegin)(GL_QUADS);
        GLCALL(glVertex3f)(-0.25f, -0.25f, 0.0f);
        GLCALL(glVertex3f)(0.25f, -0.25f, 0.0f);
        GLCALL(glVertex3f)(0.25f, 0.25f, 0.0f);
        GLCALL(glVertex3f)(-0.25f, 0.25f, 0.0f);
        GLCALL(glEnd)();
    }
    // A seven-tap blur of a level's texture along U or V, drawn into the bound target.
    void Blur(u32 source, bool alongV, float opacity) {
        Programs(alongV ? 2 : 1, alongV ? 2 : 1);
        Local(GL_VERTEX_PROGRAM_ARB, 0, 0.75f, 1.75f, 2.75f, 0.0f);
        Local(GL_VERTEX_PROGRAM_ARB, 1, aWidth[source], aHeight[source], 1.0f, 1.0f);
        Local(GL_FRAGMENT_PROGRAM_ARB, 0, 0.3f, 0.2f, 0.1f, 0.05f);
        Local(GL_FRAGMENT_PROGRAM_ARB, 1, opacity, opacity, opacity, opacity);
        GLCALL(glBindTexture)(GL_TEXTURE_RECTANGLE_ARB, aColour[source]);
        FullQuad();
    }

    void Frame() {
        // The scene into the full-size texture.
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        GLCALL(glDisable)(GL_BLEND);
        Target(0);
        GLCALL(glClearColor)(0.08f, 0.08f, 0.08f, 1.0f);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLCALL(glColor4f)(1.0f, 1.0f, 1.0f, 1.0f);
        Square();

        GLCALL(glEnable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glEnable)(GL_FRAGMENT_PROGRAM_ARB);
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
        // Bright pass into half size.
        Target(1);
        Programs(0, 0);
        Local(GL_VERTEX_PROGRAM_ARB, 0, 0, 0, 0, 0);
        Local(GL_VERTEX_PROGRAM_ARB, 1, kWidth, kHeight, 1, 1);
        Local(GL_FRAGMENT_PROGRAM_ARB, 0, kBloom[1], kBloom[1], kBloom[1], 1.0f);
        Local(GL_FRAGMENT_PROGRAM_ARB, 1, 0.299f, 0.587f, 0.114f, kBloom[3]);
        GLCALL(glBindTexture)(GL_TEXTURE_RECTANGLE_ARB, aColour[0]);
        FullQuad();
        // Blurs into the quarter and the sixteenth, then both into the half, the second added.
        Target(2);
        Blur(1, false, 1.0f);
        Target(3);
        Blur(2, true, 1.0f);
        Target(1);
        Blur(2, true, kBloom[0] * 0.33333334f);
        GLCALL(glEnable)(GL_BLEND);
        GLCALL(glBlendFunc)(GL_SRC_ALPHA, GL_ONE);
        Blur(3, false, kBloom[0] * 0.5f);
        GLCALL(glDisable)(GL_BLEND);
        // The scene and the bloom onto the window.
        Window();
        Programs(0, 3);
        Local(GL_VERTEX_PROGRAM_ARB, 1, 1, 1, 1, 1);
        Local(GL_FRAGMENT_PROGRAM_ARB, 0, 1, 1, 1, 1);
        Local(GL_FRAGMENT_PROGRAM_ARB, 1, kWidth, kHeight, kWidth / 2, kHeight / 2);
        GLCALL(glBindTexture)(GL_TEXTURE_RECTANGLE_ARB, aColour[0]);
        GLCALL(glActiveTextureARB)(GL_TEXTURE1);
        GLCALL(glBindTexture)(GL_TEXTURE_RECTANGLE_ARB, aColour[1]);
        FullQuad();
        GLCALL(glActiveTextureARB)(GL_TEXTURE0);
        GLCALL(glFinish)();
    }
};

void BM_Frame_PlainGL_Bloom(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device with full-screen effects");
        return;
    }
    PlainBloom plain(fixture.oDevice);
    if (!plain.Ready()) {
        state.SkipWithError("the effect programs do not compile");
        return;
    }
    for (auto _ : state) plain.Frame();
    GFXDeviceContext::ForgetTextureBindings_GL();
    GFXDeviceContext::ForgetProgramBindings_GL();
}

}  // namespace

BENCHMARK(BM_Frame_Engine_NoEffects)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Frame_Engine_Bloom)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Frame_PlainGL_Bloom)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_MAIN();
