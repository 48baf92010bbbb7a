#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceContext;
class GFXDeviceGL_EGL;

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
    // Whether the target draws full screen; a pixel buffer never does.
    bool GetFullScreenState() const { return bFullScreen; }

private:
    GFXRenderTarget() : pDrawable(nullptr), pContext(nullptr), bFullScreen(false) {}

    GFXDeviceGL_EGL* pDrawable;
    GFXDeviceContext* pContext;
    bool bFullScreen;
};

}  // namespace EngineCore
}  // namespace Veltane
