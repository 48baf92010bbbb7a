// The two drawing passes both shadow methods share: the casters into a
// split's depth map, seen from the light, and the receivers drawn once more
// while the device compares them with the maps, hard, or soft through a
// half-size screen texture blurred and laid back over them.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXMaterial M;
typedef RendererShadowManager::LightData LightData;

// SetupCasterSubset keeps only opacities above this and AddReceiverRenderInfos drops those below
// it. One step of a byte opacity is 1/255, about 0.0039, so in practice only a fully transparent
// material, or one an override blends down to nothing, is left out.
const float kMinOpacity = 1e-6f;
const GFXColor kDepthPassClear = 0xFFFFFFFFu;
// The soft-shadow texture starts lit everywhere (white) with no coverage (alpha 0).
const GFXColor kSoftShadowClear = 0xFFFFFF00u;
const GFXColor kWhiteFog = 0xFFFFFFFFu;
// The receivers' fog never vanishes altogether: the device's shadow pass fades shadows with it.
const float kMinShadowFogDensity = 0.001f;
// Casters are pushed back in the map so that surfaces do not shadow themselves; warped maps need less.
const float kWarpedDepthOffset = -1.0f;
// Cascades use this one, and so does the single map in frames where the light is too close to the
// view direction to be warped.
const float kDepthOffset = -2.0f;
const float kLineWidth = 1.0f;
const u8 kTextureEffectAlphaTest = 1;
const u8 kTextureEffectNone = 0;

// The object must not be null. A non-null result also has a mesh, so callers use GetMesh() without
// testing it again.
GFXMeshInstance* MeshInstanceOf(const Object* object) {
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance && instance->GetMesh() ? instance : nullptr;
}

// The instance's override record of the slot, or null.
const GFXMeshInstance::MaterialOverride* OverrideOf(const GFXMeshInstance* instance, u32 slot) {
    // The flag is tested before the count, and null tells the callers to use the material's own
    // values unblended.
    if (!(instance->GetStateFlags() & GFXMeshInstance::kStateFlagOverrides) ||
        slot >= instance->GetMaterialOverrideCount())
        return nullptr;
    return &instance->GetMaterialOverrideAt(slot);
}

// The slot's material when it has one that carries the flag.
GFXMaterial* FlaggedMaterial(const GFXMeshInstance* instance, u32 slot, u32 flag) {
    // A mesh can have more subsets than its instance has materials. Those subsets yield null here
    // and so neither cast nor receive.
    if (slot >= instance->GetMaterialCount()) return nullptr;
    GFXMaterial* material = instance->GetMaterialAt(slot);
    return material && (material->GetMaterialFlags() & flag) ? material : nullptr;
}

// The material's opacity under the slot's override.
float EffectiveOpacity(const GFXMaterial* material, const GFXMeshInstance::MaterialOverride* record) {
    // The weight blends from the material's value to the override's: a byte of 255 gives 1.0, and
    // an override of 0.2 at weight 0.5 makes it 1.0 * 0.5 + 0.2 * 0.5 = 0.6.
    float opacity = material->GetOpacity() / 255.0f;
    if (record) opacity = opacity * (1.0f - record->fOpacityWeight) + record->fOpacity * record->fOpacityWeight;
    return opacity;
}

// Pixel formats whose alpha cuts holes in a caster.
bool HasAlpha(const GFXTexture* texture) {
    // A format absent from this list makes SetupCasterSubset drop the texture, so the caster
    // throws a solid shadow without holes.
    switch (texture->GetFormat()) {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21:
            return true;
        default:
            return false;
    }
}

// The kinds of base map are spread over two flag words, so both have to be looked at before the
// material is asked for its map.
bool HasBaseMapOfAnyKind(const GFXMaterial* material) {
    const u32 flags = material->GetMaterialFlags();
    return (flags & (M::kFlagBaseMapTexture | M::kFlagBaseMapClip | M::kFlagBaseRenderMap | M::kFlagBaseMapMovie)) ||
           (material->GetMaterialFlags2() & M::kFlag2BasePixelMap);
}

