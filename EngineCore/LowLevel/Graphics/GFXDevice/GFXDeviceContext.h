#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceGL_EGL;

// The GL state of one drawable. One context is current at a time, process
// wide; making none current detaches the calling thread from GL.
class GFXDeviceContext {
public:
    // Back end of the render targets and contexts; the window creation sets it to 1 (OpenGL).
    static u32 eDeviceDriver;

    // Creates a context over a platform drawable it does not own; null on failure.
    static GFXDeviceContext* Create(GFXDeviceGL_EGL* drawable);
    // Destroys a context made by Create; when it is current, no context is current afterwards. Null is ignored.
    static void Destroy(GFXDeviceContext* context);

    // Makes the context current (null: none current); false when the platform refuses.
    static bool MakeCurrent(GFXDeviceContext* context);
    // Returns the current context, or null.
    static GFXDeviceContext* GetCurrent() { return pCurrent; }
    // Returns the platform drawable the context draws into.
    GFXDeviceGL_EGL* GetDrawable() const { return pDrawable; }

private:
    explicit GFXDeviceContext(GFXDeviceGL_EGL* drawable) : pDrawable(drawable) {}

    static GFXDeviceContext* pCurrent;
    GFXDeviceGL_EGL* pDrawable;
};

}  // namespace EngineCore
}  // namespace Veltane
