// Texture stages: one map bound to one stage of the current context, with
// its filters, wrapping and coordinate mapping. Nothing here calls the
// graphics API: each value is requested, and only a changed value raises the
// stage's dirty bit, so a stage that repeats the last draw sends nothing new.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXMaterial M;

// Stages whose generation and texture matrix the vertex configuration records.
constexpr u32 kConfigStages = 4;
// A rotation angle, scale or offset closer than this to the identity counts as none.
constexpr float kIdentityEpsilon = 1e-6f;

// Addressing and filtering modes of the material.
enum AddressingMode : u8 { kAddressingRepeat = 0, kAddressingClamp = 1, kAddressingMirror = 2 };
enum FilteringMode : u8 {
    kFilteringNearest = 0,
    kFilteringBilinear = 1,
    kFilteringTrilinear = 2,
    kFilteringNearestNoMipmaps = 3,
    kFilteringLinearNoMipmaps = 4
};
// Filter values of the context between its nearest and linear-mipmap-linear ends.
constexpr u32 kMinNearestMipNearest = 0x18;
constexpr u32 kMinLinear = 0x1A;
constexpr u32 kMinLinearMipNearest = 0x1B;
// Levels below this mean the texture has no mipmaps to filter between.
constexpr u8 kMipmappedLevels = 2;

// Mapping modifier kinds.
enum MappingKind : u8 {
    kMappingNone = 0,
    kMappingSphere = 1,
    kMappingWorldXY = 2,
    kMappingWorldYZ = 3,
    kMappingWorldXZ = 4,
    kMappingProjected = 5,
    kMappingObjectXY = 6,
    kMappingObjectYZ = 7,
    kMappingObjectXZ = 8
};
// The vertex configuration's generation modes.
enum TexGenMode : u8 { kTexGenModeSphere = 1, kTexGenModeObject = 2, kTexGenModeEye = 3 };

bool IsNear(float a, float b) { return std::fabs(a - b) < kIdentityEpsilon; }

void RaiseStageCount(Context& context, u32 stage) {
    if (context.iTextureStageCount < stage + 1) context.iTextureStageCount = stage + 1;
}

// Requests a stage field under the context's rule: written, and its dirty bit raised, only when it changes.
template <class T, class V>
void RequestStage(Context& context, u32 stage, T& field, V value, u32 dirtyBit = 0) {
    RaiseStageCount(context, stage);
    if (field == T(value)) return;
    field = T(value);
    context.aTextureStages[stage].iDirtyFlags |= dirtyBit;
}

// The context to request from, when there is one and the stage exists in it.
Context* StageContext(u32 stage) {
    Context* context = Context::GetCurrent();
    return context && stage < Context::kMaxTextureStages ? context : nullptr;
}

// Binds a texture name with its target flag; the context sends the binding on every apply, so no dirty bit.
void BindTextureName(Context& context, u32 stage, u32 name, bool powerOfTwo) {
    Context::TextureStage& record = context.aTextureStages[stage];
    if (record.iTexture != name) {
        record.iTexture = name;
        record.bPowerOfTwo = powerOfTwo ? 1 : 0;
        record.bCubeMap = 0;
    }
    RaiseStageCount(context, stage);
}

void BindTexture(Context& context, u32 stage, const GFXTexture* texture, bool powerOfTwo) {
    BindTextureName(context, stage, texture ? texture->GetDeviceHandle() : 0, powerOfTwo);
}

// Every binding starts the stage from untransformed vertex coordinates.
void RequestPlainCoordinates(Context& context, u32 stage) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eTexGen, Context::kTexGenNone, Context::kStageTexGen);
    RequestStage(context, stage, record.bUseTextureMatrix, false, Context::kStageTextureMatrix);
}

void RequestWrap(Context& context, u32 stage, u32 wrap) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eAddressU, wrap);
    RequestStage(context, stage, record.eAddressV, wrap);
}

void RequestFilters(Context& context, u32 stage, u32 minFilter, u32 magFilter) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eMinFilter, minFilter);
    RequestStage(context, stage, record.eMagFilter, magFilter);
}

// Stores generation planes (S, T, R, Q: the matrix's 16 floats in order); new planes must be sent again.
void RequestPlanes(Context& context, u32 stage, const Matrix44& planes) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RaiseStageCount(context, stage);
    if (std::memcmp(record.afTexGenPlanes, planes.m, sizeof(record.afTexGenPlanes)) == 0) return;
    std::memcpy(record.afTexGenPlanes, planes.m, sizeof(record.afTexGenPlanes));
    record.iDirtyFlags |= Context::kStageTexGen;
}

