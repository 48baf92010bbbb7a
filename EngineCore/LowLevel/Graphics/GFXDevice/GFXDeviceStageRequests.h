#pragma once

// Requests on the texture stages of a context, under the context's rule: a
// value is stored, and its dirty bit raised, only when it changes, and the
// stage count grows to cover every stage touched so that the next apply walks
// it. Shared by the immediate drawing modes.

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Veltane {
namespace EngineCore {
namespace GFXDeviceStageRequests {

// Makes the next apply walk the stage.
inline void CoverStage(GFXDeviceContext& context, u32 stage) {
    if (context.iTextureStageCount < stage + 1) context.iTextureStageCount = stage + 1;
}

// Requests one field of a stage (dirty bit 0 for the fields sent whenever the stage is walked).
template <class T, class V>
inline void RequestStage(GFXDeviceContext& context, u32 stage, T& field, V value, u32 dirtyBit) {
    CoverStage(context, stage);
    if (field == T(value)) return;
    field = T(value);
    context.aTextureStages[stage].iDirtyFlags |= dirtyBit;
}

// Gives a stage a 2D texture by its GL name (0: none).
inline void SetStageTexture(GFXDeviceContext& context, u32 stage, u32 name, bool powerOfTwo) {
    GFXDeviceContext::TextureStage& record = context.aTextureStages[stage];
    CoverStage(context, stage);
    if (record.iTexture == name) return;
    record.iTexture = name;
    record.bPowerOfTwo = powerOfTwo ? 1 : 0;
    record.bCubeMap = 0;
}

// The stages a context can give textures to on a device with `units` texture units.
inline u32 UsableStages(u32 units) {
    return units < GFXDeviceContext::kMaxTextureStages ? units : GFXDeviceContext::kMaxTextureStages;
}

// Leaves the stages from `first` up to the unit count without texture; those holding none are not touched.
inline void SwitchStagesOff(GFXDeviceContext& context, u32 first, u32 units) {
    const u32 end = UsableStages(units);
    for (u32 stage = first; stage < end; ++stage)
        if (context.aTextureStages[stage].iTexture != 0) SetStageTexture(context, stage, 0, true);
}

// Stage 0 gives the texture times the vertex colour, in colour and in alpha (the combine encoding's operands).
inline void RequestTextureTimesColour(GFXDeviceContext& context) {
    GFXDeviceContext::TextureStage& stage = context.aTextureStages[0];
    RequestStage(context, 0, stage.eColorOp, GFXDeviceContext::kZero, GFXDeviceContext::kStageColorOp);
    RequestStage(context, 0, stage.aeColorArg[0], GFXDeviceContext::kArgTexture, GFXDeviceContext::kStageColorArg0);
    RequestStage(context, 0, stage.aeColorArg[1], GFXDeviceContext::kOneMinusSrcColor,
                 GFXDeviceContext::kStageColorArg1);
    RequestStage(context, 0, stage.eAlphaOp, GFXDeviceContext::kZero, GFXDeviceContext::kStageAlphaOp);
    RequestStage(context, 0, stage.aeAlphaArg[0], GFXDeviceContext::kArgTexture, GFXDeviceContext::kStageAlphaArg0);
    RequestStage(context, 0, stage.aeAlphaArg[1], GFXDeviceContext::kOneMinusSrcColor,
                 GFXDeviceContext::kStageAlphaArg1);
}

// Stage 0 samples its texture as given: clamped in U, `addressV` in V, the two filters, with no texture matrix
// and no generated coordinates.
template <class Address, class MinFilter, class MagFilter>
inline void RequestPlainSampling(GFXDeviceContext& context, Address addressV, MinFilter minFilter,
                                 MagFilter magFilter) {
    GFXDeviceContext::TextureStage& stage = context.aTextureStages[0];
    RequestStage(context, 0, stage.eAddressU, GFXDeviceContext::kWrapClampEdge, 0);
    RequestStage(context, 0, stage.eAddressV, addressV, 0);
    RequestStage(context, 0, stage.eMinFilter, minFilter, 0);
    RequestStage(context, 0, stage.eMagFilter, magFilter, 0);
    RequestStage(context, 0, stage.bUseTextureMatrix, false, GFXDeviceContext::kStageTextureMatrix);
    RequestStage(context, 0, stage.eTexGen, GFXDeviceContext::kTexGenNone, GFXDeviceContext::kStageTexGen);
}

}  // namespace GFXDeviceStageRequests
}  // namespace EngineCore
}  // namespace Veltane
