// The device's per-frame inputs: what the renderer describes before each
// draw, and the frame operations around the draws.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// Colours whose red, green and blue are all zero light nothing, whatever their alpha.
const GFXColor kLargestUnlitColor = 0x000000FF;

// Releases what the next draw would have drawn: its sources, lightmap and material.
void DropDrawSources(GFXDevice::InputDatas& in) {
    // EndScene, Reset and SetRenderTarget share this list, so a source added here is dropped at
    // all three points. The overridden base and effect maps are not part of it: EndScene clears
    // those itself, while Reset and SetRenderTarget leave them set.
    DropReference(in.pVertexSource);
    DropReference(in.pColorSource);
    DropReference(in.pTangentSource);
    DropReference(in.pIndexSource);
    DropReference(in.pLightMapSource);
    DropReference(in.pLightMap);
    DropReference(in.pMaterial);
}

// The context a target draws through: its own, or its pixel buffer's.
GFXDeviceContext* ContextOf(const GFXRenderTarget* renderTarget) {
    // A null target gives a null context, which SetRenderTarget passes on to SetCurrent.
    if (!renderTarget) return nullptr;
    // The target's own context wins; the pixel buffer is asked only when there is none. The result
    // is still null when neither has one.
    if (GFXDeviceContext* context = renderTarget->GetDeviceContext()) return context;
    return renderTarget->pPBuffer ? renderTarget->pPBuffer->GetDeviceContext() : nullptr;
}

