// The vertex stage of a draw: skinning (by the vertex program's bone palette
// or on the processor into the shared skinning buffer), the generic vertex
// program's parameters, the context's vertex streams and the program itself.
// Nothing here calls GL: it all lands in the current context, which sends it
// when the primitives are drawn.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Ctx;
typedef GFXVertexBuffer VB;

// Vertex program locals of the height fog and the bone palette, with the tags their writes leave.
constexpr u32 kModelRowYLocal = 0;
constexpr u32 kHeightFogLocal = 1;
constexpr u32 kFirstBoneLocal = 2;
constexpr u32 kLocalsPerBone = 3;
constexpr u8 kTagModelRowY = 12;
constexpr u8 kTagHeightFog = 37;
constexpr u8 kTagBoneRow = 0;

// Weights are bytes: a full weight of 255 is 1.0.
constexpr float kWeightScale = 0.003921569f;
// Shorter skinned normals than this have no direction left to keep.
constexpr float kMinSquaredNormal = 1e-10f;
// Texture-coordinate sets a vertex can carry; the lightmap byte names one of them.
constexpr u8 kTexCoordSetCount = 3;
// The texture effect that mixes two maps by the vertex alpha.
constexpr u8 kTextureEffectVertexAlphaBlend = 3;

// Row r of a matrix as the programs read it: storage elements r, r + 4, r + 8, r + 12.
void WriteMatrixRow(Ctx& context, u32 slot, const Matrix44& m, u32 row, u8 tag) {
    context.SetVertexLocal(slot, m.m[row], m.m[row + 4], m.m[row + 8], m.m[row + 12], tag);
}

bool HasComponent(const VB* buffer, u32 component) {
    return buffer && buffer->GetComponentOffset(component) != VB::kNoComponent;
}

// Points a stream at `offset` bytes into every vertex of the buffer: its hardware copy when it has one, else its
// system copy.
void BindStream(Ctx& context, u32 stream, const VB& buffer, u32 offset) {
    const u32 hardware = buffer.GetHardwareBuffer();
    context.apStreamData[stream] = hardware ? nullptr : buffer.GetVertexData();
    context.aiStreamBuffer[stream] = hardware;
    context.aiStreamStride[stream] = buffer.GetStride();
    context.aiStreamOffset[stream] = offset;
}

void BindComponent(Ctx& context, u32 stream, const VB& buffer, u32 component, u32 base) {
    if (HasComponent(&buffer, component)) BindStream(context, stream, buffer, base + buffer.GetComponentOffset(component));
}

// Where one vertex's parts lie, in the source and in the shared buffer.
struct SkinningLayout {
    u32 iSourceStride;
    u32 iTargetStride;
    u8 iInfluences;
    u8 iSourcePosition, iSourceNormal, iSourceTexCoord0, iSourceColor, iSourceWeights, iSourceBones;
    u8 iTargetPosition, iTargetNormal, iTargetTexCoord0, iTargetColor;
    bool bNormals;
    bool bTexCoord0;
    bool bColor;
};

// Skins one vertex: the weighted sum of its influences' transforms of the position, and of the normal when
// there is one to skin, scaled to weights of 1.0. A zero weight ends the list, and an influence naming a bone
// past the palette is skipped: a malformed mesh must not read past the pointers.
template <bool kNormals, u32 kInfluences>
void SkinVertex(const u8* weights, const u8* bones, const Matrix44* const* palette, u32 boneCount, const float* p,
                const float* n, float* position, float* normal) {
    float sumP[3] = {0.0f, 0.0f, 0.0f};
    float sumN[3] = {0.0f, 0.0f, 0.0f};
    for (u32 k = 0; k < kInfluences && weights[k] != 0; ++k) {
        if (bones[k] >= boneCount) continue;
        const float* m = palette[bones[k]]->m;
        const float w = float(weights[k]);
        for (u32 row = 0; row < 3; ++row) {
            sumP[row] += w * (m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row]);
            if (kNormals) sumN[row] += w * (m[row] * n[0] + m[4 + row] * n[1] + m[8 + row] * n[2]);
        }
    }
    for (u32 row = 0; row < 3; ++row) position[row] = sumP[row] * kWeightScale;
    if (!kNormals) return;
    for (u32 row = 0; row < 3; ++row) sumN[row] *= kWeightScale;
    const float squared = sumN[0] * sumN[0] + sumN[1] * sumN[1] + sumN[2] * sumN[2];
    const float scale = squared > kMinSquaredNormal ? 1.0f / std::sqrt(squared) : 0.0f;
    for (u32 row = 0; row < 3; ++row) normal[row] = sumN[row] * scale;
}

