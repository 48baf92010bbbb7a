/*
 * Draws the editor's own layer of a frame over a scene, from a set of meshes and materials made
 * once at construction. Draw runs its steps in a fixed order: device state, overlays by kind,
 * selection, callbacks, tool handles, then the queued figures, whose queues it empties. The
 * scene's SceneEditionManager supplies the selection, tool mode and display filters, so a scene
 * without one gets no drawing. Register, unregister and the callback walk share one cursor, which
 * keeps the list open to change while it is being run.
 */
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Colours are packed as red, green, blue, alpha from the high byte down: this is black with full
// alpha, and 0x008000FF is a half-bright green.
const GFXColor kOpaqueBlack = 0x000000FF;
// The colours of the nine lit / self-lit pairs, in the order of InternalMaterial.
const GFXColor kMaterialColours[9] = {0x800000FF, 0x008000FF, 0x000080FF, 0x808000FF, 0x008080FF,
                                      0x804000FF, 0x800080FF, 0x808080FF, 0x404040FF};
// The alpha byte is 0x44 as well, 68 of 255, while the two outlines below have full alpha.
const GFXColor kGreyedOutline = 0x44444444;
const GFXColor kLastSelectedOutline = 0x218851FF;
const GFXColor kSelectedOutline = 0xFFFFFFFF;
const GFXColor kPreviewColour = 0x804040FF;
const GFXColor kPreviewAmbient = 0x302020FF;
// Bits 0 to 30, used as the type mask when the selection is walked.
const u32 kAllTypes = 0x7FFFFFFF;
const u32 kDisplayBounds = 0x8000;
const u32 kDisplaySkeletonBones = 0x2000;
const u32 kDisplaySkeletonNames = 0x4000;
const u32 kDisplaySectors = 0x80000;
const u32 kDisplayTags = 0x100000;
const u32 kFilterRoadPoints = 13;
// Filters 0 to 9 give handles to the last selected object; above that only kFilterRoadPoints gives
// any.
const u32 kLastObjectFilter = 9;

// Takes the pointer by reference so that the owner's slot itself becomes null, and a second call
// on it releases nothing.
template <class T>
void ReleaseAndClear(T*& resource) {
    if (!resource) return;
    resource->Release();
    resource = nullptr;
}

// Fills one new subset of the mesh with the generator call; false when either fails.
template <class Fill>
bool AddSubset(GFXMesh* mesh, Fill fill) {
    GFXMeshSubset* subset = mesh->CreateSubset();
    return subset && fill(GFXMeshGenerator::GetInstance(), subset);
}

