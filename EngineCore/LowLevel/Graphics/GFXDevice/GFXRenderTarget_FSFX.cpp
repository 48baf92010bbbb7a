// The window render target's full-screen effects: the textures they draw
// through, the decision to draw the scene straight into the colour texture,
// and the chain of effects run after the scene, each a few post-effect passes
// of the device. The state word remembers which copies of the frame the
// textures already hold, so that the colour buffer is copied at most once
// between two effects that draw onto it.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDevice::SfxBlendType Blend;

// Parameters of the effects.
enum : u32 {
    kBloomIntensity = 0,
    kBloomThreshold = 1,
    kBloomExtraBlurs = 2,
    kBloomColorKept = 3,
    kBloomHistory = 4,
    kLevelsStrength = 5,
    kLevelsRed = 6,
    kSaturationStrength = 9,
    kSaturationRed = 10,
    kMotionBlurStrength = 13,
    kMonochromeStrength = 14,
    kMonochromeRed = 15,
    kMonochromeGreen = 16,
    kMonochromeBlue = 17,
    kDepthBlurStrength = 18,
    kDepthBlurFirstDepth = 19,
    kDepthBlurSecondDepth = 20,
    kDepthBlurNear = 21,
    kDepthBlurFar = 22,
    kSSAOStrength = 23,
    kSSAOSecond = 24,
    kSSAORed = 25,
    kSSAONear = 28,
    kSSAOFar = 29,
    kDistortionStrength = 30,
    kDistortionStrengthFactor = 31,
    kDistortionSpeed = 32,
    kDistortionScale = 33,
    kOutlineStrength = 34,
    kOutlineSecond = 35,
    kOutlineRed = 36,
    kOutlineNear = 39,
    kOutlineFar = 40,
    kContrastStrength = 41,
    kVelocityBlurStrength = 44
};

// Pass opacities below 1, so that blend types 0 and 1 still blend.
const float kAlmostOpaque = 0.999f;
const float kThird = 0.33333334f;
// Levels are drawn twice the frame times the colour: 127.5 leaves the frame as it is.
const float kLevelsNeutral = 127.5f;

const u32 kQuarterA = 0;
const u32 kQuarterB = 1;
// The most extra blur steps a frame runs: the largest kernel size a scene can ask for. Each step is two passes
// every frame, and a count taken from a float as it stands would be unbounded (or undefined, for NaN).
const int kMaxBloomExtraBlurs = 3;

// The extra blur steps of a parameter, truncated and held to 0..kMaxBloomExtraBlurs; NaN gives 0.
int BloomExtraBlurs(float parameter) {
    if (!(parameter > 0.0f)) return 0;
    return parameter >= float(kMaxBloomExtraBlurs) ? kMaxBloomExtraBlurs : int(parameter);
}

u8 ChannelByte(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : u8(value);
}

// Makes a temporary texture; null when the size is empty or the device refuses it.
GFXTexture* MakeTexture(u16 width, u16 height, bool depth, u32 usage) {
    if (width == 0 || height == 0) return nullptr;
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture)) return nullptr;
    const bool made = depth ? texture->CreateDepth24(width, height, usage, 0)
                            : texture->CreateColor32(width, height, usage, 0, nullptr, 0, false);
    if (made && texture->GetDeviceHandle() != 0) return texture;
    texture->Release();
    return nullptr;
}

void ReleaseTexture(GFXTexture*& texture) {
    if (!texture) return;
    texture->Release();
    texture = nullptr;
}

// One post-effect block around a draw; the draw is skipped when the block does not open. Whether it opened.
template <class Draw>
bool Pass(GFXDevice& device, Draw draw) {
    if (!device.DrawSfxBegin()) return false;
    draw();
    device.DrawSfxEnd();
    return true;
}

// A block drawn into a texture with the depth object of its size; skipped when the device cannot draw there.
template <class Draw>
void PassInto(GFXDevice& device, GFXTexture* colour, GFXTexture* depth, Draw draw) {
    if (!device.EnableRenderToTexture(colour, depth)) return;
    Pass(device, draw);
    device.DisableRenderToTexture();
}

}  // namespace

bool GFXRenderTarget::UsesFragmentPrograms() const {
    const GFXDevice* device = pDeviceContext ? pDeviceContext->pDevice : nullptr;
    return device && device->oInputDatas.bUseFragmentPrograms;
}