// Skins `count` vertices from a locked source range into a locked target range; one loop per choice of normals
// and per influence count, so that the per-vertex work has no test or loop bound of its own.
template <bool kNormals, u32 kInfluences>
void SkinVertices(const SkinningLayout& l, const u8* source, u8* target, u32 count, const Matrix44* const* palette,
                  u32 boneCount) {
    for (u32 i = 0; i < count; ++i, source += l.iSourceStride, target += l.iTargetStride) {
        float p[3], n[3] = {0.0f, 0.0f, 0.0f}, position[3], normal[3];
        std::memcpy(p, source + l.iSourcePosition, sizeof(p));
        if (kNormals) std::memcpy(n, source + l.iSourceNormal, sizeof(n));
        SkinVertex<kNormals, kInfluences>(source + l.iSourceWeights, source + l.iSourceBones, palette, boneCount, p,
                                          n, position, normal);
        std::memcpy(target + l.iTargetPosition, position, sizeof(position));
        if (kNormals) std::memcpy(target + l.iTargetNormal, normal, sizeof(normal));
        if (l.bTexCoord0) std::memcpy(target + l.iTargetTexCoord0, source + l.iSourceTexCoord0, 2 * sizeof(float));
        if (l.bColor) std::memcpy(target + l.iTargetColor, source + l.iSourceColor, 4);
    }
}

typedef void (*SkinFunction)(const SkinningLayout&, const u8*, u8*, u32, const Matrix44* const*, u32);

// The skinning loop of a layout: by whether normals are skinned, then by the influences per vertex (0 to 4).
SkinFunction ChooseSkinFunction(const SkinningLayout& l) {
    static const SkinFunction kFunctions[2][VB::kMaxWeightsPerVertex + 1] = {
        {SkinVertices<false, 0>, SkinVertices<false, 1>, SkinVertices<false, 2>, SkinVertices<false, 3>,
         SkinVertices<false, 4>},
        {SkinVertices<true, 0>, SkinVertices<true, 1>, SkinVertices<true, 2>, SkinVertices<true, 3>,
         SkinVertices<true, 4>}};
    return kFunctions[l.bNormals ? 1 : 0][l.iInfluences];
}

// The layout of a skin from source to target; false when the source lacks what skinning reads.
bool MakeSkinningLayout(const VB& source, const VB& target, bool lit, SkinningLayout& l) {
    if (!HasComponent(&source, VB::kComponentPosition) || !HasComponent(&source, VB::kComponentWeights) ||
        !HasComponent(&source, VB::kComponentJointIndices))
        return false;
    l.iSourceStride = source.GetStride();
    l.iTargetStride = target.GetStride();
    const u8 influences = source.GetMaxSkinningWeights();
    l.iInfluences = influences < VB::kMaxWeightsPerVertex ? influences : VB::kMaxWeightsPerVertex;
    l.iSourcePosition = source.GetComponentOffset(VB::kComponentPosition);
    l.iSourceNormal = source.GetComponentOffset(VB::kComponentNormal);
    l.iSourceTexCoord0 = source.GetComponentOffset(VB::kComponentTexCoord0);
    l.iSourceColor = source.GetComponentOffset(VB::kComponentColor);
    l.iSourceWeights = source.GetComponentOffset(VB::kComponentWeights);
    l.iSourceBones = source.GetComponentOffset(VB::kComponentJointIndices);
    l.iTargetPosition = target.GetComponentOffset(VB::kComponentPosition);
    l.iTargetNormal = target.GetComponentOffset(VB::kComponentNormal);
    l.iTargetTexCoord0 = target.GetComponentOffset(VB::kComponentTexCoord0);
    l.iTargetColor = target.GetComponentOffset(VB::kComponentColor);
    // Normals are only worth skinning for a lit pass.
    l.bNormals = lit && l.iSourceNormal != VB::kNoComponent && l.iTargetNormal != VB::kNoComponent;
    l.bTexCoord0 = l.iSourceTexCoord0 != VB::kNoComponent && l.iTargetTexCoord0 != VB::kNoComponent;
    l.bColor = l.iSourceColor != VB::kNoComponent && l.iTargetColor != VB::kNoComponent;
    return l.iTargetPosition != VB::kNoComponent;
}

}  // namespace

