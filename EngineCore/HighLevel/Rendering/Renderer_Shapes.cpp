// The renderer's drawing of shape objects: every visible mesh subset of the
// render lists with its streams, level of detail, material and overrides,
// lights, projectors and joints, opaque subsets first and blended ones after;
// the flat views of the editor's display modes; one object's geometry in a
// flat colour; the billboard model matrix and the skinning joints. Runs of
// small subsets sharing a material join a geometry batch, drawn at once when
// the run ends or the batch is full.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXMaterial M;
typedef GFXMeshInstance::MaterialOverride Override;

const GFXColor kOpaqueBlack = 0x000000FFu;
const GFXColor kOpaqueWhite = 0xFFFFFFFFu;
// Flat colours of the editor's views for an object on no layer.
const GFXColor kWireframeColor = 0x191933FFu;
const GFXColor kFlatShadedColor = 0x222222FFu;
// The flat-shaded view's ambient light and the flat-colour material's ambient colour.
const GFXColor kFlatShadedAmbient = 0x202020FFu;
const GFXColor kGeometryAmbient = 0x808080FFu;
// The flat-colour material lights its vertex colours as pre-lighting of this type.
const M::PreLightingType kGeometryPreLightingType = 1;
// An outline is drawn this much closer than its shape, in lines this wide.
const float kOutlineDepthPull = 1.0f;
const float kOutlineLineWidth = 4.0f;
const float kDefaultLineWidth = 1.0f;
// A blended subset needs this many vertices before its depth is worth filling first.
const u32 kZShellMinVertices = 8;
// Below these a difference counts as none.
const float kFadeEpsilon = 1e-6f;
const float kTooNear = 1e-6f;
const float kWeightEpsilon = 1e-6f;
const float kFullWeight = 0.999999f;

// What a subset without an override record is drawn with: no colour override, no map, neutral pairs.
Override MakeNeutralOverride() {
    Override neutral;
    neutral.fOpacity = 1.0f;
    neutral.fOpacityThreshold = 1.0f;
    neutral.fEffectIntensity = 1.0f;
    return neutral;
}
const Override kNeutralOverride = MakeNeutralOverride();

bool HasParent(const Object* object) { return (object->iStatusFlags & Object::kStatusHasParent) && object->pParent; }

GFXMeshInstance* GetMeshInstance(const Object* object) {
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    return shape ? shape->GetMeshInstance() : nullptr;
}

const Override& GetOverride(const GFXMeshInstance* instance, u32 index) {
    if ((instance->GetStateFlags() & GFXMeshInstance::kStateFlagOverrides) &&
        index < instance->GetMaterialOverrideCount())
        return instance->GetMaterialOverrideAt(index);
    return kNeutralOverride;
}

GFXVertexBuffer* GetColorVB(const GFXMeshInstance* instance, u32 index) {
    if (!(instance->GetStateFlags() & GFXMeshInstance::kStateFlagColorVBs) || index >= instance->GetColorVBCount())
        return nullptr;
    return instance->GetColorVBAt(index);
}

GFXVertexBuffer* GetLightMapVB(const GFXMeshInstance* instance, u32 index) {
    if (!(instance->GetStateFlags() & GFXMeshInstance::kStateFlagLightMapVBs) ||
        index >= instance->GetLightMapVBCount())
        return nullptr;
    return instance->GetLightMapVBAt(index);
}

// Position of the size between the two settings, 0 at the minimum and 1 at the fade size; 0 when they meet.
float FadePosition(float size, float minimum, float fade) {
    if (std::fabs(fade - minimum) < kFadeEpsilon) return 0.0f;
    return (size - minimum) / (fade - minimum);
}

