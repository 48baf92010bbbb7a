#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

#include <SDL.h>

#include <cstdint>

namespace Veltane {
namespace EngineCore {

namespace {

const int kDepthBits = 24;
// The window's place before full screen, kept on the window itself.
const char kWindowedXKey[] = "VeltaneWindowedX";
const char kWindowedYKey[] = "VeltaneWindowedY";
const char kWindowedPlaceKey[] = "VeltaneWindowedPlace";

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

// Puts back the SDL context that was current when it was made.
class CurrentSDLContextScope {
public:
    CurrentSDLContextScope() : pWindow(SDL_GL_GetCurrentWindow()), pContext(SDL_GL_GetCurrentContext()) {}
    ~CurrentSDLContextScope() { SDL_GL_MakeCurrent(pWindow, pContext); }

private:
    SDL_Window* pWindow;
    SDL_GLContext pContext;
};

}  // namespace

GFXDeviceGL_Window_SDL* GFXDeviceGL_Window_SDL::Create(void* window, GFXDeviceGL_Window_SDL* share) {
    if (!window) return nullptr;
    // SDL shares objects with the context current at creation; the GL dispatch
    // takes no SDL context while an EGL one is current.
    GFXDeviceGL_EGL::MakeNoneCurrent();
    if (share && !share->MakeCurrent()) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(AsWindow(window));
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
        Log::ErrorF(kLogCategoryRendering, "SDL could not create a GL context : %s", SDL_GetError());
        return nullptr;
    }
    GFXDeviceGL_Window_SDL* drawable = new GFXDeviceGL_Window_SDL();
    if (!drawable) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    drawable->pWindow = window;
    drawable->pContext = context;
    return drawable;
}

bool GFXDeviceGL_Window_SDL::ReadWindowFormat(void* window, Format& out) {
    if (!window) return false;
    GFXDeviceGL_EGL::MakeNoneCurrent();
    CurrentSDLContextScope restore;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Without a GL profile asked for, SDL makes the context for the window's own visual: it shows what the window offers.
    SDL_GLContext probe = SDL_GL_CreateContext(AsWindow(window));
    if (!probe) return false;
    int samples = 0, depth = 0, doubleBuffer = 0;
    const bool read = SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples) == 0 &&
                      SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth) == 0 &&
                      SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer) == 0;
    SDL_GL_MakeCurrent(AsWindow(window), nullptr);
    SDL_GL_DeleteContext(probe);
    if (!read) return false;
    out.iSamples = u8(samples > 0xFF ? 0xFF : samples < 0 ? 0 : samples);
    out.iDepthBits = u8(depth > 0xFF ? 0xFF : depth < 0 ? 0 : depth);
    out.bDoubleBuffer = doubleBuffer != 0;
    return true;
}

void* GFXDeviceGL_Window_SDL::CreateWindow(const char* title, u16 width, u16 height, u8 samples) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::ErrorF(kLogCategoryRendering, "SDL video could not start : %s", SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, kDepthBits);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    if (!window) {
        Log::ErrorF(kLogCategoryRendering, "SDL could not create a %ux%u GL window : %s", width, height,
                    SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return window;
}

void GFXDeviceGL_Window_SDL::DestroyWindow(void* window) {
    if (!window) return;
    SDL_DestroyWindow(AsWindow(window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GFXDeviceGL_Window_SDL::MakeNoneCurrent() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GL_GetCurrentContext()) return true;
    return SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr) == 0;
}

GFXDeviceGL_Window_SDL::~GFXDeviceGL_Window_SDL() {
    if (IsCurrent()) MakeNoneCurrent();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(pContext));
}

bool GFXDeviceGL_Window_SDL::MakeCurrentOnPlatform() {
    if (SDL_GL_MakeCurrent(AsWindow(pWindow), static_cast<SDL_GLContext>(pContext)) != 0) {
        Log::ErrorF(kLogCategoryRendering, "Could not make the GL context current : %s", SDL_GetError());
        return false;
    }
    return true;
}

void GFXDeviceGL_Window_SDL::Swap() { SDL_GL_SwapWindow(AsWindow(pWindow)); }

bool GFXDeviceGL_Window_SDL::IsCurrent() const {
    return pContext && SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext() == pContext;
}

bool GFXDeviceGL_Window_SDL::SetSwapInterval(int interval) {
    return MakeCurrent() && SDL_GL_SetSwapInterval(interval) == 0;
}

bool GFXDeviceGL_Window_SDL::SetWindowSize(void* window, u16 width, u16 height) {
    if (!window) return false;
    SDL_SetWindowSize(AsWindow(window), width, height);
    int w = 0, h = 0;
    SDL_GetWindowSize(AsWindow(window), &w, &h);
    return w == width && h == height;
}

bool GFXDeviceGL_Window_SDL::SetFullScreen(void* window, u16 width, u16 height) {
    if (!window) return false;
    int display = SDL_GetWindowDisplayIndex(AsWindow(window));
    if (display < 0) display = 0;
    // Format 0 keeps the desktop's depth: SDL lists only modes of that depth.
    SDL_DisplayMode wanted = {0, width, height, 0, nullptr};
    SDL_DisplayMode closest;
    if (!SDL_GetClosestDisplayMode(display, &wanted, &closest)) return false;
    SDL_Window* sdlWindow = AsWindow(window);
    // The flag alone resizes nothing where no window manager runs: the window is made to cover the screen
    // itself first, and its place is kept for the way back.
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    SDL_SetWindowData(sdlWindow, kWindowedXKey, reinterpret_cast<void*>(static_cast<intptr_t>(x)));
    SDL_SetWindowData(sdlWindow, kWindowedYKey, reinterpret_cast<void*>(static_cast<intptr_t>(y)));
    SDL_SetWindowData(sdlWindow, kWindowedPlaceKey, sdlWindow);
    SDL_SetWindowBordered(sdlWindow, SDL_FALSE);
    SDL_SetWindowPosition(sdlWindow, 0, 0);
    SDL_SetWindowSize(sdlWindow, closest.w, closest.h);
    // The display follows the window: what SDL answers changes nothing here.
    SDL_SetWindowDisplayMode(sdlWindow, &closest);
    SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN);
    return true;
}

void GFXDeviceGL_Window_SDL::SetWindowed(void* window) {
    if (!window) return;
    SDL_Window* sdlWindow = AsWindow(window);
    SDL_SetWindowFullscreen(sdlWindow, 0);
    SDL_SetWindowBordered(sdlWindow, SDL_TRUE);
    // The size comes back with the render target's; the place is the window's own.
    if (SDL_GetWindowData(sdlWindow, kWindowedPlaceKey) == sdlWindow) {
        const int x = static_cast<int>(reinterpret_cast<intptr_t>(SDL_GetWindowData(sdlWindow, kWindowedXKey)));
        const int y = static_cast<int>(reinterpret_cast<intptr_t>(SDL_GetWindowData(sdlWindow, kWindowedYKey)));
        SDL_SetWindowData(sdlWindow, kWindowedPlaceKey, nullptr);
        SDL_SetWindowPosition(sdlWindow, x, y);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
