#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXMesh;
class GFXParticleSystem;
class GFXVertexBuffer;
class Object;
class Scene;

// The editing state of one scene: selections, editor layers, the last pick,
// the tools, the paint brush and the measure tool, what the editor shows, the
// grid, the info box text and the prelighting settings the scene file keeps.
// It draws nothing: the renderer's edition drawing reads it. A scene makes one
// only in editing mode. Main thread only.
class SceneEditionManager : public CategoryAllocated<0> {
public:
    // The layer index that means "on no layer"; it also bounds the layer count.
    static constexpr u16 kNoLayer = 0xFFFF;
    // Layer flag bits; the others are kept and saved unchanged.
    static constexpr u32 kLayerFlagHidden = 0x1;
    static constexpr u32 kLayerFlagFrozen = 0x2;
    // The colour GetLayerColor gives for a layer that does not exist.
    static constexpr GFXColor kNoLayerColor = 0x808080FFu;
    // "None" of the picked subset, face, chunk and road point.
    static constexpr u32 kNothingPicked = 0xFFFFFFFFu;
    // The road point code of no point.
    static constexpr u32 kNoRoadPoint = 0xFFFFFFFFu;

    // The transform tool: 0 none, 1 translation, 2 rotation, 3 scale.
    enum ToolMode : u32 { kToolModeNone = 0, kToolModeTranslation = 1, kToolModeRotation = 2, kToolModeScale = 3 };
    // Tool option 1: the translation tool works as the gravity tool.
    enum ToolOption : u32 { kToolOptionNone = 0, kToolOptionGravity = 1 };
    // 0: selecting works on whole hierarchies and groups; any other value: on single objects.
    enum GroupMode : u32 { kGroupModeHierarchies = 0, kGroupModeSingleObjects = 1 };
    // 0 click selection, 1 rectangle selection.
    enum SelectionMode : u32 { kSelectionModeClick = 0, kSelectionModeRectangle = 1 };
    // What picking and rectangle selection act on; 8, 9 and 11 select nothing.
    enum SelectionFilter : u32 {
        kSelectionFilterAll = 0,
        kSelectionFilterCameras = 1,
        kSelectionFilterGroups = 2,
        kSelectionFilterLights = 3,
        kSelectionFilterSfx = 4,
        kSelectionFilterShapes = 5,
        kSelectionFilterSensors = 6,
        kSelectionFilterOccluders = 7,
        kSelectionFilterNavigationNodes = 10,
        kSelectionFilterTerrainChunks = 12,
        kSelectionFilterTerrainRoadPoints = 13,
        kSelectionFilterFaces = 14,  // the preview object's faces; never stored in the scene file
    };
    // What the editor drawing shows. The object kinds sit one bit above their object type bits; helper objects
    // (no attribute block) take bit 0.
    enum DisplayFilter : u32 {
        kDisplayHelpers = 0x000001,
        kDisplayCameras = 0x000002,
        kDisplayGroups = 0x000004,
        kDisplayLights = 0x000008,
        kDisplaySfx = 0x000010,
        kDisplayShapes = 0x000020,
        kDisplaySensors = 0x000040,
        kDisplayOccluders = 0x000080,
        kDisplayColliders = 0x000100,
        kDisplayReflectors = 0x000200,
        kDisplayProjectors = 0x000400,
        kDisplayNavigation = 0x001000,
        kDisplaySkeletonBones = 0x002000,
        kDisplaySkeletonJoints = 0x004000,
        kDisplaySelectionBounds = 0x008000,
        kDisplayGrid = 0x020000,
        kDisplayGridOption = 0x040000,
        kDisplaySectors = 0x080000,
        kDisplayObjectTags = 0x100000,
        kDisplayAxisCross = 0x200000,  // always set after a load
    };
    // 0: the translation tool moves along the world axes; any other value: along the object's own.
    enum TranslationToolAxisMode : u32 { kTranslationAxesWorld = 0, kTranslationAxesObject = 1 };
    // Read by the translation computation of the editing host.
    typedef u32 TranslationToolSnapMode;
    // What IsSelectionMatchingPattern tests: nothing selected; one object; a group holding every other selected
    // object; several objects; the main object among them; a group among them.
    enum SelectionPattern : u32 {
        kPatternNone = 0,
        kPatternSingle = 1,
        kPatternGroupWithMembers = 2,
        kPatternMultiple = 3,
        kPatternMainObject = 4,
        kPatternAnyGroup = 5,
    };
    // 1: the measured distance is shown.
    enum MeasureMode : u32 { kMeasureModeNone = 0, kMeasureModeDistance = 1 };
    // 0 no brush; 1 to 5 the brush kinds.
    typedef u32 PaintMode;

    // What a new manager's display filter shows, and what Clear sets (the grid option too).
    static constexpr u32 kInitialDisplayFilter = 0x002207FFu;
    static constexpr u32 kClearedDisplayFilter = 0x002607FFu;
    // The version of the scene file section Save writes.
    static constexpr u8 kSectionVersion = 8;

