// The window render target's GL side: pixel formats, the window's two
// contexts, full screen and the swap interval.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_SDL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceGL_Window Window;

// All three request lists ask for this depth, and the headless format reports the same number, so
// the headless window passes the depth check exactly (24 < 24 is false).
const s32 kDepthBits = 24;
// An interval of 1 makes a swap wait for one vertical refresh. It is applied to both contexts at
// creation and stays until SetSwapInterval_GL changes it.
const int kInitialSwapInterval = 1;
// What the headless pixel buffer offers: its EGL configuration asks for no multisampling.
const GFXDeviceGL_Window_SDL::Format kHeadlessFormat = {0, kDepthBits, true};

// The three requests, best first; the first attribute becomes kPixelFormatFullScreen for full screen.
const s32 kFourSamples[] = {Window::kPixelFormatWindow, Window::kPixelFormatRGBA, Window::kPixelFormatNoRecovery,
                            Window::kPixelFormatSingleRenderer, Window::kPixelFormatDoubleBuffer,
                            Window::kPixelFormatAccelerated, Window::kPixelFormatDepthSize, kDepthBits,
                            Window::kPixelFormatSampleBuffers, 1, Window::kPixelFormatSamples, 4,
                            Window::kPixelFormatMultisample, Window::kPixelFormatNone};
const s32 kTwoSamples[] = {Window::kPixelFormatWindow, Window::kPixelFormatRGBA, Window::kPixelFormatNoRecovery,
                           Window::kPixelFormatSingleRenderer, Window::kPixelFormatDoubleBuffer,
                           Window::kPixelFormatAccelerated, Window::kPixelFormatDepthSize, kDepthBits,
                           Window::kPixelFormatSampleBuffers, 1, Window::kPixelFormatSamples, 2,
                           Window::kPixelFormatMultisample, Window::kPixelFormatNone};
const s32 kNoMultisampling[] = {Window::kPixelFormatWindow, Window::kPixelFormatRGBA, Window::kPixelFormatNoRecovery,
                                Window::kPixelFormatSingleRenderer, Window::kPixelFormatDoubleBuffer,
                                Window::kPixelFormatAccelerated, Window::kPixelFormatDepthSize, kDepthBits,
                                Window::kPixelFormatNone};
// Sizes the copy buffer in TryPixelFormat, 14 entries including the terminator. kFourSamples must
// stay at least as long as the other lists, or a longer one would not fit.
const u32 kLongestList = sizeof(kFourSamples) / sizeof(kFourSamples[0]);

// Shared by every window. While it is null, TryPixelFormat falls back to the platform's
// ChoosePixelFormat.
Window::PixelFormatChooser gChooser = nullptr;

// The display mode in force before the last switch to full screen, and the target's size then.
struct RememberedWindow {
    // False until the first successful switch to full screen; until then SwitchToWindowed has no
    // size to go back to and changes nothing.
    bool bRemembered;
    u16 iWidth;
    u16 iHeight;
};
RememberedWindow gBeforeFullScreen = {false, 0, 0};

// Works on a copy because the lists are shared constants and the first entry may have to change.
// The copy stops at the first zero, so a sized attribute in these lists must never carry the value
// 0: it would be taken for the terminator and cut the request short.
bool TryPixelFormat(void* window, const s32* attributes, bool fullScreen) {
    s32 request[kLongestList];
    u32 count = 0;
    while (count < kLongestList && attributes[count] != Window::kPixelFormatNone) {
        request[count] = attributes[count];
        ++count;
    }
    request[count] = Window::kPixelFormatNone;
    // Relies on each list starting with kPixelFormatWindow; with another first entry, that
    // attribute would be lost from a full screen request.
    if (fullScreen) request[0] = Window::kPixelFormatFullScreen;
    return (gChooser ? gChooser : Window::ChoosePixelFormat)(window, request);
}