// The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. The negated test also sends a
// NaN to 0, which would otherwise reach the conversion to a byte, where its result is undefined.
u8 ToByte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : u8(scaled);
}

// Element 4 * r + c moves to 4 * c + r, so a translation held in elements 12, 13 and 14 ends up in
// 3, 7 and 11.
Matrix44 Transposed(const Matrix44& m) {
    Matrix44 t;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) t.m[4 * c + r] = m.m[4 * r + c];
    return t;
}

// The subset's draw sources: its vertices, the index buffer of its level of detail, no other stream.
void SetSubsetSources(GFXDevice& device, const GFXMeshSubset* subset, float screenSize) {
    device.oInputDatas.iPrimitiveType = subset->GetPrimitiveType();
    device.SetVertexSource(subset->GetVB());
    device.SetIndexSource(Renderer::SelectLOD(subset, screenSize));
    device.SetColorSource(nullptr);
    device.SetTangentSource(nullptr);
    device.SetLightMapSource(nullptr);
    device.SetLightMap(nullptr);
}

}  // namespace

// Both PrepareDraw methods start here and give up when it returns false. The casters' box is
// computed last because it needs the finished list, and the light matrices are then fitted to that
// box, so this must run before any of them are computed.
bool RendererShadowManager::PrepareCommon() {
    if (!aLightData[0].aDepthTextures[0]) return false;
    if (!ComputeShadowReceiversBoundingBox()) return false;
    if (!BuildShadowLightList()) return false;
    if (!BuildShadowCasterList()) return false;
    ComputeShadowCastersBoundingBox();
    GFXDevice* device = pRenderer->pGFXDevice;
    device->oInputDatas.bDrawFog = true;
    device->RemoveAllLights();
    return true;
}

// ---- Casters ----

bool RendererShadowManager::DrawShadowCasters(u8 light, u8 split) {
    // The split's light matrices and frustum must already be stored, since the casters are both
    // culled and drawn with them. The camera's matrices and the target's viewport are saved first
    // and put back at the end, so that later drawing sees the camera again.
    GFXDevice& device = *pRenderer->pGFXDevice;
    const LightData& data = aLightData[light];
    Matrix44 view, inverseView, projection;
    device.GetViewMatrix(&view);
    device.GetViewMatrixInv(&inverseView);
    device.GetProjMatrix(&projection);
    GFXRenderTarget* target = device.GetRenderTarget();
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (target)
        for (u32 i = 0; i < 4; ++i) viewport[i] = target->afViewport[i];

    // The attempt is made only when the device has framebuffer objects. Its result then decides
    // the viewport, how the map reaches the texture, and whether the frame must be cleared
    // afterwards.
    bRenderToTexture = device.oCaps.bFramebufferObjects && device.EnableRenderToTexture(nullptr, data.aDepthTextures[split]);
    device.Clear(false, true, true, kDepthPassClear);
    // Only depth is wanted from the casters, so colour writes stay off until the pass is over.
    device.SetColorBufferAcces(false);
    device.SetDepthBufferAcces(true, true);
    if (target) {
        target->afViewport[0] = target->afViewport[1] = 0.0f;
        if (bRenderToTexture) {
            target->afViewport[2] = target->afViewport[3] = 1.0f;
        } else {
            // Without a framebuffer the map is drawn in a corner of the frame and copied out.
            const float width = float(target->GetWidth()), height = float(target->GetHeight());
            // The viewport is a fraction of the target. A 1024 map on a 1280 by 720 target gets
            // 0.8 of the width, while the height comes to 1.42 and is capped at 1. A target
            // without width or height gives 0 instead of a division by zero.
            const float w = width > 0.0f ? float(iMapSize) / width : 0.0f;
            const float h = height > 0.0f ? float(iMapSize) / height : 0.0f;
            target->afViewport[2] = w > 1.0f ? 1.0f : w;
            target->afViewport[3] = h > 1.0f ? 1.0f : h;
        }
    }
    // For a warped single map the stored projection already contains the trapezoid matrix, so the
    // casters are drawn with the same warp that the receivers' shadow matrix applies.
    device.SetViewMatrix(&data.aLightViewMatrices[split], nullptr);
    device.SetProjMatrix(&data.aLightProjMatrices[split]);

    for (u32 i = 0; i < aShadowCasters.GetCount(); ++i) DrawShadowCaster(light, split, aShadowCasters[i]);

    // The copy has to come before the clear below, which would wipe the map out of the frame.
    if (bRenderToTexture) device.DisableRenderToTexture();
    else if (target) target->CopyToTexture(data.aDepthTextures[split]);
    if (target)
        for (u32 i = 0; i < 4; ++i) target->afViewport[i] = viewport[i];
    // Without a framebuffer the casters' depths lie in the frame itself and would hide parts of
    // the scene drawn next.
    if (!bRenderToTexture) device.Clear(true, true, true);
    device.SetColorBufferAcces(true);
    device.SetViewMatrix(&view, nullptr);
    device.SetProjMatrix(&projection);
    return true;
}

