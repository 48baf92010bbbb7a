#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceContext;
class GFXDeviceGL_Drawable;
class GFXDeviceGL_EGL;
class GFXPBuffer;
class GFXPixelBuffer;
class GFXTexture;

// A surface the device draws into: in this player the window render target,
// which owns the window's GL contexts (one for the window, one shared with it
// for full screen) and its device context, follows the window when the host
// moves or resizes it and carries the full-screen effect state. The last
// Release destroys the contexts.
class GFXRenderTarget : public RefCounter {
public:
    // The full-screen effects, in the order of their supported and enabled flags.
    enum FSFXType {
        kFSFXBloom = 0,
        kFSFXLevels = 1,
        kFSFXSaturation = 2,
        kFSFXMotionBlur = 3,
        kFSFXMonochrome = 4,
        kFSFXDepthBlur = 5,
        kFSFXSSAO = 6,
        kFSFXDistortion = 7,
        kFSFXDepthOutline = 8,
        kFSFXContrast = 9,
        kFSFXVelocityBlur = 10,
        kFSFXTypeCount = 11
    };
    // Bits of iFSFXState.
    enum FSFXStateBit : u32 {
        kFSFXStateNoMotionBlurHistory = 0x1,
        kFSFXStateNoBloomHistory = 0x2,
        kFSFXStateColorCopied = 0x4,
        kFSFXStateDepthCopied = 0x8,
        kFSFXStateInFramebuffer = 0x10
    };
    // Number of full-screen effect parameters.
    static constexpr u32 kFSFXParameterCount = 45;

    // Makes a target whose device context draws into the pixel buffer, taking it over; null on failure (the pixel
    // buffer is then destroyed).
    static GFXRenderTarget* Create(GFXDeviceGL_EGL* drawable);
    // Makes a window target with its device context and no GL context yet; null when memory is refused.
    static GFXRenderTarget* CreateWindowTarget();
    // False: this player makes no render target but the window's.
    static bool Create(u16 x, u16 y, u16 width, u16 height, bool, bool, GFXRenderTarget** out);
    // Drops the full-screen effect textures, then destroys the GL contexts and the device context.
    ~GFXRenderTarget() override;

    // Makes the target's GL context current without touching its cache; false when the platform refuses.
    bool MakeCurrent();
    // Returns the target's device context.
    GFXDeviceContext* GetDeviceContext() const { return pDeviceContext; }
    // Returns the GL context drawing goes to, or null.
    GFXDeviceGL_Drawable* GetDrawable() const;
    // Returns the target's width: its device context's, else its pixel buffer's.
    u16 GetWidth() const;
    // Returns the target's height: its device context's, else its pixel buffer's.
    u16 GetHeight() const;

    // Moves the drawing rectangle's origin inside the window; always true.
    bool Reposition(u16 x, u16 y);
    // Resizes the drawing rectangle and rebuilds the full-screen effect buffers; false without a window or a
    // device context, or when the size is the current one.
    bool Resize(u16 width, u16 height);
    // Copies the frame into the texture: all of it at the same size, else the lower-left part both hold.
    bool CopyToTexture(GFXTexture* texture);
    // Reads a region of the frame, bottom row first, into the buffer; the region is clamped to the frame.
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height);
    // False: multisampling comes from the pixel format alone.
    bool EnableFSAASupport(bool) { return false; }
    // Nothing to do: multisampling comes from the pixel format alone.
    void PerformFSAA() {}
    // Releases the effect textures and decides which effects the device supports; (re)creates the textures when
    // enabling. False when the device lacks what the effects need, or the target has no size.
    bool EnableFSFXSupport(bool enable);
    // Prepares the target for the enabled full-screen effects before the scene is drawn; true.
    bool PrepareFSFX();
    // Applies the enabled full-screen effects to what was drawn since PrepareFSFX; true.
    bool PerformFSFX();
    // Whether the target draws full screen.
    bool GetFullScreenState() const { return bFullScreen; }

    // The host window drawn into; null for a target made without one.
    void* pWindow;
    // x, y, width and height as fractions of the target's size.
    float afViewport[4];
    // Origin of the drawing rectangle inside the window.
    u16 iPositionX;
    u16 iPositionY;
    GFXDeviceContext* pDeviceContext;
    bool bFullScreen;
    // Kept as the host gave it; nothing reads it.
    bool bReserved;
    // Drawn into in place of a device context; its size is the target's then. Nothing sets it in this player.
    GFXPBuffer* pPBuffer;

    // Full-screen effect state (the effects themselves are completed with the full-screen effects).
    u32 iFSFXState;
    bool abFSFXSupported[kFSFXTypeCount];
    bool abFSFXEnabled[kFSFXTypeCount];
    float afFSFXParameters[kFSFXParameterCount];

private:
    class CurrentScope;

    GFXRenderTarget();

    bool CopyToTexture_GL(GFXTexture* texture);
    bool CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height);
    void Destroy_GL();
};

}  // namespace EngineCore
}  // namespace Veltane