void RequestTextureMatrix(Context& context, u32 stage, const Matrix44& matrix) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.bUseTextureMatrix, true, Context::kStageTextureMatrix);
    if (record.mTextureMatrix == matrix) return;
    record.mTextureMatrix = matrix;
    record.iDirtyFlags |= Context::kStageTextureMatrix;
}

Matrix44 Transposed(const Matrix44& m) {
    Matrix44 t;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) t.m[c * 4 + r] = m.m[r * 4 + c];
    return t;
}

// The planes that give s and t from one pair of position axes: the S and T columns, then (0, 0, 1, 0) and
// (0, 0, 0, 1).
Matrix44 AxisPlanes(u8 kind) {
    Matrix44 planes = Matrix44::Identity();
    if (kind == kMappingWorldYZ || kind == kMappingObjectYZ) {
        planes.m[0] = 0.0f;
        planes.m[1] = 1.0f;
        planes.m[4] = 0.0f;
        planes.m[5] = 0.0f;
        planes.m[6] = 1.0f;
    } else if (kind == kMappingWorldXZ || kind == kMappingObjectXZ) {
        planes.m[5] = 0.0f;
        planes.m[6] = 1.0f;
    }
    return planes;
}

Matrix44 Translation(float x, float y) {
    Matrix44 t = Matrix44::Identity();
    t.m[12] = x;
    t.m[13] = y;
    return t;
}

// The objects a map may come from, one per kind.
struct MapCandidates {
    GFXTexture* pTexture = nullptr;
    GFXTextureClip* pClip = nullptr;
    GFXRenderMap* pRenderMap = nullptr;
    MOVMovie* pMovie = nullptr;
    GFXPixelMap* pPixelMap = nullptr;
};

// Puts the object in the candidate of its kind unless that candidate is filled already.
void FillCandidate(MapCandidates& candidates, u8 kind, Resource* object) {
    switch (kind) {
        case M::kTextureMapTypeTexture:
            if (!candidates.pTexture) candidates.pTexture = static_cast<GFXTexture*>(object);
            break;
        case M::kTextureMapTypeTextureClip:
            if (!candidates.pClip) candidates.pClip = static_cast<GFXTextureClip*>(object);
            break;
        case M::kTextureMapTypeRenderMap:
            if (!candidates.pRenderMap) candidates.pRenderMap = static_cast<GFXRenderMap*>(object);
            break;
        case M::kTextureMapTypeMovie:
            if (!candidates.pMovie) candidates.pMovie = static_cast<MOVMovie*>(object);
            break;
        case M::kTextureMapTypePixelMap:
            if (!candidates.pPixelMap) candidates.pPixelMap = static_cast<GFXPixelMap*>(object);
            break;
        default:
            break;
    }
}

// Picks the texture the candidates show, first match winning. Textures that are drawn into while the game runs
// have no mipmaps worth filtering; a clip with frames ends the search even when its frame at the time is null.
GFXTexture* PickCandidate(const MapCandidates& candidates, float sceneTime, bool& withoutMipmaps) {
    if (candidates.pMovie) {
        if (GFXTexture* texture = candidates.pMovie->GetTexture()) {
            withoutMipmaps = true;
            return texture;
        }
    }
    if (candidates.pRenderMap) {
        if (GFXTexture* texture = candidates.pRenderMap->GetColorTexture()) {
            withoutMipmaps = true;
            return texture;
        }
    }
    if (candidates.pPixelMap) {
        if (GFXTexture* texture = candidates.pPixelMap->GetTexture()) {
            withoutMipmaps = true;
            return texture;
        }
    }
    if (candidates.pClip && candidates.pClip->GetTextureCount() > 0) return candidates.pClip->GetTextureAtTime(sceneTime);
    return candidates.pTexture;
}

// What distinguishes the base map's binding from the effect map's.
struct MapSlot {
    u8 iOverrideType;
    Resource* pOverride;
    M::TextureMapType eMaterialKind;
    Resource* pMaterialObject;
    const M::TextureMappingModifier* pModifier;
    const Vector2* pOffset;
    const Vector2* pScale;
    const Vector3* pRotation;
};

}  // namespace

