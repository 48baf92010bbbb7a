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

// Holds SDL's video subsystem for one query; SDL counts the holders.
class VideoScope {
public:
    VideoScope() : bUp(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~VideoScope() {
        if (bUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Whether a real display answered.
    bool IsUp() const { return bUp && !IsHeadlessDriver(); }

private:
    bool bUp;
};

}  // namespace

bool GFXDeviceGL_SDL::GetMainDisplayBounds(s32& width, s32& height) {
    VideoScope video;
    SDL_Rect bounds;
    if (!video.IsUp() || SDL_GetDisplayBounds(kMainDisplay, &bounds) != 0) return false;
    width = bounds.w;
    height = bounds.h;
    return true;
}

bool GFXDeviceGL_SDL::GetMainDisplayModes(Array<GFXDevice::PlatformDisplayMode>& out, s32& currentBitsPerPixel) {
    out.RemoveAll(false);
    VideoScope video;
    SDL_DisplayMode current;
    if (!video.IsUp() || SDL_GetDesktopDisplayMode(kMainDisplay, &current) != 0) return false;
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