// Writes nine consecutive floats, so rows must point at a full 3x3 block. The ones fall on the
// indices divisible by 4, which are 0, 4 and 8: the diagonal.
void SetIdentity33(float* rows) {
    for (u32 i = 0; i < 9; ++i) rows[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reference-holding setters and getters

bool GFXDevice::SetVertexSource(GFXVertexBuffer* buffer) {
    // This setter and those down to SetMaterial fill the slots that DropDrawSources empties, so a
    // source has to be set again after EndScene, after Reset on an initialized device, or after a
    // change of render target.
    HoldReference(oInputDatas.pVertexSource, buffer);
    return true;
}
bool GFXDevice::SetColorSource(GFXVertexBuffer* buffer) {
    HoldReference(oInputDatas.pColorSource, buffer);
    return true;
}
bool GFXDevice::SetTangentSource(GFXVertexBuffer* buffer) {
    HoldReference(oInputDatas.pTangentSource, buffer);
    return true;
}
bool GFXDevice::SetIndexSource(GFXIndexBuffer* buffer) {
    HoldReference(oInputDatas.pIndexSource, buffer);
    return true;
}
bool GFXDevice::SetLightMapSource(GFXVertexBuffer* buffer) {
    HoldReference(oInputDatas.pLightMapSource, buffer);
    return true;
}
bool GFXDevice::SetLightMap(GFXTexture* texture) { HoldReference(oInputDatas.pLightMap, texture); return true; }
bool GFXDevice::SetMaterial(GFXMaterial* material) { HoldReference(oInputDatas.pMaterial, material); return true; }
// The default font lives outside oInputDatas, and none of the frame operations below drops it.
bool GFXDevice::SetDefaultFont(GFXFont* font) { HoldReference(pDefaultFont, font); return true; }

// The index is used as it comes, so the caller must keep it within the array. Reset releases
// entries 0 to 3.
bool GFXDevice::SetShadowColorTexture(u8 index, GFXTexture* texture) {
    HoldReference(oInputDatas.apShadowColorTextures[index], texture);
    return true;
}

bool GFXDevice::SetShadowDepthTexture(u8 index, GFXTexture* texture) {
    HoldReference(oInputDatas.apShadowDepthTextures[index], texture);
    return true;
}

// Stored as a bare pointer, without the HoldReference used for the shadow textures: the caller
// must keep the buffer alive while it is set. For the same reason Reset only nulls these entries.
bool GFXDevice::SetShadowPBuffer(u8 index, GFXPBuffer* buffer) {
    oInputDatas.apShadowPBuffers[index] = buffer;
    return true;
}

// Setting the map already in place changes nothing, its type included. The type is stored only
// together with a different map.
void GFXDevice::SetMaterialOverriddenBaseMap(Resource* map, u8 type) {
    if (map == oInputDatas.pOverriddenBaseMap) return;
    HoldReference(oInputDatas.pOverriddenBaseMap, map);
    oInputDatas.iOverriddenBaseMapType = type;
}

void GFXDevice::SetMaterialOverriddenEffectMap(Resource* map, u8 type) {
    if (map == oInputDatas.pOverriddenEffectMap) return;
    HoldReference(oInputDatas.pOverriddenEffectMap, map);
    oInputDatas.iOverriddenEffectMapType = type;
}

// Brings the overrides back to neutral values: zero for the colours, intensities, opacity and
// alpha reference, no maps, and an identity UV transform. The maps go through their setters so
// that their references are given up.
void GFXDevice::ResetMaterialOverrides() {
    InputDatas& in = oInputDatas;
    in.cOverriddenEmissive = in.cOverriddenAmbient = in.cOverriddenDiffuse = in.cOverriddenSpecular = 0;
    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
    in.vOverriddenEffectIntensity = in.vOverriddenOpacity = Vector2(0.0f, 0.0f);
    in.vOverriddenAlphaRef = in.vOverriddenNormalMapIntensity = Vector2(0.0f, 0.0f);
    in.vAdditionalBaseMapUVOffset = in.vAdditionalEffectMapUVOffset = Vector2(0.0f, 0.0f);
    // Scale is the one neutral value here that is not zero. Its flag stays on below, and a scale
    // of 0 would collapse the coordinates onto a single point.
    in.vAdditionalBaseMapUVScale = in.vAdditionalEffectMapUVScale = Vector2(1.0f, 1.0f);
    in.vAdditionalBaseMapUVRotation = in.vAdditionalEffectMapUVRotation = Vector3(0.0f, 0.0f, 0.0f);
    // Offset and rotation unused, scale in use: the identity transform.
    for (bool* flags : {in.abBaseMapUVFlags, in.abEffectMapUVFlags}) {
        flags[0] = false;
        flags[1] = true;
        flags[2] = false;
    }
}

// These getters hand out the stored pointer without adding a reference, so a caller that keeps it
// beyond the next set or EndScene has to take its own. Null is a valid answer and still comes with
// true.
bool GFXDevice::GetVertexSource(GFXVertexBuffer** out) const { *out = oInputDatas.pVertexSource; return true; }
bool GFXDevice::GetColorSource(GFXVertexBuffer** out) const { *out = oInputDatas.pColorSource; return true; }
bool GFXDevice::GetTangentSource(GFXVertexBuffer** out) const { *out = oInputDatas.pTangentSource; return true; }
bool GFXDevice::GetIndexSource(GFXIndexBuffer** out) const { *out = oInputDatas.pIndexSource; return true; }
bool GFXDevice::GetLightMapSource(GFXVertexBuffer** out) const { *out = oInputDatas.pLightMapSource; return true; }
bool GFXDevice::GetDefaultFont(GFXFont** out) const { *out = pDefaultFont; return true; }
bool GFXDevice::GetRenderTarget(GFXRenderTarget** out) const { *out = oInputDatas.pRenderTarget; return true; }

bool GFXDevice::GetShadowColorTexture(u8 index, GFXTexture** out) const {
    *out = oInputDatas.apShadowColorTextures[index];
    return true;
}

bool GFXDevice::GetShadowDepthTexture(u8 index, GFXTexture** out) const {
    *out = oInputDatas.apShadowDepthTextures[index];
    return true;
}

bool GFXDevice::GetShadowPBuffer(u8 index, GFXPBuffer** out) const {
    *out = oInputDatas.apShadowPBuffers[index];
    return true;
}

bool GFXDevice::GetDummyTexture(GFXTexture** out) const {
    *out = pDummyTexture;
    // Unlike the other getters, this one reports whether there was anything to hand out: with no
    // dummy texture the caller gets null and false.
    return pDummyTexture != nullptr;
}

// ---------------------------------------------------------------------------
// Values

bool GFXDevice::SetShadowAmbient(GFXColor colour) { oInputDatas.cShadowAmbient = colour; return true; }
bool GFXDevice::SetShadowFadeDistance(float distance) { oInputDatas.fShadowFadeDistance = distance; return true; }
bool GFXDevice::SetShadowClipDistance(float distance) { oInputDatas.fShadowClipDistance = distance; return true; }
bool GFXDevice::SetShadowPCFScale(float scale) { oInputDatas.fShadowPCFScale = scale; return true; }
bool GFXDevice::SetShadowPCFSamples(u8 samples) { oInputDatas.iShadowPCFSamples = samples; return true; }

bool GFXDevice::SetShadowSplitDistance(u8 index, float distance) {
    oInputDatas.afShadowSplitDistances[index] = distance;
    return true;
}

// The matrix is copied, so the caller's own may change afterwards. It must not be null, and the
// index must lie within the array.
bool GFXDevice::SetShadowMatrix(u8 index, const Matrix44* matrix) {
    oInputDatas.amShadowMatrices[index] = *matrix;
    return true;
}

bool GFXDevice::GetShadowMatrix(u8 index, Matrix44* out) const {
    *out = oInputDatas.amShadowMatrices[index];
    return true;
}

bool GFXDevice::SetProjMatrix(const Matrix44* matrix) { oInputDatas.mProj = *matrix; return true; }
bool GFXDevice::GetProjMatrix(Matrix44* out) const { *out = oInputDatas.mProj; return true; }
bool GFXDevice::GetViewMatrix(Matrix44* out) const { *out = oInputDatas.mView; return true; }
bool GFXDevice::GetViewMatrixInv(Matrix44* out) const { *out = oInputDatas.mViewInv; return true; }
bool GFXDevice::GetModelMatrix(Matrix44* out) const { *out = oInputDatas.mModel; return true; }

bool GFXDevice::SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale) {
    oInputDatas.vTileOffset = offset;
    oInputDatas.vTileScale = scale;
    return true;
}

// Keeps mModel and mModelInv in step. An inverse from the caller spares the computation but is
// taken as it is, without a check that it belongs to the model.
bool GFXDevice::SetModelMatrix(const Matrix44* model, const Matrix44* inverse) {
    oInputDatas.mModel = *model;
    if (inverse) oInputDatas.mModelInv = *inverse;
    else oInputDatas.mModelInv.SetAffineInverse(oInputDatas.mModel);
    return true;
}

// Besides the view matrix and its inverse, this derives the eye's position and rotation.
// mEyeRotation receives the three unit axes turned by the view's rotation quaternion, one axis to
// each run of three floats.
bool GFXDevice::SetViewMatrix(const Matrix44* view, const Matrix44* inverse) {
    InputDatas& in = oInputDatas;
    in.mView = *view;
    // The fallback for a failed decomposition: the rotation is then the identity, while the
    // position is still that of the previous view.
    SetIdentity33(in.mEyeRotation);
    // The decomposition writes nothing when it fails: the camera keeps its previous position.
    if (in.mView.ExtractTransfo(in.vEyePosition, in.qViewRotation, in.vViewScale, in.vViewShear)) {
        const Vector3 axes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
        for (u32 i = 0; i < 3; ++i) {
            const Vector3 axis = in.qViewRotation.TransformVector(axes[i]);
            in.mEyeRotation[3 * i + 0] = axis.x;
            in.mEyeRotation[3 * i + 1] = axis.y;
            in.mEyeRotation[3 * i + 2] = axis.z;
        }
        // The view's translation is the eye's position seen from the camera: turned back into the world.
        const Vector3 t = in.vEyePosition;
        // For a view without rotation, a translation of (0, 0, -10) puts the eye at (0, 0, 10).
        in.vEyePosition = in.qViewRotation.TransformVector(Vector3(-t.x, -t.y, -t.z));
    }
    if (inverse) in.mViewInv = *inverse;
    else in.mViewInv.SetAffineInverse(in.mView);
    return true;
}

// Empties the two lists AddLight fills and the two pass lists. EndScene, Reset and SetRenderTarget
// call it, so lights have to be added again after each of them.
void GFXDevice::RemoveAllLights() {
    // The storage stays for the next frame.
    InputDatas& in = oInputDatas;
    in.aDirectionalLights.RemoveAll(false);
    in.aPointLights.RemoveAll(false);
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
}

// Neither EndScene, Reset nor SetRenderTarget empties this list. Without this call, the projectors
// of one frame are still there in the next.
void GFXDevice::RemoveAllProjectors() { oInputDatas.aProjectors.RemoveAll(false); }

void GFXDevice::AddLight(GFXLight* light) {
    // Alpha sits in the lowest byte, so one comparison tests the three colour channels together:
    // 0x000000FF is turned away, while 0x00000100, the smallest step in the lowest colour channel,
    // passes.
    if (light->cColor <= kLargestUnlitColor) return;
    // A list that cannot grow leaves the light out.
    if (light->iType == GFXLight::kLightTypeDirectional)
        oInputDatas.aDirectionalLights.Add(light);
    else
        oInputDatas.aPointLights.Add(light);
}

// Both matrices are dereferenced and must not be null. Unlike AddLight, nothing is turned away for
// its colour: a black projector is added too.
void GFXDevice::AddProjector(const Matrix44* first, const Matrix44* projection, float firstDistance,
                             float secondDistance, GFXMaterial::TextureMapType mapType, Resource* map,
                             GFXColor colour, u8 blendMode) {
    Projector projector;
    projector.mFirst = *first;
    projector.mProjection = *projection;
    projector.fFirstDistance = firstDistance;
    projector.fSecondDistance = secondDistance;
    projector.cColor = colour;
    projector.iBlendMode = blendMode;
    projector.iMapType = mapType;
    projector.pMap = map;
    oInputDatas.aProjectors.Add(projector);
}

// Expresses an offset and a scale as constant waves, one per component. An offset of (0.5, 0) with
// a scale of (2, 2) activates the U offset, U scale and V scale, and leaves the V offset's bit
// clear.
bool GFXDevice::SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale) {
    GFXMaterial::TextureMappingModifier& modifier = oInputDatas.oLightMapMappingModifier;
    // The three arrays run in step: entry i of each belongs to the same component, so a change of
    // order has to be made in all of them.
    const float components[4] = {offset.x, offset.y, scale.x, scale.y};
    Wave* const waves[4] = {&modifier.oUOffsetWave, &modifier.oVOffsetWave, &modifier.oUScaleWave,
                            &modifier.oVScaleWave};
    const u8 bits[4] = {GFXMaterial::kActiveWaveUOffset, GFXMaterial::kActiveWaveVOffset,
                        GFXMaterial::kActiveWaveUScale, GFXMaterial::kActiveWaveVScale};
    // A zero component keeps its old wave but leaves it unused.
    modifier.iActiveWaves = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (components[i] == 0.0f) continue;
        modifier.iActiveWaves |= bits[i];
        waves[i]->iType = Wave::kWaveTypeConstant;
        waves[i]->fBase = components[i];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Frame

bool GFXDevice::BeginScene(bool clear) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // On failure nothing has changed in the device: bInScene keeps its value and the timer has not
    // moved.
    if (!context || !context->BeginScene()) return false;
    bInScene = true;
    SetupViewport();
    if (clear) context->Clear(true, true, true, oInputDatas.cClearColor);
    context->Reset();
    context->ApplyChanges();
    // The scene time is sampled once, here, so everything that reads fSceneTime during a scene
    // sees the same moment.
    oTimer.Update();
    fSceneTime = oTimer.GetElapsed();
    return true;
}