// The weight with which normal mapping is pulled to nothing: 1 at the minimum size, 0 from the fade size on.
// The tangent stream is dropped below the minimum.
float ComputeNormalMapFade(GFXVertexBuffer*& tangents, float size, const Scene* scene) {
    if (!tangents || !scene) return 0.0f;
    const float minimum = scene->fNormalMappingMinScreenSize;
    const float fade = scene->fNormalMappingFadeScreenSize;
    if (size < minimum) {
        tangents = nullptr;
        return 0.0f;
    }
    if (size <= fade) return 1.0f - FadePosition(size, minimum, fade);
    return 0.0f;
}

// c + k (0 - c) / 255 on each of red, green and blue, in integers.
u8 TowardBlack(u8 channel, int k) { return u8(int(channel) + (k * (0 - int(channel))) / 255); }
// m + a (o - m) / 255 in integers.
u8 Mix(u8 material, u8 overridden, int weight) {
    return u8(int(material) + (weight * (int(overridden) - int(material))) / 255);
}

// The specular override pulled toward black by the fade amount f (1: fully black).
GFXColor FadeSpecular(GFXColor overridden, GFXColor material, float f) {
    const u8 weight = GetGFXColorAlpha(overridden);
    if (weight == 0) return MakeGFXColor(0, 0, 0, GFXColorChannelFromFloat(f));
    const float share = GFXColorChannelToFloat(weight);
    GFXColor base = overridden;
    if (share < kWeightEpsilon) base = material;
    else if (!(share > kFullWeight))
        base = MakeGFXColor(Mix(GetGFXColorRed(material), GetGFXColorRed(overridden), weight),
                            Mix(GetGFXColorGreen(material), GetGFXColorGreen(overridden), weight),
                            Mix(GetGFXColorBlue(material), GetGFXColorBlue(overridden), weight), 0);
    if (f > kFullWeight) return kOpaqueBlack;
    if (f < kWeightEpsilon) return base | 0xFFu;
    const int k = int(f * 255.0f);
    return MakeGFXColor(TowardBlack(GetGFXColorRed(base), k), TowardBlack(GetGFXColorGreen(base), k),
                        TowardBlack(GetGFXColorBlue(base), k), 0xFF);
}

// The specular override of a subset of that screen size: faded out between the two settings.
GFXColor ComputeSpecularOverride(GFXColor overridden, const GFXMaterial* material, float size, const Scene* scene) {
    if (!scene || !(size <= scene->fSpecularLightingFadeScreenSize)) return overridden;
    const float minimum = scene->fSpecularLightingMinScreenSize;
    float f = 1.0f;
    if (!(size < minimum)) {
        const float t = FadePosition(size, minimum, scene->fSpecularLightingFadeScreenSize);
        // Scripts write the settings without range: an infinite one makes t NaN, which is no fade either (and
        // would reach an integer conversion that NaN leaves undefined).
        if (!(t < 1.0f)) return overridden;
        f = 1.0f - t;
    }
    return FadeSpecular(overridden, material->GetSpecularColor(), f);
}

}  // namespace

// The index buffer for the screen size: the full one down to the first threshold, then the coarsest level
// whose successor's threshold the size reaches, and the last level below them all.
GFXIndexBuffer* Renderer::SelectLOD(const GFXMeshSubset* subset, float screenSize) {
    const u32 count = subset->GetLODCount();
    if (count == 0 || !(screenSize < subset->GetLODAt(0).fThreshold)) return subset->GetIB();
    for (u32 k = 0; k + 1 < count; ++k)
        if (subset->GetLODAt(k + 1).fThreshold <= screenSize) return subset->GetLODAt(k).pIB;
    return subset->GetLODAt(count - 1).pIB;
}

float Renderer::ComputeObjectScreenSize(const Object* camera, const Object* object, bool halve) {
    const ObjectCameraAttributes* attributes =
        camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    const Box& box = object->oBoundingBox;
    const Vector3 eye = camera ? camera->oTransform.ComputeGlobalTranslation() : Vector3();
    const float distance = (box.GetCentre() - eye).GetLength();
    float size = distance < kTooNear ? 0.0f : (box.max - box.min).GetLength() / distance;
    size *= attributes ? attributes->fInverseDoubledTangent : 0.0f;
    if (!(size > 0.0f)) size = 0.0f;
    if (size > 1.0f) size = 1.0f;
    return halve ? size * 0.5f : size;
}