// Binds the base or effect map described by the slot: override, material map or dummy, in that order.
static bool SetupMapTexture(GFXDevice& device, u32 stage, const MapSlot& slot) {
    Context* context = StageContext(stage);
    if (!context) return true;

    MapCandidates candidates;
    bool withoutMipmaps = false;
    GFXTexture* texture = nullptr;
    if (slot.pOverride && slot.iOverrideType >= M::kTextureMapTypeTexture &&
        slot.iOverrideType <= M::kTextureMapTypePixelMap) {
        FillCandidate(candidates, slot.iOverrideType, slot.pOverride);
        texture = PickCandidate(candidates, device.fSceneTime, withoutMipmaps);
    }
    if (!texture && slot.eMaterialKind != M::kTextureMapTypeNone && slot.pMaterialObject) {
        FillCandidate(candidates, slot.eMaterialKind, slot.pMaterialObject);
        texture = PickCandidate(candidates, device.fSceneTime, withoutMipmaps);
    }
    // What these show changes with the time or with what is drawn into them, while the draw's inputs stay.
    if (candidates.pClip || candidates.pMovie || candidates.pRenderMap || candidates.pPixelMap)
        device.NoteRedrawVolatile();

    if (texture) {
        if (texture->GetLevelCount() < kMipmappedLevels) withoutMipmaps = true;
        BindTexture(*context, stage, texture, texture->IsPowerOfTwo());
    } else {
        const GFXTexture* dummy = device.pDummyTexture;
        BindTexture(*context, stage, dummy, !dummy || dummy->IsPowerOfTwo());
    }
    RequestPlainCoordinates(*context, stage);
    device.SetupTextureFilteringAndAddressing(device.oInputDatas.pMaterial, stage, withoutMipmaps);
    device.SetupTextureMappingModifier(slot.pModifier, *slot.pOffset, *slot.pScale, *slot.pRotation, stage);
    return true;
}

bool GFXDevice::SetupBaseTexture(u32 stage) {
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const MapSlot slot = {in.iOverriddenBaseMapType,
                          in.pOverriddenBaseMap,
                          material ? material->GetBaseMapType() : M::kTextureMapTypeNone,
                          material ? material->GetBaseMapObject() : nullptr,
                          material ? material->GetBaseMapModifier() : nullptr,
                          &in.vAdditionalBaseMapUVOffset,
                          &in.vAdditionalBaseMapUVScale,
                          &in.vAdditionalBaseMapUVRotation};
    return SetupMapTexture(*this, stage, slot);
}

bool GFXDevice::SetupEffectTexture(u32 stage) {
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const MapSlot slot = {in.iOverriddenEffectMapType,
                          in.pOverriddenEffectMap,
                          material ? material->GetEffectMapType() : M::kTextureMapTypeNone,
                          material ? material->GetEffectMapObject() : nullptr,
                          material ? material->GetEffectMapModifier() : nullptr,
                          &in.vAdditionalEffectMapUVOffset,
                          &in.vAdditionalEffectMapUVScale,
                          &in.vAdditionalEffectMapUVRotation};
    return SetupMapTexture(*this, stage, slot);
}

bool GFXDevice::SetupLightMapTexture(u32 stage) {
    Context* context = StageContext(stage);
    if (!context) return true;
    InputDatas& in = oInputDatas;
    BindTexture(*context, stage, in.pLightMap, true);
    RequestPlainCoordinates(*context, stage);
    RequestWrap(*context, stage, Context::kWrapClampEdge);
    if (in.bLightMapNearestFiltering) RequestFilters(*context, stage, Context::kMinNearest, Context::kMagNearest);
    else RequestFilters(*context, stage, kMinLinear, Context::kMagLinear);
    SetupTextureMappingModifier(&in.oLightMapMappingModifier, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f),
                                Vector3(0.0f, 0.0f, 0.0f), stage);
    return true;
}

// Binds a normal or specular map; a material without that map gets the dummy rather than a null read.
static void SetupDetailTexture(GFXDevice& device, u32 stage, const GFXTexture* texture, bool normalMap) {
    Context* context = StageContext(stage);
    if (!context) return;
    if (!texture) texture = device.pDummyTexture;
    BindTexture(*context, stage, texture, !texture || texture->IsPowerOfTwo());
    RequestPlainCoordinates(*context, stage);
    const bool mipmapped = texture && texture->GetLevelCount() >= kMipmappedLevels;
    device.SetupTextureFilteringAndAddressing(device.oInputDatas.pMaterial, stage, !mipmapped);
    // Normals are never sampled coarsely: a blocky normal map shows as faceted lighting.
    if (normalMap && mipmapped) RequestFilters(*context, stage, Context::kMinLinearMipLinear, Context::kMagLinear);
}