// The inputs are dropped before the context is looked up. The references are given up and bInScene
// falls even when no context is current and the call returns false.
bool GFXDevice::EndScene() {
    InputDatas& in = oInputDatas;
    in.bDrawFog = false;
    DropDrawSources(in);
    // Only the overridden maps go here. Overridden colours, intensities and UV transforms stay
    // until they are set again or ResetMaterialOverrides runs.
    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
    // The projectors stay: the renderer empties that list itself.
    RemoveAllLights();
    bInScene = false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return false;
    // Zero means no program. Both are cleared before SetupShaders runs, so that the frame's last
    // programs are not set up again.
    context->iVertexProgram = 0;
    context->iFragmentProgram = 0;
    context->Reset();
    context->ApplyChanges();
    // Draws leave their arrays, buffers and programs on for the next draw; nothing of them outlasts the frame.
    context->CloseOpenStreams();
    context->SetupShaders();
    return context->EndScene();
}

// A device that is not initialized has nothing to drop, which counts as success. Otherwise the
// sources, shadow maps, lights and skinning go, while the render target, default font, projectors
// and material overrides stay.
bool GFXDevice::Reset() {
    if (!bInitialized) return true;
    InputDatas& in = oInputDatas;
    DropDrawSources(in);
    for (u32 i = 0; i < 4; ++i) {
        in.apShadowPBuffers[i] = nullptr;
        DropReference(in.apShadowColorTextures[i]);
        DropReference(in.apShadowDepthTextures[i]);
    }
    RemoveAllLights();
    in.aSkinningMatrices.RemoveAll(false);
    // Cleared along with the matrices, so that no skinning flag stays on over an empty matrix
    // list.
    bSkinning = false;
    bGPUSkinning = false;
    bVertexColorStream = false;
    // Nothing the draws left on outlives a reset of the device.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->CloseOpenStreams();
    return true;
}