// The streams and settings one subset is drawn with.
struct Renderer::SubsetStreams {
    GFXMesh* pMesh = nullptr;
    GFXMeshSubset* pSubset = nullptr;
    GFXMaterial* pMaterial = nullptr;
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
    GFXVertexBuffer* pColors = nullptr;
    GFXVertexBuffer* pTangents = nullptr;
    GFXVertexBuffer* pLightMapCoords = nullptr;
    GFXTexture* pLightMap = nullptr;
    float fNormalMapFade = 0.0f;
    bool bProjected = false;
};

bool Renderer::DrawCurrentGeometry(bool wireframe, bool invertCulling, u32 pass, float opacity, float depthOffset,
                                   float lineWidth) {
    return pGFXDevice->Draw(wireframe, invertCulling, GFXDevice::DrawPass(pass), opacity, depthOffset, lineWidth);
}

bool Renderer::DrawShapeObjects(Object* camera, bool mainView) {
    if (!pGFXDevice) return true;
    if (IsFlatDisplayMode()) {
        DrawFlatShapes(camera, eDisplayMode == kDisplayModeFlatShaded);
        // No round measures a flat view: counts left standing would cull, frame after frame, what the camera has
        // since turned to see.
        if (mainView && pOcclusionManager) pOcclusionManager->SkipRound();
    } else {
        // The lights stand still while the shapes are drawn: each is described once, not once per subset.
        PrepareShapeLights();
        DrawOpaqueShapes(camera, mainView);
        DrawOcean(camera, mainView);
        if (mainView && pShadowManager) pShadowManager->Draw(camera);
        DrawBlendedShapes(camera);
        ForgetShapeLights();
    }
    CleanUpShapeDrawing();
    return true;
}

void Renderer::DrawFlatShapes(Object* camera, bool shaded) {
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    // The device keeps a pointer to this light: DrawShapeObjects' clean-up empties its lists before it goes.
    GFXLight cameraLight = GFXLight();
    if (shaded) {
        pGFXDevice->RemoveAllLights();
        pGFXDevice->RemoveAllProjectors();
        const Transform& view = camera ? camera->oTransform : Transform();
        const Vector3 direction = -view.ComputeGlobalZAxis().GetNormalized() - view.ComputeGlobalXAxis() * 0.5f -
                                  view.ComputeGlobalYAxis() * 0.5f;
        cameraLight.iType = GFXLight::kLightTypeDirectional;
        cameraLight.vPosition = direction.GetNormalized();
        cameraLight.cColor = kOpaqueWhite;
        pGFXDevice->AddLight(&cameraLight);
    }
    in.cAmbientColor = shaded ? kFlatShadedAmbient : kOpaqueBlack;
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, true);

    SceneEditionManager* edition = pScene ? pScene->GetEditionManager() : nullptr;
    for (u32 i = 0; i < aShapeObjects.GetCount(); ++i) {
        Object* object = aShapeObjects[i];
        GFXColor colour = shaded ? kFlatShadedColor : kWireframeColor;
        const u16 layer = edition ? edition->GetObjectLayer(object) : SceneEditionManager::kNoLayer;
        if (layer != SceneEditionManager::kNoLayer) colour = edition->GetLayerColor(layer);
        DrawShapeObjectGeometry(camera, object, colour, !shaded, false, shaded, false, true, 0.0f, nullptr);
    }
}

void Renderer::SubmitOcclusionQueries() {
    // The queries test against the depth drawn so far, without drawing anything themselves.
    pGFXDevice->SetColorBufferAcces(false);
    pGFXDevice->SetDepthBufferAcces(true, false);
    if (pOcclusionManager) pOcclusionManager->SubmitQueries();
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, true);
}