void GFXRenderTarget::ReleaseFSFXTextures() {
    GFXTexture** textures[] = {&pFSFXColor,       &pFSFXDepth,         &pFSFXRenderDepth,        &pFSFXHalfColor,
                               &apFSFXQuarterColor[0], &apFSFXQuarterColor[1], &apFSFXSixteenthColor[0],
                               &apFSFXSixteenthColor[1], &pFSFXHalfDepth, &pFSFXQuarterDepth, &pFSFXSixteenthDepth};
    for (GFXTexture** texture : textures) ReleaseTexture(*texture);
}

bool GFXRenderTarget::EnableFSFXSupport(bool enable) {
    for (u32 type = 0; type < kFSFXTypeCount; ++type)
        if (type != kFSFXLevels && type != kFSFXSaturation) abFSFXSupported[type] = false;
    iFSFXState &= ~(kFSFXStateColorCopied | kFSFXStateDepthCopied);
    iFSFXState |= kFSFXStateNoMotionBlurHistory | kFSFXStateNoBloomHistory;

    const GFXDevice* device = pDeviceContext ? pDeviceContext->pDevice : nullptr;
    if (!device) return false;
    const GFXDevice::Caps& caps = device->oCaps;
    if (!caps.bMultitexture || !(caps.bTextureRectangle || caps.bNonPowerOfTwo) || !caps.bFramebufferObjects)
        return false;
    ReleaseFSFXTextures();
    const u16 w = GetWidth();
    const u16 h = GetHeight();
    if (w == 0 || h == 0) return false;
    if (!enable) return true;

    const u32 colourUsage = GFXTexture::kUsageRenderTarget;
    const u32 bufferUsage = GFXTexture::kUsageRenderBuffer;
    pFSFXColor = MakeTexture(w, h, false, colourUsage);
    // A multisampled frame cannot be copied into a depth texture.
    if (caps.bDepthTextures && device->oInputDatas.iMultisampleResult == 0)
        pFSFXDepth = MakeTexture(w, h, true, colourUsage);
    pFSFXRenderDepth = MakeTexture(w, h, true, bufferUsage);
    pFSFXHalfColor = MakeTexture(w / 2, h / 2, false, colourUsage);
    apFSFXQuarterColor[0] = MakeTexture(w / 4, h / 4, false, colourUsage);
    apFSFXQuarterColor[1] = MakeTexture(w / 4, h / 4, false, colourUsage);
    apFSFXSixteenthColor[0] = MakeTexture(w / 16, h / 16, false, colourUsage);
    apFSFXSixteenthColor[1] = MakeTexture(w / 16, h / 16, false, colourUsage);
    pFSFXHalfDepth = MakeTexture(w / 2, h / 2, true, bufferUsage);
    pFSFXQuarterDepth = MakeTexture(w / 4, h / 4, true, bufferUsage);
    pFSFXSixteenthDepth = MakeTexture(w / 16, h / 16, true, bufferUsage);
    Log::MessageF(kLogCategoryRendering, "Created Bloom Textures : %dx%d, %dx%d, %dx%d", w / 2, h / 2, w / 4, h / 4,
                  w / 16, h / 16);

    // An effect is supported only when every texture it reads or draws into exists: a small window has no
    // sixteenth textures, and bloom would otherwise blur through textures that were never made.
    const bool colour = pFSFXColor != nullptr;
    const bool depth = pFSFXDepth != nullptr;
    const bool quarters = pFSFXHalfColor && pFSFXHalfDepth && apFSFXQuarterColor[0] && apFSFXQuarterColor[1] &&
                          pFSFXQuarterDepth;
    const bool sixteenths = apFSFXSixteenthColor[0] && apFSFXSixteenthColor[1] && pFSFXSixteenthDepth;
    abFSFXSupported[kFSFXBloom] = colour && quarters && sixteenths;
    abFSFXSupported[kFSFXMonochrome] = colour;
    abFSFXSupported[kFSFXContrast] = colour;
    abFSFXSupported[kFSFXMotionBlur] = colour;
    abFSFXSupported[kFSFXDistortion] = colour;
    abFSFXSupported[kFSFXDepthOutline] = depth;
    abFSFXSupported[kFSFXSSAO] = depth;
    abFSFXSupported[kFSFXDepthBlur] = colour && depth && quarters;
    abFSFXSupported[kFSFXVelocityBlur] = colour && depth;
    for (u32 type = 0; type < kFSFXTypeCount; ++type) abFSFXEnabled[type] = abFSFXEnabled[type] && abFSFXSupported[type];
    return true;
}

void GFXRenderTarget::EnableFSFX(FSFXType type, bool enable) { abFSFXEnabled[type] = enable && abFSFXSupported[type]; }