// One caster material is shared by all subsets, so its state is written anew for each, including
// resets of what the previous one set. False means that the subset casts nothing and must not be
// drawn.
bool RendererShadowManager::SetupCasterSubset(GFXMeshInstance* instance, u32 slot, float time) {
    GFXMaterial* material = FlaggedMaterial(instance, slot, M::kFlagDynLightingShadowCaster);
    if (!material) return false;
    const GFXMeshInstance::MaterialOverride* record = OverrideOf(instance, slot);
    if (!(EffectiveOpacity(material, record) > kMinOpacity)) return false;

    // The instance's override texture wins. The material's own map is fetched only if there is
    // none and the flags say that a map exists.
    GFXTexture* texture = instance->GetOverriddenBaseMapTexture(slot, time);
    if (!texture && HasBaseMapOfAnyKind(material)) texture = material->GetBaseMap(time);
    const bool alphaTested = texture && HasAlpha(texture);

    // The override counts only for a caster with cutouts. A byte of 100 blended at weight 0.5 with
    // an override of 0.5 gives 50 + 63.75 = 113.75 on the byte scale, stored as 113.
    float threshold = material->GetOpacityThreshold() / 255.0f;
    if (alphaTested && record && record->fOpacityThresholdWeight > 0.0f)
        threshold = threshold * (1.0f - record->fOpacityThresholdWeight) +
                    record->fOpacityThreshold * record->fOpacityThresholdWeight;
    GFXMaterial& caster = *pCasterMaterial;
    caster.SetOpacityThreshold(ToByte(threshold));
    caster.SetDoubleSided((material->GetMaterialFlags() & M::kFlagDoubleSided) != 0);
    caster.SetBaseMap(alphaTested ? texture : nullptr);
    caster.SetTextureEffectType(alphaTested ? kTextureEffectAlphaTest : kTextureEffectNone);
    caster.SetTextureFilteringMode(material->GetTextureFilteringMode());
    // The cutout has to move as the visible map does, or the holes in the shadow would drift away
    // from those in the surface.
    if (alphaTested && (material->GetMaterialFlags() & M::kFlagBaseMapModifier) && material->GetBaseMapModifier()) {
        caster.SetBaseMapModifier(*material->GetBaseMapModifier());
    } else if (const GFXMaterial::TextureMappingModifier* modifier = caster.GetBaseMapModifier()) {
        // A modifier left by an earlier subset must not move this one's (absent) map.
        GFXMaterial::TextureMappingModifier idle = *modifier;
        // This also covers a cutout subset whose material has no modifier. The rest of the old
        // modifier is kept; only its mapping type and active waves are zeroed.
        idle.iMappingType = 0;
        idle.iActiveWaves = 0;
        caster.SetBaseMapModifier(idle);
    }
    return true;
}