// The shapes of a list live in objects scattered over memory: asking early for the records the drawing of a
// shape reads first hides their latency behind the drawing of the shapes before it.
static void PrefetchShape(const RenderInfo& info) {
    const u8* instance = reinterpret_cast<const u8*>(info.pMeshInstance);
    __builtin_prefetch(instance);
    __builtin_prefetch(instance + 64);
    const Transform& transform = info.pObject->oTransform;
    __builtin_prefetch(&transform.globalMatrix);
    __builtin_prefetch(&transform.inverseGlobalMatrix);
}

void Renderer::DrawOpaqueShapes(Object* camera, bool mainView) {
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, true);
    // The list puts the occluders' opaque subsets first: the queries go out once they are drawn, before any other
    // subset (an occluder's alpha-tested ones included).
    bool submitted = false;
    constexpr u32 kPrefetchAhead = 2;
    const u32 count = aShapeRenderInfos.GetCount();
    for (u32 i = 0; i < count; ++i) {
        const RenderInfo& info = aShapeRenderInfos[i];
        if (i + kPrefetchAhead < count) PrefetchShape(aShapeRenderInfos[i + kPrefetchAhead]);
        if (mainView && !submitted && info.iPriority < kOccluderPriority) {
            SubmitOcclusionQueries();
            submitted = true;
        }
        DrawShapeRenderInfo(camera, info, i + 1 < count ? &aShapeRenderInfos[i + 1] : nullptr, false);
    }
    if (mainView && !submitted) SubmitOcclusionQueries();
}

void Renderer::DrawBlendedShapes(Object* camera) {
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, false);
    const u32 count = aShapeRenderInfosWithAlpha.GetCount();
    for (u32 i = 0; i < count; ++i)
        DrawShapeRenderInfo(camera, aShapeRenderInfosWithAlpha[i],
                            i + 1 < count ? &aShapeRenderInfosWithAlpha[i + 1] : nullptr, true);
}