bool GFXDevice::SetupNormalTexture(u32 stage) {
    const GFXMaterial* material = oInputDatas.pMaterial;
    SetupDetailTexture(*this, stage, material ? material->GetNormalMap() : nullptr, true);
    return true;
}

bool GFXDevice::SetupSpecularTexture(u32 stage) {
    const GFXMaterial* material = oInputDatas.pMaterial;
    SetupDetailTexture(*this, stage, material ? material->GetSpecularMap() : nullptr, false);
    return true;
}

// Binds a built-in texture repeated and unfiltered; the anisotropy stays as it was.
static void SetupBuiltInTexture(u32 stage, const GFXTexture* texture) {
    Context* context = StageContext(stage);
    if (!context) return;
    BindTexture(*context, stage, texture, true);
    RequestPlainCoordinates(*context, stage);
    RequestWrap(*context, stage, Context::kWrapRepeat);
    RequestFilters(*context, stage, Context::kMinNearest, Context::kMagNearest);
}

bool GFXDevice::SetupDummyTexture(u32 stage) {
    SetupBuiltInTexture(stage, pDummyTexture);
    return true;
}

bool GFXDevice::SetupNoiseTexture(u32 stage) {
    SetupBuiltInTexture(stage, pNoiseTexture);
    return true;
}

void GFXDevice::SetupTextureFilteringAndAddressing(const GFXMaterial* material, u32 stage, bool withoutMipmaps) {
    Context* context = StageContext(stage);
    if (!context || !material) return;
    Context::TextureStage& record = context->aTextureStages[stage];

    switch (material->GetTextureAddressingMode()) {
        case kAddressingRepeat: RequestWrap(*context, stage, Context::kWrapRepeat); break;
        case kAddressingClamp: RequestWrap(*context, stage, Context::kWrapClampEdge); break;
        case kAddressingMirror: RequestWrap(*context, stage, Context::kWrapMirror); break;
        default: break;
    }

    // Software renderers filter linearly at a heavy cost: they sample the nearest texel instead.
    const bool hardware = oCaps.bHardwareRendering;
    const u32 nearestMin = withoutMipmaps ? u32(Context::kMinNearest) : kMinNearestMipNearest;
    const u32 level = oInputDatas.iTextureAnisotropyLevel;
    switch (material->GetTextureFilteringMode()) {
        case kFilteringNearest:
            RequestFilters(*context, stage, nearestMin, Context::kMagNearest);
            RequestStage(*context, stage, record.iMaxAnisotropy, 1u);
            break;
        case kFilteringBilinear:
        case kFilteringTrilinear: {
            const bool trilinear = material->GetTextureFilteringMode() == kFilteringTrilinear;
            if (!hardware) RequestFilters(*context, stage, nearestMin, Context::kMagNearest);
            else if (withoutMipmaps) RequestFilters(*context, stage, kMinLinear, Context::kMagLinear);
            else
                RequestFilters(*context, stage, trilinear ? u32(Context::kMinLinearMipLinear) : kMinLinearMipNearest,
                               Context::kMagLinear);
            RequestStage(*context, stage, record.iMaxAnisotropy, level);
            break;
        }
        case kFilteringNearestNoMipmaps:
            RequestFilters(*context, stage, Context::kMinNearest, Context::kMagNearest);
            RequestStage(*context, stage, record.iMaxAnisotropy, 1u);
            break;
        case kFilteringLinearNoMipmaps:
            if (hardware) RequestFilters(*context, stage, kMinLinear, Context::kMagLinear);
            else RequestFilters(*context, stage, Context::kMinNearest, Context::kMagNearest);
            RequestStage(*context, stage, record.iMaxAnisotropy, level);
            break;
        default:
            RequestStage(*context, stage, record.iMaxAnisotropy, level);
            break;
    }
}

Matrix44 GFXDevice::ComputeProjectiveTextureMatrix(bool flipped) const {
    const InputDatas& in = oInputDatas;
    // Screen position, from -1..1 to 0..1 (read upside down when flipped), then through the tile the camera draws.
    Matrix44 tile = Matrix44::Identity();
    tile.m[0] = in.vTileScale.x;
    tile.m[5] = in.vTileScale.y;
    tile.m[12] = in.vTileOffset.x;
    tile.m[13] = in.vTileOffset.y;
    Matrix44 bias = Matrix44::Identity();
    bias.m[0] = bias.m[5] = bias.m[12] = bias.m[13] = 0.5f;
    if (flipped) bias.m[5] = -0.5f;
    return tile * bias * in.mProj * in.mView * in.mModel;
}