// Each helper below returns a generator call that AddSubset runs on a new subset. Meshes of two
// parts join them with &&, so the second part is not tried once the first has failed. A value
// without a case gives false, which marks the whole resource set incomplete.
bool FillMesh(RendererEditionManager::InternalMesh which, GFXMesh* mesh) {
    typedef RendererEditionManager M;
    const Vector3 zero(0.0f, 0.0f, 0.0f), one(1.0f, 1.0f, 1.0f), z(0.0f, 0.0f, 1.0f);
    auto box = [&](const Vector3& size, const Vector3& centre) {
        return [=](GFXMeshGenerator* g, GFXMeshSubset* s) { return g->GenerateBox(s, size, centre); };
    };
    // The inner lambda has to copy radius and length: AddSubset calls it after this helper has
    // returned, when its parameters no longer exist.
    auto cylinder = [&](float radius, float length) {
        return [=](GFXMeshGenerator* g, GFXMeshSubset* s) {
            return g->GenerateCylinder(s, radius, length, z, zero, 8, 2, true, true);
        };
    };
    auto cone = [&](float radius, float height, const Vector3& axis, const Vector3& base, u8 sides, bool cap) {
        return [=](GFXMeshGenerator* g, GFXMeshSubset* s) {
            return g->GenerateCone(s, radius, height, axis, base, sides, 1, cap);
        };
    };
    auto sphere = [&](const Vector3& centre, float radius) {
        return [=](GFXMeshGenerator* g, GFXMeshSubset* s) { return g->GenerateSphere(s, centre, radius, 20); };
    };
    switch (which) {
        case M::kBoxMeshA:
        case M::kBoxMeshB:
        case M::kBoxMeshC:
            return AddSubset(mesh, box(one, zero));
        case M::kCameraGizmoMesh:
            return GFXMeshGenerator::GetInstance()->GenerateCameraGizmo(mesh);
        // The cone starts at 0.7 on the z axis and is 0.3 high, so the arrow's tip lies at 1.0.
        case M::kArrowMeshZ:
            return AddSubset(mesh, cylinder(0.05f, 0.7f)) &&
                   AddSubset(mesh, cone(0.8f, 0.3f, z, Vector3(0.0f, 0.0f, 0.7f), 6, true));
        case M::kConeMeshNegY:
            return AddSubset(mesh, cone(0.8f, 0.3f, Vector3(0.0f, -1.0f, 0.0f), zero, 6, true));
        case M::kSphereMesh:
            return AddSubset(mesh, sphere(zero, 1.0f));
        case M::kScaleHandleMesh:
            return AddSubset(mesh, cylinder(0.05f, 0.8f)) &&
                   AddSubset(mesh, box(Vector3(1.5f, 1.5f, 0.15f), Vector3(0.0f, 0.0f, 0.8f)));
        case M::kPinMesh:
            return AddSubset(mesh, cylinder(0.005f, 0.8f)) && AddSubset(mesh, sphere(Vector3(0.0f, 0.0f, 0.8f), 0.1f));
        case M::kCircleMesh:
            return AddSubset(mesh, [](GFXMeshGenerator* g, GFXMeshSubset* s) { return g->GenerateCircle(s, 1.0f); });
        case M::kLineMesh:
            return AddSubset(mesh, [](GFXMeshGenerator* g, GFXMeshSubset* s) { return g->GenerateLine(s, 1.0f); });
        case M::kCylinderMesh:
            return AddSubset(mesh, cylinder(1.0f, 1.0f));
        case M::kDiskMesh:
            return AddSubset(mesh, [](GFXMeshGenerator* g, GFXMeshSubset* s) { return g->GenerateDisk(s, 1.0f); });
        case M::kConeMesh:
            return AddSubset(mesh, cone(1.0f, 1.0f, z, zero, 6, true));
        case M::kBoxCornersMesh:
            return AddSubset(mesh, [=](GFXMeshGenerator* g, GFXMeshSubset* s) {
                return g->GenerateBoxCorners(s, one, zero);
            });
        // A cone of four sides with no cap, so the base stays open.
        case M::kPyramidMesh:
            return AddSubset(mesh, cone(1.0f, 1.0f, z, zero, 4, false));
        default:
            return false;
    }
}

// Half the index picks the colour and its lowest bit the kind: index 5 gives entry 2, 0x000080FF,
// as emissive over a black diffuse. Black is index 18, whose half, 9, lies past the nine entries,
// so it must return before the table is read. The caller leaves out kDefaultMaterial, index 19,
// for which the same holds.
void ColourMaterial(GFXMaterial* material, u32 index) {
    material->SetSpecularColor(kOpaqueBlack);
    if (index == RendererEditionManager::kBlackMaterial) {
        material->SetEmissiveColor(kOpaqueBlack);
        material->SetDiffuseColor(kOpaqueBlack);
        return;
    }
    const GFXColor colour = kMaterialColours[index / 2];
    const bool selfLit = (index % 2) != 0;
    material->SetDiffuseColor(selfLit ? kOpaqueBlack : colour);
    material->SetEmissiveColor(selfLit ? colour : kOpaqueBlack);
}

}  // namespace

// The mesh and material slots must be null before CreateInternalResources runs, because it tests
// them even when there is no factory to fill them. The renderer stays null until SetRenderer.
RendererEditionManager::RendererEditionManager()
    : pRenderer(nullptr),
      pCurrentScene(nullptr),
      apMeshes(),
      apMaterials(),
      bResourcesComplete(0),
      oDefaultLight(),
      iNextCallback(0),
      bRunningCallbacks(0) {
    CreateInternalResources();
}