bool Renderer::PrepareSubset(Object* camera, const RenderInfo& info, SubsetStreams& streams) {
    GFXMeshInstance* instance = info.pMeshInstance;
    streams.pMesh = instance ? instance->GetMesh() : nullptr;
    if (!streams.pMesh || info.iSubset >= streams.pMesh->GetSubsetCount() || !info.pMaterial) return false;
    GFXMeshSubset* subset = streams.pSubset = streams.pMesh->GetSubsetAt(info.iSubset);
    GFXMaterial* material = streams.pMaterial = info.pMaterial;
    Object* object = info.pObject;

    instance->UpdateRenderingTime();
    SetupModelMatrix(camera, object, instance);
    SetupSkinning(streams.pMesh, instance, subset);

    pGFXDevice->RemoveAllLights();
    if (material->GetMaterialFlags() & M::kFlagDynLightingReceiver) SetupLighting(object, subset);
    pGFXDevice->RemoveAllProjectors();
    streams.bProjected = SetupProjectors(object, subset);
    if (streams.bProjected) pGFXDevice->oInputDatas.bDrawProjectors = true;
    SetupSubsetFog(material, subset);

    if ((material->GetMaterialFlags() & (M::kFlagNormalMapTexture | M::kFlagNormalMapClip)) &&
        !(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
        subset->BuildTangentSpace();

    const bool interleaved = pGFXDevice->bRequestRuntimeInterleavedVBs;
    streams.pVertices = interleaved ? instance->GetRuntimeInterleavedVB(info.iSubset) : subset->GetVB();
    streams.pIndices = SelectLOD(subset, info.fScreenSize);
    streams.pColors = GetColorVB(instance, info.iSubset);
    streams.pTangents = (subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace) ? subset->GetTangentVB() : nullptr;
    streams.pLightMapCoords = GetLightMapVB(instance, info.iSubset);
    streams.pLightMap = instance->GetLightMapTexture();
    if (interleaved) {
        // The interleaved buffer carries every per-instance stream beside the vertices.
        if (streams.pColors) streams.pColors = streams.pVertices;
        if (streams.pTangents) streams.pTangents = streams.pVertices;
        if (streams.pLightMapCoords) streams.pLightMapCoords = streams.pVertices;
    }
    streams.fNormalMapFade = ComputeNormalMapFade(streams.pTangents, info.fScreenSize, pScene);
    return true;
}

void Renderer::SetupSubsetFog(const GFXMaterial* material, const GFXMeshSubset* subset) {
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    const bool fog = (material->GetMaterialFlags() & M::kFlagFog) != 0;
    if (!bHeightFog) {
        in.bDrawFog = fog;
        in.bDrawFogByHeight = false;
        return;
    }
    in.bDrawFog = in.bDrawFogByHeight = fog && fHeightFogLimit > subset->GetBoundingBox().min.y;
}

void Renderer::SetupSubsetOverrides(const RenderInfo& info, const SubsetStreams& streams) {
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    const Override& record = GetOverride(info.pMeshInstance, info.iSubset);
    in.cOverriddenEmissive = record.iEmissiveColor;
    in.cOverriddenAmbient = record.iAmbientColor;
    in.cOverriddenDiffuse = record.iDiffuseColor;
    in.cOverriddenSpecular = ComputeSpecularOverride(record.iSpecularColor, streams.pMaterial, info.fScreenSize, pScene);
    pGFXDevice->SetMaterialOverriddenBaseMap(record.pBaseMap, record.pBaseMap ? record.iBaseMapKind : 0);
    pGFXDevice->SetMaterialOverriddenEffectMap(record.pEffectMap, record.pEffectMap ? record.iEffectMapKind : 0);
    in.vOverriddenEffectIntensity = Vector2(record.fEffectIntensity, record.fEffectIntensityWeight);
    // The instance's own normal-map intensity is not handed on: the screen size decides it alone.
    in.vOverriddenNormalMapIntensity = Vector2(0.0f, streams.fNormalMapFade);
    in.vOverriddenOpacity = Vector2(record.fOpacity, record.fOpacityWeight);
    in.vOverriddenAlphaRef = Vector2(record.fOpacityThreshold, record.fOpacityThresholdWeight);
    in.vAdditionalBaseMapUVOffset = record.vBaseMapUVOffset;
    in.abBaseMapUVFlags[0] = record.vBaseMapUVOffset.x != 0.0f || record.vBaseMapUVOffset.y != 0.0f;
    in.vAdditionalBaseMapUVScale = record.vBaseMapUVScale;
    in.abBaseMapUVFlags[1] = true;
    in.vAdditionalBaseMapUVRotation = record.vBaseMapUVRotation;
    in.abBaseMapUVFlags[2] = std::fabs(record.vBaseMapUVRotation.z) >= kFadeEpsilon;
    in.vAdditionalEffectMapUVOffset = record.vEffectMapUVOffset;
    in.abEffectMapUVFlags[0] = record.vEffectMapUVOffset.x != 0.0f || record.vEffectMapUVOffset.y != 0.0f;
    in.vAdditionalEffectMapUVScale = record.vEffectMapUVScale;
    in.abEffectMapUVFlags[1] = true;
    in.vAdditionalEffectMapUVRotation = record.vEffectMapUVRotation;
    in.abEffectMapUVFlags[2] = std::fabs(record.vEffectMapUVRotation.z) >= kFadeEpsilon;
}

bool Renderer::JoinsBatch(const RenderInfo& info, const RenderInfo* next, const SubsetStreams& streams,
                          bool blended) const {
    if (streams.bProjected || !next || !IsBatchableSubset(streams)) return false;
    if (!(info.iFlags & next->iFlags & RenderInfo::kFlagBatchable)) return false;
    if (info.pMaterial != next->pMaterial || info.iVertexFormat != next->iVertexFormat) return false;
    if ((info.iFlags ^ next->iFlags) & RenderInfo::kFlagColorVB) return false;
    return !blended || std::fabs(GFXColorChannelToFloat(info.pMeshInstance->GetOpacity()) -
                                 GFXColorChannelToFloat(next->pMeshInstance->GetOpacity())) < kWeightEpsilon;
}

// Only lists of separate triangles can be run together; a strip or a fan would join its neighbours.
bool Renderer::IsBatchableSubset(const SubsetStreams& streams) {
    return streams.pSubset->GetPrimitiveType() == GFXMeshSubset::kPrimitiveTypeTriangleList;
}

void Renderer::DrawShapeRenderInfo(Object* camera, const RenderInfo& info, const RenderInfo* next, bool blended) {
    SubsetStreams streams;
    if (!PrepareSubset(camera, info, streams)) {
        // A batch whose run cannot be ended with this subset's state is let go rather than drawn with another's.
        if (bBatching) ClearCurrentBatch();
        bBatching = false;
        return;
    }
    const bool pending = bBatching != 0;
    const bool joins = JoinsBatch(info, next, streams, blended);
    if (!joins && !pending) {
        bBatching = false;
        DrawPreparedSubset(info, streams, blended);
        return;
    }
    // The subset joins the batch, or ends the pending one.
    BatchAppend append = kBatchRefused;
    if (joins || IsBatchableSubset(streams))
        append = AppendToCurrentBatch(streams.pVertices, streams.pIndices, streams.pColors);
    bBatching = joins && append == kBatchRoomLeft;
    if (bBatching) return;
    if (pCurrentBatchVB) {
        DrawPreparedSubset(info, BatchStreams(streams), blended);
        ClearCurrentBatch();
    }
    // A subset the batch could not take is drawn alone, with its own model matrix again.
    if (append == kBatchRefused) {
        SetupModelMatrix(camera, info.pObject, info.pMeshInstance);
        DrawPreparedSubset(info, streams, blended);
    }
}

Renderer::SubsetStreams Renderer::BatchStreams(const SubsetStreams& streams) {
    static const Matrix44 kIdentity = Matrix44::Identity();
    pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
    SubsetStreams batch = streams;
    batch.pVertices = pCurrentBatchVB;
    batch.pIndices = pCurrentBatchIB;
    if (batch.pColors) batch.pColors = pCurrentBatchVB;
    // The batch's vertices are in world space: a subset's tangents or light-map coordinates do not line up.
    batch.pTangents = nullptr;
    batch.pLightMapCoords = nullptr;
    batch.pLightMap = nullptr;
    batch.fNormalMapFade = 0.0f;
    return batch;
}

void Renderer::DrawPreparedSubset(const RenderInfo& info, const SubsetStreams& streams, bool blended) {
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    GFXMaterial* material = streams.pMaterial;
    in.bUsePerPixelLighting =
        pScene && info.fScreenSize > pScene->fPerPixelLightingMinScreenSize && pGFXDevice->SupportsPerPixelLighting();

    in.iPrimitiveType = streams.pSubset->GetPrimitiveType();
    pGFXDevice->SetVertexSource(streams.pVertices);
    pGFXDevice->SetIndexSource(streams.pIndices);
    pGFXDevice->SetColorSource(streams.pColors);
    pGFXDevice->SetTangentSource(streams.pTangents);
    pGFXDevice->SetLightMapSource(streams.pLightMapCoords);
    pGFXDevice->SetLightMap(streams.pLightMap);
    pGFXDevice->SetMaterial(material);
    SetupSubsetOverrides(info, streams);

    float opacity = GFXColorChannelToFloat(info.pMeshInstance->GetOpacity());
    if (blended) opacity *= info.fOpacity;
    const float depthOffset = float(material->GetDepthOffset());
    if (!blended) {
        DrawCurrentGeometry(false, false, GFXDevice::kDrawPassAll, opacity, depthOffset, kDefaultLineWidth);
    } else {
        const bool writesDepth = (material->GetMaterialFlags() & M::kFlagDepthWrite) != 0;
        const bool prePass = writesDepth && (material->GetMaterialFlags2() & M::kFlag2ZShellForTransparency) &&
                             streams.pVertices && streams.pVertices->GetVertexCount() >= kZShellMinVertices &&
                             pGFXDevice->SupportsZShellPrePass();
        if (prePass) {
            // Depth alone first, so that the blended surface shows only its nearest layer.
            pGFXDevice->SetColorBufferAcces(false);
            pGFXDevice->SetDepthBufferAcces(true, true);
            const bool projectors = in.bDrawProjectors;
            in.bDrawProjectors = false;
            DrawCurrentGeometry(false, false, GFXDevice::kDrawPassSingle, opacity, depthOffset, kDefaultLineWidth);
            in.bDrawProjectors = projectors;
        }
        pGFXDevice->SetColorBufferAcces(true);
        pGFXDevice->SetDepthBufferAcces(true, writesDepth && !prePass);
        DrawCurrentGeometry(false, false, GFXDevice::kDrawPassAll, opacity, depthOffset, kDefaultLineWidth);
    }
    if (material->GetMaterialFlags() & M::kFlagOutline) DrawOutline(opacity, depthOffset, blended);
}

void Renderer::DrawOutline(float opacity, float depthOffset, bool blended) {
    if (!pOutlineMaterial) return;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetMaterial(pOutlineMaterial);
    in.cOverriddenEmissive = in.cOverriddenAmbient = in.cOverriddenDiffuse = in.cOverriddenSpecular = 0;
    pGFXDevice->SetMaterialOverriddenBaseMap(nullptr, 0);
    pGFXDevice->SetMaterialOverriddenEffectMap(nullptr, 0);
    if (blended) in.vOverriddenOpacity = in.vOverriddenAlphaRef = Vector2(0.0f, 0.0f);
    // The back faces in wireframe, pulled closer, show around the shape's silhouette.
    DrawCurrentGeometry(true, true, GFXDevice::kDrawPassAll, opacity, depthOffset - kOutlineDepthPull,
                        kOutlineLineWidth);
}

void Renderer::CleanUpShapeDrawing() {
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->RemoveAllLights();
    in.cAmbientColor = kOpaqueBlack;
    pGFXDevice->RemoveAllProjectors();
    pGFXDevice->ResetMaterialOverrides();
    in.bUsePerPixelLighting = pGFXDevice->SupportsPerPixelLighting();
    ReleaseDrawnGeometry();
}

void Renderer::ReleaseDrawnGeometry() {
    pGFXDevice->SetVertexSource(nullptr);
    pGFXDevice->SetIndexSource(nullptr);
    pGFXDevice->SetColorSource(nullptr);
    pGFXDevice->SetTangentSource(nullptr);
    pGFXDevice->SetLightMapSource(nullptr);
    pGFXDevice->SetLightMap(nullptr);
    pGFXDevice->SetMaterial(nullptr);
}

bool Renderer::DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor colour, bool wireframe,
                                       bool useVertexColors, bool colorAsDiffuse, bool halveLOD, bool writeDepth,
                                       float depthOffset, GFXVertexBuffer* colorBuffer) {
    if (!pGFXDevice || !object) return true;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetModelMatrix(&object->oTransform.globalMatrix, &object->oTransform.inverseGlobalMatrix);
    const float screenSize = ComputeObjectScreenSize(camera, object, halveLOD);
    in.bDrawFog = false;

    GFXMaterial* material = pGeometryMaterial;
    if (material) {
        material->SetEmissiveColor(colorAsDiffuse ? kOpaqueBlack : colour);
        material->SetDiffuseColor(colorAsDiffuse ? colour : kOpaqueBlack);
        material->SetAmbientColor(kGeometryAmbient);
        material->SetSpecularColor(kOpaqueBlack);
        material->SetUseDepthWrite(writeDepth);
        material->SetOpacity(GetGFXColorAlpha(colour));
        material->SetPreLightingReceiver(useVertexColors);
        material->SetPreLightingType(kGeometryPreLightingType);
    }
    pGFXDevice->SetMaterial(material);

    GFXMeshInstance* instance = GetMeshInstance(object);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (mesh) {
        const float opacity = GFXColorChannelToFloat(instance->GetOpacity());
        for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(i);
            SetupSkinning(mesh, instance, subset);
            in.iPrimitiveType = subset->GetPrimitiveType();
            pGFXDevice->SetVertexSource(subset->GetVB());
            pGFXDevice->SetIndexSource(SelectLOD(subset, screenSize));
            GFXVertexBuffer* colours = nullptr;
            if (useVertexColors) colours = colorBuffer ? colorBuffer : GetColorVB(instance, i);
            pGFXDevice->SetColorSource(colours);
            pGFXDevice->SetTangentSource(nullptr);
            pGFXDevice->SetLightMapSource(nullptr);
            pGFXDevice->SetLightMap(nullptr);
            DrawCurrentGeometry(wireframe, false, GFXDevice::kDrawPassAll, opacity, depthOffset, kDefaultLineWidth);
        }
        instance->UpdateRenderingTime();
    }
    if (material) material->SetPreLightingReceiver(false);
    return true;
}

