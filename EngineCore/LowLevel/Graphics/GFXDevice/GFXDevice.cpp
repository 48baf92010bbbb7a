/*
 * Runs the part of the graphics device that does not depend on the driver: default state,
 * start-up, shutdown, display mode lists and the swap interval. Work that needs the driver is
 * passed on by a switch over eDriver, so Init has to choose the driver before it creates the
 * window target. Shutdown releases resources first and calls the driver's own shutdown last.
 * Display modes pass through a filter, a sort and a removal of repeated sizes before they are
 * published.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_SDL.h"

#include <algorithm>

#include <cfloat>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = GFXDevice::kLogSeparator;
const GFXColor kOpaqueBlack = 0x000000FF;
// Grey at 0x88 = 136 of 255, about 0.53 in each colour channel, with full alpha.
const GFXColor kDefaultShadowAmbient = 0x888888FF;
const u8 kDefaultShadowPCFSamples = 8;
const float kDefaultShadowPCFScale = 0.5f;
const u32 kDefaultMaxDirLightsPerPass = 3;
const u32 kDefaultMaxPointLightsPerPass = 3;
const u32 kDefaultMaxLightsPerPass = 6;
const int kMaxSwapInterval = 4;

// Expects a structure that is already zeroed and mostly sets the fields whose default is something
// else. A new field with a non-zero default belongs here.
void SetInputDefaults(GFXDevice::InputDatas& input) {
    input.vTileScale = Vector2(1.0f, 1.0f);
    input.mProj.SetIdentity();
    input.mView.SetIdentity();
    input.mModel.SetIdentity();
    for (Matrix44& shadow : input.amShadowMatrices) shadow.SetIdentity();
    input.qViewRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    input.vViewScale = Vector3(1.0f, 1.0f, 1.0f);
    // Entries 0, 4 and 8 are the diagonal of a 3 × 3 matrix. The other six are not written and
    // stay zero, which makes it the identity.
    input.mEyeRotation[0] = input.mEyeRotation[4] = input.mEyeRotation[8] = 1.0f;
    // An override's alpha is its weight: 0 leaves materials their own colours until a pass asks otherwise.
    input.cOverriddenEmissive = input.cOverriddenAmbient = 0;
    input.cOverriddenDiffuse = input.cOverriddenSpecular = 0;
    input.vAdditionalBaseMapUVScale = Vector2(1.0f, 1.0f);
    input.vAdditionalEffectMapUVScale = Vector2(1.0f, 1.0f);
    input.cAmbientColor = kOpaqueBlack;
    input.cClearColor = kOpaqueBlack;
    input.cShadowAmbient = kDefaultShadowAmbient;
    input.fDrawFogFar = 1.0f;
    input.fDrawOpacity = 1.0f;
    input.fDrawLineWidth = 1.0f;
    input.iTextureAnisotropyLevel = 1;
    input.fViewportAspect = 1.0f;
    input.iSwapInterval = 1;
    // FLT_MAX is the largest finite float, so no finite distance lies beyond these limits until
    // real ones are set.
    for (float& split : input.afShadowSplitDistances) split = FLT_MAX;
    input.fShadowClipDistance = FLT_MAX;
    input.fShadowFadeDistance = FLT_MAX;
    input.fShadowPCFScale = kDefaultShadowPCFScale;
    input.iShadowPCFSamples = kDefaultShadowPCFSamples;
}

}  // namespace

// Every field starts at zero (value-initialised) before the defaults are set.
GFXDevice::GFXDevice()
    : eDriver(kDriverNone), oCaps(), bInitialized(false), pDefaultRenderTarget(nullptr), pDefaultFont(nullptr),
      pDummyMaterial(nullptr), pDummyTexture(nullptr), p2DQuadBuffer(nullptr), pNoiseTexture(nullptr),
      apProjectorResources(), iFramebufferModePrevious(0), iFramebufferModeFBO(0), iTextureModePrevious(0),
      iTextureModeFBO(0), p2DRenderingBuffer(nullptr), i2DFirstVertex(0), i2DNextVertex(0),
      pSkinningBuffer(nullptr), iSkinningBase(0), iSkinningNext(0), pParticleBuffer(nullptr),
      iParticleFirstVertex(0), iParticleNextVertex(0), pTrailBuffer(nullptr), iTrailFirstVertex(0),
      iTrailNextVertex(0), pGrassBuffer(nullptr), iGrassFirstVertex(0), iGrassNextVertex(0),
      pCurveBuffer(nullptr), iCurveFirstVertex(0), iCurveNextVertex(0),
      iMaxDirLightsPerPass(kDefaultMaxDirLightsPerPass), iMaxPointLightsPerPass(kDefaultMaxPointLightsPerPass),
      iMaxLightsPerPass(kDefaultMaxLightsPerPass), oInputDatas(), bRequestReversedVertexFormats(false),
      bRequestRuntimeInterleavedVBs(false), bRequestSwappedRedBlueColors(false),
      bInScene(false), bIn2D(false), bServingTargetContext(false),
      bInShadow(false), bInParticles(false), bInTrail(false), bInGrass(false), bInCurve(false),
      bInPostEffect(false), oVPUConfig(), oFPUConfig(), bSkinning(false), bGPUSkinning(false),
      bVertexColorStream(false), fSceneTime(0.0f) {
    SetInputDefaults(oInputDatas);
}

// The lists, tables and the timer free themselves; their elements need no destruction.
GFXDevice::~GFXDevice() {
    if (bInitialized) Shutdown();
    // A context the device served must not keep pointing at it.
    if (bServingTargetContext) SetRenderTarget(nullptr);
}

// Gives up, returning false, when there is no driver, no window target or no completed driver
// set-up. Failed display queries are not fatal; they only shorten the log. A low render level
// requests the window with 0 samples, whatever the caller passed.
bool GFXDevice::Init(u16 x, u16 y, u16 width, u16 height, bool fullScreen, bool bReserved, u8 samples,
                     bool fsfxSupport, void* window, bool bLowRenderLevel, bool bFailSafe) {
    const String adapter = DetectPrimaryDisplayAdapter();
    Log::MessageF(kLogCategoryRendering, "Primary Display Adapter : %s", adapter.GetBuffer() ? adapter.GetBuffer() : "");
    DisplayMode current;
    if (DetectCurrentDisplayMode(current))
        Log::MessageF(kLogCategoryRendering, "Current Display Mode : %d x %d", current.iWidth, current.iHeight);
    // Fills the member list, so the modes remain available after they have been logged.
    if (DetectValidDisplayModes(aValidDisplayModes)) {
        Log::Message(kLogCategoryRendering, kSeparator);
        Log::Message(kLogCategoryRendering, "Valid Display Modes :");
        for (u32 i = 0; i < aValidDisplayModes.GetCount(); ++i)
            // Two digits at least; the alternate-form flag has no meaning for integers.
            Log::MessageF(kLogCategoryRendering, "%.2d) %d x %d", i, aValidDisplayModes[i].iWidth,
                          aValidDisplayModes[i].iHeight);
    }

    eDriver = DetectBestDriver(bLowRenderLevel, bFailSafe);
    if (eDriver == kDriverNone) {
        Log::Warning(kLogCategoryRendering, "Could not find a suitable 3D driver");
        return false;
    }
    // Creation makes the target's context current and hands over its reference.
    GFXRenderTarget* windowTarget = CreateWindowRenderTarget(x, y, width, height, fullScreen, bReserved,
                                                             bLowRenderLevel ? 0 : samples, window, bFailSafe);
    if (!windowTarget) {
        Log::Warning(kLogCategoryRendering, "Could not create 3D window");
        return false;
    }
    // Stored before the driver's set-up runs, so the current target is already known there.
    oInputDatas.pRenderTarget = windowTarget;

    switch (eDriver) {
        case kDriverGL:
            Init_GL(x, y, width, height, fullScreen, bReserved, samples, fsfxSupport, window, bLowRenderLevel,
                    bFailSafe);
            break;
        default:
            break;
    }
    // Nothing in this function sets bInitialized; the flag is the driver set-up's way of reporting
    // success, as its call returns nothing that is read here.
    if (!bInitialized) return false;
    if (pDefaultRenderTarget) pDefaultRenderTarget->EnableFSFXSupport(fsfxSupport);
    Log::Message(kLogCategoryRendering, "Graphic device initialized !");
    return true;
}

// Calling it on a device that is not initialised does nothing and succeeds, so an explicit call
// followed by the destructor is harmless once the flag is cleared.
bool GFXDevice::Shutdown() {
    if (!bInitialized) return true;
    Log::Message(kLogCategoryRendering, "Graphic device shutting down...");
    // Has to come while the default target still exists, because the full-screen state is asked of
    // it.
    if (GetFullScreenState()) SwitchToWindowed();
    // Passing null makes the device let go of the override maps and the font before the built-in
    // resources are released.
    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
    SetDefaultFont(nullptr);
    oInputDatas.aDirectionalLights.RemoveAll(false);
    oInputDatas.aPointLights.RemoveAll(false);
    oInputDatas.aPassDirectionalLights.RemoveAll(false);
    oInputDatas.aPassPointLights.RemoveAll(false);
    oInputDatas.aSkinningMatrices.RemoveAll(false);
    // Resources and programs are released ahead of the driver shutdown below, while the driver can
    // still be called to destroy them.
    ReleaseBuiltInResources();
    DestroyFragmentPrograms();
    DestroyVertexPrograms();
    Reset();
    SetDefaultRenderTarget();
    switch (eDriver) {
        case kDriverGL:
            return Shutdown_GL();
        default:
            return false;
    }
}

u32 GFXDevice::DetectBestDriver(bool, bool) const { return kDriverGL; }

// Without a chosen driver the result is null, which Init reports as a window that could not be
// created.
GFXRenderTarget* GFXDevice::CreateWindowRenderTarget(u16 x, u16 y, u16 width, u16 height, bool fullScreen,
                                                     bool bReserved, u8 samples, void* window, bool bFailSafe) {
    switch (eDriver) {
        case kDriverGL:
            return CreateWindowRenderTarget_GL(x, y, width, height, fullScreen, bReserved, samples, window,
                                               bFailSafe);
        default:
            return nullptr;
    }
}

// Returns true even when no default target exists, so callers must test the pointer written to
// out.
bool GFXDevice::GetDefaultRenderTarget(GFXRenderTarget** out) const {
    *out = pDefaultRenderTarget;
    return true;
}

bool GFXDevice::DrawBatteryIcon() { return false; }

bool GFXDevice::DrawProfilerStatistics() { return false; }

String GFXDevice::DetectPrimaryDisplayAdapter() const { return String("Unknown"); }

// On failure out is left untouched. A width or height of zero or less counts as failure even if
// the query itself succeeded.
bool GFXDevice::DetectCurrentDisplayMode(DisplayMode& out) const {
    s32 width = 0;
    s32 height = 0;
    if (!GFXDeviceGL_SDL::GetMainDisplayBounds(width, height) || width <= 0 || height <= 0) return false;
    out.iWidth = u16(width);
    out.iHeight = u16(height);
    return true;
}

// Empties the list before querying, so a failed query leaves no stale modes. It also returns false
// when modes were found but none passed the filter.
bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>& out) const {
    out.RemoveAll(false);
    Array<PlatformDisplayMode> available;
    s32 currentBitsPerPixel = 0;
    // The same query supplies the current colour depth, which the filter below compares each mode
    // with.
    if (!GFXDeviceGL_SDL::GetMainDisplayModes(available, currentBitsPerPixel)) return false;
    Array<PlatformDisplayMode> useful;
    SelectModesUsefulForOpenGL(available, currentBitsPerPixel, useful);
    return ListDistinctSizes(useful, out);
}

// No default target counts as windowed, so Shutdown can ask without checking for one.
bool GFXDevice::GetFullScreenState() const {
    return pDefaultRenderTarget && pDefaultRenderTarget->GetFullScreenState();
}

// Orders by pixel count, then colour depth, then refresh rate. 1600 x 1200 has 1,920,000 pixels
// and so comes before 1920 x 1080 with 2,073,600. Different sizes can compare equal: 1600 x 900
// and 1200 x 1200 both have 1,440,000.
int GFXDevice::CompareModes(const PlatformDisplayMode& a, const PlatformDisplayMode& b) {
    const s64 pixelsA = s64(a.iWidth) * a.iHeight;
    const s64 pixelsB = s64(b.iWidth) * b.iHeight;
    if (pixelsA != pixelsB) return pixelsA < pixelsB ? -1 : 1;
    if (a.iBitsPerPixel != b.iBitsPerPixel) return a.iBitsPerPixel < b.iBitsPerPixel ? -1 : 1;
    if (a.iRefreshRate != b.iRefreshRate) return a.iRefreshRate < b.iRefreshRate ? -1 : 1;
    return 0;
}

void GFXDevice::SelectModesUsefulForOpenGL(const Array<PlatformDisplayMode>& available, s32 currentBitsPerPixel,
                                           Array<PlatformDisplayMode>& out) {
    out.RemoveAll(false);
    for (u32 i = 0; i < available.GetCount(); ++i) {
        const PlatformDisplayMode& mode = available[i];
        // Keeps modes of the current colour depth that are marked safe for the hardware and are
        // not stretched.
        if (mode.iBitsPerPixel != currentBitsPerPixel || !mode.bSafeForHardware || mode.bStretched) continue;
        // The first listed size with another rate decides: the higher rate stays.
        bool decided = false;
        for (u32 j = 0; j < out.GetCount() && !decided; ++j) {
            PlatformDisplayMode& listed = out[j];
            if (listed.iWidth != mode.iWidth || listed.iHeight != mode.iHeight) continue;
            // An entry with the same rate decides nothing and the search goes on. An exact repeat
            // can therefore be added a second time; ListDistinctSizes merges it later.
            if (listed.iRefreshRate == mode.iRefreshRate) continue;
            // Replaces the entry in place: with 60 listed, a 75 of the same size takes its slot,
            // and a later 60 is dropped because the 75 has decided.
            if (mode.iRefreshRate > listed.iRefreshRate) listed = mode;
            decided = true;
        }
        if (!decided) out.Add(mode);
    }
    // The test below 0 is strict, as std::stable_sort requires. Modes that compare equal keep the
    // order in which they were listed.
    std::stable_sort(out.GetData(), out.GetData() + out.GetCount(),
                     [](const PlatformDisplayMode& a, const PlatformDisplayMode& b) { return CompareModes(a, b) < 0; });
}

// Keeps the first occurrence of each size, so the result follows the order of the input. Modes
// differing only in depth or rate become one entry, since DisplayMode carries neither.
bool GFXDevice::ListDistinctSizes(const Array<PlatformDisplayMode>& sorted, Array<DisplayMode>& out) {
    out.RemoveAll(false);
    for (u32 i = 0; i < sorted.GetCount(); ++i) {
        const DisplayMode size = {u16(sorted[i].iWidth), u16(sorted[i].iHeight)};
        bool listed = false;
        // Searches the whole list, not just the last entry: sizes with equal pixel counts can
        // alternate in the sorted input, which would separate two entries of the same size.
        for (u32 j = 0; j < out.GetCount() && !listed; ++j)
            listed = out[j].iWidth == size.iWidth && out[j].iHeight == size.iHeight;
        if (!listed) out.Add(size);
    }
    return out.GetCount() > 0;
}

// Limits the interval to 0 to 4, so 7 becomes 4 and -3 becomes 0, then hands it to the driver.
bool GFXDevice::SetSwapInterval(int interval) {
    // Held below as well: a negative interval would be stored as a huge byte and wait that many refreshes.
    if (interval > kMaxSwapInterval) interval = kMaxSwapInterval;
    if (interval < 0) interval = 0;
    // Stored before the driver is asked, so the value is kept even when no driver is chosen and
    // the call returns false.
    oInputDatas.iSwapInterval = static_cast<u8>(interval);
    switch (eDriver) {
        case kDriverGL:
            return SetSwapInterval_GL(oInputDatas.iSwapInterval);
        default:
            return false;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