    // One editor layer: its objects (not referenced), in the order they entered it.
    struct Layer {
        String oName;
        GFXColor iColor;
        u32 iFlags;  // kLayerFlag bits
        Array<Object*, 0> aObjects;
    };

    // Every field at its first value and one layer, index 0, the default layer.
    SceneEditionManager();
    // Clear, then frees every list.
    ~SceneEditionManager();

    // Binds the manager to its scene; the scene's constructor calls it once.
    void SetScene(Scene* scene) { pScene = scene; }
    // Returns the owning scene.
    Scene* GetScene() const { return pScene; }
    // Puts the editing state back as a scene about to be loaded wants it (see the .cpp for what it keeps).
    void Clear();

    // Stores the object the editing host treats as the root of what it edits.
    void SetMainObject(Object* object) { pMainObject = object; }
    // Returns the main object.
    Object* GetMainObject() const { return pMainObject; }
    // Returns the shape object whose faces are being selected.
    Object* GetPreviewObject() const { return pPreviewObject; }
    // Returns the working copy of the preview object; null whenever no preview object is set.
    Object* GetTemporaryPreviewObject() const { return pPreviewObject ? pTemporaryPreviewObject : nullptr; }

    // Stores the group mode.
    void SetGroupMode(GroupMode mode) { iGroupMode = mode; }
    // Returns the group mode.
    GroupMode GetGroupMode() const { return iGroupMode; }
    // Stores the selection mode.
    void SetSelectionMode(SelectionMode mode) { iSelectionMode = mode; }
    // Returns the selection mode.
    SelectionMode GetSelectionMode() const { return iSelectionMode; }
    // Returns the selection filter.
    SelectionFilter GetSelectionFilter() const { return iSelectionFilter; }

    // Keeps the current mouse ray as the previous one, then stores the new one.
    void SetMouseRay(const Ray3& ray) {
        oPreviousMouseRay = oMouseRay;
        oMouseRay = ray;
    }
    // Returns the current mouse ray.
    const Ray3& GetMouseRay() const { return oMouseRay; }
    // Returns the mouse ray before the last SetMouseRay.
    const Ray3& GetPreviousMouseRay() const { return oPreviousMouseRay; }

    // Results of the last pick.
    Object* GetPickedObject() const { return pPickedObject; }
    const Vector3& GetPickedPoint() const { return vPickedPoint; }
    GFXMaterial* GetPickedMaterial() const { return pPickedMaterial; }
    u32 GetPickedMeshSubset() const { return iPickedMeshSubset; }
    u32 GetPickedMeshFace() const { return iPickedMeshFace; }
    u32 GetPickedTerrainChunk() const { return iPickedTerrainChunk; }
    u32 GetPickedTerrainRoadPoint() const { return iPickedTerrainRoadPoint; }
    GFXParticleSystem* GetPickedParticleSystem() const { return pPickedParticleSystem; }

    // Store / return the corners of the selection rectangle, in screen space.
    void SetRectangleSelectionStart(const Vector2& corner) { vRectangleSelectionStart = corner; }
    void SetRectangleSelectionEnd(const Vector2& corner) { vRectangleSelectionEnd = corner; }
    const Vector2& GetRectangleSelectionStart() const { return vRectangleSelectionStart; }
    const Vector2& GetRectangleSelectionEnd() const { return vRectangleSelectionEnd; }

    // Stores the whole display filter (DisplayFilter bits).
    void SetDisplayFilter(u32 filter) { iDisplayFilter = filter; }
    // Returns the display filter.
    u32 GetDisplayFilter() const { return iDisplayFilter; }
    // Sets the given bits.
    void AddDisplayFilter(u32 bits) { iDisplayFilter |= bits; }
    // Clears the given bits.
    void RemoveDisplayFilter(u32 bits) { iDisplayFilter &= ~bits; }
    // Returns whether any of the given bits is set.
    bool TestDisplayFilter(u32 bits) const { return (iDisplayFilter & bits) != 0; }

    // Store / return whether the renderer draws the selection in grey.
    void SetSelectionGrayed(bool grayed) { bSelectionGrayed = grayed; }
    bool IsSelectionGrayed() const { return bSelectionGrayed != 0; }
    // Store / return the grid.
    void SetGridCellSize(float size) { fGridCellSize = size; }
    float GetGridCellSize() const { return fGridCellSize; }
    void SetGridCellCount(u32 count) { iGridCellCount = count; }
    u32 GetGridCellCount() const { return iGridCellCount; }
    // Store / return the text of the information box.
    void SetInfoBoxText(const String& text) { oInfoBoxText = text; }
    const String& GetInfoBoxText() const { return oInfoBoxText; }

    // Appends the scene's objects of `type` whose bounding sphere the ray meets; true when one was appended.
    bool SearchCollidingObjectsInFrustum(u32 type, const Ray3& ray, Array<Object*, 0>& found) const;
    // Returns whether the editor shows the object: it and its parent visible, and the display filter showing one of
    // its kinds (helpers: bit kDisplayHelpers).
    bool TestObjectVisibility(const Object* object) const;

