// The sea's surface: one call that draws an ocean subset from the device's
// sources. With programs the ocean's own vertex and fragment programs mix the
// reflection, refraction, normal and foam maps; without them the reflection
// map alone is projected onto the screen and combined with the vertex colour.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Draws the ocean with the device's current vertex sources, in a fixed order: reset the context,
// run the common set-up, override the render states, bind and sample the four maps, choose a
// shading path, then draw. Both paths start from the same stage set-up and end in the same draw
// call. The program path packs the matrices, tilings, wave and Fresnel settings into program
// locals, each written with its own tag. The other path sets both program ids to zero and
// configures the reflection stage alone.
typedef GFXDeviceContext Context;
using namespace GFXDeviceStageRequests;

const u32 kOceanVertexProgram = 3;
const u32 kOceanFragmentProgram = 41;
// Stages of the four maps.
enum OceanStage : u32 { kStageReflection = 0, kStageRefraction = 1, kStageNormal = 2, kStageFoam = 3 };
// Program locals and the tags their writers leave.
const u32 kReflectionRows = 0, kRefractionRows = 4, kOffsetLocal = 8, kTilingLocal = 9;
// The reflection and refraction tags interleave, so none of the eight matrix rows shares a tag
// with another, and 65 and 66 stay clear of both sets.
const u8 kReflectionRowTags[4] = {13, 17, 21, 25};
const u8 kRefractionRowTags[4] = {14, 18, 22, 26};
const u8 kOffsetTag = 65, kTilingTag = 66;
// Indexed by the fragment local's slot, so a fifth local needs a fifth tag here.
const u8 kFragmentTags[4] = {30, 31, 32, 33};
// The projected mapping kind of a material modifier.
const u8 kMappingProjected = 5;
const u32 kMinLinear = 0x1A;
const u32 kMaxOceanAnisotropy = 16;
// Below these a divisor counts as zero, and the foam height scale stops growing.
const float kTinyDivisor = 1e-6f;
const float kMinFoamScale = 0.001f;

// The slot picks both the local and its tag, so it must be below 4.
void WriteFragmentLocal(Context& context, u32 slot, float x, float y, float z, float w) {
    context.SetFragmentLocal(slot, x, y, z, w, kFragmentTags[slot]);
}

// Writes the four rows of a projection into a stage's generation planes and four vertex program locals.
void WriteProjection(Context& context, u32 stage, const Matrix44& m, u32 firstLocal, const u8 (&tags)[4]) {
    Context::TextureStage& record = context.aTextureStages[stage];
    for (u32 row = 0; row < 4; ++row) {
        // The matrix is stored by columns, so row 1 is gathered from elements 1, 5, 9 and 13. The
        // generation planes and the program locals get the same four numbers.
        Context::SetLocal(record.afTexGenPlanes[row], m.m[row], m.m[row + 4], m.m[row + 8], m.m[row + 12]);
        context.SetVertexLocal(firstLocal + row, m.m[row], m.m[row + 4], m.m[row + 8], m.m[row + 12], tags[row]);
    }
    // The planes were written straight into the record, so the change has to be flagged by hand.
    record.iDirtyFlags |= Context::kStageTexGen;
}

// Uses one wrap mode for both directions and linear magnification throughout; the callers vary the
// rest.
void RequestSampling(Context& context, u32 stage, u32 wrap, u32 minFilter, u32 anisotropy) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eAddressU, wrap, 0);
    RequestStage(context, stage, record.eAddressV, wrap, 0);
    RequestStage(context, stage, record.eMinFilter, minFilter, 0);
    RequestStage(context, stage, record.eMagFilter, Context::kMagLinear, 0);
    RequestStage(context, stage, record.iMaxAnisotropy, anisotropy, 0);
}

// Minifies trilinearly when the texture has mipmaps, else linearly.
u32 MipmappedFilter(const GFXTexture* texture) {
    // A missing texture takes the linear filter too. The cast gives both arms of the choice the
    // same type.
    return texture && texture->GetLevelCount() > 1 ? u32(Context::kMinLinearMipLinear) : kMinLinear;
}

}  // namespace