bool RendererShadowManager::DrawShadowCaster(u8 light, u8 split, Object* object) {
    const Frustum& frustum = aLightData[light].aLightFrustums[split];
    // The cheaper sphere test comes first. A caster outside this split's light frustum cannot
    // reach its map, so skipping it counts as success.
    if (!frustum.IntersectFast(object->oBoundingSphere) || !frustum.IntersectFast(object->oBoundingBox)) return true;
    GFXDevice& device = *pRenderer->pGFXDevice;
    device.SetModelMatrix(&object->oTransform.globalMatrix, &object->oTransform.inverseGlobalMatrix);
    const float screenSize = ComputeRelativeScreenSize(object);
    device.SetMaterial(pCasterMaterial);
    GFXMeshInstance* instance = MeshInstanceOf(object);
    if (!instance || !pCasterMaterial) return true;
    GFXMesh* mesh = instance->GetMesh();
    const float time = device.fSceneTime;
    const float opacity = instance->GetOpacity() / 255.0f;
    // The material is set up before each draw because the device draws with that shared material.
    // All subsets read the same scene time, so their animated maps stay in step.
    for (u32 u = 0; u < mesh->GetSubsetCount(); ++u) {
        if (!SetupCasterSubset(instance, u, time)) continue;
        const GFXMeshSubset* subset = mesh->GetSubsetAt(u);
        pRenderer->SetupSkinning(mesh, instance, subset);
        SetSubsetSources(device, subset, screenSize);
        pRenderer->DrawCurrentGeometry(false, bTrapezoidal != 0, GFXDevice::kDrawPassAll, opacity,
                                       bTrapezoidal ? kWarpedDepthOffset : kDepthOffset, kLineWidth);
    }
    return true;
}

// ---- Receivers ----

bool RendererShadowManager::DrawReceiversPass() {
    if (!aLightData[0].aDepthTextures[0]) return false;
    // Having nothing to draw is not a failure. The prepare methods empty the light list when a
    // light gives no matrices, so such a frame ends here and no receiver is shaded with stale
    // maps.
    if (!aShadowCasters.GetCount() || !aShadowReceivers.GetCount() || !aShadowLights.GetCount()) return true;
    GFXDevice& device = *pRenderer->pGFXDevice;
    GFXDevice::InputDatas& in = device.oInputDatas;
    const Scene* scene = pRenderer->pScene;
    const ObjectCameraAttributes* camera =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!scene || !camera) return true;
    in.bDrawFog = true;
    device.RemoveAllLights();
    device.SetShadowAmbient(scene->oShadowAmbientColor);
    in.fDrawFogDensity = scene->fFogDensity > kMinShadowFogDensity ? scene->fFogDensity : kMinShadowFogDensity;
    in.fDrawFogNear = camera->fNearDistance;
    in.fDrawFogFar = camera->fFarDistance;
    in.cDrawFogColor = kWhiteFog;
    for (u32 i = 0; i < aShadowLights.GetCount(); ++i) DrawShadowReceivers(0);
    // The shadow pass runs with white fog and a raised minimum density. The scene's own values go
    // back here so that later drawing is not fogged with them.
    in.fDrawFogFar = camera->fFarDistance;
    in.fDrawFogNear = camera->fNearDistance;
    in.fDrawFogDensity = scene->fFogDensity;
    in.cDrawFogColor = scene->oFogColor;
    return true;
}

// The list holds the shown subsets first and the hidden ones after, with the shown count as the
// border. With 5 shown and 2 hidden, the soft texture is drawn from all 7 and laid on screen
// through the first 5. False tells the caller that there is nothing to draw.
bool RendererShadowManager::BuildShadowReceiversRenderInfos(u8 light) {
    LightData& data = aLightData[light];
    data.aReceiverRenderInfos.RemoveAll(false);
    data.iShownReceiverInfoCount = 0;
    // CSM_PrepareDraw resets this count and raises it after each map it draws, so zero means that
    // no cascade holds a map to compare with.
    if (bCascadedActive && data.iSplitCount == 0) return false;
    // Cascades together cover the shadowed range of the camera's view, so that is the test. The
    // single map covers only what its light frustum holds, and a receiver outside has no depth to
    // be compared with.
    const Frustum& test = bCascadedActive ? data.oRangeViewFrustum : data.aLightFrustums[0];
    for (u32 i = 0; i < aShadowReceivers.GetCount(); ++i) AddReceiverRenderInfos(data, test, aShadowReceivers[i]);
    // Hidden receivers are added only after this test, so they cannot keep the pass alive when no
    // shown receiver is left.
    if (data.aReceiverRenderInfos.GetCount() == 0) return false;
    data.iShownReceiverInfoCount = data.aReceiverRenderInfos.GetCount();
    // The soft term is drawn into a texture of its own depth and then blurred: what a receiver hidden by
    // occlusion culling leaves there bleeds into the receivers beside it on screen. Drawn as without culling,
    // the blurred picture is the same. They follow the shown ones and are left out when the term is laid on screen.
    if (bSoftActive)
        for (u32 i = 0; i < aHiddenShadowReceivers.GetCount(); ++i)
            AddReceiverRenderInfos(data, test, aHiddenShadowReceivers[i]);
    return true;
}

