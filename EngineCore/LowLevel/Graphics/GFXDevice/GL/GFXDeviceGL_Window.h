#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXDeviceGL_Drawable;

// The window's GL contexts as the device sees them, over whichever platform
// the host's window belongs to: an SDL window, or GFXDeviceGL_EGL's headless
// window, which stands for a pixel buffer of the drawing rectangle's size.
// Here the pixel format is chosen (best multisampling first), contexts are
// made, and the drawing rectangle and the display follow the window.
class GFXDeviceGL_Window {
public:
    // Attributes of a pixel format request; a list ends with kPixelFormatNone, a value follows the sized ones.
    enum PixelFormatAttribute : s32 {
        kPixelFormatNone = 0,
        kPixelFormatWindow,
        kPixelFormatFullScreen,
        kPixelFormatRGBA,
        kPixelFormatNoRecovery,
        kPixelFormatSingleRenderer,
        kPixelFormatDoubleBuffer,
        kPixelFormatAccelerated,
        kPixelFormatDepthSize,      // followed by the depth bits
        kPixelFormatSampleBuffers,  // followed by the number of multisample buffers
        kPixelFormatSamples,        // followed by the samples per pixel
        kPixelFormatMultisample
    };
    // Answers whether the window offers a format with the attributes.
    typedef bool (*PixelFormatChooser)(void* window, const s32* attributes);

    // Tries the 4-sample list (for 4), the 2-sample list (for 4 or 2), then the plain list; true when one was
    // offered, with multisampledResult telling whether it was a multisampled one.
    static bool ChooseBestPixelFormat(void* window, u8 samples, bool fullScreen, bool& multisampledResult);
    // Replaces the platform's answer to format requests; null puts the platform's back.
    static void SetPixelFormatChooser(PixelFormatChooser chooser);
    // The platform's answer: what the window's drawable offers (software renderers count as accelerated).
    static bool ChoosePixelFormat(void* window, const s32* attributes);

    // Whether the window is the headless stand-in for a pixel buffer.
    static bool IsHeadless(void* window);
    // Makes a GL context for the window, sharing objects with `share` when given; null on failure.
    static GFXDeviceGL_Drawable* CreateContext(void* window, u16 width, u16 height, GFXDeviceGL_Drawable* share);
    // Applies a drawing rectangle: the window takes its size (a pixel buffer keeps its own).
    static void HandleResize(void* window, GFXDeviceGL_Drawable* glContext, u16 x, u16 y, u16 width, u16 height);
    // Shows the window full screen in the display's mode closest to width x height; false, nothing changed,
    // when the display has no such mode (a pixel buffer has no display).
    static bool ShowFullScreen(void* window, u16 width, u16 height);
    // Shows the window in a window again, the display back in its own mode.
    static void ShowWindowed(void* window);
};

}  // namespace EngineCore
}  // namespace Veltane