bool GFXDevice::SetupVPU() {
    if (!SetupVPUConfig()) return false;
    return oInputDatas.bUseVertexPrograms ? SetupVPU_PFP() : SetupVPU_FFP();
}

bool GFXDevice::SetupVPU_FFP() {
    if (bSkinning) SetupVPU_SkinningC();
    return SetupVPU_Streams();
}

bool GFXDevice::SetupVPU_PFP() {
    Ctx* context = Ctx::GetCurrent();
    if (context && oVPUConfig.bHeightFog) {
        NoteRedrawVolatile();
        WriteMatrixRow(*context, kModelRowYLocal, oInputDatas.mModel, 1, kTagModelRowY);
        context->SetVertexLocal(kHeightFogLocal, oInputDatas.fDrawFogHeight, 0.0f, 0.0f, 0.0f, kTagHeightFog);
    }
    if (bSkinning && oInputDatas.aSkinningMatrices.GetCount() == 0) {
        // Without bones a skinning program would collapse every vertex to the origin: the mesh is drawn as it is
        // stored, by the plain program of its configuration.
        bSkinning = false;
        bGPUSkinning = false;
        oVPUConfig.iBoneInfluences = 0;
    } else if (bSkinning) {
        if (bGPUSkinning)
            SetupVPU_SkinningVP();
        else
            SetupVPU_SkinningC();
    }
    return SetupVPU_Streams();
}

bool GFXDevice::SetupVPU_SkinningVP() {
    Ctx* context = Ctx::GetCurrent();
    const Array<const Matrix44*>& palette = oInputDatas.aSkinningMatrices;
    // The configuration only chooses this path for a palette that fits the locals; the check keeps a caller that
    // did not ask it from writing past them.
    const u32 fitting = (Ctx::kVPParamCount - kFirstBoneLocal) / kLocalsPerBone;
    const u32 count = palette.GetCount() < fitting ? palette.GetCount() : fitting;
    for (u32 j = 0; context && j < count; ++j) {
        const u32 slot = kFirstBoneLocal + kLocalsPerBone * j;
        for (u32 row = 0; row < kLocalsPerBone; ++row) WriteMatrixRow(*context, slot + row, *palette[j], row, kTagBoneRow);
    }
    bGPUSkinning = true;
    return true;
}

bool GFXDevice::SetupVPU_SkinningC() {
    bGPUSkinning = false;
    GFXVertexBuffer* source = oInputDatas.pVertexSource;
    const u32 count = source ? source->GetVertexCount() : 0;
    if (!source || !CheckSkinningBuffer(count)) {
        // Nothing was written for this draw: it must not read the shared buffer.
        bSkinning = false;
        return false;
    }
    GFXVertexBuffer* target = pSkinningBuffer;
    const Array<const Matrix44*>& palette = oInputDatas.aSkinningMatrices;
    const bool lit = oInputDatas.aPassDirectionalLights.GetCount() + oInputDatas.aPassPointLights.GetCount() != 0;
    SkinningLayout layout;
    if (palette.GetCount() == 0 || !MakeSkinningLayout(*source, *target, lit, layout) ||
        !source->Lock(VB::kLockModeRead, 0, 0, VB::kLockOptionNone)) {
        bSkinning = false;
        return true;
    }

    // All skinned draws of a frame share the buffer as a ring: a draw that fits behind the last one appends
    // without disturbing what the GPU may still be reading; one that does not starts over on a fresh buffer.
    u32 base = 0;
    u32 option = VB::kLockOptionDiscard;
    if (u64(iSkinningNext) + count < target->GetVertexCount()) {
        base = iSkinningNext;
        option = VB::kLockOptionNoOverwrite;
    }
    if (!target->Lock(VB::kLockModeWrite, base, count, option)) {
        source->Unlock();
        bSkinning = false;
        return true;
    }
    iSkinningBase = base;
    ChooseSkinFunction(layout)(layout, source->GetLockPointer(), target->GetLockPointer(), count, palette.GetData(),
                               palette.GetCount());
    iSkinningNext = base + count;
    target->Unlock();
    source->Unlock();
    return true;
}

void GFXDevice::SetupImmediateSources(GFXVertexBuffer* vertices, GFXVertexBuffer* colours) {
    SetIndexSource(nullptr);
    SetVertexSource(vertices);
    SetColorSource(colours);
    SetTangentSource(nullptr);
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();
}