    // Picking and rectangle selection --------------------------------------------------------------------------------

    // Finds what lies under the mouse ray: the nearest object the selection filter allows (not hidden, frozen or the
    // active camera), or the terrain when it is nearer; stores the picked object, point, chunk, and for a shape the
    // subset, face and material.
    void ComputePickedObject();
    // Toggles the selection of what the active camera sees inside the selection rectangle, of the selection
    // filter's kind: objects (filters 0 to 7), navigation nodes (10), terrain chunks (12) or road points (13).
    void ToggleInRectangleSelection();
    // Returns whether the object's layer (its record's, or the default layer) is frozen.
    bool IsObjectOnFrozenLayer(const Object* object) const;

    // Object selection -----------------------------------------------------------------------------------------------

    // Selects or deselects the object; in group mode 0 a click on a member of a hierarchy toggles its root, and a
    // group goes with everything below it. Then recomputes the tool constraints.
    void ToggleObjectSelection(Object* object);
    // Selects or deselects the group's children (depth first, each before its own children), then the group.
    void SetGroupSelected(Object* group, bool select);
    // Clears the selected flags (bits 0 and 1) of every object of the scene (`allSceneObjects`) or of the
    // selected ones, and empties the selection.
    void ClearObjectSelection(bool allSceneObjects);
    // Selects again, in the scene's table order, the objects whose records say selected, after the scene was read.
    void RebuildObjectSelectionFromScene();
    // Takes an object that leaves the scene out of the selection (clearing its selected flags), the picks, the main
    // object and the preview.
    void ForgetObjectLeavingScene(Object* object);
    // Returns whether the object's record says selected.
    static bool IsObjectSelected(const Object* object);
    // Returns the number of selected objects.
    u32 GetSelectedObjectCount() const { return aSelectedObjects.GetCount(); }
    // Returns the number of selected objects matching the type filter (Object::kTypeAll: all; 0: helpers).
    u32 SearchSelectedObjectCount(u32 type) const;
    // Returns whether every selected object matches the type filter (true for kTypeAll or an empty selection).
    bool AreAllSelectedObjectsOfClass(u32 type) const;
    // Returns the first / last selected object passing the type filter (and without parent, with `topLevelOnly`).
    Object* GetFirstSelectedObject(u32 type, bool topLevelOnly) const;
    Object* GetLastSelectedObject(u32 type, bool topLevelOnly) const;
    // Returns the next selected object after `current` passing the filters, moving the cursor to it; null when
    // `current` is not selected or nothing follows.
    Object* GetNextSelectedObject(const Object* current, u32 type, bool topLevelOnly);
    // Returns whether the selection matches the pattern (SelectionPattern); false for values above 5.
    bool IsSelectionMatchingPattern(u32 pattern) const;
    // Stores the selection filter: the face filter starts the face preview on the first selected shape, any other
    // empties the object selection; the navigation node selection is emptied. Nothing when unchanged.
    void SetSelectionFilter(SelectionFilter filter);
    // Puts copies (not in the scene, not selected) of the selected objects in the copy buffer; in group mode 0 a
    // member of a hierarchy is left to its root.
    void BackupObjectSelection();
    // Releases the copies and empties the copy buffer.
    void ClearObjectSelectionBackup();
    // Returns the copy buffer.
    const Array<Object*, 0>& GetCopyBuffer() const { return aCopyBuffer; }
    // Keeps a reference to the object and takes it (and a group's members) out of the scene; true.
    bool SetObjectAsToBeDeleted(Object* object);
    // Releases every object kept for restoring and frees the list.
    void ReleaseToBeDeletedObjects();
    // Puts the last deleted object back into the scene (on the default layer) and returns it; null when none.
    Object* RestoreLastToBeDeletedObject();
    // Starts the face preview of a shape: empties the face selection and gives the working copy (made once, kept
    // for later previews) an empty highlight mesh in the format of the shape's first subset. Null ends the preview;
    // the current preview object or an object that is no shape changes nothing.
    void SetTemporaryPreviewObject(Object* object);
    // Adds the face of the picked subset to the selection and its three vertices to the highlight mesh, or takes
    // them out again. Faces or indices outside the subset, other subsets, and a full highlight buffer are ignored.
    void ToggleObjectFaceSelection(u32 subset, u32 face);
    // Splits the preview object's picked subset into two new named meshes, the selected faces and the others, in
    // the format of that subset; the caller owns both. False, both outputs null, without a selected face, when a
    // name is refused or a mesh cannot be made. An indexed subset is first turned into a plain triangle list.
    bool ExplodeMeshFromSelection(GFXMesh** rest, GFXMesh** selection, const String& restName,
                                  const String& selectionName);
    // Terrain and navigation selections ------------------------------------------------------------------------------

