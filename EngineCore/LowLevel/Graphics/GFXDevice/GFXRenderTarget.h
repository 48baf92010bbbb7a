#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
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
    // An effect parameter's index, 0 to 44: 0 to 4 bloom, 5 to 8 levels, 9 to 12 saturation, 13 motion blur,
    // 14 to 17 monochrome, 18 to 22 depth blur, 23 to 29 SSAO, 30 to 33 distortion, 34 to 40 depth outline,
    // 41 contrast, 44 velocity blur.
    typedef u32 FSFXParameter;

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
    // Switches an effect on or off; it stays off when the device does not support it. The type is 0 to 10.
    void EnableFSFX(FSFXType type, bool enable);
    // Stores an effect parameter; the index is 0 to 44.
    void SetFSFXParameter(FSFXParameter parameter, float value) { afFSFXParameters[parameter] = value; }
    // Before the scene is drawn: with bloom alone (and programs, no multisampling), the scene is drawn straight
    // into the colour texture through the effects' framebuffer; true.
    bool PrepareFSFX();
    // After the scene is drawn: runs the enabled effects in their fixed order; true.
    bool PerformFSFX();
    // The effects. Each returns true when its passes ran, or were skipped only because a post-effect block did
    // not open; false when it needs fragment programs that are off, or a copy it needs failed.
    bool PerformFSFX_Bloom();
    bool PerformFSFX_Bloom_PFP();
    // False: bloom has no fixed-function form.
    bool PerformFSFX_Bloom_FFP() { return false; }
    bool PerformFSFX_Levels();
    bool PerformFSFX_Saturation();
    bool PerformFSFX_MotionBlur();
    bool PerformFSFX_Monochrome();
    bool PerformFSFX_DepthBlur();
    bool PerformFSFX_SSAO();
    bool PerformFSFX_Distortion();
    bool PerformFSFX_DepthOutline();
    bool PerformFSFX_Contrast();
    bool PerformFSFX_VelocityBlur();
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

    // Full-screen effect state.
    u32 iFSFXState;
    bool abFSFXSupported[kFSFXTypeCount];
    bool abFSFXEnabled[kFSFXTypeCount];
    float afFSFXParameters[kFSFXParameterCount];
    // The camera matrix velocity blur last used, and the one the renderer writes each frame.
    Matrix44 mFSFXPreviousCamera;
    Matrix44 mFSFXCurrentCamera;
    // The effect textures (null when not made): full size, then the smaller pairs the blurs go through.
    GFXTexture* pFSFXColor;
    GFXTexture* pFSFXDepth;
    GFXTexture* pFSFXRenderDepth;
    GFXTexture* pFSFXHalfColor;
    GFXTexture* apFSFXQuarterColor[2];
    GFXTexture* apFSFXSixteenthColor[2];
    GFXTexture* pFSFXHalfDepth;
    GFXTexture* pFSFXQuarterDepth;
    GFXTexture* pFSFXSixteenthDepth;

private:
    class CurrentScope;

    // Releases every effect texture that exists.
    void ReleaseFSFXTextures();
    // Copies the frame's colour (or depth) into its texture unless the copy of this frame is there; false when
    // the copy fails.
    bool CopyFSFXColor();
    bool CopyFSFXDepth();
    // Whether the device draws with fragment programs.
    bool UsesFragmentPrograms() const;

    GFXRenderTarget();

    bool CopyToTexture_GL(GFXTexture* texture);
    bool CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height);
    void Destroy_GL();
};

}  // namespace EngineCore
}  // namespace Veltane
