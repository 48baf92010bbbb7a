// What a screen camera draw shadows: its receivers, its casters (culled by
// screen size and by whether their shadow can reach the view), its one
// shadow light, and the boxes the methods fit their maps to.
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Boxes grow from these inverted bounds.
const float kBoxStart = 999999.0f;
// A caster's box is extruded this far along the light to stand for its shadow.
const float kShadowExtrusion = 10000.0f;
const float kTooNear = 1e-6f;
// The attenuation ramp of screen ratios.
const float kAttenuationStart = 0.05f;
const float kAttenuationEnd = 0.2f;
const float kAttenuationSlope = 6.6666665f;

bool HasMesh(const Object* object) {
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance && instance->GetMesh();
}

const ObjectCameraAttributes* CameraOf(const Object* camera) {
    return camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

Box StartBox() { return Box(Vector3(kBoxStart, kBoxStart, kBoxStart), Vector3(-kBoxStart, -kBoxStart, -kBoxStart)); }

// The box of the objects' boxes from the start bounds; whether there was one.
bool GrowBox(Box& box, const Array<Object*>& objects) {
    box = StartBox();
    for (u32 i = 0; i < objects.GetCount(); ++i) box.Merge(objects[i]->oBoundingBox);
    return objects.GetCount() > 0;
}

// Whether the object's sector can be seen from the camera's, by the camera sector's visibility set.
bool SeenFromSector(const SceneSectorManager* sectors, u32 cameraSector, u32 objectSector) {
    if (cameraSector == Object::kNoSector || objectSector == Object::kNoSector || !sectors) return true;
    const u8* visibility = sectors->GetSectorVisibility(cameraSector);
    if (!visibility) return true;
    return (visibility[objectSector / 8] >> (objectSector % 8)) & 1;
}

}  // namespace

bool Renderer::PrepareShadows(Object* camera, bool) {
    if (!pShadowManager) return true;
    RendererShadowManager& shadows = *pShadowManager;
    // The lists are refilled by this view's culling; their storage stays for the next frame.
    shadows.aShadowReceivers.RemoveAll(false);
    shadows.aHiddenShadowReceivers.RemoveAll(false);
    shadows.aShadowCasters.RemoveAll(false);
    shadows.aShadowLights.RemoveAll(false);
    if (!pScene) return true;
    shadows.fCasterMinScreenSize = pScene->fVisibilityThreshold2;
    shadows.fShadowMaxDistance = pScene->fDynamicShadowsMaxDistance;
    shadows.fShadowFadeDistance = pScene->fDynamicShadowsFadeDistance;

    Terrain* terrain = pScene->pTerrain;
    if (!terrain) return true;
    const bool receive = (terrain->iFlags & Terrain::kFlagDynShadowReceiver) != 0;
    const bool cast = (terrain->iFlags & Terrain::kFlagDynShadowCaster) != 0;
    if (!receive && !cast) return true;
    const SceneSectorManager* sectors = pScene->pSectorManager;
    const u32 cameraSector = sectors && camera ? sectors->FindSector(camera->oTransform.ComputeGlobalTranslation())
                                               : Object::kNoSector;
    const TerrainChunkTree& tree = terrain->oChunkTree;
    for (u32 i = 0; i < tree.aActiveNodes.GetCount(); ++i) {
        const u32 node = tree.aActiveNodes[i].iNode;
        if (node >= tree.aNodes.GetCount()) continue;
        Object* object = tree.aNodes[node]->pObject;
        if (!object || !HasMesh(object)) continue;
        if (receive && SeenFromSector(sectors, cameraSector, object->iSector) && object->IsInFrustum(oFrustum))
            shadows.aShadowReceivers.Add(object);
        if (cast) shadows.aShadowCasters.Add(object);
    }
    return true;
}

float RendererShadowManager::ComputeRelativeScreenSize(const Object* object) const {
    return Renderer::ComputeObjectScreenSize(pCamera, object, false);
}

bool RendererShadowManager::BuildShadowLightList() {
    if (aShadowLights.GetCount() > 1) aShadowLights.RemoveAt(1, aShadowLights.GetCount() - 1);
    return aShadowLights.GetCount() == 1;
}

