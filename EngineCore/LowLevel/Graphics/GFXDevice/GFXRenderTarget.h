#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceContext;
class GFXDeviceGL_EGL;
class GFXPixelBuffer;
class GFXTexture;

// A surface the device draws into, with the GL context that draws there.
// The target owns its drawable and its context; the last Release destroys both.
class GFXRenderTarget : public RefCounter {
public:
    // Takes over a platform drawable and gives it a device context; null on failure (the drawable is then destroyed).
    static GFXRenderTarget* Create(GFXDeviceGL_EGL* drawable);
    // Destroys the context (none is current afterwards when it was) and the drawable.
    ~GFXRenderTarget() override;

    // Makes the target's context current; false when the platform refuses.
    bool MakeCurrent();
    // Returns the target's device context.
    GFXDeviceContext* GetDeviceContext() const { return pContext; }
    // Returns the target's platform drawable.
    GFXDeviceGL_EGL* GetDrawable() const { return pDrawable; }
    // Copies the frame into the texture: all of it at the same size, else the lower-left part both hold.
    bool CopyToTexture(GFXTexture* texture);
    // Reads a region of the frame, bottom row first, into the buffer; the region is clamped to the frame.
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height);
    // False: multisampling comes from the pixel format alone.
    bool EnableFSAASupport(bool) { return false; }
    // Nothing to do: multisampling comes from the pixel format alone.
    void PerformFSAA() {}
    // Whether the target draws full screen; a pixel buffer never does.
    bool GetFullScreenState() const { return bFullScreen; }

private:
    class CurrentScope;

    bool CopyToTexture_GL(GFXTexture* texture);
    bool CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height);

    GFXRenderTarget() : pDrawable(nullptr), pContext(nullptr), bFullScreen(false) {}

    GFXDeviceGL_EGL* pDrawable;
    GFXDeviceContext* pContext;
    bool bFullScreen;
};

}  // namespace EngineCore
}  // namespace Veltane