bool GFXDevice::SetupVPU_Streams() {
    Ctx* context = Ctx::GetCurrent();
    if (!context) return true;
    const InputDatas& in = oInputDatas;
    std::memset(context->apStreamData, 0, sizeof(context->apStreamData));
    std::memset(context->aiStreamBuffer, 0, sizeof(context->aiStreamBuffer));
    std::memset(context->aiStreamStride, 0, sizeof(context->aiStreamStride));
    std::memset(context->aiStreamOffset, 0, sizeof(context->aiStreamOffset));
    bVertexColorStream = false;
    if (!in.pVertexSource) {
        context->Request(context->bColorMaterial, false, Ctx::kDirtyColorMaterial);
        return true;
    }

    // The processor's skin lives in the shared buffer from the draw's base vertex on.
    const bool skinnedHere = bSkinning && !bGPUSkinning && pSkinningBuffer;
    const VB& vertices = skinnedHere ? *pSkinningBuffer : *in.pVertexSource;
    const u32 base = skinnedHere ? u32(vertices.GetStride()) * iSkinningBase : 0;
    BindComponent(*context, Ctx::kStreamPosition, vertices, VB::kComponentPosition, base);
    BindComponent(*context, Ctx::kStreamNormal, vertices, VB::kComponentNormal, base);
    BindComponent(*context, Ctx::kStreamTexCoord0, vertices, VB::kComponentTexCoord0, base);
    // The skin carries only the first coordinate set: the shared buffer's second set belongs to no draw.
    if (!skinnedHere) BindComponent(*context, Ctx::kStreamTexCoord1, vertices, VB::kComponentTexCoord1, base);
    if (bGPUSkinning) {
        BindComponent(*context, Ctx::kStreamSkinningWeights, vertices, VB::kComponentWeights, base);
        BindComponent(*context, Ctx::kStreamSkinningIndices, vertices, VB::kComponentJointIndices, base);
    }

    if (in.bUseFragmentPrograms && HasComponent(in.pTangentSource, VB::kComponentTangent))
        BindComponent(*context, Ctx::kStreamTangent, *in.pTangentSource, VB::kComponentTangent, 0);

    const u32 flags = in.pMaterial ? in.pMaterial->GetMaterialFlags() : 0;
    const bool preLit = (flags & GFXMaterial::kFlagPreLightingReceiver) != 0;
    if (in.pLightMapSource && in.pLightMap && preLit && (flags & GFXMaterial::kFlagPreLightingType2) &&
        !in.bAdditivePass) {
        const u8 set = in.pLightMapSource->GetLightMapTexCoordSet();
        if (set < kTexCoordSetCount)
            BindComponent(*context, Ctx::kStreamLightMapTexCoord, *in.pLightMapSource, VB::kComponentTexCoord0 + set,
                          0);
    }

    bool colour = HasComponent(in.pColorSource, VB::kComponentColor);
    if (colour && !in.bUseVertexPrograms) {
        // The fixed stages would multiply a vertex colour in where the pass does not want one.
        const bool vertexAlphaBlend =
            in.pMaterial && in.pMaterial->GetTextureEffectType() == kTextureEffectVertexAlphaBlend;
        if (in.bAdditivePass || (vertexAlphaBlend && !preLit)) colour = false;
    }
    bVertexColorStream = colour;
    if (colour) BindComponent(*context, Ctx::kStreamColor, *in.pColorSource, VB::kComponentColor, 0);
    context->Request(context->bColorMaterial, colour, Ctx::kDirtyColorMaterial);
    return true;
}

bool GFXDevice::SetupVPU2() { return oInputDatas.bUseVertexPrograms ? SetupVPU2_PFP() : SetupVPU2_FFP(); }

bool GFXDevice::SetupVPU2_PFP() {
    Ctx* context = Ctx::GetCurrent();
    if (!context) return false;
    const u32 id = GetGenericVertexProgramID(oVPUConfig);
    const VertexProgram* program = aGenericVertexPrograms.Get(id);
    if (!program && CreateGenericVertexProgram(id)) program = aGenericVertexPrograms.Get(id);
    context->iVertexProgram = program ? program->iId : 0;
    if (!program) return false;

    if (!HasLinkedPrograms()) return true;
    const u64 key = u64(GetGenericFragmentProgramID(oFPUConfig)) << 32 | id;
    const LinkedProgram* linked = aGenericLinkedPrograms.Get(key);
    if (!linked && CreateGenericLinkedProgram(key)) linked = aGenericLinkedPrograms.Get(key);
    return BindLinkedProgram(context->apLinkedProgramParams, linked);
}

}  // namespace EngineCore
}  // namespace Veltane