    // The code of road point `point` of road `road` of road layer `layer`; kNoRoadPoint when a part is out of its
    // range (layer and road 0 to 4095, point 0 to 255).
    static u32 EncodeTerrainRoadPoint(u32 layer, u32 road, u32 point);
    // The parts of a road point code.
    static void DecodeTerrainRoadPoint(u32 code, u32& layer, u32& road, u32& point);
    // Lists (or, unlisted with `select` false, drops the first entry of) a chunk; `unchecked` appends even a listed one.
    void SetTerrainChunkSelected(u32 chunk, bool select, bool unchecked);
    // List an index once, or drop its first entry.
    void SetTerrainModifierSelected(u32 index, bool select) { SetListed(aSelectedTerrainModifiers, index, select); }
    void SetTerrainVegetationLayerSelected(u32 index, bool select) {
        SetListed(aSelectedTerrainVegetationLayers, index, select);
    }
    void SetTerrainMaterialLayerSelected(u32 index, bool select) {
        SetListed(aSelectedTerrainMaterialLayers, index, select);
    }
    void SetTerrainRoadLayerSelected(u32 index, bool select) { SetListed(aSelectedTerrainRoadLayers, index, select); }
    // Lists a road point code once, or drops its first entry; kNoRoadPoint is never listed.
    void SetTerrainRoadPointSelected(u32 code, bool select);
    // Drop the first entry when listed, else append.
    void ToggleTerrainChunkSelection(u32 chunk);
    void ToggleTerrainRoadPointSelection(u32 code);
    // Empty a list.
    void ClearTerrainChunkSelection() { aSelectedTerrainChunks.RemoveAll(false); }
    void ClearTerrainModifierSelection() { aSelectedTerrainModifiers.RemoveAll(false); }
    void ClearTerrainVegetationLayerSelection() { aSelectedTerrainVegetationLayers.RemoveAll(false); }
    void ClearTerrainMaterialLayerSelection() { aSelectedTerrainMaterialLayers.RemoveAll(false); }
    void ClearTerrainRoadLayerSelection() { aSelectedTerrainRoadLayers.RemoveAll(false); }
    void ClearTerrainRoadPointSelection() { aSelectedTerrainRoadPoints.RemoveAll(false); }
    // Clears the selected flag of each listed node the navigation mesh has, and empties the list.
    void ClearNavigationNodeSelection();
    // Counts and entries of the lists; an index must be below the count.
    u32 GetSelectedNavigationNodeCount() const { return aSelectedNavigationNodes.GetCount(); }
    u32 GetSelectedTerrainChunkCount() const { return aSelectedTerrainChunks.GetCount(); }
    u32 GetSelectedTerrainModifierCount() const { return aSelectedTerrainModifiers.GetCount(); }
    u32 GetSelectedTerrainVegetationLayerCount() const { return aSelectedTerrainVegetationLayers.GetCount(); }
    u32 GetSelectedTerrainMaterialLayerCount() const { return aSelectedTerrainMaterialLayers.GetCount(); }
    u32 GetSelectedTerrainRoadLayerCount() const { return aSelectedTerrainRoadLayers.GetCount(); }
    u32 GetSelectedTerrainRoadPointCount() const { return aSelectedTerrainRoadPoints.GetCount(); }
    u32 GetSelectedNavigationNodeAt(u32 i) const { return aSelectedNavigationNodes[i]; }
    u32 GetSelectedTerrainChunkAt(u32 i) const { return aSelectedTerrainChunks[i]; }
    u32 GetSelectedTerrainModifierAt(u32 i) const { return aSelectedTerrainModifiers[i]; }
    u32 GetSelectedTerrainVegetationLayerAt(u32 i) const { return aSelectedTerrainVegetationLayers[i]; }
    u32 GetSelectedTerrainMaterialLayerAt(u32 i) const { return aSelectedTerrainMaterialLayers[i]; }
    u32 GetSelectedTerrainRoadLayerAt(u32 i) const { return aSelectedTerrainRoadLayers[i]; }
    u32 GetSelectedTerrainRoadPointAt(u32 i) const { return aSelectedTerrainRoadPoints[i]; }
    // Returns the last road point code, or kNoRoadPoint.
    u32 GetLastSelectedTerrainRoadPoint() const;
    // Returns the position of the i-th selected road point; (0, 0, 0) for a point the terrain does not have.
    Vector3 GetSelectedTerrainRoadPointPositionAt(u32 i) const;
    // Returns the position of the last selected road point, or (0, 0, 0).
    Vector3 GetLastSelectedTerrainRoadPointPosition() const;
    // Removes the selected road points, the highest codes first, and every road left without points; empties the list.
    void DeleteSelectedTerrainRoadPoints();
    // One sphere around the selected objects, nodes, chunks and road points; false, `sphere` untouched, when
    // nothing (that still exists) is selected.
    bool ComputeSelectionBoundingSphere(Sphere& sphere) const;

    // Transform tool, paint brush and measure tool ------------------------------------------------------------------

