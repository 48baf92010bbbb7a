// Viewport and render states: the device's inputs turned into requests on
// the current context before each draw. Requests raise dirty bits only where
// a value changes; nothing here calls the graphics API.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Copies the device's inputs into the current context, state by state. SetupRS runs the stages in
// turn; each fetches the current context itself and does nothing when there is none. SetupViewport
// stands apart and is not called by SetupRS. All of them share oInputDatas, which is mostly read,
// but SetupViewport stores fViewportAspect in it and SetupRS_AlphaBlending stores
// fEffectiveOpacity. The material and light stages both count the pass's lights, so they agree on
// whether the draw is lit. Viewport, matrices and light records are written directly, without
// Request and its dirty bits.
typedef GFXDeviceContext Context;

// Tolerance for a viewport width or depth offset that counts as zero, and for a determinant that
// counts as 1.
const float kEpsilon = 1e-6f;
const float kSmallestAspect = 0.01f;
const s16 kQuarterTurn = 90;
// Viewport sizes stay within what the graphics API takes as a signed size.
const float kLargestViewportPixels = 2147483520.0f;
// eFillMode is given the context's argument constants as its values, so changing those constants
// changes the fill mode too.
const u32 kFillSolid = Context::kArgConstant;
const u32 kFillLines = Context::kArgTexture;
// Colours are packed with red in the top byte and alpha in the lowest, so 0x000000FF is black with
// full alpha.
const GFXColor kOpaqueBlack = 0x000000FF;
const GFXColor kOpaqueWhite = 0xFFFFFFFF;
const GFXColor kUnlitGrey = 0x808080FF;
const u32 kUnlitShininess = 1;
const u32 kMaxShininess = 128;
// The image layout ABGR, which textures keep under its image number.
const u32 kFormatABGR = 9;

// Converts a pixel extent, truncating; negative or undefined extents give 0.
u32 ToPixels(float extent) {
    // Written as a negated comparison because every comparison with NaN is false: NaN ends here as
    // well as zero and negatives.
    if (!(extent > 0.0f)) return 0;
    // The limit is applied before the cast, since converting a float too large for u32 is
    // undefined. 2147483520 is the largest float below 2^31.
    return extent >= kLargestViewportPixels ? u32(kLargestViewportPixels) : u32(extent);
}

// Index 0 is red (shift 24) and index 3 is alpha (shift 0): for 0x808080FF, index 3 gives 0xFF.
u8 Channel(GFXColor colour, u32 index) { return u8(colour >> (24 - 8 * index)); }

// Expects values already within 0 to 255. The casts wrap rather than saturate, so 256 would become
// 0; callers clamp first.
GFXColor FromChannels(const s32 channels[4]) {
    return MakeGFXColor(u8(channels[0]), u8(channels[1]), u8(channels[2]), u8(channels[3]));
}

// Doubles red, green and blue with saturation, for drivers that cannot scale the lit colour themselves.
GFXColor DoubleColor(GFXColor colour) {
    s32 channels[4];
    for (u32 i = 0; i < 4; ++i) {
        const s32 c = Channel(colour, i);
        // 100 becomes 200 and 127 becomes 254; from 128 up the result is held at 255. Alpha is an
        // opacity, not light, and passes unchanged.
        channels[i] = (i == 3) ? c : (c >= 128 ? 255 : 2 * c);
    }
    return FromChannels(channels);
}

// Expands the upper 3x3 part by cofactors; the translation in elements 12 to 14 plays no part. A
// scale of 2 on each axis gives 8, and mirroring one axis gives -1.
float Determinant33(const Matrix44& m) {
    const float* e = m.m;
    return e[0] * (e[5] * e[10] - e[9] * e[6]) - e[4] * (e[1] * e[10] - e[9] * e[2]) +
           e[8] * (e[1] * e[6] - e[5] * e[2]);
}

// The texture the draw's base map shows: the override's when one is set, else the material's.
const GFXTexture* FindBaseMapTexture(const GFXDevice::InputDatas& in) {
    // With an override the material is not touched; without one pMaterial must not be null, which
    // SetupRS_AlphaBlending ensures by returning early.
    if (in.pOverriddenBaseMap)
        return GFXMaterial::GetMapTexture(in.pOverriddenBaseMap, in.iOverriddenBaseMapType, 0.0f, false);
    return in.pMaterial->GetBaseMap(0.0f);
}

}  // namespace