bool GFXDevice::SetRenderTarget(GFXRenderTarget* renderTarget) {
    InputDatas& in = oInputDatas;
    // Setting the current target again keeps its lights and sources, and does not make its context
    // current a second time.
    if (renderTarget == in.pRenderTarget) return true;
    // What was set for the old target does not carry over to the new one.
    DropDrawSources(in);
    RemoveAllLights();
    in.aSkinningMatrices.RemoveAll(false);

    GFXDeviceContext* context = ContextOf(renderTarget);
    // A target made over a drawable from outside (a host's or an embedder's) has a context that serves no
    // device: it would send none of the state asked of it, and draws would reach GL with its defaults (shapes
    // unplaced, white, unblended). The device serves it while it is current. The old context keeps the device
    // until it has been left in the default state, and its target is held until then.
    GFXDeviceContext* served = bServingTargetContext ? ContextOf(in.pRenderTarget) : nullptr;
    // The line above needs the old value of this flag to know whether the outgoing context was
    // being served, so the flag may be overwritten only after it. A context that already has a
    // device is not taken over.
    bServingTargetContext = context && !context->pDevice && context->GetDrawable();
    if (bServingTargetContext) context->pDevice = this;
    GFXRenderTarget* previous = in.pRenderTarget;
    in.pRenderTarget = renderTarget;
    if (renderTarget) renderTarget->AddRef();
    // The switch happens while the old context still has its device and the old target is still
    // referenced. Releasing the target earlier could destroy the context that is being left.
    const bool current = GFXDeviceContext::SetCurrent(context);
    if (served) served->pDevice = nullptr;
    if (previous) previous->Release();
    // False means the context could not be made current; the new target has been stored all the
    // same.
    return current;
}

