#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_SDL.h"

#include <SDL.h>

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const int kMainDisplay = 0;

// Whether SDL's video runs on a driver that shows nothing: its made-up screen is no display.
bool IsHeadlessDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// SDL's video is started at the first query and kept for the process: once
// taken down, starting it again fails now and then (SDL's X11 start-up finds
// no display although the server answers), which lost the mode list of a
// query that came just after another. A start that failed is tried again at
// the next query. A start on a driver that shows nothing is let go at once:
// kept, it would hide a display that comes later. SDL counts its holders, so
// a host's own start and stop of the video leave this one in place.
bool IsVideoUp() {
    static bool up = false;
    if (up) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (IsHeadlessDriver()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    up = true;
    return true;
}

}  // namespace

bool GFXDeviceGL_SDL::GetMainDisplayBounds(s32& width, s32& height) {
    SDL_Rect bounds;
    if (!IsVideoUp() || SDL_GetDisplayBounds(kMainDisplay, &bounds) != 0) return false;
    width = bounds.w;
    height = bounds.h;
    return true;
}

bool GFXDeviceGL_SDL::GetMainDisplayModes(Array<GFXDevice::PlatformDisplayMode>& out, s32& currentBitsPerPixel) {
    out.RemoveAll(false);
    SDL_DisplayMode current;
    if (!IsVideoUp() || SDL_GetDesktopDisplayMode(kMainDisplay, &current) != 0) return false;
    currentBitsPerPixel = s32(SDL_BITSPERPIXEL(current.format));
    const int count = SDL_GetNumDisplayModes(kMainDisplay);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(kMainDisplay, i, &mode) != 0) continue;
        const GFXDevice::PlatformDisplayMode entry = {mode.w, mode.h, s32(SDL_BITSPERPIXEL(mode.format)),
                                                      mode.refresh_rate, true, false};
        out.Add(entry);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