    // Store the tool mode / option, then recompute the constraints and the selected axis.
    void SetToolMode(ToolMode mode);
    void SetToolOption(ToolOption option);
    ToolMode GetToolMode() const { return iToolMode; }
    ToolOption GetToolOption() const { return iToolOption; }
    u8 GetToolSelectedAxis() const { return iToolSelectedAxis; }
    float GetToolScale() const { return fToolScale; }
    // Sizes the tool: 1/8 of the distance from the mouse ray's start to its centre, 1 without tool (or mode 0);
    // the last size stays when the ray is not finite or the distance overflows.
    void ComputeToolScale();
    // Finds the handle the mouse ray touches (0 none, 1 X, 2 Y, 3 Z, 4 all) and keeps it only when the
    // constraints of the mode allow it.
    void ComputeToolSelectedAxis();
    // ComputeToolScale, then ComputeToolSelectedAxis.
    void ComputeToolAxisOnMouseRay();
    // The drag from ray `a` to ray `b` as a move along the selected axis, brought to the depth of the tool's centre;
    // (0, 0, 0) without axis, for axis 4, or when `a` has no length.
    Vector3 ComputeTranslationVector(const Ray3& a, const Ray3& b) const;
    // The drag as a turn about the selected world axis, 0.0001 radian per unit of the far end's move; the
    // identity without object or axis. `unused` is not read.
    Quaternion ComputeRotationQuaternion(const Ray3& a, const Ray3& b, const Vector3& unused) const;
    // The drag as scale factors: the selected axis's factor (all three along `direction` for axis 4, never below
    // 0.1) moved by 0.0001 per unit of the far end's move; (1, 1, 1) without object or axis.
    Vector3 ComputeScaleVector(const Ray3& a, const Ray3& b, const Vector3& direction) const;
    // The drag as a move in the horizontal plane that also sets the object's bottom on what lies below it;
    // (0, 0, 0) without object or axis, or when `a` has no length.
    Vector3 ComputeGravityVector(const Ray3& a, const Ray3& b) const;
    void SetToolDisabled(bool disabled) { bToolDisabled = disabled; }
    bool IsToolDisabled() const { return bToolDisabled != 0; }
    void StartToolUsage() { bToolInUse = 1; }
    void StopToolUsage() { bToolInUse = 0; }
    bool IsToolInUse() const { return bToolInUse != 0; }
    void SetTranslationToolAxisMode(TranslationToolAxisMode mode) { iTranslationToolAxisMode = mode; }
    TranslationToolAxisMode GetTranslationToolAxisMode() const { return iTranslationToolAxisMode; }
    void SetTranslationToolSnapMode(TranslationToolSnapMode mode) { iTranslationToolSnapMode = mode; }
    TranslationToolSnapMode GetTranslationToolSnapMode() const { return iTranslationToolSnapMode; }
    // Sets all nine constraints to the value.
    void ResetToolConstraints(bool allowed);
    // Narrows the constraints to the axes the object's tool axis mask allows.
    void UpdateToolConstraints(const Object* object);
    // Recomputes the constraints from the selection: scale only while the main object is selected, everything for
    // a group holding the rest of the selection, else what every selected object allows.
    void ComputeToolConstraints();
    // Returns whether the active tool may act along axis 1 (X), 2 (Y) or 3 (Z).
    bool IsAxisEnabled(u8 axis) const;

