// The OpenGL bodies of the device context: the state cache's path to GL.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

#include <xmmintrin.h>

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Ctx;

// A value the tables below do not name: the call is skipped.
const GLenum kNoGLValue = 0xFFFFFFFFu;
const float kByteToFloat = 1.0f / 255.0f;

void SetEnabled(GLenum capability, bool enabled) {
    if (enabled) GLCALL(glEnable)(capability);
    else GLCALL(glDisable)(capability);
}

// view x model as GL's own multiplication forms it: element (r, c) is ((v(r,0) m(0,c) + v(r,1) m(1,c)) +
// v(r,2) m(2,c)) + v(r,3) m(3,c). A column of the product is worked out four rows at once, each row keeping that
// order, so every element is rounded as GL rounds it.
void MultiplyAsGL(const Matrix44& view, const Matrix44& model, float* product) {
    const __m128 v0 = _mm_loadu_ps(view.m), v1 = _mm_loadu_ps(view.m + 4);
    const __m128 v2 = _mm_loadu_ps(view.m + 8), v3 = _mm_loadu_ps(view.m + 12);
    for (u32 c = 0; c < 4; ++c) {
        const float* m = model.m + 4 * c;
        __m128 sum = _mm_add_ps(_mm_mul_ps(v0, _mm_set1_ps(m[0])), _mm_mul_ps(v1, _mm_set1_ps(m[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(v2, _mm_set1_ps(m[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(v3, _mm_set1_ps(m[3])));
        _mm_storeu_ps(product + 4 * c, sum);
    }
}

// Whether the fourth column holds numbers only: x - x is 0 for every number, NaN for an infinity or a NaN.
bool HasFiniteTranslation(const Matrix44& m) {
    const float* t = m.m + 12;
    return (t[0] - t[0]) + (t[1] - t[1]) + (t[2] - t[2]) + (t[3] - t[3]) == 0.0f;
}

// Takes a dirty bit: true when it was set, clearing it.
bool TakeBit(u32& flags, u32 bit) {
    if (!(flags & bit)) return false;
    flags &= ~bit;
    return true;
}

GLenum BlendSource(u32 value) {
    switch (value) {
        case Ctx::kZero: return GL_ZERO;
        case Ctx::kOne: return GL_ONE;
        case Ctx::kDstColor: return GL_DST_COLOR;
        case Ctx::kSrcAlpha: return GL_SRC_ALPHA;
        case Ctx::kOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        default: return kNoGLValue;
    }
}

GLenum BlendDestination(u32 value) {
    switch (value) {
        case Ctx::kZero: return GL_ZERO;
        case Ctx::kOne: return GL_ONE;
        case Ctx::kSrcColor: return GL_SRC_COLOR;
        case Ctx::kSrcAlpha: return GL_SRC_ALPHA;
        case Ctx::kOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case Ctx::kOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        default: return kNoGLValue;
    }
}

GLenum Comparison(u32 value) {
    if (value == Ctx::kLessEqual) return GL_LEQUAL;
    if (value == Ctx::kGreater) return GL_GREATER;
    return kNoGLValue;
}

GLenum CombinerSource(u32 value) {
    switch (value) {
        case Ctx::kOneMinusSrcColor: return GL_PRIMARY_COLOR;
        case Ctx::kArgPrevious: return GL_PREVIOUS;
        case Ctx::kArgConstant: return GL_CONSTANT;
        case Ctx::kArgTexture: return GL_TEXTURE;
        case Ctx::kLessEqual: return GL_TEXTURE0;
        case Ctx::kGreater: return GL_TEXTURE1;
        default: return kNoGLValue;
    }
}

void SendColor(GLenum face, GLenum name, GFXColor colour, float alpha) {
    const float values[4] = {GetGFXColorRed(colour) * kByteToFloat, GetGFXColorGreen(colour) * kByteToFloat,
                             GetGFXColorBlue(colour) * kByteToFloat, alpha};
    GLCALL(glMaterialfv)(face, name, values);
}

}  // namespace

bool GFXDeviceContext::SetCurrent_GL(GFXDeviceContext* context) {
    if (context == pCurrent) return true;
    if (pCurrent) {
        // Leave the old drawable in the default state, so it starts clean when it comes back.
        pCurrent->Reset();
        pCurrent->ApplyChanges_GL();
        pCurrent->CloseOpenStreams_GL();
        pCurrent->Flush_GL(false);
    }
    pCurrent = context;
    if (!context) {
        GFXDeviceGL_Drawable::MakeNoneCurrent();
        return true;
    }
    if (!context->pGLContext || !context->pGLContext->MakeCurrent()) return false;
    context->Reset();
    context->ApplyChanges_GL();
    return true;
}

void GFXDeviceContext::ApplyChanges_GL() {
    if (!pDevice) return;
    SendViewport_GL();
    SendMatrices_GL();

    ApplyRenderStates_GL();
    ApplyMaterial_GL();
    if (bLighting) ApplyLights_GL();

    const GFXDevice::Caps& caps = pDevice->oCaps;
    // Otherwise only the stages touched since the last application are walked.
    if (TakeBit(iDirtyFlags, kDirtyStageCount) && caps.bTextureEnvCombine && iFragmentProgram == 0)
        iTextureStageCount = GetHardwareStageCount();
    if (iBoundUnitsEpoch != iTextureBindingsEpoch) ForgetBoundUnits();
    for (u32 stage = 0; stage < iTextureStageCount && stage < kMaxTextureStages; ++stage) ApplyTextureStage_GL(stage);
    // Unit 0 is left selected between applies, for code that binds or reads a texture there.
    if (caps.bMultitexture) SelectUnit_GL(0);
    // The texture set-up raises the count again for each stage it touches.
    iTextureStageCount = 0;
}

void GFXDeviceContext::SendViewport_GL() {
    if (!iViewportWidth || !iViewportHeight) return;
    const u32 viewport[4] = {iViewportX, iViewportY, iViewportWidth, iViewportHeight};
    SentTransforms& sent = oSentTransforms;
    if (sent.bViewportKnown && std::memcmp(sent.aiViewport, viewport, sizeof(viewport)) == 0) return;
    GLCALL(glViewport)(GLint(iViewportX), GLint(iViewportY), GLsizei(iViewportWidth), GLsizei(iViewportHeight));
    std::memcpy(sent.aiViewport, viewport, sizeof(viewport));
    sent.bViewportKnown = true;
}

void GFXDeviceContext::SendMatrices_GL() {
    SentTransforms& sent = oSentTransforms;
    auto same = [](const Matrix44& a, const Matrix44& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; };
    const bool projection = !sent.bProjectionKnown || !same(sent.mProjection, mProjection);
    // The first three columns of view x model come from the view and the model's first three columns alone. A
    // direction meets the fourth column only multiplied by zero, which a translation that is not finite turns
    // into NaN.
    const bool viewSame = sent.bModelViewKnown && same(sent.mView, mView);
    const bool linearSame = viewSame && std::memcmp(sent.mModel.m, mModel.m, 12 * sizeof(float)) == 0;
    const bool modelView = !linearSame || std::memcmp(sent.mModel.m + 12, mModel.m + 12, 4 * sizeof(float)) != 0;
    if (projection) {
        SelectMatrixMode_GL(GL_PROJECTION);
        GLCALL(glLoadMatrixf)(mProjection.m);
        sent.mProjection = mProjection;
        sent.bProjectionKnown = true;
    }
    // The model-view matrix is left selected after a load, as light positions are sent under it.
    if (modelView || projection) SelectMatrixMode_GL(GL_MODELVIEW);
    if (modelView) {
        const bool finite = HasFiniteTranslation(mModel);
        const bool linear = !linearSame || !sent.bFiniteTranslation || !finite;
        // The product is formed here as GL forms it, so GL holds the same matrix as after loading the view and
        // multiplying by the model: one call instead of two, and the driver's multiplication costs more than
        // the product itself.
        float modelView[16];
        MultiplyAsGL(mView, mModel, modelView);
        GLCALL(glLoadMatrixf)(modelView);
        ++sent.iModelViewLoads;
        if (linear) ++sent.iLinearLoads;
        sent.mView = mView;
        sent.mModel = mModel;
        sent.bFiniteTranslation = finite;
        sent.bModelViewKnown = true;
    }
}

void GFXDeviceContext::SelectMatrixMode_GL(u32 mode) {
    if (oSentTransforms.eMatrixMode == mode) return;
    GLCALL(glMatrixMode)(mode);
    oSentTransforms.eMatrixMode = mode;
}

void GFXDeviceContext::SelectUnit_GL(u32 unit) {
    if (iActiveUnit == unit) return;
    GLCALL(glActiveTextureARB)(GL_TEXTURE0 + unit);
    iActiveUnit = unit;
}

void GFXDeviceContext::ApplyRenderStates_GL() {
    // The render states sent below. Stencil requests are recorded, not sent, so their bits
    // never clear and must not defeat the early return.
    constexpr u32 kSentRenderStateBits =
        (0x00FFFFFFu | kDirtyLineWidth) & ~(kDirtyStencilTest | kDirtyStencilWrite);
    // Most applies change no render state: skip the walk over every bit.
    if ((iDirtyFlags & kSentRenderStateBits) == 0 && (iDirtyFlags2 & kDirty2LineSmooth) == 0) return;
    if (TakeBit(iDirtyFlags, kDirtyBlend)) SetEnabled(GL_BLEND, bBlend);
    if (iDirtyFlags & (kDirtyBlendSrc | kDirtyBlendDst)) {
        iDirtyFlags &= ~(kDirtyBlendSrc | kDirtyBlendDst);
        const GLenum source = BlendSource(eBlendSrc);
        const GLenum destination = BlendDestination(eBlendDst);
        if (source != kNoGLValue && destination != kNoGLValue) GLCALL(glBlendFunc)(source, destination);
    }
    if (TakeBit(iDirtyFlags, kDirtyAlphaTest)) SetEnabled(GL_ALPHA_TEST, bAlphaTest);
    if (iDirtyFlags & (kDirtyAlphaFunc | kDirtyAlphaRef)) {
        iDirtyFlags &= ~(kDirtyAlphaFunc | kDirtyAlphaRef);
        const GLenum function = Comparison(eAlphaFunc);
        if (function != kNoGLValue) GLCALL(glAlphaFunc)(function, fAlphaRef);
    }
    if (TakeBit(iDirtyFlags, kDirtyColorMaterial)) SetEnabled(GL_COLOR_MATERIAL, bColorMaterial);
    if (TakeBit(iDirtyFlags, kDirtyColorWrite)) GLCALL(glColorMask)(bColorWrite, bColorWrite, bColorWrite, bColorWrite);
    if (TakeBit(iDirtyFlags, kDirtyCullFace)) SetEnabled(GL_CULL_FACE, bCullFace);
    if (TakeBit(iDirtyFlags, kDirtyCullMode)) {
        if (eCullMode == kCullFront) GLCALL(glCullFace)(GL_FRONT);
        else if (eCullMode == kCullBack) GLCALL(glCullFace)(GL_BACK);
    }
    if (TakeBit(iDirtyFlags, kDirtyDepthTest)) SetEnabled(GL_DEPTH_TEST, bDepthTest);
    if (TakeBit(iDirtyFlags, kDirtyDepthFunc)) {
        const GLenum function = Comparison(eDepthFunc);
        if (function != kNoGLValue) GLCALL(glDepthFunc)(function);
    }
    if (TakeBit(iDirtyFlags, kDirtyDepthWrite)) GLCALL(glDepthMask)(bDepthWrite);
    if (TakeBit(iDirtyFlags, kDirtyFog)) SetEnabled(GL_FOG, bFog);
    if (TakeBit(iDirtyFlags, kDirtyFogDensity)) GLCALL(glFogf)(GL_FOG_DENSITY, fFogDensity);
    if (TakeBit(iDirtyFlags, kDirtyFogColor)) {
        const float colour[4] = {GetGFXColorRed(cFogColor) * kByteToFloat, GetGFXColorGreen(cFogColor) * kByteToFloat,
                                 GetGFXColorBlue(cFogColor) * kByteToFloat, 1.0f};
        GLCALL(glFogfv)(GL_FOG_COLOR, colour);
    }
    if (TakeBit(iDirtyFlags, kDirtyLighting)) SetEnabled(GL_LIGHTING, bLighting);
    if (TakeBit(iDirtyFlags, kDirtyNormalize)) SetEnabled(GL_NORMALIZE, bNormalize);
    if (TakeBit(iDirtyFlags, kDirtyPolygonOffset)) {
        SetEnabled(GL_POLYGON_OFFSET_LINE, bPolygonOffset);
        SetEnabled(GL_POLYGON_OFFSET_FILL, bPolygonOffset);
        SetEnabled(GL_POLYGON_OFFSET_POINT, bPolygonOffset);
    }
    if (TakeBit(iDirtyFlags, kDirtyPolygonOffsetValue)) GLCALL(glPolygonOffset)(fPolygonOffset, fPolygonOffset);
    if (TakeBit(iDirtyFlags, kDirtyLineWidth)) GLCALL(glLineWidth)(fLineWidth);
    if (TakeBit(iDirtyFlags2, kDirty2LineSmooth)) SetEnabled(GL_LINE_SMOOTH, bLineSmooth);
    if (TakeBit(iDirtyFlags, kDirtyShadeModel)) {
        if (eShadeModel == kShadeFlat) GLCALL(glShadeModel)(GL_FLAT);
        else if (eShadeModel == kShadeSmooth) GLCALL(glShadeModel)(GL_SMOOTH);
    }
    if (TakeBit(iDirtyFlags, kDirtyFillMode)) {
        GLenum mode = kNoGLValue;
        if (eFillMode == kArgConstant) mode = GL_FILL;
        else if (eFillMode == kArgTexture) mode = GL_LINE;
        else if (eFillMode == kArgPrevious) mode = GL_POINT;
        if (mode != kNoGLValue) GLCALL(glPolygonMode)(GL_FRONT_AND_BACK, mode);
    }
}

void GFXDeviceContext::ApplyMaterial_GL() {
    iDirtyFlags &= ~(kDirtyCurrentColor | kDirtyMaterialAmbient | kDirtyMaterialDiffuse);
    // The render states went first, so bColorMaterial is what GL holds now.
    const bool colorHeld = bCurrentColorKnown && !bColorMaterial && cSentCurrentColor == cCurrentColor;
    const bool materialHeld = bMaterialColorsKnown && !bColorMaterial && cSentMaterialAmbient == cMaterialAmbient;
    // A draw that takes its colours from an array has no use for the current colour, which the draw leaves
    // undefined anyway; under colour material the current colour is the material, and always goes.
    const bool colorUnused = !bColorMaterial && IsStreamUsable(kStreamColor);
    if (!colorHeld && !colorUnused) {
        GLCALL(glColor4ub)(GetGFXColorRed(cCurrentColor), GetGFXColorGreen(cCurrentColor),
                           GetGFXColorBlue(cCurrentColor), GetGFXColorAlpha(cCurrentColor));
        bCurrentColorKnown = !bColorMaterial;
        cSentCurrentColor = cCurrentColor;
    }
    if (TakeBit(iDirtyFlags, kDirtyMaterialEmissive))
        SendColor(GL_FRONT_AND_BACK, GL_EMISSION, cMaterialEmissive, GetGFXColorAlpha(cMaterialEmissive) * kByteToFloat);
    if (!materialHeld) {
        SendColor(GL_FRONT_AND_BACK, GL_AMBIENT, cMaterialAmbient, 0.0f);
        // The material's diffuse colour is carried by the light colours instead.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        GLCALL(glMaterialfv)(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        // Under colour material GL takes the material from the current colour at every vertex: no record holds.
        bMaterialColorsKnown = !bColorMaterial;
        cSentMaterialAmbient = cMaterialAmbient;
    }
    if (TakeBit(iDirtyFlags, kDirtyMaterialSpecular)) SendColor(GL_FRONT_AND_BACK, GL_SPECULAR, cMaterialSpecular, 0.0f);
    if (TakeBit(iDirtyFlags, kDirtyMaterialShininess))
        GLCALL(glMateriali)(GL_FRONT_AND_BACK, GL_SHININESS, GLint(iMaterialShininess));
}

u32 GFXDeviceContext::GetAppliedDirectionalCount() const {
    return aDirectionalLights.GetCount() < kMaxLights ? aDirectionalLights.GetCount() : kMaxLights;
}

u32 GFXDeviceContext::GetAppliedPointCount() const {
    return aPointLights.GetCount() < kMaxLights ? aPointLights.GetCount() : kMaxLights;
}

bool GFXDeviceContext::AreLightsAsApplied() const {
    const AppliedLights& applied = oAppliedLights;
    const u32 directional = GetAppliedDirectionalCount();
    const u32 point = GetAppliedPointCount();
    // A direction stands under any load that kept the model-view's first three columns; a position does not.
    return applied.bKnown && applied.bVertexProgram == (iVertexProgram != 0) &&
           applied.cDiffuse == cMaterialDiffuse && applied.iLinearLoads == oSentTransforms.iLinearLoads &&
           (point == 0 || applied.iModelViewLoads == oSentTransforms.iModelViewLoads) &&
           applied.iDirectionalCount == directional && applied.iPointCount == point &&
           (directional == 0 ||
            std::memcmp(applied.aDirectional, aDirectionalLights.GetData(), directional * sizeof(DirectionalLight)) == 0) &&
           (point == 0 || std::memcmp(applied.aPoint, aPointLights.GetData(), point * sizeof(PointLight)) == 0);
}

void GFXDeviceContext::ApplyLights_GL() {
    if (iSentLightsEpoch != iLightSettingsEpoch) ForgetLights();
    if (AreLightsAsApplied()) return;
    if (!bLightModelKnown) {
        GLCALL(glLightModeli)(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        const float modelAmbient[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        GLCALL(glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
        bLightModelKnown = true;
    }

    const float diffuseR = GetGFXColorRed(cMaterialDiffuse) * kByteToFloat;
    const float diffuseG = GetGFXColorGreen(cMaterialDiffuse) * kByteToFloat;
    const float diffuseB = GetGFXColorBlue(cMaterialDiffuse) * kByteToFloat;
    u32 sent = 0;
    // One light: its colour under the material diffuse, its position, and the fixed-function terms.
    auto sendLight = [&](u8 red, u8 green, u8 blue, float diffuseAlpha, const float* xyz, float w, float attenuation) {
        const float diffuse[4] = {red * kByteToFloat * diffuseR, green * kByteToFloat * diffuseG,
                                  blue * kByteToFloat * diffuseB, diffuseAlpha};
        const float position[4] = {xyz[0], xyz[1], xyz[2], w};
        SendLight_GL(sent++, diffuse, position, attenuation);
    };
    // The set-up keeps the two lists within eight lights; the bound is kept here too, GL has no ninth.
    for (u32 i = 0; i < aDirectionalLights.GetCount() && sent < kMaxLights; ++i) {
        const DirectionalLight& light = aDirectionalLights[i];
        sendLight(light.iRed, light.iGreen, light.iBlue, 0.0f, light.afDirection, 0.0f, 0.0f);
    }
    for (u32 i = 0; i < aPointLights.GetCount() && sent < kMaxLights; ++i) {
        const PointLight& light = aPointLights[i];
        sendLight(light.iRed, light.iGreen, light.iBlue, light.fAttenuation, light.afPosition, 1.0f,
                  light.fAttenuation);
    }
    for (u32 i = sent; i < kMaxLights; ++i) {
        SentLight& record = aSentLights[i];
        if (record.bEnabledKnown && !record.bEnabled) continue;
        GLCALL(glDisable)(GL_LIGHT0 + i);
        record.bEnabledKnown = true;
        record.bEnabled = false;
    }

    AppliedLights& applied = oAppliedLights;
    applied.iDirectionalCount = GetAppliedDirectionalCount();
    applied.iPointCount = GetAppliedPointCount();
    if (applied.iDirectionalCount)
        std::memcpy(applied.aDirectional, aDirectionalLights.GetData(), applied.iDirectionalCount * sizeof(DirectionalLight));
    if (applied.iPointCount) std::memcpy(applied.aPoint, aPointLights.GetData(), applied.iPointCount * sizeof(PointLight));
    applied.bVertexProgram = iVertexProgram != 0;
    applied.cDiffuse = cMaterialDiffuse;
    applied.iLinearLoads = oSentTransforms.iLinearLoads;
    applied.iModelViewLoads = oSentTransforms.iModelViewLoads;
    applied.bKnown = true;
}

void GFXDeviceContext::SendLight_GL(u32 slot, const float diffuse[4], const float position[4], float attenuation) {
    const GLenum light = GL_LIGHT0 + slot;
    SentLight& record = aSentLights[slot];
    if (!record.bEnabledKnown || !record.bEnabled) {
        GLCALL(glEnable)(light);
        record.bEnabledKnown = true;
        record.bEnabled = true;
    }
    if (!record.bDiffuseKnown || std::memcmp(record.afDiffuse, diffuse, sizeof(record.afDiffuse)) != 0) {
        GLCALL(glLightfv)(light, GL_DIFFUSE, diffuse);
        std::memcpy(record.afDiffuse, diffuse, sizeof(record.afDiffuse));
        record.bDiffuseKnown = true;
    }
    // GL transforms the position by the model-view matrix of the call: the same position under another load
    // is another light. A direction (w = 0) meets only the matrix's first three columns, so it stands as sent
    // under any load that kept them.
    const SentTransforms& transforms = oSentTransforms;
    const bool moved = position[3] == 0.0f ? record.iLinearLoads != transforms.iLinearLoads
                                           : record.iModelViewLoads != transforms.iModelViewLoads;
    if (!record.bPositionKnown || moved || std::memcmp(record.afPosition, position, sizeof(record.afPosition)) != 0) {
        GLCALL(glLightfv)(light, GL_POSITION, position);
        std::memcpy(record.afPosition, position, sizeof(record.afPosition));
        record.iModelViewLoads = transforms.iModelViewLoads;
        record.iLinearLoads = transforms.iLinearLoads;
        record.bPositionKnown = true;
    }
    // A vertex program takes its light data as local parameters instead.
    if (iVertexProgram != 0) return;
    if (record.bTermsKnown && record.fAttenuation == attenuation) return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float specular[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    GLCALL(glLightfv)(light, GL_AMBIENT, black);
    GLCALL(glLightfv)(light, GL_SPECULAR, specular);
    GLCALL(glLightf)(light, GL_CONSTANT_ATTENUATION, 1.0f);
    GLCALL(glLightf)(light, GL_LINEAR_ATTENUATION, attenuation);
    GLCALL(glLightf)(light, GL_QUADRATIC_ATTENUATION, attenuation);
    record.fAttenuation = attenuation;
    record.bTermsKnown = true;
}

void GFXDeviceContext::ApplyTextureStage_GL(u32 index) {
    const GFXDevice::Caps& caps = pDevice->oCaps;
    TextureStage& stage = aTextureStages[index];
    const bool rectangle = stage.bPowerOfTwo == 0;
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : stage.bCubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (caps.bMultitexture) SelectUnit_GL(index);
    BoundUnit& bound = aBoundUnits[index];
    if (!bound.bKnown || bound.eTarget != target || bound.iTexture != stage.iTexture) {
        GLCALL(glBindTexture)(target, stage.iTexture);
        bound.eTarget = target;
        bound.iTexture = stage.iTexture;
        bound.bSamplingKnown = false;
    }
    // A stage without a texture stays off; its requests wait, still dirty, for a texture.
    const GLenum enabled = stage.iTexture != 0 ? target : 0;
    if (!bound.bKnown || bound.eEnabled != enabled) {
        GLCALL(glDisable)(GL_TEXTURE_2D);
        if (caps.bTextureRectangle) GLCALL(glDisable)(GL_TEXTURE_RECTANGLE_ARB);
        if (caps.bCubeMaps) GLCALL(glDisable)(GL_TEXTURE_CUBE_MAP);
        if (enabled != 0) GLCALL(glEnable)(enabled);
        bound.eEnabled = enabled;
    }
    bound.bKnown = true;
    if (stage.iTexture == 0) return;

    if (TakeBit(stage.iDirtyFlags, kStageTextureMatrix)) {
        SelectMatrixMode_GL(GL_TEXTURE);
        if (stage.bUseTextureMatrix) GLCALL(glLoadMatrixf)(stage.mTextureMatrix.m);
        else GLCALL(glLoadIdentity)();
    }

    if (iFragmentProgram == 0) {
        if (!caps.bTextureEnvCombine) {
            GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        } else {
            GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            const float factor[4] = {
                GetGFXColorRed(cTextureFactor) * kByteToFloat, GetGFXColorGreen(cTextureFactor) * kByteToFloat,
                GetGFXColorBlue(cTextureFactor) * kByteToFloat, GetGFXColorAlpha(cTextureFactor) * kByteToFloat};
            GLCALL(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
            if (TakeBit(stage.iDirtyFlags, kStageColorOp)) {
                GLenum op = kNoGLValue;
                GLint scale = 1;
                switch (stage.eColorOp) {
                    case kZero: op = GL_MODULATE; break;
                    case kOne: op = GL_MODULATE; scale = 2; break;
                    case kSrcColor: op = GL_ADD; break;
                    case kDstColor: op = GL_INTERPOLATE; break;
                    case kSrcAlpha: op = GL_REPLACE; break;
                    default: break;
                }
                if (op != kNoGLValue) {
                    GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(op));
                    GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
                }
            }
            const u32 colorArgBits[3] = {kStageColorArg0, kStageColorArg1, kStageColorArg2};
            const u32 alphaArgBits[3] = {kStageAlphaArg0, kStageAlphaArg1, kStageAlphaArg2};
            for (u32 a = 0; a < 3; ++a) {
                if (TakeBit(stage.iDirtyFlags, colorArgBits[a])) {
                    const GLenum source = CombinerSource(stage.aeColorArg[a]);
                    if (source != kNoGLValue) GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE0_RGB + a, GLint(source));
                }
            }
            if (TakeBit(stage.iDirtyFlags, kStageAlphaOp)) {
                if (stage.eAlphaOp == kZero) GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
                else if (stage.eAlphaOp == kSrcAlpha) GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
            }
            for (u32 a = 0; a < 3; ++a) {
                if (TakeBit(stage.iDirtyFlags, alphaArgBits[a])) {
                    const GLenum source = CombinerSource(stage.aeAlphaArg[a]);
                    if (source != kNoGLValue) GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA + a, GLint(source));
                }
            }
        }
    }

    if (TakeBit(stage.iDirtyFlags, kStageTexGen)) {
        const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
        const GLenum generation[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
        u32 enabled = 0;
        GLenum mode = kNoGLValue;
        GLenum plane = kNoGLValue;
        switch (stage.eTexGen) {
            case kTexGenNone: enabled = 0; mode = 0; break;
            case kTexGenSphere: enabled = 2; mode = GL_SPHERE_MAP; break;
            case kTexGenObjectLinear: enabled = 2; mode = GL_OBJECT_LINEAR; plane = GL_OBJECT_PLANE; break;
            case kTexGenEyeLinear: enabled = 4; mode = GL_EYE_LINEAR; plane = GL_EYE_PLANE; break;
            default: break;
        }
        if (mode != kNoGLValue) {
            for (u32 c = 0; c < 4; ++c) {
                SetEnabled(generation[c], c < enabled);
                if (c >= enabled) continue;
                GLCALL(glTexGeni)(coordinates[c], GL_TEXTURE_GEN_MODE, GLint(mode));
                if (plane != kNoGLValue) GLCALL(glTexGenfv)(coordinates[c], plane, stage.afTexGenPlanes[c]);
            }
        }
    }

    // Texture parameters belong to the bound texture, so they go every time.
    auto wrapMode = [&](u32 value) -> GLenum {
        // A rectangle texture takes no repeat and no border: clamping to its edge is all it accepts.
        if (rectangle) return value >= kWrapRepeat && value <= kWrapClampBorder ? GL_CLAMP_TO_EDGE : kNoGLValue;
        switch (value) {
            case kWrapRepeat: return GL_REPEAT;
            case kWrapMirror: return caps.bMirroredRepeat ? GL_MIRRORED_REPEAT : GL_REPEAT;
            case kWrapClampEdge: return caps.bEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
            case kWrapClampBorder: return caps.bBorderClamp ? GL_CLAMP_TO_BORDER : GL_CLAMP;
            default: return kNoGLValue;
        }
    };
    // The parameters are sent again only when the stage asks the texture for another sampling than it last
    // received here. They belong to the texture, so another unit's record of the same texture no longer holds.
    const Sampling sampling = {stage.eAddressU,  stage.eAddressV,       stage.eMinFilter,
                               stage.eMagFilter, stage.iMaxAnisotropy, stage.bDepthCompare};
    const Sampling& sent = bound.oSampling;
    if (bound.bSamplingKnown && sent.eAddressU == sampling.eAddressU && sent.eAddressV == sampling.eAddressV &&
        sent.eMinFilter == sampling.eMinFilter && sent.eMagFilter == sampling.eMagFilter &&
        sent.iMaxAnisotropy == sampling.iMaxAnisotropy && sent.bDepthCompare == sampling.bDepthCompare)
        return;
    for (BoundUnit& other : aBoundUnits)
        if (other.iTexture == stage.iTexture) other.bSamplingKnown = false;
    bound.bSamplingKnown = true;
    bound.oSampling = sampling;

    const GLenum wrapS = wrapMode(stage.eAddressU);
    if (wrapS != kNoGLValue) GLCALL(glTexParameteri)(target, GL_TEXTURE_WRAP_S, GLint(wrapS));
    const GLenum wrapT = wrapMode(stage.eAddressV);
    if (wrapT != kNoGLValue) GLCALL(glTexParameteri)(target, GL_TEXTURE_WRAP_T, GLint(wrapT));

    // Mipmapped filters fall back to their base form without the second border clamp flag, and always on
    // a rectangle texture, which has no mipmaps.
    const bool mipmaps = caps.bBorderClamp2 && !rectangle;
    GLenum minFilter = kNoGLValue;
    switch (stage.eMinFilter) {
        case 0x17: minFilter = GL_NEAREST; break;
        case 0x18: minFilter = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST; break;
        case 0x19: minFilter = mipmaps ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR; break;
        case 0x1A: minFilter = GL_LINEAR; break;
        case 0x1B: minFilter = mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; break;
        case 0x1C: minFilter = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
        default: break;
    }
    if (minFilter != kNoGLValue) GLCALL(glTexParameteri)(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    if (stage.eMagFilter == kMagNearest) GLCALL(glTexParameteri)(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    else if (stage.eMagFilter == kMagLinear) GLCALL(glTexParameteri)(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (caps.bAnisotropicFiltering)
        GLCALL(glTexParameteri)(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, GLint(stage.iMaxAnisotropy));
    if (caps.bShadowComparison) {
        if (stage.bDepthCompare) {
            GLCALL(glTexParameteri)(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
            GLCALL(glTexParameteri)(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            GLCALL(glTexParameteri)(target, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
        } else {
            GLCALL(glTexParameteri)(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        }
    }
}

void GFXDeviceContext::Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor) {
    SendViewport_GL();
    GLbitfield mask = 0;
    if (color) mask |= GL_COLOR_BUFFER_BIT;
    if (depth) mask |= GL_DEPTH_BUFFER_BIT;
    if (stencil) mask |= GL_STENCIL_BUFFER_BIT;
    // The write masks are lifted for the clear only: the cached ones stay true of GL.
    GLCALL(glPushAttrib)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLCALL(glColorMask)(color, color, color, color);
    GLCALL(glDepthMask)(depth);
    GLCALL(glClearColor)(GetGFXColorRed(clearColor) * kByteToFloat, GetGFXColorGreen(clearColor) * kByteToFloat,
                         GetGFXColorBlue(clearColor) * kByteToFloat, GetGFXColorAlpha(clearColor) * kByteToFloat);
    GLCALL(glClearDepth)(1.0);
    GLCALL(glClear)(mask);
    GLCALL(glPopAttrib)();
}

void GFXDeviceContext::Flush_GL(bool wait) {
    // A context switched before the entry points are bound has nothing to flush.
    if (wait) {
        if (glDriver[kGLSlot_glFinish]) GLCALL(glFinish)();
    } else if (glDriver[kGLSlot_glFlush]) {
        GLCALL(glFlush)();
    }
}

void GFXDeviceContext::Swap_GL() {
    // A frame presented without its scene closed still leaves no array on.
    CloseOpenStreams_GL();
    if (pGLContext) pGLContext->Swap();
}

void GFXDeviceContext::__glRealCheckError() {
    if (!glDriver[kGLSlot_glGetError]) return;
    const GLenum code = GLCALL(glGetError)();
    if (code != GL_NO_ERROR) Log::WarningF(kLogCategoryRendering, "OpenGL error : %#.8x", code);
}

}  // namespace EngineCore
}  // namespace Veltane
