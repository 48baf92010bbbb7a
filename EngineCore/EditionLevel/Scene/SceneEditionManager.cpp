/*
 * Sets up, resets and tears down the editing state of one scene, and answers which objects a ray
 * meets and which objects the editor shows. The constructor gives the fields their first values
 * and adds the default layer; the scene pointer stays null until SetScene, and ray searches find
 * nothing until then. Clear serves both as the reset before a load and as the first half of
 * destruction, so it must leave a state on which it can run again. The display filter it resets is
 * the one the visibility test reads.
 */
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Gives up one reference per entry, then empties the list. The arrays hold plain pointers, so
// emptying one without this loop would leak its references. Null entries are skipped.
void ReleaseObjects(Array<Object*, 0>& objects, bool freeMemory) {
    for (u32 i = 0; i < objects.GetCount(); ++i) {
        if (objects[i]) objects[i]->Release();
    }
    objects.RemoveAll(freeMemory);
}

}  // namespace

SceneEditionManager::SceneEditionManager()
    : pScene(nullptr),
      pMainObject(nullptr),
      pPreviewObject(nullptr),
      pTemporaryPreviewObject(nullptr),
      iSelectionCursor(0),
      iDefaultLayer(0),
      pPickedObject(nullptr),
      pPickedMaterial(nullptr),
      pPickedParticleSystem(nullptr),
      iPickedMeshSubset(kNothingPicked),
      iPickedMeshFace(kNothingPicked),
      iPickedTerrainChunk(kNothingPicked),
      iPickedTerrainRoadPoint(kNothingPicked),
      iToolMode(kToolModeNone),
      iToolOption(kToolOptionNone),
      // Written by the tool computation before anything reads it; a neutral size meanwhile.
      fToolScale(1.0f),
      iToolSelectedAxis(0),
      bToolDisabled(0),
      bToolInUse(0),
      bToolConstraints(),
      iGroupMode(kGroupModeHierarchies),
      iSelectionMode(kSelectionModeClick),
      iSelectionFilter(kSelectionFilterAll),
      iDisplayFilter(kInitialDisplayFilter),
      iTranslationToolAxisMode(kTranslationAxesWorld),
      iTranslationToolSnapMode(0),
      iMeasureMode(kMeasureModeNone),
      iPaintMode(0),
      fPaintBrushSize(1.0f),
      vPaintBrushNormal(0.0f, 1.0f, 0.0f),
      pPaintBrushSplatVB(nullptr),
      bSelectionGrayed(0),
      fGridCellSize(1.0f),
      iGridCellCount(20),
      fPrelightingClipDistance(10.0f),
      iPrelightingSkylightColor(0x00000000u),
      bPrelightingUseBackfaceRayCasting(1),
      bPrelightingUseAmbientOcclusion(0),
      iPrelightingAmbientOcclusionQuality(50),
      fPrelightingAmbientOcclusionSurfaceOffset(0.01f),
      fPrelightingAmbientOcclusionAmount(0.5f),
      fPrelightingAmbientOcclusionDistance(10.0f),
      bPrelightingAmbientOcclusionUseDistanceAttenuation(0),
      iPrelightingLightmapResolution(5),
      iPrelightingLightmapCompression(1),
      iPrelightingLightmapSubsampling(2),
      bPrelightingLightmapUseQuantizer(1),
      iPrelightingLightmapQuantizerDecimals(3),
      bPrelightingLightmapUseBlur(0),
      fPrelightingLightmapSurfaceOffset(0.01f),
      fTerrainPrelightingAmbientOcclusionAmount(0.0f),
      fTerrainPrelightingAmbientOcclusionDistance(10.0f) {
    // Layer 0 is the default layer; a manager without any layer would have nowhere to put new objects.
    u16 first = 0;
    // The list is empty here, so the new layer gets index 0, which iDefaultLayer already holds;
    // the index written to `first` is not needed further.
    AddLayer(first);
}