RendererEditionManager::~RendererEditionManager() {
    a3DQueries.RemoveAll(true);
    a2DQueries.RemoveAll(true);
    DestroyInternalResources();
    aCallbacks.RemoveAll(true);
}

// Carries on after a failure, so whatever could be made is kept and held until
// DestroyInternalResources. The slots are written without releasing what they hold, so a repeated
// call needs DestroyInternalResources first.
bool RendererEditionManager::CreateInternalResources() {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    bool complete = factory != nullptr;
    for (u32 i = 0; factory && i < kInternalMeshCount; ++i)
        apMeshes[i] = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));
    // `complete` stands last in the condition so that the remaining meshes are still filled after
    // one has failed.
    for (u32 i = 0; i < kInternalMeshCount; ++i)
        complete = apMeshes[i] && FillMesh(InternalMesh(i), apMeshes[i]) && complete;
    for (u32 i = 0; factory && i < kInternalMaterialCount; ++i)
        apMaterials[i] = static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial));
    for (u32 i = 0; i < kInternalMaterialCount; ++i) {
        // The default material keeps the colours it was created with.
        if (!apMaterials[i]) complete = false;
        else if (i != kDefaultMaterial) ColourMaterial(apMaterials[i], i);
    }
    // Every gizmo assumes all of them: without one the editor draws nothing rather than half a frame.
    if (!complete) Log::Error(kLogCategoryRendering, "Cannot make the editor's gizmo meshes and materials");
    bResourcesComplete = complete;
    return complete;
}

// Clearing the flag makes a later Draw stop early instead of reaching for null meshes.
void RendererEditionManager::DestroyInternalResources() {
    for (GFXMesh*& mesh : apMeshes) ReleaseAndClear(mesh);
    for (GFXMaterial*& material : apMaterials) ReleaseAndClear(material);
    for (u32 i = 0; i < aTerrainGizmoBuffers.GetCount(); ++i) ReleaseAndClear(aTerrainGizmoBuffers[i]);
    aTerrainGizmoBuffers.RemoveAll(true);
    bResourcesComplete = 0;
}

// The new record goes before the first one of lower priority: adding 3 to 5, 3, 3, 1 puts it at
// index 3. `at` equal to the count means no place found yet, and the loop still runs on to the
// end, because a duplicate may be listed further down.
void RendererEditionManager::RegisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData, u8 priority) {
    u32 at = aCallbacks.GetCount();
    for (u32 i = 0; i < aCallbacks.GetCount(); ++i) {
        if (aCallbacks[i].pCallback == callback && aCallbacks[i].pUserData == userData) return;
        if (at == aCallbacks.GetCount() && aCallbacks[i].iPriority < priority) at = i;
    }
    // A record added while the callbacks run waits for the next frame, wherever it lands in the list.
    if (!aCallbacks.InsertAt(at, CallbackRecord{callback, userData, priority, bRunningCallbacks})) return;
    // An insertion before the cursor shifts the next record up by one. With the cursor at 2 and an
    // insertion at 1, index 2 now holds the callback that has just run, so the cursor must become
    // 3 or that one would run twice.
    if (bRunningCallbacks && at < iNextCallback) ++iNextCallback;
}

void RendererEditionManager::UnregisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData) {
    for (u32 i = 0; i < aCallbacks.GetCount(); ++i) {
        if (aCallbacks[i].pCallback == callback && aCallbacks[i].pUserData == userData) {
            aCallbacks.RemoveAt(i, 1);
            // A callback at index 1 that removes itself does so with the cursor at 2; the next
            // record slides down to 1, and the cursor must follow or that record would be skipped.
            // When the removed record is at the cursor itself, the next one slides into its place
            // and nothing moves.
            if (bRunningCallbacks && i < iNextCallback) --iNextCallback;
            return;
        }
    }
}