bool Renderer::SetupModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance) {
    const Transform& transform = object->oTransform;
    const u32 flags = instance ? instance->GetInstanceFlags() : 0;
    const bool point = (flags & GFXMeshInstance::kInstanceFlagPointBillboard) != 0;
    const bool axis = !point && (flags & GFXMeshInstance::kInstanceFlagAxisBillboard);
    if (!camera || !(point || axis))
        return pGFXDevice->SetModelMatrix(&transform.globalMatrix, &transform.inverseGlobalMatrix);

    const Vector3 position = transform.ComputeGlobalTranslation();
    const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
    Vector3 scale = transform.scale;
    if (HasParent(object) && (transform.flags & Transform::kInheritScale))
        scale = scale * object->pParent->oTransform.GetGlobalUniformScale();
    Matrix44 billboard;
    if (point)
        billboard.CreatePointBillboardTransfo(position, eye, camera->oTransform.ComputeGlobalYAxis(), scale);
    else
        billboard.CreateAxisBillboardTransfo(position, eye, transform.ComputeGlobalYAxis(), scale);
    return pGFXDevice->SetModelMatrix(&billboard, nullptr);
}

void Renderer::SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset) {
    Array<const Matrix44*>& joints = pGFXDevice->oInputDatas.aSkinningMatrices;
    joints.RemoveAll(false);
    if (!mesh || !instance || !subset) return;
    if (!(mesh->GetMeshFlags() & GFXMesh::kMeshFlagSkinned) || !instance->IsSkinned() ||
        !(subset->GetFlags() & GFXMeshSubset::kFlagHasSkinningInfos))
        return;
    GFXSkinningData* data = instance->GetSkinningData();
    if (!data || !data->Lock(GFXSkinningData::kLockModeRead)) return;
    // Vertices name their joints by slot: a joint the pose does not have (a damaged mesh) keeps its slot with
    // the identity, rather than being read past the joints or shifting every later joint down a slot.
    static const Matrix44 kIdentity = Matrix44::Identity();
    for (u32 i = 0; i < subset->GetInfluencingJointCount(); ++i) {
        const u8 index = subset->GetInfluencingJointAt(i).iJointIndex;
        const bool known = index != GFXMeshSubset::kNoJointIndex && index < data->GetJointCount();
        joints.Add(known ? &data->GetJointAt(index).mSkinningMatrix : &kIdentity);
    }
    data->Unlock();
}

}  // namespace EngineCore
}  // namespace Veltane
