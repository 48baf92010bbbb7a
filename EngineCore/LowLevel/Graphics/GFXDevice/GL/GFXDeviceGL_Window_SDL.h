#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Drawable.h"

namespace Veltane {
namespace EngineCore {

// The GL platform layer in its windowed form: one GL context on the host's
// SDL window (an SDL_Window* passed as the device's window). The window is
// the drawing rectangle, so moving the rectangle inside it means nothing and
// a new size is the window's size. Full screen shows the same window on the
// whole display in a chosen mode. SDL decides a window's pixel format when
// the window is made, so a format is chosen by reading what the window offers.
class GFXDeviceGL_Window_SDL : public GFXDeviceGL_Drawable {
public:
    // What a window's GL drawable offers.
    struct Format {
        u8 iSamples;
        u8 iDepthBits;
        bool bDoubleBuffer;
    };

    // Creates a GL context on the window, sharing objects with `share` when given; it is current afterwards.
    // Null on failure (logged).
    static GFXDeviceGL_Window_SDL* Create(void* window, GFXDeviceGL_Window_SDL* share);
    // Reads the format of the window's GL drawable with a context made for the purpose; false when there is none.
    // The calling thread's current context is current again afterwards.
    static bool ReadWindowFormat(void* window, Format& out);
    // Makes a shown OpenGL window for a host, asking for depth 24, double buffering and the samples; null on failure.
    static void* CreateWindow(const char* title, u16 width, u16 height, u8 samples);
    // Destroys a window made by CreateWindow.
    static void DestroyWindow(void* window);
    // Makes no SDL context current on the calling thread.
    static bool MakeNoneCurrent();
    ~GFXDeviceGL_Window_SDL() override;

    // Presents the window's back buffer.
    void Swap() override;
    // Returns whether this context is the calling thread's current one.
    bool IsCurrent() const override;
    // Sets the interval on this context, which is current afterwards; false when the driver refuses.
    bool SetSwapInterval(int interval) override;
    // SDL.
    Platform GetPlatform() const override { return kPlatformSDL; }

    // Sizes the window; false when SDL keeps another size.
    static bool SetWindowSize(void* window, u16 width, u16 height);
    // Shows the window on the whole main display in the display's mode closest to width x height, at least that
    // large; false, with nothing changed, when the display has no such mode.
    static bool SetFullScreen(void* window, u16 width, u16 height);
    // Shows the window in a window again, the display back in its own mode.
    static void SetWindowed(void* window);

protected:
    // Makes this context current on its window; false on failure (logged).
    bool MakeCurrentOnPlatform() override;

private:
    GFXDeviceGL_Window_SDL() : pWindow(nullptr), pContext(nullptr) {}

    void* pWindow;
    void* pContext;
};

}  // namespace EngineCore
}  // namespace Veltane
