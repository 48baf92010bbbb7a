#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstddef>

namespace Veltane {
namespace EngineCore {

// One GL context with the drawable it draws into, as the platform layer gives
// it: a pixel buffer headless, a window under SDL. The device's contexts hold
// these and never call the platform themselves. A thread has at most one
// current context across all platforms: making one current first releases a
// context another platform holds on the thread.
class GFXDeviceGL_Drawable {
public:
    // The platform a drawable belongs to.
    enum Platform { kPlatformEGL = 0, kPlatformSDL = 1 };

    virtual ~GFXDeviceGL_Drawable() {}
    // Destroys a drawable; when its context is current, none is current afterwards. Null is ignored.
    static void Destroy(GFXDeviceGL_Drawable* drawable);
    // Makes no context of any platform current on the calling thread.
    static bool MakeNoneCurrent();

    // Makes this context current on the calling thread; false on failure (logged).
    bool MakeCurrent();
    // Presents the back buffer.
    virtual void Swap() = 0;
    // Returns whether this context is the calling thread's current one.
    virtual bool IsCurrent() const = 0;
    // Makes swaps wait for that many display refreshes (0: at once) on this context; false when refused.
    virtual bool SetSwapInterval(int interval) = 0;
    // Returns the platform of the drawable.
    virtual Platform GetPlatform() const = 0;

    // Drawables come from the engine allocator.
    static void* operator new(std::size_t size) noexcept;
    // Gives a drawable's memory back with the size it was allocated with.
    static void operator delete(void* drawable, std::size_t size) noexcept;

protected:
    // Binds this context on the calling thread through its platform.
    virtual bool MakeCurrentOnPlatform() = 0;
};

}  // namespace EngineCore
}  // namespace Veltane