// Gives the reciprocal of half the amplitude, but at least 0.001. An amplitude of 4 gives 1 / 2 =
// 0.5; one of 5000 would give 0.0004 and is raised to 0.001, as is the result of any negative
// amplitude.
float GFXDevice::ComputeOceanFoamScale(float wavesAmplitude) {
    const float half = 0.5f * wavesAmplitude;
    // The comparison is negated so that a NaN amplitude also lands here, along with zero and
    // near-zero ones that would make the division blow up.
    if (!(std::fabs(half) >= kTinyDivisor)) return kMinFoamScale;
    const float scale = 1.0f / half;
    return scale > kMinFoamScale ? scale : kMinFoamScale;
}

bool GFXDevice::DrawOcean(GFXColor cSurfaceColor, GFXTexture* pReflectionMap, GFXTexture* pRefractionMap,
                          GFXTexture* pNormalMap, float fNormalMapTiling, GFXTexture* pFoamMap, float fFoamMapTiling,
                          float fWavesAmplitude, float fReflectionNoiseScale, float fRefractionNoiseScale,
                          float fFresnelPower, float fFresnelBias, float fSurfaceColorMaxDistance, bool bWireframe) {
    Context* context = Context::GetCurrent();
    if (context) context->Reset();
    InputDatas& in = oInputDatas;
    // These go into the device's shared input data, and this function does not put the old values
    // back.
    in.bDrawReverseCulling = false;
    in.bDrawWireframe = bWireframe;
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();
    // Without a current context the set-up above has still run, but nothing is drawn and the
    // result is still true.
    if (!context) return true;

    // These requests must follow SetupRS so that they have the last word: the surface is drawn
    // unblended, writes depth and shows both its sides.
    context->Request(context->bBlend, false, Context::kDirtyBlend);
    context->Request(context->bAlphaTest, false, Context::kDirtyAlphaTest);
    context->Request(context->bDepthWrite, true, Context::kDirtyDepthWrite);
    context->Request(context->bDepthTest, true, Context::kDirtyDepthTest);
    context->Request(context->bCullFace, false, Context::kDirtyCullFace);

    // The order must match OceanStage, because the index is used as the stage number.
    GFXTexture* const maps[4] = {pReflectionMap, pRefractionMap, pNormalMap, pFoamMap};
    for (u32 stage = 0; stage < 4; ++stage) {
        const GFXTexture* map = maps[stage];
        // A missing map binds handle 0 and is passed as a power-of-two texture.
        SetStageTexture(*context, stage, map ? map->GetDeviceHandle() : 0, !map || map->IsPowerOfTwo());
    }
    const u32 anisotropy = oCaps.iMaxAnisotropy < kMaxOceanAnisotropy ? oCaps.iMaxAnisotropy : kMaxOceanAnisotropy;
    // The two screen-projected maps mirror at their edges and ignore mipmaps; the two tiled maps
    // repeat.
    RequestSampling(*context, kStageReflection, Context::kWrapMirror, kMinLinear, anisotropy);
    RequestSampling(*context, kStageRefraction, Context::kWrapMirror, kMinLinear, anisotropy);
    RequestSampling(*context, kStageNormal, Context::kWrapRepeat, MipmappedFilter(pNormalMap), anisotropy);
    RequestSampling(*context, kStageFoam, Context::kWrapRepeat, MipmappedFilter(pFoamMap), anisotropy);

    // Evaluation stops at the first failure, so nothing is created unless both kinds of program
    // are enabled, and a failed creation falls back to the path without programs.
    const bool programs = in.bUseVertexPrograms && in.bUseFragmentPrograms &&
                          CreateSpecialVertexProgram(kOceanVertexProgram) &&
                          CreateSpecialFragmentProgram(kOceanFragmentProgram);
    if (!programs) {
        context->iVertexProgram = 0;
        context->iFragmentProgram = 0;
        // The reflection map projected on the screen, read upside down.
        GFXMaterial::TextureMappingModifier projected = {};
        projected.iMappingType = kMappingProjected;
        SetupTextureMappingModifier(&projected, Vector2(0.0f, 1.0f), Vector2(1.0f, -1.0f), Vector3(0.0f, 0.0f, 0.0f),
                                    kStageReflection);
        // The requests below pass a literal 0 as the stage, which has to stay equal to
        // kStageReflection.
        Context::TextureStage& stage = context->aTextureStages[kStageReflection];
        RequestStage(*context, 0, stage.eColorOp, Context::kDstColor, Context::kStageColorOp);
        RequestStage(*context, 0, stage.aeColorArg[0], Context::kArgTexture, Context::kStageColorArg0);
        RequestStage(*context, 0, stage.aeColorArg[1], Context::kOneMinusSrcColor, Context::kStageColorArg1);
        RequestStage(*context, 0, stage.aeColorArg[2], Context::kOneMinusSrcColor, Context::kStageColorArg2);
        RequestStage(*context, 0, stage.eAlphaOp, Context::kSrcAlpha, Context::kStageAlphaOp);
        RequestStage(*context, 0, stage.aeAlphaArg[0], Context::kOneMinusSrcColor, Context::kStageAlphaArg0);
    } else if (!HasLinkedPrograms() || CreateSpecialLinkedProgram(u64(kOceanFragmentProgram) << 32 |
                                                                  kOceanVertexProgram)) {
        const VertexProgram* vertex = aSpecialVertexPrograms.Get(kOceanVertexProgram);
        context->iVertexProgram = vertex ? vertex->iId : 0;

        // The reflection map is read upside down.
        WriteProjection(*context, kStageReflection, ComputeProjectiveTextureMatrix(true), kReflectionRows,
                        kReflectionRowTags);
        WriteProjection(*context, kStageRefraction, ComputeProjectiveTextureMatrix(false), kRefractionRows,
                        kRefractionRowTags);

        context->SetVertexLocal(kTilingLocal, fNormalMapTiling, fFoamMapTiling, 0.0f, 1.0f, kTilingTag);
        // Elements 12 to 15 are the model matrix's last column, its translation.
        const float* t = in.mModel.m + 12;
        // A w near zero yields a zero offset instead of a division by it. A column of (10, 0, 20,
        // 2) gives the offset (5, 0, 10).
        const float inverseW = std::fabs(t[3]) < kTinyDivisor ? 0.0f : 1.0f / t[3];
        context->SetVertexLocal(kOffsetLocal, t[0] * inverseW, t[1] * inverseW, t[2] * inverseW,
                         ComputeOceanFoamScale(fWavesAmplitude), kOffsetTag);
        const Vector3& eye = in.vEyePosition;
        WriteFragmentLocal(*context, 0, eye.x, eye.y, eye.z, 1.0f);
        // The fourth component is the complement of alpha: an alpha of 0.25 is sent as 0.75.
        WriteFragmentLocal(*context, 1, GFXColorChannelToFloat(GetGFXColorRed(cSurfaceColor)),
                           GFXColorChannelToFloat(GetGFXColorGreen(cSurfaceColor)),
                           GFXColorChannelToFloat(GetGFXColorBlue(cSurfaceColor)),
                           1.0f - GFXColorChannelToFloat(GetGFXColorAlpha(cSurfaceColor)));
        WriteFragmentLocal(*context, 2, fFresnelPower, fFresnelBias, fSurfaceColorMaxDistance, 1.0f);
        WriteFragmentLocal(*context, 3, fReflectionNoiseScale, fRefractionNoiseScale, 0.0f, 1.0f);

        const FragmentProgram* fragment = aSpecialFragmentPrograms.Get(kOceanFragmentProgram);
        context->iFragmentProgram = fragment ? fragment->iId : 0;
        // The key must be built exactly as at creation, fragment number in the high 32 bits and
        // vertex number in the low ones, or the lookup misses the program just made.
        if (HasLinkedPrograms())
            BindLinkedProgram(context->apLinkedProgramParams,
                              aSpecialLinkedPrograms.Get(u64(kOceanFragmentProgram) << 32 | kOceanVertexProgram));
    }

    in.iPrimitiveType = 0;
    DrawPrimitives();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
