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

}  // namespace GFXDeviceStageRequests
}  // namespace EngineCore
}  // namespace Veltane