bool RendererShadowManager::BuildShadowCasterList() {
    if (aShadowLights.GetCount() == 0) return false;
    const Vector3 z = aShadowLights[0]->oTransform.ComputeGlobalZAxis().GetNormalized();
    const Vector3 extrusion = z * -kShadowExtrusion;
    // Compacted in place, keeping the order of those that stay.
    u32 kept = 0;
    for (u32 i = 0; i < aShadowCasters.GetCount(); ++i) {
        Object* caster = aShadowCasters[i];
        if (ComputeRelativeScreenSize(caster) < fCasterMinScreenSize) continue;
        if (!IsShadowInsideFrustum(caster, extrusion)) continue;
        aShadowCasters[kept++] = caster;
    }
    if (kept < aShadowCasters.GetCount()) aShadowCasters.RemoveAt(kept, aShadowCasters.GetCount() - kept);
    return kept > 0;
}

bool RendererShadowManager::IsShadowInsideFrustum(Object* object, const Vector3& extrusion) {
    const ObjectCameraAttributes* camera = CameraOf(pCamera);
    if (!camera) return false;
    const Frustum& frustum = camera->GetFrustum();
    const Box& box = object->oBoundingBox;
    const Vector3 centre = box.GetCentre();
    bool inside = true;
    for (int p = 0; p < 6 && inside; ++p) inside = frustum.aPlanes[p].GetDistance(centre) >= 0.0f;
    if (inside) return true;

    // Each box edge swept along the extrusion is a quadrilateral of the shadow volume's side.
    for (u32 a = 0; a < 8; ++a) {
        for (u32 bit = 1; bit < 8; bit <<= 1) {
            if (a & bit) continue;
            const u32 b = a | bit;
            const Vector3 p0((a & 1) ? box.max.x : box.min.x, (a & 2) ? box.max.y : box.min.y,
                             (a & 4) ? box.max.z : box.min.z);
            const Vector3 p1((b & 1) ? box.max.x : box.min.x, (b & 2) ? box.max.y : box.min.y,
                             (b & 4) ? box.max.z : box.min.z);
            aClipPolygon.RemoveAll(false);
            aClippedPolygon.RemoveAll(false);
            aClipPolygon.Add(p0);
            aClipPolygon.Add(p0 + extrusion);
            aClipPolygon.Add(p1 + extrusion);
            aClipPolygon.Add(p1);
            if (oClipper.ClipPolygon(frustum, aClipPolygon, aClippedPolygon)) return true;
        }
    }
    return false;
}

float RendererShadowManager::ComputeShadowAttenuation(Object* object) {
    const ObjectCameraAttributes* camera = CameraOf(pCamera);
    const Box& box = object->oBoundingBox;
    const Vector3 eye = pCamera ? pCamera->oTransform.ComputeGlobalTranslation() : Vector3();
    const float distance = (box.GetCentre() - eye).GetLength();
    const float k = camera ? camera->fInverseDoubledTangent : 0.0f;
    const float ratio = distance < kTooNear ? 0.0f : (box.max - box.min).GetLength() / distance * k;
    if (!(ratio > 0.0f)) return 0.0f;
    if (ratio >= 1.0f || ratio > kAttenuationEnd) return 1.0f;
    if (ratio < kAttenuationStart) return 0.0f;
    return (ratio - kAttenuationStart) * kAttenuationSlope;
}

bool RendererShadowManager::ComputeShadowCastersBoundingBox() { return GrowBox(oShadowCastersBox, aShadowCasters); }

// The maps are fitted to every receiver the view's frustum holds, those that occlusion culling hid included: the
// range and the splits must not depend on what the culling found this frame, or culling would move the shadows.
bool RendererShadowManager::ComputeShadowReceiversBoundingBox() {
    const bool drawn = GrowBox(oShadowReceiversBox, aShadowReceivers);
    for (u32 i = 0; i < aHiddenShadowReceivers.GetCount(); ++i)
        oShadowReceiversBox.Merge(aHiddenShadowReceivers[i]->oBoundingBox);
    return drawn;
}

void RendererShadowManager::ComputeViewFrustumBoundingBox(u8 light, u8 split) {
    if (light >= aLightData.GetCount() || split >= kMaxSplits) return;
    LightData& data = aLightData[light];
    Box box = StartBox();
    for (u32 i = 0; i < 8; ++i) box.Merge(Box(data.aSplitFrustumPoints[split][i], data.aSplitFrustumPoints[split][i]));
    data.aSplitViewBoxes[split] = box;
}

}  // namespace EngineCore
}  // namespace Veltane
