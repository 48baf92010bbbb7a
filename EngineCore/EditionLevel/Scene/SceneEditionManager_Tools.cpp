/*
 * Keeps the nine flags that say which axes each tool mode may use, and answers whether an axis is
 * enabled. A change of mode or option rebuilds the flags from the selection and then picks the
 * axis again, in that order, because picking drops an axis whose flag is clear. It also refills
 * the paint brush's vertices from the terrain.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The constraints come in threes: translation, rotation, scale, each X, Y, Z.
const u32 kConstraintCount = 9;
const u32 kFirstScaleConstraint = 6;
const u8 kAxisAll = 4;

}  // namespace

void SceneEditionManager::SetToolMode(ToolMode mode) {
    iToolMode = mode;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

void SceneEditionManager::SetToolOption(ToolOption option) {
    iToolOption = option;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

void SceneEditionManager::ResetToolConstraints(bool allowed) {
    for (u32& constraint : bToolConstraints) constraint = allowed;
}

void SceneEditionManager::NarrowToolConstraints(u32 mask) {
    // Bit i stands for flag i, and flags are only ever cleared: a mask of 7 leaves translation as
    // it was and forbids rotation and scale.
    for (u32 i = 0; i < kConstraintCount; ++i) {
        if (!(mask & (1u << i))) bToolConstraints[i] = 0;
    }
}

// Narrows the flags as they stand, without resetting them first.
void SceneEditionManager::UpdateToolConstraints(const Object* object) {
    if (object && object->pEditionData) NarrowToolConstraints(object->pEditionData->iToolAxisMask);
}

void SceneEditionManager::ComputeToolConstraints() {
    if (pScene && IsObjectSelected(pMainObject)) {
        // The root of what the host edits may only be scaled.
        for (u32 i = 0; i < kConstraintCount; ++i) bToolConstraints[i] = i >= kFirstScaleConstraint;
        return;
    }
    ResetToolConstraints(true);
    // Such a group keeps all nine flags, whatever its objects' masks say.
    if (pScene && IsSelectionMatchingPattern(kPatternGroupWithMembers)) return;
    // Narrowing by each mask in turn leaves what all of them allow: their AND, applied once.
    u32 allowed = ObjectEditionData::kToolAxisAll;
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) {
        const Object* object = aSelectedObjects[i];
        if (object->pEditionData) allowed &= object->pEditionData->iToolAxisMask;
    }
    NarrowToolConstraints(allowed);
}

bool SceneEditionManager::IsAxisEnabled(u8 axis) const {
    if (bToolDisabled) return false;
    if (iToolMode < kToolModeTranslation || iToolMode > kToolModeScale || axis < 1 || axis > 3) return false;
    // The range check above keeps this index within the nine flags: scaling along Y reads (3 - 1)
    // * 3 + 1 = 7.
    if (!bToolConstraints[(iToolMode - 1) * 3 + (axis - 1)]) return false;
    // During a drag only the axis in use stays enabled, or all three in a uniform scaling.
    if (!bToolInUse) return true;
    return iToolSelectedAxis == axis || (iToolMode == kToolModeScale && iToolSelectedAxis == kAxisAll);
}

bool SceneEditionManager::ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float f) {
    aPaintBrushSplatVertices.RemoveAll(false);
    Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    return terrain && terrain->ComputeSplatVertices(centre, size, f, aPaintBrushSplatVertices);
}

}  // namespace EngineCore
}  // namespace Veltane
