/*
 * Creates headless GL contexts, each paired with its own pixel buffer, on one EGL display shared
 * by the process. The first Create opens the display and picks the configuration, and later calls
 * reuse both. A created drawable owns its surface and context until its destructor releases them,
 * and it must be made current before GL calls can reach it. Current-context queries and releases
 * go by EGL's state for the calling thread, so no copy of it is kept here.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace Veltane {
namespace EngineCore {

namespace {

// The display is opened once and kept for the process: Mesa reads its
// configuration once per process anyway, and terminating a display that
// another drawable still uses would invalidate it.
EGLDisplay gDisplay = EGL_NO_DISPLAY;
// Chosen along with the display and used for every surface and context, which keeps each pair
// compatible.
EGLConfig gConfig = nullptr;
std::once_flag gDisplayOnce;
// Only its address matters: a host without a window system passes it as its window.
char gHeadlessWindow;

// Runs once under gDisplayOnce. Each failure returns normally, which still counts as done, so a
// failed open is not tried again and later Create calls return null.
void OpenDisplay() {
    // An extension function, so its address has to be asked for at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        Log::Error(kLogCategoryRendering, "EGL has no platform displays");
        return;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        Log::ErrorF(kLogCategoryRendering, "Could not open the surfaceless EGL display (%#.8x)", eglGetError());
        return;
    }
    // No multisampling: the device asks for it through its own render targets.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_SAMPLES, 0, EGL_NONE};
    EGLint count = 0;
    // EGL reports success even when no configuration matches, so the count is checked too.
    if (!eglChooseConfig(display, attributes, &gConfig, 1, &count) || count < 1) {
        Log::Error(kLogCategoryRendering, "No EGL configuration offers an RGBA pixel buffer with depth");
        return;
    }
    // Set last, so that a display other than EGL_NO_DISPLAY implies a valid gConfig.
    gDisplay = display;
}

}  // namespace

GFXDeviceGL_EGL* GFXDeviceGL_EGL::Create(u16 width, u16 height, Profile profile, GFXDeviceGL_EGL* share) {
    std::call_once(gDisplayOnce, OpenDisplay);
    if (gDisplay == EGL_NO_DISPLAY) return nullptr;
    // The bound API is per-thread state and starts as OpenGL ES, so it is set on each call rather
    // than once with the display.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        Log::Error(kLogCategoryRendering, "EGL does not offer desktop OpenGL");
        return nullptr;
    }
    // A zero side becomes 1: a request for 0 x 600 gives a 1 x 600 buffer.
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width ? width : 1, EGL_HEIGHT, height ? height : 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(gDisplay, gConfig, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        Log::ErrorF(kLogCategoryRendering, "Could not create a %u x %u pixel buffer (%#.8x)", width, height,
                    eglGetError());
        return nullptr;
    }
    // A profile is only honoured from GL 3.2 on; without a version the driver
    // gives its highest compatibility context.
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(gDisplay, gConfig, share ? share->pContext : EGL_NO_CONTEXT,
                                          profile == kProfileCore ? core : compatibility);
    if (context == EGL_NO_CONTEXT) {
        Log::ErrorF(kLogCategoryRendering, "Could not create a GL context (%#.8x)", eglGetError());
        // No drawable owns the handles yet, so each failure from here on releases by hand what was
        // already created.
        eglDestroySurface(gDisplay, surface);
        return nullptr;
    }
    GFXDeviceGL_EGL* drawable = new GFXDeviceGL_EGL();
    if (!drawable) {
        eglDestroyContext(gDisplay, context);
        eglDestroySurface(gDisplay, surface);
        return nullptr;
    }
    drawable->pSurface = surface;
    drawable->pContext = context;
    drawable->iWidth = width;
    drawable->iHeight = height;
    return drawable;
}

void* GFXDeviceGL_EGL::GetHeadlessWindow() { return &gHeadlessWindow; }

GFXDeviceGL_EGL::~GFXDeviceGL_EGL() {
    // EGL puts off destroying a context that is still current, so it is released first. Within a
    // destructor both calls stay in this class and touch EGL only.
    if (IsCurrent()) MakeNoneCurrent();
    eglDestroyContext(gDisplay, static_cast<EGLContext>(pContext));
    eglDestroySurface(gDisplay, static_cast<EGLSurface>(pSurface));
}

bool GFXDeviceGL_EGL::MakeCurrentOnPlatform() {
    EGLSurface surface = static_cast<EGLSurface>(pSurface);
    // The same pixel buffer serves for drawing and for reading back.
    if (!eglMakeCurrent(gDisplay, surface, surface, static_cast<EGLContext>(pContext))) {
        Log::ErrorF(kLogCategoryRendering, "Could not make the GL context current (%#.8x)", eglGetError());
        return false;
    }
    return true;
}

void GFXDeviceGL_EGL::Swap() { eglSwapBuffers(gDisplay, static_cast<EGLSurface>(pSurface)); }

bool GFXDeviceGL_EGL::MakeNoneCurrent() {
    // With no display opened or nothing current there is nothing to release, which counts as
    // success.
    if (gDisplay == EGL_NO_DISPLAY || eglGetCurrentContext() == EGL_NO_CONTEXT) return true;
    return eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

bool GFXDeviceGL_EGL::SetSwapInterval(int interval) {
    // EGL applies the interval to the current context's surface, so the call is refused unless
    // that context is this one.
    return IsCurrent() && eglSwapInterval(gDisplay, interval) == EGL_TRUE;
}

// Without the null test, an empty pContext would equal EGL_NO_CONTEXT and pass as current on a
// thread that has none.
bool GFXDeviceGL_EGL::IsCurrent() const { return pContext && eglGetCurrentContext() == pContext; }

bool GFXDeviceGL_EGL::IsAnyCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

GLProc GFXDeviceGL_EGL::GetProcAddress(const char* name) {
    return name ? reinterpret_cast<GLProc>(eglGetProcAddress(name)) : nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
