#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceContext;

// An off-screen drawing surface with a device context of its own, whose
// colour buffer doubles as a texture. Headless, it is an EGL pixel buffer
// whose context shares objects with the current one; its colour reaches the
// texture by a copy when the device stops drawing into it (a pixel buffer
// bound as a texture image samples black on some drivers). Render targets
// and the shadow maps read its size and texture.
class GFXPBuffer {
public:
    // Makes an empty buffer with its device context (none when memory is refused).
    GFXPBuffer();
    // Releases the surface, then the device context.
    ~GFXPBuffer();
    GFXPBuffer(const GFXPBuffer&) = delete;
    GFXPBuffer& operator=(const GFXPBuffer&) = delete;

    // Gives the buffer a width x height surface sharing objects with the current context, with an RGBA texture
    // of that size; false without a current GL context (nothing logged), when it has a surface already, when the
    // platform offers no pixel buffer format sharing with the current context (a window's), or when the surface
    // or texture cannot be made.
    bool CreateDeviceData(u16 width, u16 height, bool);
    // Copies the surface's colour into its texture; its context must be current. Nothing without a surface.
    void CopyColorToTexture();
    // Takes the surface away; nothing happens to a buffer that has none.
    void ReleaseDeviceData();
    // True: the colour buffer is bound to the texture once, when the surface is made.
    bool BindColorToTexture() { return true; }
    // False: a pixel buffer offers no depth texture.
    bool BindDepthToTexture() { return false; }
    // Clears the two binding words.
    void UnBind();
    // Returns the device context (size, GL context and texture name of the surface), or null.
    GFXDeviceContext* GetDeviceContext() const { return pDeviceContext; }

    u32 aiBinding[2];

private:
    GFXDeviceContext* pDeviceContext;
};

}  // namespace EngineCore
}  // namespace Veltane