// Whether a drawable of the format satisfies every attribute: sizes are minimums.
bool FormatOffers(const GFXDeviceGL_Window_SDL::Format& format, const s32* attributes) {
    // Each sized case steps over its value with ++a inside the comparison. Without that step the
    // value would be read as an attribute: the 1 after kPixelFormatSampleBuffers equals
    // kPixelFormatWindow. For the headless format (0 samples, 24 depth bits, double buffered),
    // kFourSamples passes the depth test and fails at the sample buffers, since 0 < 1, while
    // kNoMultisampling passes whole.
    for (const s32* a = attributes; *a != Window::kPixelFormatNone; ++a) {
        switch (*a) {
            case Window::kPixelFormatDoubleBuffer:
                if (!format.bDoubleBuffer) return false;
                break;
            case Window::kPixelFormatDepthSize:
                if (format.iDepthBits < *++a) return false;
                break;
            case Window::kPixelFormatSampleBuffers:
                // A format has either no multisample buffer or one, so its sample count is reduced
                // to 0 or 1 before it is compared with the number of buffers asked for.
                if ((format.iSamples > 0 ? 1 : 0) < *++a) return false;
                break;
            case Window::kPixelFormatSamples:
                if (format.iSamples < *++a) return false;
                break;
            // The remaining attributes carry no value and are accepted unchecked, so a full screen
            // request gets the same answer here as a windowed one. Only a replacement chooser can
            // tell them apart.
            default:
                break;
        }
    }
    return true;
}

// Clears the context's drawable to opaque black and presents it, when it is the one drawn into.
void ClearToBlackAndSwap(GFXDeviceContext* context) {
    // GL calls act on whatever context is bound, so clearing for a context that isn't current
    // would wipe another one's drawable. The slot test covers the time before the GL entry points
    // are loaded.
    if (GFXDeviceContext::GetCurrent() != context || !context->pGLContext || !glDriver[kGLSlot_glClear]) return;
    GLCALL(glClearColor)(0.0f, 0.0f, 0.0f, 1.0f);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
    context->pGLContext->Swap();
}

void FinishGL() {
    // Waits until the GL has completed all commands issued so far, so that no drawing is pending
    // when the window changes mode. It does nothing without a current context or a loaded entry
    // point.
    if (glDriver[kGLSlot_glFinish] && GFXDeviceContext::GetCurrent()) GLCALL(glFinish)();
}

// Moves a window's drawing to another of its GL contexts. That context keeps
// GL state of its own, so a current device context starts its cache over.
void MoveToGLContext(GFXDeviceContext* context, GFXDeviceGL_Drawable* glContext) {
    if (!glContext) return;
    // Arrays left on by the last draw stay with the GL context being left: they go off while it is bound.
    if (GFXDeviceContext::GetCurrent() == context && context->pGLContext && context->pGLContext->IsCurrent())
        context->CloseStreams();
    // The pointer moves even when the device context isn't current; in that case nothing is bound
    // and the state cache is left alone.
    context->pGLContext = glContext;
    if (GFXDeviceContext::GetCurrent() != context || !glContext->MakeCurrent()) return;
    // Reset has to come after the new context is bound and before ApplyChanges; otherwise the
    // cache would still describe the context just left, and state that differs in the new one
    // might not be sent.
    context->Reset();
    context->ApplyChanges();
}

// Sets the swap interval on both of the window's contexts (each is made
// current for it), then binds the current device context's again.
void SetSwapIntervalOnBoth(GFXDeviceContext* context, int interval) {
    context->pGLWindowContext->SetSwapInterval(interval);
    context->pGLFullScreenContext->SetSwapInterval(interval);
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    if (current && current->pGLContext) current->pGLContext->MakeCurrent();
    else GFXDeviceGL_Drawable::MakeNoneCurrent();
}

// Releases a half-made target after a creation failure.
GFXRenderTarget* FailCreation(GFXRenderTarget* target, const char* message) {
    // A null message means that nothing is logged here, as when making the context current fails.
    if (message) Log::Error(kLogCategoryRendering, message);
    target->Release();
    return nullptr;
}

GFXRenderTarget* LogCreated(GFXRenderTarget* target, u16 width, u16 height) {
    Log::Message(kLogCategoryRendering, GFXDevice::kLogSeparator);
    Log::MessageF(kLogCategoryRendering, "Created window render target : %dx%d", width, height);
    return target;
}

}  // namespace

// Requests fall from better to plainer. With samples 4, a window that offers only 2 fails the
// first list, passes the second and still reports multisampling; with samples 2 the first list is
// skipped. Any other count, such as 8, goes straight to the plain list, and false means that even
// this one was refused.
bool GFXDeviceGL_Window::ChooseBestPixelFormat(void* window, u8 samples, bool fullScreen, bool& multisampledResult) {
    multisampledResult = false;
    if (samples == 4 && TryPixelFormat(window, kFourSamples, fullScreen)) {
        multisampledResult = true;
        return true;
    }
    if ((samples == 4 || samples == 2) && TryPixelFormat(window, kTwoSamples, fullScreen)) {
        multisampledResult = true;
        return true;
    }
    return TryPixelFormat(window, kNoMultisampling, fullScreen);
}