// Judges by the format alone, not by the texels. A format that is not listed counts as opaque, so
// SetupRS_AlphaBlending neither blends nor tests on that texture's alpha.
bool GFXDevice::FormatHasAlpha(u32 format) {
    switch (format) {
        case GFXTexture::kFormatRGBA:
        case GFXTexture::kFormatBGRA:
        case GFXTexture::kFormatARGB:
        case kFormatABGR:
        case GFXTexture::kFormatDXT3:
        case GFXTexture::kFormatDXT5:
        case GFXTexture::kFormatPVRTC2Alpha:
        case GFXTexture::kFormatPVRTC4Alpha:
            return true;
        default:
            return false;
    }
}

// Mixes an override into a material colour, with the override's own alpha as the weight. That
// alpha is also a channel of the result, mixed like the others.
GFXColor GFXDevice::BlendOverriddenColor(GFXColor material, GFXColor overridden) {
    // Weights below 1e-6 keep the material's colour and above 0.999999 take the override's: on a byte scale
    // those are exactly 0 and 255.
    const s32 weight = GetGFXColorAlpha(overridden);
    if (weight == 0) return material;
    if (weight == 255) return overridden;
    s32 channels[4];
    for (u32 i = 0; i < 4; ++i) {
        const s32 m = Channel(material, i);
        // Signed arithmetic is needed because the difference can be negative. From 200 towards 100
        // at weight 128: 128 x -100 / 255 truncates to -50, giving 150. The result stays between
        // the two inputs, so it fits a byte.
        channels[i] = m + weight * (s32(Channel(overridden, i)) - m) / 255;
    }
    return FromChannels(channels);
}

// Finds the size of the surface being drawn into, scales it by the render target's fractions and
// stores the pixel rectangle in the context. The height to width ratio goes back into the inputs.
// Without a context, both keep their earlier values.
void GFXDevice::SetupViewport() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    const InputDatas& in = oInputDatas;
    const GFXRenderTarget* target = in.pRenderTarget;

    // The first surface that is drawn into gives the size; none gives an empty viewport.
    u32 width = 0;
    u32 height = 0;
    // Textures report their size directly, while pixel buffers and render targets report it
    // through their device context, kept here until the size is read.
    const GFXDeviceContext* sized = nullptr;
    if (in.pTextureModeColor) {
        width = in.pTextureModeColor->GetWidth();
        height = in.pTextureModeColor->GetHeight();
    } else if (in.pTextureModeDepth) {
        width = in.pTextureModeDepth->GetWidth();
        height = in.pTextureModeDepth->GetHeight();
    } else if (in.pFramebufferModeColor && in.pFramebufferModeDepth) {
        // This branch needs both colour and depth; with only one of them the choice falls through
        // to the pixel buffer or the target. The colour texture gives the size.
        width = in.pFramebufferModeColor->GetWidth();
        height = in.pFramebufferModeColor->GetHeight();
    } else if (in.pCurrentPBuffer) {
        sized = in.pCurrentPBuffer->GetDeviceContext();
    } else if (target && target->GetDeviceContext()) {
        sized = target->GetDeviceContext();
    } else if (target && target->pPBuffer) {
        sized = target->pPBuffer->GetDeviceContext();
    }
    // Null when a texture gave the size, when nothing is bound or when the pixel buffer has no
    // context; the size then stays as it is.
    if (sized) {
        width = sized->iWidth;
        height = sized->iHeight;
    }

    static const float kWholeTarget[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The four values are left, bottom or top edge, width and height as fractions of the surface.
    // Without a target the whole surface is used.
    const float* fractions = target ? target->afViewport : kWholeTarget;
    const float w = float(width);
    const float h = float(height);
    // Each value is truncated on its own: a 1281 pixel wide surface with a fraction of 0.5 gives
    // 640.
    context->iViewportX = ToPixels(w * fractions[0]);
    context->iViewportY = ToPixels(h * fractions[1]);
    context->iViewportWidth = ToPixels(w * fractions[2]);
    context->iViewportHeight = ToPixels(h * fractions[3]);

    const float viewportWidth = w * fractions[2];
    // Uses the sizes before truncation. 1280 by 720 gives 0.5625; a width near zero gives 0
    // instead of dividing, and the next step replaces it.
    float aspect = std::fabs(viewportWidth) < kEpsilon ? 0.0f : (h * fractions[3]) / viewportWidth;
    // The negated test also catches NaN, so a degenerate viewport gets a square aspect. A quarter
    // turn either way swaps the sides: 0.5625 becomes about 1.78. The ratio is at least 0.01
    // there, so the inversion cannot divide by zero.
    if (!(aspect >= kSmallestAspect)) aspect = 1.0f;
    else if (in.iViewportRotation == kQuarterTurn || in.iViewportRotation == -kQuarterTurn) aspect = 1.0f / aspect;
    oInputDatas.fViewportAspect = aspect;
}