void RendererShadowManager::AddReceiverRenderInfos(LightData& data, const Frustum& test, Object* receiver) {
    if (!test.IntersectFast(receiver->oBoundingSphere) || !test.IntersectFast(receiver->oBoundingBox)) return;
    const float screenSize = ComputeRelativeScreenSize(receiver);
    GFXMeshInstance* instance = MeshInstanceOf(receiver);
    if (!instance) return;
    const GFXMesh* mesh = instance->GetMesh();
    for (u32 u = 0; u < mesh->GetSubsetCount(); ++u) {
        // An object that passes as a whole can still have subsets out of view, so each is tested
        // on its own.
        if (!pRenderer->IsInFrustum(mesh->GetSubsetAt(u), receiver->oTransform)) continue;
        const GFXMaterial* material = FlaggedMaterial(instance, u, M::kFlagDynLightingShadowReceiver);
        if (!material || EffectiveOpacity(material, OverrideOf(instance, u)) < kMinOpacity) continue;
        RenderInfo info = RenderInfo();
        // The entry refers to the object and its mesh instance, and DrawShadowReceiver reads both
        // back by index. The list is rebuilt at the start of each DrawShadowReceivers call.
        info.pObject = receiver;
        info.pMeshInstance = instance;
        info.iSubset = u;
        info.fScreenSize = screenSize;
        data.aReceiverRenderInfos.Add(info);
    }
}

