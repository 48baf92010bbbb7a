#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Drawable.h"

namespace Veltane {
namespace EngineCore {

// The GL platform layer in its headless form: a pixel buffer on Mesa's
// surfaceless EGL display with its own GL context. It needs no X server, so
// the device starts the same way on a desktop, a build machine and CI: a host
// without a window system hands the device GetHeadlessWindow() as its window.
class GFXDeviceGL_EGL : public GFXDeviceGL_Drawable {
public:
    // The kind of context asked for.
    enum Profile {
        kProfileCompatibility = 0,  // the fixed-function pipeline and the ARB program extensions
        kProfileCore = 1            // GL 3.2 core: no extension string, no fixed function
    };

    // Creates a pixel buffer of the size with a context of the profile, sharing objects with `share` when given,
    // not yet current; null on failure (logged).
    static GFXDeviceGL_EGL* Create(u16 width, u16 height, Profile profile, GFXDeviceGL_EGL* share = nullptr);
    // Destroys a drawable made by Create; makes no context current first when its context is current. Null is ignored.
    static void Destroy(GFXDeviceGL_EGL* drawable) { GFXDeviceGL_Drawable::Destroy(drawable); }
    // Returns the window handle that stands for "no window system: draw into a pixel buffer".
    static void* GetHeadlessWindow();
    ~GFXDeviceGL_EGL() override;

    // Presents the drawable (a pixel buffer has nothing to present; the call keeps the frame order).
    void Swap() override;
    // Makes no EGL context current on the calling thread.
    static bool MakeNoneCurrent();
    // Returns whether this context is the calling thread's current one.
    bool IsCurrent() const override;
    // Records the interval with EGL; a pixel buffer never waits for a display.
    bool SetSwapInterval(int interval) override;
    // EGL.
    Platform GetPlatform() const override { return kPlatformEGL; }
    // Returns whether any context is current on the calling thread.
    static bool IsAnyCurrent();
    // Returns the address of a GL function by its name, or null when the platform has none.
    static GLProc GetProcAddress(const char* name);

    // Returns the pixel buffer's width.
    u16 GetWidth() const { return iWidth; }
    // Returns the pixel buffer's height.
    u16 GetHeight() const { return iHeight; }

protected:
    // Makes this context and its pixel buffer current on the calling thread; false on failure (logged).
    bool MakeCurrentOnPlatform() override;

private:
    GFXDeviceGL_EGL() : pSurface(nullptr), pContext(nullptr), iWidth(0), iHeight(0) {}

    void* pSurface;
    void* pContext;
    u16 iWidth;
    u16 iHeight;
};

}  // namespace EngineCore
}  // namespace Veltane