// The stages' results are not looked at, and the return value is true even without a context.
bool GFXDevice::SetupRS() {
    SetupRS_Matrices();
    SetupRS_FillMode();
    SetupRS_CullMode();
    SetupRS_AlphaBlending();
    SetupRS_Fog();
    SetupRS_Material();
    SetupRS_Lights();
    // Less-or-equal lets a further pass over the same geometry through at equal depth, where a
    // strict less would reject it.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Request(context->eDepthFunc, Context::kLessEqual, Context::kDirtyDepthFunc);
    return true;
}

bool GFXDevice::SetupRS_Matrices() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    // The flip is applied to the context's copy. Negating the input itself would undo the flip on
    // the next draw with the same matrix. DecideCulling reads the same flag, because a flip also
    // reverses the winding.
    context->mProjection = in.mProj;
    // Negating the second column flips the picture vertically.
    if (in.bRenderUpsideDown)
        for (u32 i = 4; i <= 6; ++i) context->mProjection.m[i] = -context->mProjection.m[i];
    context->mView = in.mView;
    context->mModel = in.mModel;
    return true;
}

bool GFXDevice::SetupRS_FillMode() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    context->Request(context->fLineWidth, in.fDrawLineWidth, Context::kDirtyLineWidth);
    // Wireframe always lifts its lines off the faces they outline.
    const bool offset = in.bDrawWireframe || std::fabs(in.fDrawDepthOffset) >= kEpsilon;
    context->Request(context->eFillMode, in.bDrawWireframe ? kFillLines : kFillSolid, Context::kDirtyFillMode);
    context->Request(context->bPolygonOffset, offset, Context::kDirtyPolygonOffset);
    // With the offset off the value returns to 0, so an earlier draw's offset does not linger in
    // the context.
    context->Request(context->fPolygonOffset, offset ? in.fDrawDepthOffset : 0.0f, Context::kDirtyPolygonOffsetValue);
    return true;
}

bool GFXDevice::SetupRS_CullMode() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    const bool doubleSided = in.pMaterial && (in.pMaterial->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided);
    // Double-sided materials draw both faces, but reverse culling turns culling on even for them.
    // No material counts as single-sided.
    context->Request(context->bCullFace, !doubleSided || in.bDrawReverseCulling, Context::kDirtyCullFace);
    bool cullFront;
    bool normalize;
    DecideCulling(cullFront, normalize);
    context->Request(context->eCullMode, cullFront ? Context::kCullFront : Context::kCullBack, Context::kDirtyCullMode);
    context->Request(context->bNormalize, normalize, Context::kDirtyNormalize);
    return true;
}

// Picks the face to cull and whether normals need rescaling; both outputs are set on every path.
// Reverse culling, a mirroring model matrix and an upside-down picture each swap the culled face,
// so two of them cancel out: a mirrored model drawn upside down culls back faces again.
void GFXDevice::DecideCulling(bool& cullFront, bool& normalize) const {
    const InputDatas& in = oInputDatas;
    // A mirroring model matrix turns the faces inside out.
    float sign = Determinant33(in.mModel);
    if (in.bRenderUpsideDown) sign = -sign;
    cullFront = in.bDrawReverseCulling;
    if (sign < 0.0f) cullFront = !cullFront;
    // Only the fixed pipeline asks for this. A pure rotation has determinant 1 and needs none; a
    // uniform scale of 2 gives 8 and turns it on. The sign counts too, so -1 also turns it on.
    normalize = !in.bUseVertexPrograms && std::fabs(sign - 1.0f) >= kEpsilon;
}

