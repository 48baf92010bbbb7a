/*
 * Handles the lifetime and thread binding of GL drawables for both platforms. Binding goes through
 * MakeCurrent, which first releases what the other platform holds and then calls the platform's
 * own MakeCurrentOnPlatform.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Drawable.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"

namespace Veltane {
namespace EngineCore {

void GFXDeviceGL_Drawable::Destroy(GFXDeviceGL_Drawable* drawable) {
    if (!drawable) return;
    // Runs before the delete, while the virtual IsCurrent still reaches the derived class.
    if (drawable->IsCurrent()) MakeNoneCurrent();
    delete drawable;
}

bool GFXDeviceGL_Drawable::MakeNoneCurrent() {
    // Both results are stored first, because a direct && would skip SDL's release once EGL's
    // failed.
    const bool egl = GFXDeviceGL_EGL::MakeNoneCurrent();
    const bool sdl = GFXDeviceGL_Window_SDL::MakeNoneCurrent();
    return egl && sdl;
}

bool GFXDeviceGL_Drawable::MakeCurrent() {
    // The GL dispatch refuses a context of one platform while another platform's is current.
    if (GetPlatform() != kPlatformEGL) GFXDeviceGL_EGL::MakeNoneCurrent();
    if (GetPlatform() != kPlatformSDL) GFXDeviceGL_Window_SDL::MakeNoneCurrent();
    return MakeCurrentOnPlatform();
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so creators test for it.
void* GFXDeviceGL_Drawable::operator new(std::size_t size) noexcept {
    return Memory::OptimizedMalloc(static_cast<u32>(size), 0, __FILE__, __LINE__);
}

void GFXDeviceGL_Drawable::operator delete(void* drawable, std::size_t size) noexcept {
    Memory::OptimizedFree(drawable, static_cast<u32>(size));
}

}  // namespace EngineCore
}  // namespace Veltane