void GFXDevice::SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* modifier, const Vector2& offset,
                                            const Vector2& scale, const Vector3& rotation, u32 stage) {
    Context* context = StageContext(stage);
    if (!context) return;
    const InputDatas& in = oInputDatas;
    Context::TextureStage& record = context->aTextureStages[stage];
    const bool recorded = stage < kConfigStages;

    // Coordinate generation.
    const u8 kind = modifier ? modifier->iMappingType : u8(kMappingNone);
    if (kind == kMappingSphere) {
        RequestStage(*context, stage, record.eTexGen, Context::kTexGenSphere, Context::kStageTexGen);
        if (recorded) oVPUConfig.aTexGenMode[stage] = kTexGenModeSphere;
    } else if (kind >= kMappingWorldXY && kind <= kMappingObjectXZ && kind != kMappingProjected) {
        const bool world = kind <= kMappingWorldXZ;
        if (world) NoteRedrawVolatile();
        const Matrix44 planes = world ? Transposed(in.mModel) * AxisPlanes(kind) : AxisPlanes(kind);
        RequestStage(*context, stage, record.eTexGen, Context::kTexGenObjectLinear, Context::kStageTexGen);
        RequestPlanes(*context, stage, planes);
        if (recorded) oVPUConfig.aTexGenMode[stage] = kTexGenModeObject;
    } else if (kind == kMappingProjected) {
        NoteRedrawVolatile();
        const Matrix44 planes = Transposed(ComputeProjectiveTextureMatrix(false));
        RequestStage(*context, stage, record.eTexGen, Context::kTexGenEyeLinear, Context::kStageTexGen);
        RequestPlanes(*context, stage, planes);
        if (recorded) oVPUConfig.aTexGenMode[stage] = kTexGenModeEye;
    }

    // Animation: the waves run on the device clock.
    const u8 waves = modifier ? modifier->iActiveWaves : 0;
    if (waves == 0 && offset.x == 0.0f && offset.y == 0.0f && scale.x == 1.0f && scale.y == 1.0f &&
        std::fabs(rotation.z) < kIdentityEpsilon)
        return;
    if (waves != 0) NoteRedrawVolatile();
    const float t = oTimer.GetElapsed();
    const float su = scale.x * ((waves & M::kActiveWaveUScale) ? modifier->oUScaleWave.Evaluate(t) : 1.0f);
    const float sv = scale.y * ((waves & M::kActiveWaveVScale) ? modifier->oVScaleWave.Evaluate(t) : 1.0f);
    const float ou = offset.x + ((waves & M::kActiveWaveUOffset) ? modifier->oUOffsetWave.Evaluate(t) : 0.0f);
    const float ov = offset.y + ((waves & M::kActiveWaveVOffset) ? modifier->oVOffsetWave.Evaluate(t) : 0.0f);

    Matrix44 matrix = Matrix44::Identity();
    if (std::fabs(rotation.z) >= kIdentityEpsilon) {
        // Scale and turn about the centre, then shift by the offset in the turned, scaled frame.
        Quaternion turn;
        turn.SetAngles(0.0f, 0.0f, rotation.z);
        Matrix44 scaled = Matrix44::Identity();
        scaled.m[0] = su;
        scaled.m[5] = sv;
        scaled.Rotate(turn);
        matrix = Translation(rotation.x, rotation.y) * scaled * Translation(-rotation.x, -rotation.y);
        const Vector3 shift = matrix.TransformVector33(Vector3(ou, ov, 0.0f));
        matrix.m[12] += shift.x;
        matrix.m[13] += shift.y;
        matrix.m[14] += shift.z;
    } else {
        if (!IsNear(su, 1.0f)) matrix.m[0] = su;
        if (!IsNear(sv, 1.0f)) {
            matrix.m[4] = 0.0f;
            matrix.m[5] = sv;
            matrix.m[6] = 0.0f;
        }
        matrix.m[12] = ou;
        matrix.m[13] = ov;
    }
    RequestTextureMatrix(*context, stage, matrix);
    if (recorded) oVPUConfig.aTexMatrix[stage] = true;
}

}  // namespace EngineCore
}  // namespace Veltane