bool GFXDevice::SetDefaultRenderTarget() {
    // The result is dropped: this returns true even when the default target's context could not be
    // made current.
    SetRenderTarget(pDefaultRenderTarget);
    return true;
}

// Uses the stored clear colour and sets the viewport up first. The overload that takes a colour
// leaves the viewport as it stands. With no current context neither clears anything, yet both
// return true.
bool GFXDevice::Clear(bool color, bool depth, bool stencil) {
    SetupViewport();
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Clear(color, depth, stencil, oInputDatas.cClearColor);
    return true;
}

bool GFXDevice::Clear(bool color, bool depth, bool stencil, GFXColor colour) {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->Clear(color, depth, stencil, colour);
    return true;
}

bool GFXDevice::Swap() {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->Swap();
    return true;
}

// The setting is recorded in oInputDatas even without a current context. The context receives it
// as a request with a dirty bit of its own, as it does in the depth and stencil versions below.
bool GFXDevice::SetColorBufferAcces(bool write) {
    oInputDatas.bColorBufferWrite = write;
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Request(context->bColorWrite, write, GFXDeviceContext::kDirtyColorWrite);
    return true;
}

// OpenGL does not write depth while the depth test is off, so asking for write without test leaves
// the depth buffer unchanged.
bool GFXDevice::SetDepthBufferAcces(bool test, bool write) {
    oInputDatas.bDepthTest = test;
    oInputDatas.bDepthWrite = write;
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) {
        context->Request(context->bDepthTest, test, GFXDeviceContext::kDirtyDepthTest);
        context->Request(context->bDepthWrite, write, GFXDeviceContext::kDirtyDepthWrite);
    }
    return true;
}

// As with depth, OpenGL leaves the stencil buffer unmodified by draws while the stencil test is
// off, whatever is asked for write.
bool GFXDevice::SetStencilBufferAcces(bool test, bool write) {
    oInputDatas.bStencilTest = test;
    oInputDatas.bStencilWrite = write;
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) {
        context->Request(context->bStencilTest, test, GFXDeviceContext::kDirtyStencilTest);
        context->Request(context->bStencilWrite, write, GFXDeviceContext::kDirtyStencilWrite);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