void GFXDeviceGL_Window::SetPixelFormatChooser(PixelFormatChooser chooser) { gChooser = chooser; }

// Compares the request with the format the window already has and changes nothing on it. A window
// whose format can't be read counts as offering nothing.
bool GFXDeviceGL_Window::ChoosePixelFormat(void* window, const s32* attributes) {
    if (!window || !attributes) return false;
    GFXDeviceGL_Window_SDL::Format format = kHeadlessFormat;
    if (!IsHeadless(window) && !GFXDeviceGL_Window_SDL::ReadWindowFormat(window, format)) return false;
    return FormatOffers(format, attributes);
}

bool GFXDeviceGL_Window::IsHeadless(void* window) { return window == GFXDeviceGL_EGL::GetHeadlessWindow(); }

// The size matters only for the headless pixel buffer; an SDL window brings its own. The casts on
// share are unchecked, so share must come from the same kind of window as the one given.
GFXDeviceGL_Drawable* GFXDeviceGL_Window::CreateContext(void* window, u16 width, u16 height,
                                                        GFXDeviceGL_Drawable* share) {
    if (!window) return nullptr;
    if (IsHeadless(window)) {
        return GFXDeviceGL_EGL::Create(width, height, GFXDeviceGL_EGL::kProfileCompatibility,
                                       static_cast<GFXDeviceGL_EGL*>(share));
    }
    return GFXDeviceGL_Window_SDL::Create(window, static_cast<GFXDeviceGL_Window_SDL*>(share));
}

void GFXDeviceGL_Window::HandleResize(void* window, GFXDeviceGL_Drawable*, u16, u16, u16 width, u16 height) {
    // The window is the drawing rectangle: its origin inside the window is always the corner.
    if (window && !IsHeadless(window)) GFXDeviceGL_Window_SDL::SetWindowSize(window, width, height);
}

bool GFXDeviceGL_Window::ShowFullScreen(void* window, u16 width, u16 height) {
    return window && !IsHeadless(window) && GFXDeviceGL_Window_SDL::SetFullScreen(window, width, height);
}