bool GFXRenderTarget::PrepareFSFX() {
    GFXDevice* device = pDeviceContext ? pDeviceContext->pDevice : nullptr;
    const bool bloomAlone = abFSFXEnabled[kFSFXBloom] && !abFSFXEnabled[kFSFXDistortion] &&
                            !abFSFXEnabled[kFSFXVelocityBlur] && !abFSFXEnabled[kFSFXDepthBlur] &&
                            !abFSFXEnabled[kFSFXMotionBlur];
    iFSFXState &= ~kFSFXStateInFramebuffer;
    // Bloom alone reads nothing but the scene: drawing it straight into the colour texture saves the copy.
    if (device && UsesFragmentPrograms() && device->oInputDatas.iMultisampleResult == 0 && bloomAlone &&
        device->EnableRenderToFramebuffer(pFSFXColor, pFSFXRenderDepth)) {
        device->Clear(true, true, true);
        iFSFXState |= kFSFXStateInFramebuffer;
    }
    return true;
}

bool GFXRenderTarget::PerformFSFX() {
    GFXDevice* device = pDeviceContext ? pDeviceContext->pDevice : nullptr;
    if (device && (iFSFXState & kFSFXStateInFramebuffer)) device->DisableRenderToFramebuffer();
    if (!device) return true;

    iFSFXState &= ~(kFSFXStateColorCopied | kFSFXStateDepthCopied);
    if (abFSFXEnabled[kFSFXMotionBlur])
        PerformFSFX_MotionBlur();
    else
        iFSFXState |= kFSFXStateNoMotionBlurHistory;
    if (abFSFXEnabled[kFSFXDepthBlur]) PerformFSFX_DepthBlur();
    if (abFSFXEnabled[kFSFXVelocityBlur]) PerformFSFX_VelocityBlur();
    if (abFSFXEnabled[kFSFXDistortion]) PerformFSFX_Distortion();
    if (!abFSFXEnabled[kFSFXBloom])
        iFSFXState |= kFSFXStateNoBloomHistory;
    else if (UsesFragmentPrograms())
        PerformFSFX_Bloom();
    if (abFSFXEnabled[kFSFXLevels]) PerformFSFX_Levels();
    if (abFSFXEnabled[kFSFXSaturation]) PerformFSFX_Saturation();
    if (abFSFXEnabled[kFSFXContrast]) PerformFSFX_Contrast();
    if (abFSFXEnabled[kFSFXMonochrome]) PerformFSFX_Monochrome();
    if (abFSFXEnabled[kFSFXSSAO]) PerformFSFX_SSAO();
    if (abFSFXEnabled[kFSFXDepthOutline]) PerformFSFX_DepthOutline();
    return true;
}

bool GFXRenderTarget::CopyFSFXColor() {
    if (iFSFXState & kFSFXStateColorCopied) return true;
    if (!CopyToTexture(pFSFXColor)) return false;
    iFSFXState |= kFSFXStateColorCopied;
    return true;
}

bool GFXRenderTarget::CopyFSFXDepth() {
    if (iFSFXState & kFSFXStateDepthCopied) return true;
    if (!CopyToTexture(pFSFXDepth)) return false;
    iFSFXState |= kFSFXStateDepthCopied;
    return true;
}

bool GFXRenderTarget::PerformFSFX_MotionBlur() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !pFSFXColor) return false;
    // The colour texture still holds the previous frame: it is laid over the new one.
    const float opacity = (iFSFXState & kFSFXStateNoMotionBlurHistory) ? 0.0f : afFSFXParameters[kMotionBlurStrength];
    Pass(device, [&] { device.DrawSfxByPass(pFSFXColor, GFXDevice::kSfxBlendAlpha, opacity); });
    if (!CopyFSFXColor()) return true;
    iFSFXState &= ~kFSFXStateNoMotionBlurHistory;
    return true;
}