// Chooses blending, alpha test and depth write from the material, its base map and the pass. It
// also stores the resulting opacity in the inputs.
bool GFXDevice::SetupRS_AlphaBlending() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    if (!material) {
        in.fEffectiveOpacity = 1.0f;
        context->Request(context->bBlend, false, Context::kDirtyBlend);
        context->Request(context->bAlphaTest, false, Context::kDirtyAlphaTest);
        return true;
    }
    const u32 flags = material->GetMaterialFlags();
    const bool additive = (flags & GFXMaterial::kFlagAdditiveBlending) != 0;
    // Depth is written only if both the draw and the material allow it, and never in an additive
    // pass.
    context->Request(context->bDepthWrite, in.bDepthWrite && (flags & GFXMaterial::kFlagDepthWrite) && !in.bAdditivePass,
                     Context::kDirtyDepthWrite);

    const GFXTexture* baseMap = FindBaseMapTexture(in);
    const bool hasAlpha = baseMap && FormatHasAlpha(baseMap->GetFormat());
    const GFXMaterial::TextureAlphaMode alphaMode = material->GetBaseMapAlphaMode();
    // Alpha mode 0 blends by the texture's alpha and mode 1 tests against it, further down. A
    // missing base map counts as having no alpha.
    const bool textureAlphaBlending = hasAlpha && alphaMode == 0;

    const Vector2& opacity = in.vOverriddenOpacity;
    // The override's x is the opacity and y its weight. Material 255 with override (0.5, 0.5)
    // gives 0.5 + 0.25 = 0.75; a draw opacity of 0.8 then makes it 0.6.
    in.fEffectiveOpacity =
        (float(material->GetOpacity()) / 255.0f * (1.0f - opacity.y) + opacity.x * opacity.y) * in.fDrawOpacity;
    const bool needsBlending =
        in.fEffectiveOpacity < 1.0f || textureAlphaBlending || (flags & GFXMaterial::kFlagFresnelOpacity);
    // The threshold is brought to 0..1 and mixed with its override in the same way: 51 gives 0.2,
    // and an override of (0.6, 0.5) makes it 0.1 + 0.3 = 0.4.
    float alphaRef = float(material->GetOpacityThreshold()) / 255.0f;
    const Vector2& alphaRefOverride = in.vOverriddenAlphaRef;
    if (alphaRefOverride.y > 0.0f)
        alphaRef = alphaRef * (1.0f - alphaRefOverride.y) + alphaRefOverride.x * alphaRefOverride.y;

    // These starting values serve the blended cases. An additive material or pass keeps what is
    // already in the target (kOne); otherwise the target is dimmed by the source's alpha.
    bool blend = true;
    u32 destination = (additive || in.bAdditivePass) ? Context::kOne : Context::kOneMinusSrcAlpha;
    u32 source = Context::kSrcAlpha;
    bool alphaTest = true;
    // Reached only at full opacity outside an additive pass. A plain material stops blending and
    // tests alpha only in mode 1; an additive one adds its colour unscaled, one to one, without a
    // test.
    if (!needsBlending && !in.bAdditivePass) {
        blend = additive;
        alphaTest = !additive && hasAlpha && alphaMode == 1;
        if (additive) source = destination = Context::kOne;
    }
    context->Request(context->bBlend, blend, Context::kDirtyBlend);
    // Factors are requested only while blending is on, since they have no effect otherwise and
    // would raise dirty bits for nothing. The alpha test below follows the same rule.
    if (blend) {
        context->Request(context->eBlendSrc, source, Context::kDirtyBlendSrc);
        context->Request(context->eBlendDst, destination, Context::kDirtyBlendDst);
    }
    context->Request(context->bAlphaTest, alphaTest, Context::kDirtyAlphaTest);
    if (alphaTest) {
        // The comparison is strict: a fragment whose alpha equals the reference is dropped, so a
        // reference of 0 removes fully transparent fragments.
        context->Request(context->eAlphaFunc, Context::kGreater, Context::kDirtyAlphaFunc);
        context->Request(context->fAlphaRef, alphaRef, Context::kDirtyAlphaRef);
    }
    return true;
}