    void SetPaintMode(PaintMode mode) { iPaintMode = mode; }
    PaintMode GetPaintMode() const { return iPaintMode; }
    void SetPaintBrushSize(float size) { fPaintBrushSize = size; }
    float GetPaintBrushSize() const { return fPaintBrushSize; }
    void SetPaintBrushPosition(const Vector3& position) { vPaintBrushPosition = position; }
    const Vector3& GetPaintBrushPosition() const { return vPaintBrushPosition; }
    void SetPaintBrushNormal(const Vector3& normal) { vPaintBrushNormal = normal; }
    const Vector3& GetPaintBrushNormal() const { return vPaintBrushNormal; }
    // Circle outlines, filled point by point by the host; an index must be below the count.
    void AddPaintBrushInnerCircleVertex(const Vector3& vertex) { aPaintBrushInnerCircleVertices.Add(vertex); }
    void AddPaintBrushOuterCircleVertex(const Vector3& vertex) { aPaintBrushOuterCircleVertices.Add(vertex); }
    void ClearPaintBrushInnerCircleVertices() { aPaintBrushInnerCircleVertices.RemoveAll(false); }
    void ClearPaintBrushOuterCircleVertices() { aPaintBrushOuterCircleVertices.RemoveAll(false); }
    u32 GetPaintBrushInnerCircleVertexCount() const { return aPaintBrushInnerCircleVertices.GetCount(); }
    u32 GetPaintBrushOuterCircleVertexCount() const { return aPaintBrushOuterCircleVertices.GetCount(); }
    const Vector3& GetPaintBrushInnerCircleVertexAt(u32 i) const { return aPaintBrushInnerCircleVertices[i]; }
    const Vector3& GetPaintBrushOuterCircleVertexAt(u32 i) const { return aPaintBrushOuterCircleVertices[i]; }
    // Refills the splat vertices with the terrain's quad under the brush; false without a terrain.
    bool ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float f);
    GFXVertexBuffer* GetPaintBrushSplatVB() const { return pPaintBrushSplatVB; }
    void SetMeasureMode(MeasureMode mode) { iMeasureMode = mode; }
    MeasureMode GetMeasureMode() const { return iMeasureMode; }
    void SetMeasureDistanceStart(const Vector3& point) { vMeasureDistanceStart = point; }
    const Vector3& GetMeasureDistanceStart() const { return vMeasureDistanceStart; }
    void SetMeasureDistanceEnd(const Vector3& point) { vMeasureDistanceEnd = point; }
    const Vector3& GetMeasureDistanceEnd() const { return vMeasureDistanceEnd; }

    // Layers ---------------------------------------------------------------------------------------------------------

    // Appends a layer with the palette colour of its index, writes the index; false (nothing added) when the
    // 65535 indexable layers exist or memory is short.
    bool AddLayer(u16& index);
    // Moves the layer's objects to the default layer and removes it; nothing for the default layer or a bad index.
    void RemoveLayer(u16 index);
    // Removes every layer but the default one, whose objects gain those of the others.
    void RemoveAllLayers();
    // Exchanges two layers with their objects; the default index stays. Nothing when either index is bad.
    void SwapLayers(u16 a, u16 b);
    // Returns the number of layers.
    u16 GetLayerCount() const { return static_cast<u16>(aLayers.GetCount()); }
    // Copies the name; false for a bad index.
    bool SetLayerName(u16 index, const String& name);
    // Returns a copy of the name; empty for a bad index.
    String GetLayerName(u16 index) const;
    // Stores the colour after the layer colour rule; false for a bad index.
    bool SetLayerColor(u16 index, GFXColor colour);
    // Returns the colour; kNoLayerColor for a bad index.
    GFXColor GetLayerColor(u16 index) const { return index < aLayers.GetCount() ? aLayers[index].iColor : kNoLayerColor; }
    // Set / read the frozen flag; false for a bad index.
    bool SetLayerFreeze(u16 index, bool frozen) { return SetLayerFlag(index, kLayerFlagFrozen, frozen); }
    bool GetLayerFreeze(u16 index) const { return GetLayerFlag(index, kLayerFlagFrozen); }
    // Set / read the hidden flag; false for a bad index.
    bool SetLayerHide(u16 index, bool hidden) { return SetLayerFlag(index, kLayerFlagHidden, hidden); }
    bool GetLayerHide(u16 index) const { return GetLayerFlag(index, kLayerFlagHidden); }
    // Returns the number of objects of the layer; 0 for a bad index.
    u32 GetLayerObjectCount(u16 index) const { return index < aLayers.GetCount() ? aLayers[index].aObjects.GetCount() : 0; }
    // Returns the i-th object of the layer; null for a bad layer or object index.
    Object* GetLayerObjectAt(u16 index, u32 i) const;
    // Makes the layer the one new objects go to; false, keeping the current one, for a bad index.
    bool SetDefaultLayer(u16 index);
    // Returns the default layer's index.
    u16 GetDefaultLayer() const { return iDefaultLayer; }
    // Returns the layer index in the object's record; the default layer's for a null object or one without record.
    u16 GetObjectLayer(const Object* object) const;
    // Moves an object with an edition record to the layer (kNoLayer or a bad index: to none); false without record.
    bool SetObjectLayer(Object* object, u16 layer);
    // Returns the colour a layer colour is stored as: opaque, and kept away from black and white.
    static GFXColor NormalizeLayerColor(GFXColor colour);

    // Scene file section ---------------------------------------------------------------------------------------------

    // Writes the section content (version 8) at the cursor, inside the section the caller opened; true.
    bool Save(File& file) const;
    // Reads section content of any version, never past the open section's end; false, with a logged error and the
    // fields read before kept, when the content ends before its version's fields do.
    bool Load(File& file);

    // Prelighting settings -------------------------------------------------------------------------------------------

    // Each pair stores the value unchecked / returns it (booleans: true for any non-zero byte).
    void SetPrelightingClipDistance(float value) { fPrelightingClipDistance = value; }
    float GetPrelightingClipDistance() const { return fPrelightingClipDistance; }
    void SetPrelightingSkylightColor(GFXColor value) { iPrelightingSkylightColor = value; }
    GFXColor GetPrelightingSkylightColor() const { return iPrelightingSkylightColor; }
    void SetPrelightingUseBackfaceRayCasting(bool value) { bPrelightingUseBackfaceRayCasting = value; }
    bool GetPrelightingUseBackfaceRayCasting() const { return bPrelightingUseBackfaceRayCasting != 0; }
    void SetPrelightingUseAmbientOcclusion(bool value) { bPrelightingUseAmbientOcclusion = value; }
    bool GetPrelightingUseAmbientOcclusion() const { return bPrelightingUseAmbientOcclusion != 0; }
    void SetPrelightingAmbientOcclusionQuality(u16 value) { iPrelightingAmbientOcclusionQuality = value; }
    u16 GetPrelightingAmbientOcclusionQuality() const { return iPrelightingAmbientOcclusionQuality; }
    void SetPrelightingAmbientOcclusionSurfaceOffset(float value) { fPrelightingAmbientOcclusionSurfaceOffset = value; }
    float GetPrelightingAmbientOcclusionSurfaceOffset() const { return fPrelightingAmbientOcclusionSurfaceOffset; }
    void SetPrelightingAmbientOcclusionAmount(float value) { fPrelightingAmbientOcclusionAmount = value; }
    float GetPrelightingAmbientOcclusionAmount() const { return fPrelightingAmbientOcclusionAmount; }
    void SetPrelightingAmbientOcclusionDistance(float value) { fPrelightingAmbientOcclusionDistance = value; }
    float GetPrelightingAmbientOcclusionDistance() const { return fPrelightingAmbientOcclusionDistance; }
    void SetPrelightingAmbientOcclusionUseDistanceAttenuation(bool value) {
        bPrelightingAmbientOcclusionUseDistanceAttenuation = value;
    }
    bool GetPrelightingAmbientOcclusionUseDistanceAttenuation() const {
        return bPrelightingAmbientOcclusionUseDistanceAttenuation != 0;
    }
    void SetPrelightingLightmapResolution(u8 value) { iPrelightingLightmapResolution = value; }
    u8 GetPrelightingLightmapResolution() const { return iPrelightingLightmapResolution; }
    void SetPrelightingLightmapCompression(u8 value) { iPrelightingLightmapCompression = value; }
    u8 GetPrelightingLightmapCompression() const { return iPrelightingLightmapCompression; }
    void SetPrelightingLightmapSubsampling(u8 value) { iPrelightingLightmapSubsampling = value; }
    u8 GetPrelightingLightmapSubsampling() const { return iPrelightingLightmapSubsampling; }
    void SetPrelightingLightmapUseQuantizer(bool value) { bPrelightingLightmapUseQuantizer = value; }
    bool GetPrelightingLightmapUseQuantizer() const { return bPrelightingLightmapUseQuantizer != 0; }
    void SetPrelightingLightmapQuantizerDecimals(u8 value) { iPrelightingLightmapQuantizerDecimals = value; }
    u8 GetPrelightingLightmapQuantizerDecimals() const { return iPrelightingLightmapQuantizerDecimals; }
    void SetPrelightingLightmapUseBlur(bool value) { bPrelightingLightmapUseBlur = value; }
    bool GetPrelightingLightmapUseBlur() const { return bPrelightingLightmapUseBlur != 0; }
    void SetPrelightingLightmapSurfaceOffset(float value) { fPrelightingLightmapSurfaceOffset = value; }
    float GetPrelightingLightmapSurfaceOffset() const { return fPrelightingLightmapSurfaceOffset; }
    void SetTerrainPrelightingAmbientOcclusionAmount(float value) { fTerrainPrelightingAmbientOcclusionAmount = value; }
    float GetTerrainPrelightingAmbientOcclusionAmount() const { return fTerrainPrelightingAmbientOcclusionAmount; }
    void SetTerrainPrelightingAmbientOcclusionDistance(float value) {
        fTerrainPrelightingAmbientOcclusionDistance = value;
    }
    float GetTerrainPrelightingAmbientOcclusionDistance() const { return fTerrainPrelightingAmbientOcclusionDistance; }

    Scene* pScene;                               // the owning scene; not held
    Object* pMainObject;                         // the root of what the host edits; not held
    Object* pPreviewObject;                      // the shape whose faces are selected; not held
    Object* pTemporaryPreviewObject;             // the preview object's working copy; owned
    u32 iSelectionCursor;                        // index of the object GetNextSelectedObject returned last
    Array<Object*, 0> aSelectedObjects;          // in selection order; not held
    Array<Object*, 0> aCopyBuffer;               // copies of selected objects; owned
    Array<Object*, 0> aObjectsToBeDeleted;       // taken out of the scene, kept for restoring; one reference each
    Array<u32, 0> aSelectedNavigationNodes;      // node indices of the scene's navigation mesh
    Array<u32, 0> aSelectedTerrainChunks;        // chunk indices
    Array<u32, 0> aSelectedTerrainModifiers;     // geometry modifier indices
    Array<u32, 0> aSelectedTerrainVegetationLayers;
    Array<u32, 0> aSelectedTerrainMaterialLayers;
    Array<u32, 0> aSelectedTerrainRoadLayers;
    Array<u32, 0> aSelectedTerrainRoadPoints;    // road point codes
    Array<u32, 0> aSelectedFaces;                // triangle indices in the preview object's picked subset
    Array<Layer, 0> aLayers;                     // never empty
    Array<Object*, 0> aPickCandidates;           // the pick's scratch list, kept to spare an allocation per pick
    u16 iDefaultLayer;                           // below the layer count
    Object* pPickedObject;
    GFXMaterial* pPickedMaterial;
    GFXParticleSystem* pPickedParticleSystem;    // no operation of the engine sets it
    Vector3 vPickedPoint;
    u32 iPickedMeshSubset;                       // kNothingPicked: none
    u32 iPickedMeshFace;
    u32 iPickedTerrainChunk;
    u32 iPickedTerrainRoadPoint;                 // no operation of the engine sets it
    ToolMode iToolMode;
    ToolOption iToolOption;
    float fToolScale;                            // size of the tool handles
    u8 iToolSelectedAxis;                        // 0 none, 1 X, 2 Y, 3 Z, 4 all three
    Ray3 oMouseRay;                              // world space
    Ray3 oPreviousMouseRay;
    u32 bToolDisabled;
    u32 bToolInUse;                              // while a tool handle is dragged
    u32 bToolConstraints[9];                     // translation X Y Z, rotation X Y Z, scale X Y Z allowed
    GroupMode iGroupMode;
    SelectionMode iSelectionMode;
    SelectionFilter iSelectionFilter;
    u32 iDisplayFilter;                          // DisplayFilter bits
    TranslationToolAxisMode iTranslationToolAxisMode;
    TranslationToolSnapMode iTranslationToolSnapMode;
    Vector2 vRectangleSelectionStart;
    Vector2 vRectangleSelectionEnd;
    MeasureMode iMeasureMode;
    Vector3 vMeasureDistanceStart;
    Vector3 vMeasureDistanceEnd;
    PaintMode iPaintMode;
    float fPaintBrushSize;
    Vector3 vPaintBrushPosition;
    Vector3 vPaintBrushNormal;
    Array<Vector3, 0> aPaintBrushInnerCircleVertices;
    Array<Vector3, 0> aPaintBrushOuterCircleVertices;
    Array<GFXVertexV1N1T2, 0> aPaintBrushSplatVertices;
    GFXVertexBuffer* pPaintBrushSplatVB;         // one reference
    u32 bSelectionGrayed;
    float fGridCellSize;
    u32 iGridCellCount;
    String oInfoBoxText;
    float fPrelightingClipDistance;
    GFXColor iPrelightingSkylightColor;
    u8 bPrelightingUseBackfaceRayCasting;
    u8 bPrelightingUseAmbientOcclusion;
    u16 iPrelightingAmbientOcclusionQuality;
    float fPrelightingAmbientOcclusionSurfaceOffset;
    float fPrelightingAmbientOcclusionAmount;
    float fPrelightingAmbientOcclusionDistance;
    u8 bPrelightingAmbientOcclusionUseDistanceAttenuation;
    u8 iPrelightingLightmapResolution;
    u8 iPrelightingLightmapCompression;
    u8 iPrelightingLightmapSubsampling;
    u8 bPrelightingLightmapUseQuantizer;
    u8 iPrelightingLightmapQuantizerDecimals;
    u8 bPrelightingLightmapUseBlur;
    float fPrelightingLightmapSurfaceOffset;
    float fTerrainPrelightingAmbientOcclusionAmount;
    float fTerrainPrelightingAmbientOcclusionDistance;