bool GFXRenderTarget::PerformFSFX_DepthBlur() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXColor() || !CopyFSFXDepth()) return false;
    GFXTexture* half = pFSFXHalfColor;
    GFXTexture* a = apFSFXQuarterColor[kQuarterA];
    GFXTexture* b = apFSFXQuarterColor[kQuarterB];
    const Blend opaque = GFXDevice::kSfxBlendOpacity;
    PassInto(device, half, pFSFXHalfDepth, [&] { device.DrawSfxBlur3U(pFSFXColor, opaque, 1.0f); });
    PassInto(device, a, pFSFXQuarterDepth, [&] { device.DrawSfxBlur3V(half, opaque, 1.0f); });
    PassInto(device, b, pFSFXQuarterDepth, [&] { device.DrawSfxBlur3U(a, opaque, 1.0f); });
    PassInto(device, a, pFSFXQuarterDepth, [&] { device.DrawSfxBlur3V(b, opaque, 1.0f); });
    PassInto(device, b, pFSFXQuarterDepth, [&] { device.DrawSfxBlur3U(a, opaque, 1.0f); });
    const float* p = afFSFXParameters;
    Pass(device, [&] {
        device.DrawSfxDepthBlend(b, GFXDevice::kSfxBlendAlpha, p[kDepthBlurStrength] * kAlmostOpaque, pFSFXDepth,
                                 p[kDepthBlurNear], p[kDepthBlurFar], p[kDepthBlurFirstDepth],
                                 p[kDepthBlurSecondDepth]);
    });
    iFSFXState &= ~kFSFXStateColorCopied;
    return true;
}

bool GFXRenderTarget::PerformFSFX_VelocityBlur() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXColor() || !CopyFSFXDepth()) return false;
    Matrix44 currentInverse = mFSFXCurrentCamera;
    currentInverse.Invert();
    const bool opened = Pass(device, [&] {
        device.DrawSfxVelocityBlur(pFSFXColor, GFXDevice::kSfxBlendOpacity, afFSFXParameters[kVelocityBlurStrength],
                                   pFSFXDepth, mFSFXPreviousCamera, currentInverse);
    });
    if (opened) mFSFXPreviousCamera = mFSFXCurrentCamera;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Distortion() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXColor()) return false;
    const float* p = afFSFXParameters;
    Pass(device, [&] {
        device.DrawSfxDistortion(pFSFXColor, GFXDevice::kSfxBlendOpacity, 1.0f,
                                 p[kDistortionStrength] * p[kDistortionStrengthFactor], p[kDistortionSpeed],
                                 p[kDistortionScale]);
    });
    iFSFXState &= ~kFSFXStateColorCopied;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Bloom() { return UsesFragmentPrograms() ? PerformFSFX_Bloom_PFP() : false; }

bool GFXRenderTarget::PerformFSFX_Bloom_PFP() {
    GFXDevice& device = *pDeviceContext->pDevice;
    // Drawn into the effect framebuffer, the scene is in the colour texture already.
    if (!(iFSFXState & (kFSFXStateInFramebuffer | kFSFXStateColorCopied)) && !CopyToTexture(pFSFXColor)) return false;
    iFSFXState |= kFSFXStateColorCopied;
    const float* p = afFSFXParameters;
    const Blend opaque = GFXDevice::kSfxBlendOpacity;

    // Below 1, the previous frame's bright pass shows through the new one.
    const float opacity = (iFSFXState & kFSFXStateNoBloomHistory) ? 1.0f : 1.0f - p[kBloomHistory];
    iFSFXState &= ~kFSFXStateNoBloomHistory;
    GFXTexture* half = pFSFXHalfColor;
    PassInto(device, half, pFSFXHalfDepth, [&] {
        device.DrawSfxHiPass(pFSFXColor, GFXDevice::kSfxBlendAlpha, opacity, p[kBloomThreshold], p[kBloomColorKept]);
    });
    GFXTexture** quarter = apFSFXQuarterColor;
    GFXTexture** sixteenth = apFSFXSixteenthColor;
    PassInto(device, quarter[kQuarterA], pFSFXQuarterDepth, [&] { device.DrawSfxBlur3U(half, opaque, 1.0f); });
    PassInto(device, sixteenth[kQuarterA], pFSFXSixteenthDepth,
             [&] { device.DrawSfxBlur3V(quarter[kQuarterA], opaque, 1.0f); });

    // Each extra step blurs both pairs again, from the texture holding the latest result into the other one.
    const int extra = BloomExtraBlurs(p[kBloomExtraBlurs]);
    u32 latest = kQuarterA;
    for (int step = 0; step < extra; ++step) {
        const u32 next = 1 - latest;
        const bool fromA = latest == kQuarterA;
        PassInto(device, quarter[next], pFSFXQuarterDepth, [&] {
            if (fromA)
                device.DrawSfxBlur3V(quarter[latest], opaque, 1.0f);
            else
                device.DrawSfxBlur3U(quarter[latest], opaque, 1.0f);
        });
        PassInto(device, sixteenth[next], pFSFXSixteenthDepth, [&] {
            if (fromA)
                device.DrawSfxBlur3U(sixteenth[latest], opaque, 1.0f);
            else
                device.DrawSfxBlur3V(sixteenth[latest], opaque, 1.0f);
        });
        latest = next;
    }

    // The two blurred sizes laid together into the half texture, then the scene and the bloom onto the frame.
    const float intensity = p[kBloomIntensity];
    PassInto(device, half, pFSFXHalfDepth, [&] {
        if (latest == kQuarterA) {
            device.DrawSfxBlur3V(quarter[kQuarterA], opaque, intensity * kThird);
            device.DrawSfxBlur3U(sixteenth[kQuarterA], GFXDevice::kSfxBlendAdd, intensity * 0.5f);
        } else {
            device.DrawSfxBlur3U(quarter[kQuarterB], opaque, intensity * kThird);
            device.DrawSfxBlur3V(sixteenth[kQuarterB], GFXDevice::kSfxBlendAdd, intensity * 0.5f);
        }
    });
    Pass(device, [&] { device.DrawSfxSaturation(pFSFXColor, opaque, 1.0f, half, 1.0f); });
    iFSFXState &= ~kFSFXStateColorCopied;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Levels() {
    GFXDevice& device = *pDeviceContext->pDevice;
    const float* p = afFSFXParameters;
    const float s = p[kLevelsStrength];
    u8 channels[3];
    for (u32 i = 0; i < 3; ++i) channels[i] = ChannelByte((s * p[kLevelsRed + i] + (1.0f - s)) * kLevelsNeutral);
    const GFXColor colour = MakeGFXColor(channels[0], channels[1], channels[2], 255);
    return Pass(device, [&] { device.DrawSfxColor(colour, GFXDevice::kSfxBlendModulate2X, 1.0f); });
}

bool GFXRenderTarget::PerformFSFX_Saturation() {
    GFXDevice& device = *pDeviceContext->pDevice;
    const float* p = afFSFXParameters;
    const float s = p[kSaturationStrength];
    u8 channels[3];
    for (u32 i = 0; i < 3; ++i) channels[i] = ChannelByte(s * p[kSaturationRed + i] * 255.0f);
    const GFXColor colour = MakeGFXColor(channels[0], channels[1], channels[2], 255);
    return Pass(device, [&] { device.DrawSfxColor(colour, GFXDevice::kSfxBlendAdd, 1.0f); });
}

bool GFXRenderTarget::PerformFSFX_Contrast() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXColor()) return false;
    const bool opened = Pass(device, [&] {
        device.DrawSfxContrast(pFSFXColor, GFXDevice::kSfxBlendOpacity, afFSFXParameters[kContrastStrength]);
    });
    iFSFXState &= ~kFSFXStateColorCopied;
    return opened;
}