void RendererEditionManager::RunPrepareDrawCallbacks() {
    // The callbacks may register and unregister callbacks, themselves included: the walk keeps its place by the
    // cursor that those two move, so that every record still listed runs once, a removed one no more, and a new
    // one from the next frame. A Draw from inside a callback leaves them alone, rather than calling itself again.
    if (bRunningCallbacks) return;
    bRunningCallbacks = 1;
    for (iNextCallback = 0; iNextCallback < aCallbacks.GetCount();) {
        // The record is copied because the callback may change the array under it. The cursor
        // advances before the call, so that it already names the next record when register or
        // unregister adjusts it.
        const CallbackRecord record = aCallbacks[iNextCallback++];
        if (record.pCallback && !record.bAddedWhileRunning) record.pCallback(this, record.pUserData);
    }
    bRunningCallbacks = 0;
    // The records added during the walk become ordinary ones, ready for the next frame.
    for (u32 i = 0; i < aCallbacks.GetCount(); ++i) aCallbacks[i].bAddedWhileRunning = 0;
}

bool RendererEditionManager::Draw(Scene* scene, Object* camera) {
    // Leaves before pCurrentScene changes. A manager without a renderer passes this test and goes
    // on.
    if (pRenderer && pRenderer->GetDisplayMode() == 3) return false;
    pCurrentScene = scene;
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    // Having nothing to draw with counts as success, and pCurrentScene is already set by then.
    if (!edition || !bResourcesComplete) return true;
    edition->ComputeToolScale();
    SetupDrawState();
    DrawColliderObjects(camera, scene);
    DrawReflectorObjects(camera, scene);
    DrawNavMesh(scene);
    DrawTerrainGizmos(scene);
    if (Object* preview = edition->GetTemporaryPreviewObject()) DrawPreviewObject(camera, preview);
    DrawObjectGizmos(scene);
    DrawSelection(scene, camera);
    RunPrepareDrawCallbacks();
    // A callback may have drawn another scene (and let it go): the rest of the frame lights and sizes by this one.
    pCurrentScene = scene;
    if (edition->TestDisplayFilter(kDisplaySectors)) DrawSectors(scene);
    if (edition->TestDisplayFilter(kDisplayTags)) DrawObjectTags(scene);
    DrawToolHandles(scene);
    DrawMeasureDistance(scene);
    DrawPaintTool(scene);
    // The queues come after the selection overlays and the callbacks, since both may add figures
    // to them. The 2D figures follow the 3D ones and so land on top.
    for (u32 i = 0; i < a3DQueries.GetCount(); ++i) ProcessDrawQuery(a3DQueries[i]);
    for (u32 i = 0; i < a2DQueries.GetCount(); ++i) ProcessDrawQuery(a2DQueries[i]);
    // Queries hold bare pointers to objects and texts that need only live until this Draw, so none
    // may remain for the next frame.
    ClearQueries();
    DrawSelectionRectangle(scene);
    DrawInfoBox(scene);
    DrawBottomLeftAxis(scene);
    RestoreMaterials();
    return true;
}

// Clears what earlier rendering may have left in the device: material overrides, skinning
// matrices, projectors and fog would otherwise affect the gizmos.
void RendererEditionManager::SetupDrawState() {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device) return;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    device->ResetMaterialOverrides();
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    device->RemoveAllProjectors();
    device->oInputDatas.bDrawFog = false;
}

// Only shapes get an outline; the bounds, skeleton and rigid body steps apply to a selected object
// of any type.
void RendererEditionManager::DrawSelection(Scene* scene, Object* camera) {
    SceneEditionManager* edition = scene->pEditionManager;
    Object* last = edition->GetLastSelectedObject(kAllTypes, false);
    for (Object* object = edition->GetFirstSelectedObject(kAllTypes, false); object;
         object = edition->GetNextSelectedObject(object, kAllTypes, false)) {
        if (object->iType & Object::kTypeShape) {
            // A greyed selection takes precedence, so even the last selected object loses its own
            // colour then.
            const GFXColor colour = edition->IsSelectionGrayed() ? kGreyedOutline
                                    : object == last             ? kLastSelectedOutline
                                                                 : kSelectedOutline;
            DrawSelectedObjectOutline(camera, object, colour);
        }
        if (edition->TestDisplayFilter(kDisplayBounds)) {
            DrawObjectBoundingSphere(object);
            DrawObjectBoundingBoxes(object);
        }
        if (edition->TestDisplayFilter(kDisplaySkeletonBones | kDisplaySkeletonNames)) DrawObjectSkeleton(object);
        DrawObjectRigidBody(object);
    }
}