private:
    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;

    // False for a ray with an infinite or undefined point: it has no direction and no distance along it, so it
    // can pick nothing, not even a handle its start lies in.
    static bool IsFiniteRay(const Ray3& ray);
    // Clears the constraints whose bit the tool axis mask lacks.
    void NarrowToolConstraints(u32 mask);
    // Appends the value unless listed (`select`), or drops its first entry.
    static void SetListed(Array<u32, 0>& list, u32 value, bool select);
    // Finds the position of a road point the terrain has; false for a stale code or without terrain.
    bool FindRoadPoint(u32 code, Vector3& position) const;
    // The transform tool's centre and its three handle axes of length `scale`; false when there is no tool (no
    // selected object and no selected road point). `roadPoint` tells that the tool sits on a road point.
    bool FindToolFrame(float scale, Vector3& centre, Vector3 axes[3], bool& roadPoint) const;
    // Clears the selected axis when the constraints of the tool mode forbid it.
    void ConstrainToolSelectedAxis();
    // Sets or clears a flag bit of a layer; false for a bad index.
    bool SetLayerFlag(u16 index, u32 bit, bool on);
    // Returns a flag bit of a layer; false for a bad index.
    bool GetLayerFlag(u16 index, u32 bit) const;
    // Gives every object of the layers `first` to `last` (both included, as far as they exist) its layer's index.
    void RenumberLayerObjects(u16 first, u16 last);
    // Reads one layer record into layer `index` (appended when it is the count); false when it does not fit.
    bool LoadLayer(File& file, u16 index);
    // Reads the prelighting fields of a version; false when they do not fit.
    bool LoadPrelighting(File& file, u8 version);
};

}  // namespace EngineCore
}  // namespace Veltane