bool GFXRenderTarget::PerformFSFX_Monochrome() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXColor()) return false;
    const float* p = afFSFXParameters;
    const bool opened = Pass(device, [&] {
        device.DrawSfxMonochrome(pFSFXColor, GFXDevice::kSfxBlendAlpha, p[kMonochromeStrength], p[kMonochromeRed],
                                 p[kMonochromeGreen], p[kMonochromeBlue]);
    });
    iFSFXState &= ~kFSFXStateColorCopied;
    return opened;
}

// The colour of SSAO and depth outline from three parameters in 0..1.
static GFXColor ParameterColour(const float* p) {
    return MakeGFXColor(ChannelByte(p[0] * 255.0f), ChannelByte(p[1] * 255.0f), ChannelByte(p[2] * 255.0f), 255);
}

bool GFXRenderTarget::PerformFSFX_SSAO() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXDepth()) return false;
    const float* p = afFSFXParameters;
    const float strength = p[kSSAOStrength] < kAlmostOpaque ? p[kSSAOStrength] : kAlmostOpaque;
    Pass(device, [&] {
        device.DrawSfxSSAO(ParameterColour(p + kSSAORed), GFXDevice::kSfxBlendModulate, strength, p[kSSAOSecond],
                           pFSFXDepth, p[kSSAONear], p[kSSAOFar]);
    });
    return true;
}

bool GFXRenderTarget::PerformFSFX_DepthOutline() {
    GFXDevice& device = *pDeviceContext->pDevice;
    if (!UsesFragmentPrograms() || !CopyFSFXDepth()) return false;
    const float* p = afFSFXParameters;
    const float strength = p[kOutlineStrength] < kAlmostOpaque ? p[kOutlineStrength] : kAlmostOpaque;
    Pass(device, [&] {
        device.DrawSfxDepthOutline(ParameterColour(p + kOutlineRed), GFXDevice::kSfxBlendAlpha, strength,
                                   p[kOutlineSecond], pFSFXDepth, p[kOutlineNear], p[kOutlineFar]);
    });
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