bool GFXDevice::SetupRS_Fog() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    // Height fog needs the vertex program: the fixed pipeline draws such objects without fog.
    const bool fog = in.bDrawFog && in.fDrawFogDensity > 0.0f && (!in.bDrawFogByHeight || in.bUseVertexPrograms);
    context->Request(context->bFog, fog, Context::kDirtyFog);
    // With fog off, its density, colour and distances keep their old values, as nothing uses them.
    if (!fog) return true;
    context->Request(context->fFogDensity, in.fDrawFogDensity, Context::kDirtyFogDensity);
    // An additive pass adds light: its fog must add nothing.
    context->Request(context->cFogColor, in.bAdditivePass ? kOpaqueBlack : in.cDrawFogColor, Context::kDirtyFogColor);
    // The distances have their bits in the second dirty set: kDirty2 masks go with Request2, not
    // Request.
    context->Request2(context->fFogNear, in.fDrawFogNear, Context::kDirty2FogNear);
    context->Request2(context->fFogFar, in.fDrawFogFar, Context::kDirty2FogFar);
    return true;
}

// Sets colours for three cases: neither material nor lights, lights without a material, and a
// material with or without lights.
bool GFXDevice::SetupRS_Material() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const u32 lights = in.aPassDirectionalLights.GetCount() + in.aPassPointLights.GetCount();
    if (!material && lights == 0) {
        context->Request(context->eShadeModel, Context::kShadeFlat, Context::kDirtyShadeModel);
        context->Request(context->cCurrentColor, kUnlitGrey, Context::kDirtyCurrentColor);
        return true;
    }
    if (!material) {
        context->Request(context->cMaterialEmissive, kOpaqueBlack, Context::kDirtyMaterialEmissive);
        context->Request(context->cMaterialAmbient, kOpaqueBlack, Context::kDirtyMaterialAmbient);
        context->Request(context->cMaterialDiffuse, kOpaqueWhite, Context::kDirtyMaterialDiffuse);
        context->Request(context->cMaterialSpecular, kOpaqueWhite, Context::kDirtyMaterialSpecular);
        context->Request(context->iMaterialShininess, kUnlitShininess, Context::kDirtyMaterialShininess);
        context->Request(context->eShadeModel, Context::kShadeSmooth, Context::kDirtyShadeModel);
        return true;
    }

    // Both null-material cases have returned by now, as ComputeEmissive reads the material without
    // checking it.
    GFXColor emissive = ComputeEmissive();
    GFXColor diffuse = BlendOverriddenColor(material->GetDiffuseColor(), in.cOverriddenDiffuse);
    // Without combiners or programs nothing doubles the lit colour later: it is doubled here.
    if (!oCaps.bTextureEnvCombine && !oCaps.bFragmentPrograms) {
        emissive = DoubleColor(emissive);
        diffuse = DoubleColor(diffuse);
    }
    context->Request(context->cMaterialEmissive, emissive, Context::kDirtyMaterialEmissive);
    // Without lights SetupRS_Lights turns lighting off, so the emissive colour, which already
    // includes the ambient light, becomes the plain draw colour.
    if (lights == 0) {
        context->Request(context->cCurrentColor, emissive, Context::kDirtyCurrentColor);
    } else {
        const GFXColor specular = BlendOverriddenColor(material->GetSpecularColor(), in.cOverriddenSpecular);
        // Maps a byte to 0..128: 255 gives 128, 127 gives 63 and 1 gives 0, which the next line
        // raises to 1.
        u32 shininess = u32(material->GetShininess()) * kMaxShininess / 255u;
        if (shininess < 1) shininess = 1;
        // ComputeEmissive has already added the scene's ambient light to the emissive colour; a
        // non-zero ambient here could count it twice.
        context->Request(context->cMaterialAmbient, GFXColor(0), Context::kDirtyMaterialAmbient);
        context->Request(context->cMaterialDiffuse, diffuse, Context::kDirtyMaterialDiffuse);
        context->Request(context->cMaterialSpecular, specular, Context::kDirtyMaterialSpecular);
        context->Request(context->iMaterialShininess, shininess, Context::kDirtyMaterialShininess);
        context->Request(context->cCurrentColor, diffuse, Context::kDirtyCurrentColor);
    }
    context->Request(context->eShadeModel, Context::kShadeSmooth, Context::kDirtyShadeModel);
    return true;
}