void GFXDeviceGL_Window::ShowWindowed(void* window) {
    if (window && !IsHeadless(window)) GFXDeviceGL_Window_SDL::SetWindowed(window);
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget_GL(u16 x, u16 y, u16 width, u16 height, bool fullScreen,
                                                        bool bReserved, u8 samples, void* window, bool) {
    // From here on, each failure goes through FailCreation, which releases the target, so the
    // caller gets either a finished target or null.
    GFXRenderTarget* target = GFXRenderTarget::CreateWindowTarget();
    if (!target) return nullptr;
    GFXDeviceContext* context = target->pDeviceContext;
    GFXDeviceContext::eDeviceDriver = kDriverGL;
    context->iWidth = width;
    context->iHeight = height;
    target->bFullScreen = fullScreen;
    target->bReserved = bReserved;
    target->iPositionX = x;
    target->iPositionY = y;
    target->pWindow = window;
    // Without a window the target is complete at this point but has no GL contexts, which is why
    // SetSwapInterval_GL tests for them.
    if (!window) return LogCreated(target, width, height);

    bool multisampled = false;
    if (!GFXDeviceGL_Window::ChooseBestPixelFormat(window, samples, false, multisampled))
        return FailCreation(target, "Could not find valid window pixel format");
    // Recorded after the first choice only; the second choice below reuses the local flag, and its
    // result isn't stored.
    oInputDatas.iMultisampleResult = multisampled ? 1 : 0;
    context->pGLWindowContext = GFXDeviceGL_Window::CreateContext(window, width, height, nullptr);
    if (!context->pGLWindowContext) return FailCreation(target, "Could not create window rendering context");
    if (!GFXDeviceGL_Window::ChooseBestPixelFormat(window, samples, false, multisampled))
        return FailCreation(target, "Could not find valid fullscreen pixel format");
    // Created with the window context as its share, so that objects such as textures and buffers
    // made in one can be used in the other after a switch.
    context->pGLFullScreenContext =
        GFXDeviceGL_Window::CreateContext(window, width, height, context->pGLWindowContext);
    if (!context->pGLFullScreenContext) return FailCreation(target, "Could not create fullscreen rendering context");

    // pGLContext is the one of the two that is drawn into. It starts as the window's, and
    // MoveToGLContext changes it on each switch.
    context->pGLContext = context->pGLWindowContext;
    // The first of two calls: a GL context has to be bound before the driver's entry points and
    // extensions are set up. The second, once pDevice is set, lets the device context send its
    // state.
    if (!GFXDeviceContext::MakeCurrent(context)) return FailCreation(target, nullptr);
    GFXDeviceDriverGL_InitCore(true);
    GFXDeviceDriverGL_InitExtensions(true);
    // Only with its entry points bound may the context send state; the cache
    // starts from the defaults once the capabilities are known (Init_GL).
    context->pDevice = this;
    if (!GFXDeviceContext::MakeCurrent(context)) return FailCreation(target, nullptr);

    SetSwapIntervalOnBoth(context, kInitialSwapInterval);
    // The driver's multi-threaded engine is not offered on this platform.
    Log::Message(kLogCategoryRendering, "GL context multi-threading enabled : No");

    GFXDeviceGL_Window::HandleResize(window, context->pGLContext, x, y, width, height);
    ClearToBlackAndSwap(context);
    return LogCreated(target, width, height);
}

bool GFXDevice::SwitchToFullScreen(u16 width, u16 height) {
    GFXRenderTarget* target = pDefaultRenderTarget;
    if (!target || !target->pWindow) return false;
    if (target->bFullScreen) return true;
    GFXDeviceContext* context = target->pDeviceContext;
    // One zero is enough to take both sizes from the main display, so 1280 x 0 doesn't keep the
    // 1280.
    if (width == 0 || height == 0) {
        s32 displayWidth = 0, displayHeight = 0;
        GFXDeviceGL_SDL::GetMainDisplayBounds(displayWidth, displayHeight);
        width = u16(displayWidth);
        height = u16(displayHeight);
    }
    // Read before the switch because Resize below overwrites the target's size. It is stored only
    // once full screen has succeeded, so a failed attempt leaves the earlier remembered size in
    // place.
    const RememberedWindow before = {true, target->GetWidth(), target->GetHeight()};

    FinishGL();
    // Fades are not offered here: the switch happens without them.
    if (!GFXDeviceGL_Window::ShowFullScreen(target->pWindow, width, height)) return false;
    gBeforeFullScreen = before;
    // Done only after the window has gone full screen, so a refusal above leaves the window
    // context in use and the target unchanged.
    if (context) MoveToGLContext(context, context->pGLFullScreenContext);
    target->bFullScreen = true;
    target->Resize(width, height);
    if (context) ClearToBlackAndSwap(context);
    return true;
}

bool GFXDevice::SwitchToWindowed() {
    GFXRenderTarget* target = pDefaultRenderTarget;
    if (!target || !target->pWindow) return false;
    if (!target->bFullScreen || !gBeforeFullScreen.bRemembered) return true;
    GFXDeviceContext* context = target->pDeviceContext;

    FinishGL();
    // The move comes before the window change here, the reverse of SwitchToFullScreen:
    // ShowWindowed reports no failure, so there is no result to wait for.
    if (context) MoveToGLContext(context, context->pGLWindowContext);
    GFXDeviceGL_Window::ShowWindowed(target->pWindow);
    target->bFullScreen = false;
    target->Resize(gBeforeFullScreen.iWidth, gBeforeFullScreen.iHeight);
    if (context) ClearToBlackAndSwap(context);
    return true;
}

// Returns true in every case, also when the driver has no swap control or the target has no
// contexts, so the result doesn't tell whether the interval was applied.
bool GFXDevice::SetSwapInterval_GL(int interval) {
    if (!oCaps.bSwapIntervalControl) return true;
    GFXRenderTarget* target = oInputDatas.pRenderTarget;
    GFXDeviceContext* context = target ? target->pDeviceContext : nullptr;
    if (!context || !context->pGLWindowContext || !context->pGLFullScreenContext) return true;
    // Negative intervals become 0, which swaps without waiting for a refresh: -1 gives 0, while 2
    // stays 2. Both contexts get the value, so it holds across a switch to or from full screen.
    SetSwapIntervalOnBoth(context, interval < 1 ? 0 : interval);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