void RendererEditionManager::DrawToolHandles(Scene* scene) {
    SceneEditionManager* edition = scene->pEditionManager;
    const u32 filter = edition->GetSelectionFilter();
    const Quaternion identity;
    // This filter is 13, above kLastObjectFilter, so it has to be handled before the range test
    // below returns.
    if (filter == kFilterRoadPoints) {
        if (!scene->pTerrain || edition->GetSelectedTerrainRoadPointCount() == 0) return;
        // Depth is cleared only once there is a point to show; otherwise the figures drawn later
        // keep the scene's depth.
        ClearDepthForTools();
        edition->ComputeToolScale();
        // Road points have only the translation handle, set along the world axes; other tool modes
        // show nothing for them.
        if (edition->GetToolMode() == 1)
            DrawTranslationTool(edition->GetLastSelectedTerrainRoadPointPosition(), identity,
                                edition->GetToolScale(), edition->GetToolSelectedAxis(), true, true, true);
        return;
    }
    if (filter > kLastObjectFilter) return;
    Object* last = edition->GetLastSelectedObject(kAllTypes, false);
    // The active camera gets no handles, as they would sit at the viewpoint itself.
    if (!last || last == scene->GetActiveCamera()) return;
    ClearDepthForTools();
    edition->ComputeToolScale();
    const float s = edition->GetToolScale();
    const u8 a = edition->GetToolSelectedAxis();
    const bool x = edition->IsAxisEnabled(1), y = edition->IsAxisEnabled(2), z = edition->IsAxisEnabled(3);
    const Vector3 position = last->oTransform.ComputeGlobalTranslation();
    const Quaternion rotation = last->oTransform.ComputeGlobalRotation();
    // Mode 1 moves, 2 rotates and 3 scales; any other mode draws no handle.
    switch (edition->GetToolMode()) {
        case 2:
            DrawRotationTool(position, rotation, s, a, x, y, z);
            break;
        case 3:
            DrawScaleTool(position, rotation, s, a, x, y, z);
            break;
        case 1:
            // The gravity handle always follows the world axes. The translation handle does so in
            // axis mode 0 and otherwise turns with the object.
            if (edition->GetToolOption() == 1)
                DrawGravityTool(position, identity, s, a, x, y, z);
            else
                DrawTranslationTool(position, edition->GetTranslationToolAxisMode() == 0 ? identity : rotation, s, a,
                                    x, y, z);
            break;
        default:
            break;
    }
}

// The colour buffer is kept and the depth dropped, so the handles appear over the picture even
// where scene geometry lies in front of them.
void RendererEditionManager::ClearDepthForTools() {
    if (GFXDevice* device = Kernel::GetInstance()->pGFXDevice) device->Clear(false, true, true);
}

bool RendererEditionManager::DrawPreviewObject(Object* camera, Object* preview) {
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!device || !pRenderer) return false;
    device->SetColorBufferAcces(true);
    // Depth is tested but not written, so the preview does not hide the gizmos drawn after it.
    device->SetDepthBufferAcces(true, false);
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    device->oInputDatas.cAmbientColor = kPreviewAmbient;
    return pRenderer->DrawShapeObjectGeometry(camera, preview, kPreviewColour, false, false, true, false, false, 3.0f,
                                              nullptr);
}

// False without a renderer; DrawSelection ignores the result, so the object's other overlays still
// follow.
bool RendererEditionManager::DrawSelectedObjectOutline(Object* camera, Object* object, GFXColor colour) {
    return pRenderer &&
           pRenderer->DrawShapeObjectGeometry(camera, object, colour, true, false, false, false, false, 3.0f, nullptr);
}

// The materials are shared by the gizmos and live from frame to frame, so an opacity or depth
// write setting changed by one step would otherwise carry over into the next frame.
void RendererEditionManager::RestoreMaterials() {
    for (GFXMaterial* material : apMaterials) {
        if (!material) continue;
        material->SetOpacity(255);
        material->SetUseDepthWrite(true);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