// Adds the ambient light the material reflects to its emissive colour, after applying both
// overrides. pMaterial must not be null.
GFXColor GFXDevice::ComputeEmissive() const {
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    // A pre-lit receiver's light is in its vertex colours or its lightmap already.
    const bool preLit = (material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) &&
                        (in.pColorSource || (in.pLightMapSource && in.pLightMap));
    if (preLit) return 0;
    const GFXColor emissive = BlendOverriddenColor(material->GetEmissiveColor(), in.cOverriddenEmissive);
    const GFXColor ambient = BlendOverriddenColor(material->GetAmbientColor(), in.cOverriddenAmbient);
    s32 channels[4];
    for (u32 i = 0; i < 4; ++i) {
        // The scene's ambient light on the material's ambient colour, (a / 255) x (c / 255) x 255 truncated:
        // in integers that is a x c / 255 exactly, where floats could land a hair below a whole value.
        const s32 lit = s32(Channel(in.cAmbientColor, i)) * s32(Channel(ambient, i)) / 255;
        // Ambient light 128 on a material's 200 gives 25600 / 255 = 100; with an emissive 200 the
        // sum is 300, held at 255. Alpha goes through the same steps.
        const s32 sum = s32(Channel(emissive, i)) + lit;
        channels[i] = sum > 255 ? 255 : sum;
    }
    return FromChannels(channels);
}

bool GFXDevice::SetupRS_Lights() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    const u32 directionalCount = in.aPassDirectionalLights.GetCount();
    const u32 pointCount = in.aPassPointLights.GetCount();
    // With no lights the old records stay in the context, but lighting is off.
    if (directionalCount + pointCount == 0) {
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        return true;
    }
    context->Request(context->bLighting, true, Context::kDirtyLighting);
    // Both lists are rebuilt on each call, because the records are in the model's space and so
    // depend on the current model matrix.
    context->aDirectionalLights.RemoveAll(false);
    context->aPointLights.RemoveAll(false);
    // The fixed pipeline lights in model space: the lights are brought there, not the model to them.
    for (u32 i = 0; i < directionalCount; ++i) {
        const GFXLight* light = in.aPassDirectionalLights[i];
        // For a directional light vPosition is a direction towards the light; the record holds the
        // opposite, the way the light travels. With an identity matrix, (0, 1, 0) is stored as (0,
        // -1, 0).
        const Vector3 towards = in.mModelInv.TransformVector33(light->vPosition);
        // Filled in place: a record built aside and copied in costs a stalled load per light.
        const u32 index = context->aDirectionalLights.AddEmpty(1, false);
        // When no record can be added, the remaining lights of this kind are dropped and those
        // already filled still count.
        if (index == Array<Context::DirectionalLight>::kInvalidIndex) break;
        Context::DirectionalLight& record = context->aDirectionalLights[index];
        record.iRed = GetGFXColorRed(light->cColor);
        record.iGreen = GetGFXColorGreen(light->cColor);
        record.iBlue = GetGFXColorBlue(light->cColor);
        record.afDirection[0] = -towards.x;
        record.afDirection[1] = -towards.y;
        record.afDirection[2] = -towards.z;
    }
    for (u32 i = 0; i < pointCount; ++i) {
        const GFXLight* light = in.aPassPointLights[i];
        const Vector3 position = in.mModelInv.TransformVector34(light->vPosition);
        const u32 index = context->aPointLights.AddEmpty(1, false);
        if (index == Array<Context::PointLight>::kInvalidIndex) break;
        Context::PointLight& record = context->aPointLights[index];
        record.iRed = GetGFXColorRed(light->cColor);
        record.iGreen = GetGFXColorGreen(light->cColor);
        record.iBlue = GetGFXColorBlue(light->cColor);
        record.afPosition[0] = position.x;
        record.afPosition[1] = position.y;
        record.afPosition[2] = position.z;
        // The range is stored as it is; no falloff is worked out here.
        record.fAttenuation = light->fRange;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