SceneEditionManager::~SceneEditionManager() {
    // Must run before the members go: the arrays free their own storage but not the references
    // their entries stand for.
    Clear();
    // The arrays and the text free themselves.
}

void SceneEditionManager::Clear() {
    RemoveAllLayers();
    // Zero forbids all nine tool and axis pairs until the constraints are computed again.
    for (u32& allowed : bToolConstraints) allowed = 0;
    ClearObjectSelection(true);
    aSelectedTerrainChunks.RemoveAll(false);
    aSelectedTerrainMaterialLayers.RemoveAll(false);
    aSelectedTerrainModifiers.RemoveAll(false);
    aSelectedTerrainRoadLayers.RemoveAll(false);
    aSelectedTerrainRoadPoints.RemoveAll(false);
    aSelectedTerrainVegetationLayers.RemoveAll(false);
    ReleaseObjects(aCopyBuffer, false);
    ReleaseObjects(aObjectsToBeDeleted, true);
    if (pPaintBrushSplatVB) pPaintBrushSplatVB->Release();
    // Nulled because Clear can run again, at the latest from the destructor, and would otherwise
    // release the buffer twice.
    pPaintBrushSplatVB = nullptr;
    // Reads the field, not GetTemporaryPreviewObject, which gives null without a preview object
    // even while a working copy is still held.
    if (pTemporaryPreviewObject) pTemporaryPreviewObject->Release();
    pTemporaryPreviewObject = nullptr;
    iMeasureMode = kMeasureModeNone;
    iPickedTerrainChunk = kNothingPicked;
    // Differs from the constructor's value by one bit: 0x002607FF against 0x002207FF adds
    // 0x040000, the grid option.
    iDisplayFilter = kClearedDisplayFilter;
    iToolMode = kToolModeNone;
    iToolOption = kToolOptionNone;
    iToolSelectedAxis = 0;
    bToolDisabled = 0;
    iTranslationToolAxisMode = kTranslationAxesWorld;
    iTranslationToolSnapMode = 0;
    pPickedObject = nullptr;
    pPickedMaterial = nullptr;
    pPickedParticleSystem = nullptr;
    iPickedMeshSubset = kNothingPicked;
    iGroupMode = kGroupModeHierarchies;
    bSelectionGrayed = 0;
    bToolInUse = 0;
    iSelectionMode = kSelectionModeClick;
    iSelectionFilter = kSelectionFilterAll;
    // Kept: the main and preview objects, the navigation node and face selections, the rays, the measure points,
    // the paint brush, the grid, the info box text and the prelighting settings.
}

bool SceneEditionManager::SearchCollidingObjectsInFrustum(u32 type, const Ray3& ray, Array<Object*, 0>& found) const {
    // Without a scene this returns false and leaves `found` untouched. Despite the name, the
    // search goes along a single ray.
    return pScene && pScene->SearchCollidingObjects(type, ray, found);
}

bool SceneEditionManager::TestObjectVisibility(const Object* object) const {
    if (!object || !(object->iStatusFlags & Object::kStatusVisible)) return false;
    // Only the direct parent is asked here, and both the flag and the pointer must be set for it
    // to count.
    if ((object->iStatusFlags & Object::kStatusHasParent) && object->pParent && !object->pParent->IsVisible()) {
        return false;
    }
    // The blocks the object really has, as type bits; a kind's display bit is its type bit one place up.
    u32 blocks = 0;
    for (u32 slot = 0; slot < Object::kAttributesSlotCount; ++slot) {
        blocks |= u32(object->aAttributes[slot] != nullptr) << slot;
    }
    // One shown kind is enough. An object with only slot 4 filled has blocks 0x10; kDisplayShapes,
    // 0x20, shifted down by one is 0x10 too, so that bit shows it.
    if (blocks) return ((iDisplayFilter >> 1) & blocks) != 0;
    // Reached only when every attribute slot is empty, which makes the object a helper with a
    // display bit of its own.
    return (iDisplayFilter & kDisplayHelpers) != 0;
}

}  // namespace EngineCore
}  // namespace Veltane
