// Graphics device start-up beside a plain EGL program. The engine makes its
// headless drawable and context, binds its entry-point table, detects and
// logs the capabilities; the limit makes the same context and reads the same
// strings and limits with direct GL calls. Each engine figure is registered
// right before its peer's.

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "GLBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

// Times two ways of reaching a current OpenGL context on a 64 by 64 off-screen surface and reading
// out its properties. Both loops create, query and tear down inside the timed region, so teardown
// counts on each side. The direct side splits its work: PlainEGL opens the display and picks a
// configuration once, the loop makes a surface and context per iteration, and ReadPlainLimits
// issues its queries while that context is current.
const u16 kSize = 64;

void BM_StartUpToCaps_Engine(benchmark::State& state) {
    GFXDevice::Caps caps;
    for (auto _ : state) {
        GFXDeviceGL_EGL* drawable = GFXDeviceGL_EGL::Create(kSize, kSize, GFXDeviceGL_EGL::kProfileCompatibility);
        if (!drawable || !drawable->MakeCurrent()) {
            state.SkipWithError("no EGL context");
            break;
        }
        // Entry points are bound only once MakeCurrent has succeeded, and before the detection
        // that needs them, so this order must stay.
        GFXDeviceDriverGL_InitCore(true);
        GFXDeviceDriverGL_InitExtensions(true);
        benchmark::DoNotOptimize(GFXDeviceGL_DetectCaps(&caps, nullptr, false));
        GFXDeviceGL_EGL::Destroy(drawable);
    }
}

// The limit: the same display, configuration and context, and the same queries, without the engine.
struct PlainEGL {
    EGLDisplay oDisplay = EGL_NO_DISPLAY;
    EGLConfig oConfig = nullptr;
    PlainEGL() {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The surfaceless platform needs no window system, so no display server has to be running.
        oDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        eglInitialize(oDisplay, nullptr, nullptr);
        // Name and value pairs closed by EGL_NONE. The colour, depth and stencil sizes are
        // minimums, not exact demands.
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_SAMPLES, 0, EGL_NONE};
        EGLint count = 0;
        eglChooseConfig(oDisplay, attributes, &oConfig, 1, &count);
    }
};

// Needs a current context. The answers are summed only to give the caller one value to keep alive;
// the total has no meaning.
GLint ReadPlainLimits() {
    GLint sum = 0, value = 0;
    const GLenum integers[] = {GL_MAX_DRAW_BUFFERS_ARB,   GL_MAX_TEXTURE_UNITS_ARB,     GL_MAX_LIGHTS,
                               GL_MAX_TEXTURE_SIZE,       GL_POINT_SIZE_MAX_ARB,        GL_MAX_ELEMENTS_VERTICES,
                               GL_MAX_ELEMENTS_INDICES,   GL_MAX_CUBE_MAP_TEXTURE_SIZE, GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB,
                               GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, GL_MAX_TEXTURE_COORDS_ARB,
                               GL_MAX_TEXTURE_IMAGE_UNITS_ARB};
    for (GLenum name : integers) {
        glGetIntegerv(name, &value);
        sum += value;
    }
    const GLenum programLimits[] = {
        GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB,
        GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB,
        GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB,
        GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB};
    // Each program target has its own limits, so the 12 names make 24 queries.
    for (GLenum target : {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB})
        for (GLenum name : programLimits) {
            glGetProgramivARB(target, name, &value);
            sum += value;
        }
    glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &value);
    // The range comes back as two floats, smallest then largest. Only the largest joins the sum,
    // its fraction cut off: 7.5 adds 7.
    GLfloat widths[2];
    glGetFloatv(GL_LINE_WIDTH_RANGE, widths);
    return sum + value + static_cast<GLint>(widths[1]);
}

void BM_StartUpToCaps_PlainEGL(benchmark::State& state) {
    // Static, because the library may enter this function several times while settling the
    // iteration count; display set-up then runs once, outside the timed loop.
    static PlainEGL egl;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    for (auto _ : state) {
        // EGL starts out bound to OpenGL ES, and eglCreateContext follows the bound API, so
        // desktop OpenGL is selected first.
        eglBindAPI(EGL_OPENGL_API);
        EGLSurface surface = eglCreatePbufferSurface(egl.oDisplay, egl.oConfig, surfaceAttributes);
        EGLContext context = eglCreateContext(egl.oDisplay, egl.oConfig, EGL_NO_CONTEXT, contextAttributes);
        if (!eglMakeCurrent(egl.oDisplay, surface, surface, context)) {
            state.SkipWithError("no EGL context");
            break;
        }
        size_t length = 0;
        for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS})
            length += std::strlen(reinterpret_cast<const char*>(glGetString(name)));
        benchmark::DoNotOptimize(length + static_cast<size_t>(ReadPlainLimits()));
        // A context or surface that is still current is not freed until released, so both are
        // unbound before being destroyed.
        eglMakeCurrent(egl.oDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl.oDisplay, context);
        eglDestroySurface(egl.oDisplay, surface);
    }
}

}  // namespace

BENCHMARK(BM_StartUpToCaps_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpToCaps_PlainEGL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return GLBench::RunOnSoftwareDriver(argc, argv); }