bool RendererShadowManager::DrawShadowReceivers(u8 light) {
    if (!BuildShadowReceiversRenderInfos(light)) return true;
    GFXDevice& device = *pRenderer->pGFXDevice;
    const LightData& data = aLightData[light];
    const u32 count = data.aReceiverRenderInfos.GetCount();
    // The single map always sits in slot 0, whereas cascades use as many slots as maps were drawn.
    const u32 splits = bCascadedActive ? data.iSplitCount : 1;
    for (u32 s = 0; s < splits && s < kMaxSplits; ++s) {
        if (data.aDepthTextures[s]) device.SetShadowDepthTexture(u8(s), data.aDepthTextures[s]);
        device.SetShadowSplitDistance(u8(s), data.afSplitDistances[s]);
    }
    device.SetShadowFadeDistance(fShadowFadeDistance);
    device.SetShadowClipDistance(fShadowMaxDistance);
    device.SetShadowPCFSamples(iPCFSampleCount);

    // A false result clears the member itself, so every later test in this method takes the hard
    // path.
    if (bSoftActive) bSoftActive = AdjustSoftShadowTextureSize();
    if (bSoftActive) {
        device.EnableRenderToTexture(pSoftShadowTexture, pSoftShadowDepthTexture);
        device.Clear(true, true, true, kSoftShadowClear);
    }
    if (device.DrawShadowBegin()) {
        device.SetMaterial(nullptr);
        if (bSoftActive) {
            // The receivers' depth first, so that only their nearest surface takes the shadow term.
            device.SetColorBufferAcces(false);
            device.SetDepthBufferAcces(true, true);
            for (u32 i = 0; i < count; ++i) DrawShadowReceiver(light, i, false, true);
        }
        device.SetColorBufferAcces(true);
        // Depth is still tested but no longer written. In soft mode the test runs against the
        // depth laid just above, in hard mode against the depth already in the frame.
        device.SetDepthBufferAcces(true, false);
        for (u32 i = 0; i < count; ++i) DrawShadowReceiver(light, i, false, false);
        device.DrawShadowEnd();
    }
    if (bSoftActive) device.DisableRenderToTexture();
    // All slots are released, not only those used, because the depth maps are drawn into again in
    // the next prepare and must not still be bound for reading.
    for (u8 s = 0; s < kMaxSplits; ++s) {
        device.SetShadowPBuffer(s, nullptr);
        device.SetShadowColorTexture(s, nullptr);
        device.SetShadowDepthTexture(s, nullptr);
    }
    if (!bSoftActive) return true;

    // The blur passes below may replace the device's matrices, and the receivers must afterwards
    // land on exactly the same pixels as before.
    Matrix44 view, inverseView, projection;
    device.GetViewMatrix(&view);
    device.GetViewMatrixInv(&inverseView);
    device.GetProjMatrix(&projection);
    // The blur runs in two steps, one direction each: from the soft texture into the blur texture,
    // then back. A second texture is needed because one cannot be read and drawn into at the same
    // time.
    if (device.EnableRenderToTexture(pSoftShadowBlurTexture, pSoftShadowDepthTexture)) {
        if (device.DrawSfxBegin()) {
            device.DrawSfxBlur3U(pSoftShadowTexture, GFXDevice::kSfxBlendOpacity, 1.0f);
            device.DrawSfxEnd();
        }
        device.DisableRenderToTexture();
    }
    if (device.EnableRenderToTexture(pSoftShadowTexture, pSoftShadowDepthTexture)) {
        if (device.DrawSfxBegin()) {
            device.DrawSfxBlur3V(pSoftShadowBlurTexture, GFXDevice::kSfxBlendOpacity, 1.0f);
            device.DrawSfxEnd();
        }
        device.DisableRenderToTexture();
    }
    device.SetViewMatrix(&view, &inverseView);
    device.SetProjMatrix(&projection);
    // The blurred result is back in the soft texture, which the receivers now read from slot 0. It
    // is unbound after the draw because the next round renders into it.
    device.SetShadowColorTexture(0, pSoftShadowTexture);
    if (device.DrawSoftShadowBegin()) {
        device.SetColorBufferAcces(true);
        device.SetDepthBufferAcces(true, false);
        // Only the receivers drawn on screen take the term: a hidden one's count lags a round behind, so one that
        // has just come out from behind its occluder is not drawn, and its term would darken what lies there.
        for (u32 i = 0; i < data.iShownReceiverInfoCount; ++i) DrawShadowReceiver(light, i, true, false);
        device.DrawSoftShadowEnd();
    }
    device.SetShadowColorTexture(0, nullptr);
    return true;
}

// This serves three passes: depth only (false, true), comparison with the maps (false, false) and
// laying the blurred term on screen (true, false). The index must lie within the list built for
// this light.
bool RendererShadowManager::DrawShadowReceiver(u8 light, u32 index, bool soft, bool depthPrepass) {
    const LightData& data = aLightData[light];
    const RenderInfo& info = data.aReceiverRenderInfos[index];
    GFXDevice& device = *pRenderer->pGFXDevice;
    const Transform& transform = info.pObject->oTransform;
    device.SetModelMatrix(&transform.globalMatrix, &transform.inverseGlobalMatrix);
    if (!soft) {
        const u32 splits = bCascadedActive ? data.iSplitCount : 1;
        // Each matrix takes a vertex from the object's space to the world, then through the
        // light's view, projection and bias into the map. It is set per receiver because the
        // object's transform is part of it; the soft pass reads the blurred texture instead and
        // skips this.
        for (u32 s = 0; s < splits && s < kMaxSplits; ++s) {
            // The device takes the matrix's rows as its texture-coordinate planes.
            const Matrix44 planes = Transposed(data.aShadowMatrices[s] * transform.globalMatrix);
            device.SetShadowMatrix(u8(s), &planes);
        }
    }
    GFXMesh* mesh = info.pMeshInstance->GetMesh();
    const GFXMeshSubset* subset = mesh->GetSubsetAt(info.iSubset);
    pRenderer->SetupSkinning(mesh, info.pMeshInstance, subset);
    SetSubsetSources(device, subset, info.fScreenSize);
    if (soft) device.DrawSoftShadow();
    else device.DrawShadow(depthPrepass);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
