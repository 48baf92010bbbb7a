// The renderer's two scene-wide surfaces: the terrain (the chunk tree's
// active nodes with their baked textures, then the vegetation layers as grass
// or mesh instances) and the sea. The terrain computed its active nodes and
// vegetation instances for this camera before the draw; here they are only
// drawn.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Shorthand for reaching the material's nested types and flags in the tables and tests below.
typedef GFXMaterial M;

// Colours are packed with alpha in the lowest byte, so this is black at full opacity.
const GFXColor kOpaqueBlack = 0x000000FFu;
// The flat views light the terrain from the camera with one grey light.
const GFXColor kFlatLightColor = 0x808080FFu;
// Replaces the device's ambient colour while a flat view draws the terrain; DrawTerrainVegetation
// puts the scene's own colour back.
const GFXColor kFlatAmbient = 0x404044FFu;
const GFXColor kFlatDiffuse = 0x444444FFu;
const u8 kTerrainShininess = 127;
const M::PreLightingType kTerrainPreLighting = 2;
const M::TextureEffectType kTerrainTextureEffect = 1;
const M::TextureEffectType kPlainTextureEffect = 0;
const M::TextureAddressingMode kTerrainAddressing = 1;
// Terrain flags read here: the node's texture offset and scale also apply to its light map.
const u32 kTerrainFlagLightMapFollowsUVs = 0x02;
// The sea: grey diffuse and specular, pre-lit of type 1, alpha of the base map in mode 3.
const GFXColor kOceanGrey = 0x808080FFu;
const M::PreLightingType kOceanPreLighting = 1;
const M::TextureAlphaMode kOceanBaseMapAlpha = 3;
const float kOceanScreenSize = 1.0f;
// Below this a divisor counts as zero. It guards both the matrix's m[15] and the distance to the
// eye in DrawVegetationMeshes.
const float kTooNear = 1e-6f;
// How far a texture scale may stray from 1 and still count as 1: a scale of 0.5 is off by 0.5 and
// gets a mapping modifier, while a rounding error of 1e-7 does not.
const float kUnitScaleEpsilon = 1e-6f;
const float kDefaultLineWidth = 1.0f;

// Gives null for a null object, for one without shape attributes and for a shape without a mesh
// instance, so callers need a single test before asking for the mesh.
GFXMeshInstance* GetMeshInstance(const Object* object) {
    const ObjectShapeAttributes* shape =
        object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    return shape ? shape->GetMeshInstance() : nullptr;
}

// A modifier that only offsets and scales the coordinates, by constant waves.
GFXMaterial::TextureMappingModifier MakeOffsetAndScale(const Vector2& offset, const Vector2& scale) {
    // The empty braces zero the struct, so no wave field carries a stray value; what is set below
    // is all that differs from zero.
    GFXMaterial::TextureMappingModifier modifier = {};
    modifier.iActiveWaves = M::kActiveWaveUOffset | M::kActiveWaveVOffset | M::kActiveWaveUScale | M::kActiveWaveVScale;
    modifier.oUOffsetWave.fBase = offset.x;
    modifier.oVOffsetWave.fBase = offset.y;
    modifier.oUScaleWave.fBase = scale.x;
    modifier.oVScaleWave.fBase = scale.y;
    return modifier;
}

// Hides an object only when the table clearly says so: with no sector manager, no known sector on
// either side or no visibility table, the answer is true. The table holds one bit per sector,
// lowest bit first, so sector 19 is bit 3 of byte 2 (19 / 8 = 2, 19 % 8 = 3).
bool IsSeenFromSector(const SceneSectorManager* sectors, u32 cameraSector, u32 objectSector) {
    if (!sectors || cameraSector == Object::kNoSector || objectSector == Object::kNoSector) return true;
    const u8* visibility = sectors->GetSectorVisibility(cameraSector);
    return !visibility || ((visibility[objectSector / 8] >> (objectSector % 8)) & 1);
}

}  // namespace

// The terrain is always drawn through the baked path; the tiled one below draws nothing and
// reports success.
bool Renderer::DrawTerrainBase(Object* camera, bool mainView) { return DrawTerrainBase_BakedLayers(camera, mainView); }

bool Renderer::DrawTerrainBase_TiledLayers(Object*, bool) { return true; }

bool Renderer::DrawTerrainRoads(Object*, bool) {
    static const Matrix44 kIdentity = Matrix44::Identity();
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
    pGFXDevice->SetColorBufferAcces(true);
    // One fog is switched on and the other off, as bHeightFog says; DrawTerrainVegetation makes
    // the same choice.
    in.bDrawFog = !bHeightFog;
    in.bDrawFogByHeight = bHeightFog != 0;
    return true;
}

// Sets what all nodes have in common, once per pass; DrawTerrainNode then changes the maps of the
// same material for each node. The normal views leave flatLight alone. The two flat views fill it
// and register it by address, so the caller must keep it alive until the device's lights are
// removed.
void Renderer::SetupTerrainMaterial(const Terrain& terrain, Object* camera, GFXLight& flatLight) {
    GFXMaterial* material = pTerrainMaterial;
    // In the normal views no light is added here, because DrawTerrainNode picks lights for each
    // node from its bounding box.
    if (eDisplayMode != kDisplayModeFlatWireframe && eDisplayMode != kDisplayModeFlatShaded) {
        material->SetUsePerPixelDynLighting(true);
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(kTerrainPreLighting);
        material->SetNormalMapUseBaseMapUVs(true);
        material->SetEmissiveColor(terrain.iMaterialEmissive);
        material->SetAmbientColor(terrain.iMaterialAmbient);
        material->SetDiffuseColor(terrain.iMaterialDiffuse);
        material->SetSpecularColor(terrain.iMaterialSpecular);
        material->SetShininess(kTerrainShininess);
        material->SetTextureEffectType(kTerrainTextureEffect);
        material->SetTextureAddressingMode(kTerrainAddressing);
        material->SetTextureFilteringMode(terrain.iTextureFilteringMode);
        return;
    }
    // Lights and projectors left by earlier draws would add to the single grey light of the flat
    // views.
    pGFXDevice->RemoveAllLights();
    pGFXDevice->RemoveAllProjectors();
    // One branch is an existing transform and the other a temporary, so the result is a temporary
    // copy that the reference keeps alive to the end of the function. Without a camera it is a
    // default transform.
    const Transform& view = camera ? camera->oTransform : Transform();
    // Half of the X and Y axes is mixed in to tilt the light off the view axis. For a camera whose
    // axes match the world's this gives (-0.5, -0.5, -1), which is about (-0.41, -0.41, -0.82)
    // once normalized.
    const Vector3 direction = -view.ComputeGlobalZAxis().GetNormalized() - view.ComputeGlobalXAxis() * 0.5f -
                              view.ComputeGlobalYAxis() * 0.5f;
    flatLight = GFXLight();
    flatLight.iType = GFXLight::kLightTypeDirectional;
    // A directional light carries its direction in the position field, which is why a unit vector
    // is stored here.
    flatLight.vPosition = direction.GetNormalized();
    flatLight.cColor = kFlatLightColor;
    pGFXDevice->AddLight(&flatLight);
    pGFXDevice->oInputDatas.cAmbientColor = kFlatAmbient;
    material->SetUsePerPixelDynLighting(false);
    material->SetPreLightingReceiver(false);
    material->SetEmissiveColor(kOpaqueBlack);
    material->SetAmbientColor(kOpaqueBlack);
    material->SetSpecularColor(kOpaqueBlack);
    material->SetDiffuseColor(kFlatDiffuse);
    material->SetTextureEffectType(kPlainTextureEffect);
}

// Goes through the tree's active nodes in list order, drops those outside the frustum or in a
// sector not visible from the camera's, and hands the others to DrawTerrainNode. Having nothing to
// draw is not a failure: it returns true without a terrain, device or material as well.
bool Renderer::DrawTerrainBase_BakedLayers(Object* camera, bool mainView) {
    Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    if (!terrain || !pGFXDevice || !pTerrainMaterial) return true;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, true);
    // Terrain is not skinned, so matrices left by an earlier skinned mesh must not stay among the
    // inputs.
    in.aSkinningMatrices.RemoveAll(false);

    // The device keeps a pointer to the flat views' light: it is dropped before this function returns.
    GFXLight flatLight = GFXLight();
    SetupTerrainMaterial(*terrain, camera, flatLight);
    // Bound once, while DrawTerrainNode goes on changing this same material for each node. This
    // relies on the device reading the material when it draws and not when it is bound.
    pGFXDevice->SetMaterial(pTerrainMaterial);

    const SceneSectorManager* sectors = pScene->pSectorManager;
    const Vector3 eye = camera ? camera->oTransform.ComputeGlobalTranslation() : Vector3();
    // Without a sector manager the camera's sector is kNoSector, which makes IsSeenFromSector
    // accept every node.
    const u32 cameraSector = sectors ? sectors->FindSector(eye) : Object::kNoSector;
    const Array<TerrainChunkTree::ActiveNode>& entries = terrain->oChunkTree.aActiveNodes;
    for (u32 e = 0; e < entries.GetCount(); ++e) {
        const TerrainChunkTree::ActiveNode& entry = entries[e];
        // Active nodes refer to the tree by index, so an index beyond the current node count is
        // skipped before GetNodeAt is asked for it.
        if (entry.iNode >= terrain->oChunkTree.GetNodeCount()) continue;
        Object* object = terrain->oChunkTree.GetNodeAt(entry.iNode).pObject;
        if (!object || !IsInFrustum(object) || !IsSeenFromSector(sectors, cameraSector, object->iSector)) continue;
        DrawTerrainNode(*terrain, e, camera, object, mainView);
    }
    if (eDisplayMode == kDisplayModeFlatWireframe || eDisplayMode == kDisplayModeFlatShaded)
        pGFXDevice->RemoveAllLights();
    ReleaseDrawnGeometry();
    return true;
}

// Draws all subsets of one node's mesh with the shared terrain material, after giving it the
// node's textures, lights and fog. Material and device keep their state from node to node, so
// whatever one node sets has to be set or reset for the next.
void Renderer::DrawTerrainNode(const Terrain& terrain, u32 entryIndex, Object* camera, Object* object, bool mainView) {
    const TerrainChunkTree::ActiveNode& entry = terrain.oChunkTree.aActiveNodes[entryIndex];
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    // Used only to choose the level of detail of each subset below.
    const float size = ComputeObjectScreenSize(camera, object, false);
    GFXMeshInstance* instance = GetMeshInstance(object);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return;
    // Done after the mesh test, so a node that draws nothing is not registered as hiding others.
    if (pOcclusionManager) pOcclusionManager->AddOccluder(object);

    Matrix44 model = Matrix44::Identity();
    const Vector3 position = object->oTransform.ComputeGlobalTranslation();
    // Elements 12 to 14 hold the translation. Only the position is taken over: rotation and scale
    // in the object's transform have no effect on how a node is drawn.
    model.m[12] = position.x, model.m[13] = position.y, model.m[14] = position.z;
    Matrix44 inverse = model;
    inverse.Invert();
    pGFXDevice->SetModelMatrix(&model, &inverse);

    if (!bHeightFog) {
        in.bDrawFog = true;
        in.bDrawFogByHeight = false;
    } else {
        // With height fog, both flags depend on the lowest point of the node. For a limit of 10, a
        // node whose box starts at 4 is drawn with fog and one that starts at 12 without, which
        // spares high ground the fog work.
        in.bDrawFog = in.bDrawFogByHeight = object->oBoundingBox.min.y < fHeightFogLimit;
    }

    GFXMaterial* material = pTerrainMaterial;
    // May be null; the light map source and mapping below are then left out.
    GFXTexture* lightMap = entry.apTextures[TerrainChunkTree::kTextureLight];
    const bool lightMapFollows = (terrain.iFlags & kTerrainFlagLightMapFollowsUVs) != 0;
    if (eDisplayMode != kDisplayModeFlatWireframe && eDisplayMode != kDisplayModeFlatShaded) {
        // Cleared even when the terrain takes no dynamic lighting, so that no lights from the
        // previous node or an earlier draw reach this one.
        pGFXDevice->RemoveAllLights();
        if (terrain.iFlags & Terrain::kFlagDynamicLighting) SetupLighting(object->oBoundingBox);
        pGFXDevice->RemoveAllProjectors();
        if (SetupProjectors(object->oBoundingBox)) in.bDrawProjectors = true;
        material->SetBaseMap(entry.apTextures[TerrainChunkTree::kTextureAlbedo]);
        material->SetNormalMap(entry.apTextures[TerrainChunkTree::kTextureNormal]);
        // The code below reads and replaces the modifier, so it runs only once the material is
        // known to have one.
        if (material->CreateBaseMapModifier()) {
            // A node drawn with an ancestor's textures reads its own part of them.
            if (std::fabs(entry.vTextureScale.x - 1.0f) >= kUnitScaleEpsilon) {
                // The x scale alone decides between the two branches. The light map's mapping
                // lives in the device and not in the material, so it needs its own call, and only
                // when the terrain flag ties it to the node's textures.
                material->SetBaseMapModifier(MakeOffsetAndScale(entry.vTextureOffset, entry.vTextureScale));
                if (lightMapFollows && lightMap)
                    pGFXDevice->SetLightMapMappingModifier(entry.vTextureOffset, entry.vTextureScale);
            } else {
                // The material is shared, so the offset and scale of the previous node may still
                // be in it. Clearing the active waves turns them off and leaves the rest of the
                // modifier as it was.
                GFXMaterial::TextureMappingModifier plain = *material->GetBaseMapModifier();
                plain.iActiveWaves = 0;
                material->SetBaseMapModifier(plain);
            }
        }
    }
    // Decided per node, and it replaces the value from SetupTerrainMaterial: per-pixel lighting
    // needs the main view and a baked normal map for this node.
    material->SetUsePerPixelDynLighting(mainView && entry.apTextures[TerrainChunkTree::kTextureNormal]);

    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        // Tangents are built the first time a normal-mapped material needs them. The flag is read
        // again further down, so a subset that still has none gets a null tangent source.
        if ((material->GetMaterialFlags() & (M::kFlagNormalMapTexture | M::kFlagNormalMapClip)) &&
            !(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
            subset->BuildTangentSpace();
        in.iPrimitiveType = subset->GetPrimitiveType();
        pGFXDevice->SetVertexSource(subset->GetVB());
        pGFXDevice->SetIndexSource(SelectLOD(subset, size));
        // Sources without data are set to null explicitly, otherwise the buffer of the preceding
        // draw would stay bound.
        pGFXDevice->SetColorSource(nullptr);
        pGFXDevice->SetTangentSource(
            (subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace) ? subset->GetTangentVB() : nullptr);
        // The light map coordinates come from the same vertex buffer as the geometry, bound a
        // second time as the light map's source.
        pGFXDevice->SetLightMapSource(lightMap ? subset->GetVB() : nullptr);
        pGFXDevice->SetLightMap(lightMap);
        // In this file, the first argument is all that separates the flat wireframe view from the
        // flat shaded one for the terrain.
        DrawCurrentGeometry(eDisplayMode == kDisplayModeFlatWireframe, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f,
                            kDefaultLineWidth);
    }
    // Offset 0 and scale 1 leave coordinates unchanged. Nodes with a unit scale never set the
    // mapping themselves, so without this reset they would inherit that of an earlier node.
    if (lightMapFollows) pGFXDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
}

// Draws the layers in list order, grass as one batch and other types instance by instance through
// DrawVegetationMeshes. The matrix, colour access and fog are set before the terrain is looked
// for, so they change even when there is nothing to draw.
bool Renderer::DrawTerrainVegetation(Object* camera, bool) {
    static const Matrix44 kIdentity = Matrix44::Identity();
    if (!pGFXDevice) return true;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
    pGFXDevice->SetColorBufferAcces(true);
    in.bDrawFog = !bHeightFog;
    in.bDrawFogByHeight = bHeightFog != 0;

    Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    if (!terrain || terrain->aVegetationLayers.GetCount() == 0) return true;
    // The flat views leave their own ambient colour in the device after the terrain pass.
    in.cAmbientColor = pScene->oAmbientColor;
    for (u32 l = 0; l < terrain->aVegetationLayers.GetCount(); ++l) {
        TerrainVegetationLayer& layer = terrain->aVegetationLayers[l];
        if (layer.iFlags & TerrainVegetationLayer::kFlagHidden) continue;
        // Each of these flags matters only in its own pass; the main pass draws every layer that
        // is not hidden.
        if (bReflectionPass && !(layer.iFlags & TerrainVegetationLayer::kFlagInReflections)) continue;
        if (bRefractionPass && !(layer.iFlags & TerrainVegetationLayer::kFlagInRefractions)) continue;
        const u32 count = layer.aInstances.GetCount();
        // When there are too many instances the front of the list is dropped, which holds the
        // farthest. With 1000 instances and a limit of 300, drawn is 300 and last points at
        // instance 700. With none to draw it points at the end and must not be read.
        const u32 drawn = count < layer.iMaxVisibleInstances ? count : layer.iMaxVisibleInstances;
        const GFXEntityAnchor* last = layer.aInstances.GetData() + (count - drawn);
        pGFXDevice->SetDepthBufferAcces(true, true);
        if (layer.iType == TerrainVegetationLayer::kTypeGrass) {
            // A mesh layer drawn before this one leaves the matrix of its last instance in the
            // device.
            pGFXDevice->SetModelMatrix(&kIdentity, &kIdentity);
            // A failed begin skips the end too, while a successful one is closed by DrawGrassEnd
            // even when no instance is drawn.
            if (!pGFXDevice->DrawGrassBegin()) continue;
            if (drawn > 0)
                pGFXDevice->DrawGrass(last, drawn, layer.pGrassTexture, layer.fGrassAlphaRef, layer.fGrassWindAmplitude,
                                      layer.fGrassWindSpeed, layer.iGrassTextureFilteringMode);
            pGFXDevice->DrawGrassEnd();
        } else {
            DrawVegetationMeshes(layer, last, drawn, camera);
        }
    }
    ReleaseDrawnGeometry();
    return true;
}

// Subsets form the outer loop and instances the inner one, so material and vertex buffers are
// bound once per subset and only matrix, lights and level of detail change per instance. With 3
// subsets and 200 instances that is 3 material changes for 600 draws. The anchors must be sorted
// from far to near.
void Renderer::DrawVegetationMeshes(const TerrainVegetationLayer& layer, const GFXEntityAnchor* anchors, u32 count,
                                    Object* camera) {
    const Object* object = layer.pModel ? layer.pModel->GetDefaultObject() : nullptr;
    GFXMeshInstance* instance = GetMeshInstance(object);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    const ObjectCameraAttributes* attributes =
        camera ? static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
    // Without a camera the factor is 0, so every instance gets a screen size of 0.
    const float factor = attributes ? attributes->fInverseDoubledTangent : 0.0f;
    const Vector3 eye = camera ? camera->oTransform.ComputeGlobalTranslation() : Vector3();
    const Sphere& sphere = mesh->GetBoundingSphere();
    const float opacity = GFXColorChannelToFloat(instance->GetOpacity());
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        // A subset past the end of the instance's material list, or with an empty entry, takes the
        // default material. That one may be null as well, hence the tests on material below.
        GFXMaterial* material = i < instance->GetMaterialCount() ? instance->GetMaterialAt(i) : nullptr;
        if (!material) material = pDefaultMaterial;
        SetupSkinning(mesh, instance, subset);
        if (material && (material->GetMaterialFlags() & (M::kFlagNormalMapTexture | M::kFlagNormalMapClip)) &&
            !(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace))
            subset->BuildTangentSpace();
        pGFXDevice->SetMaterial(material);
        in.iPrimitiveType = subset->GetPrimitiveType();
        pGFXDevice->SetVertexSource(pGFXDevice->bRequestRuntimeInterleavedVBs ? instance->GetRuntimeInterleavedVB(i)
                                                                              : subset->GetVB());
        pGFXDevice->SetColorSource(nullptr);
        pGFXDevice->SetTangentSource(nullptr);
        pGFXDevice->SetLightMapSource(nullptr);
        pGFXDevice->SetLightMap(nullptr);
        // Looked up once per subset; instances with an unlit material skip the search for lights
        // but still have the old ones removed.
        const bool lit = material && (material->GetMaterialFlags() & M::kFlagDynLightingReceiver);
        // Nearest last in the list, so drawn first going backwards: the nearest fill the depth buffer first.
        for (u32 a = count; a-- > 0;) {
            const Matrix44& placement = anchors[a].oTransform;
            // Divides the translation by m[15]. For the usual 1 nothing changes, a 2 halves it,
            // and a value near 0 drops the translation instead of dividing by it.
            const float w = std::fabs(placement.m[15]) < kTooNear ? 0.0f : 1.0f / placement.m[15];
            const Vector3 centre =
                sphere.centre + Vector3(placement.m[12], placement.m[13], placement.m[14]) * w;
            // Sending the radius through the placement's rotation and scale gives a vector as long
            // as the scaled radius: radius 2 at a uniform scale of 1.5 has length 3.
            const Vector3 v = placement.TransformVector33(Vector3(0.0f, 0.0f, sphere.radius));
            const float distance = (centre - eye).GetLength();
            // Diameter over distance, times the camera's factor. A scaled radius of 3 seen from 30
            // away gives 6 / 30 = 0.2 before the factor.
            float size = distance < kTooNear ? 0.0f : 2.0f * v.GetLength() / distance * factor;
            // Clamps to the range 0 to 1. The test for greater than 0 comes first, so a value that
            // is not a number ends up as 0 too.
            size = size > 0.0f ? (size < 1.0f ? size : 1.0f) : 0.0f;
            pGFXDevice->SetModelMatrix(&placement, nullptr);
            const Box box(centre - v * 0.5f, centre + v * 0.5f);
            pGFXDevice->RemoveAllLights();
            if (lit) SetupLighting(box);
            pGFXDevice->RemoveAllProjectors();
            if (SetupProjectors(box)) in.bDrawProjectors = true;
            pGFXDevice->SetIndexSource(SelectLOD(subset, size));
            DrawCurrentGeometry(false, false, GFXDevice::kDrawPassAll, opacity, 0.0f, kDefaultLineWidth);
        }
    }
}

// Draws the sea mesh with its own device call instead of DrawCurrentGeometry. The reflection and
// refraction passes skip it, since the sea itself takes a reflection and a refraction texture as
// input.
bool Renderer::DrawOcean(Object*, bool) {
    if (bReflectionPass || bRefractionPass || !pScene || !pGFXDevice || !pOceanMaterial) return true;
    GFXMeshInstance* instance = pScene->pOceanMeshInstance;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return true;
    GFXDevice::InputDatas& in = pGFXDevice->oInputDatas;
    pGFXDevice->SetColorBufferAcces(true);
    pGFXDevice->SetDepthBufferAcces(true, true);
    in.aSkinningMatrices.RemoveAll(false);

    const Vector3& origin = pScene->oOceanOrigin;
    Matrix44 model = Matrix44::Identity(), inverse = Matrix44::Identity();
    model.m[12] = origin.x, model.m[13] = origin.y, model.m[14] = origin.z;
    // For a pure translation the inverse is the negated offset: an origin at height -2 gives +2
    // here.
    inverse.m[12] = -origin.x, inverse.m[13] = -origin.y, inverse.m[14] = -origin.z;
    pGFXDevice->SetModelMatrix(&model, &inverse);
    in.bDrawFog = false;
    // Otherwise the lights and projectors of the last terrain node or plant would still be
    // registered.
    pGFXDevice->RemoveAllLights();
    pGFXDevice->RemoveAllProjectors();

    // These properties are written again on every draw, so changes made to them elsewhere on this
    // material do not last.
    GFXMaterial* material = pOceanMaterial;
    material->SetTextureEffectType(kPlainTextureEffect);
    material->SetEmissiveColor(kOpaqueBlack);
    material->SetAmbientColor(kOpaqueBlack);
    material->SetDiffuseColor(kOceanGrey);
    material->SetSpecularColor(kOceanGrey);
    material->SetUseDepthWrite(true);
    material->SetPreLightingReceiver(true);
    material->SetPreLightingType(kOceanPreLighting);
    material->SetBaseMapAlphaMode(kOceanBaseMapAlpha);
    pGFXDevice->SetMaterial(material);

    const Object* reflector = pScene->pOceanReflector;
    // If the reflector, its attributes or a render map is absent, the texture concerned is null
    // and the sea is drawn all the same.
    const ObjectReflectorAttributes* maps =
        reflector ? static_cast<const ObjectReflectorAttributes*>(reflector->GetAttributes(Object::kTypeReflector))
                  : nullptr;
    const GFXRenderMap* reflectionMap = maps ? maps->GetReflectionRenderMap() : nullptr;
    const GFXRenderMap* refractionMap = maps ? maps->GetRefractionRenderMap() : nullptr;
    GFXTexture* reflection = reflectionMap ? reflectionMap->GetColorTexture() : nullptr;
    GFXTexture* refraction = refractionMap ? refractionMap->GetColorTexture() : nullptr;

    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        SetupSkinning(mesh, instance, subset);
        GFXVertexBuffer* vertices = subset->GetVB();
        in.iPrimitiveType = subset->GetPrimitiveType();
        pGFXDevice->SetVertexSource(vertices);
        // A constant 1, the top of the range used for vegetation, so the sea's level of detail
        // does not depend on the camera.
        pGFXDevice->SetIndexSource(SelectLOD(subset, kOceanScreenSize));
        // The vertex buffer doubles as the colour source only if its vertices have a colour
        // component.
        const bool coloured =
            vertices && vertices->GetComponentOffset(GFXVertexBuffer::kComponentColor) != GFXVertexBuffer::kNoComponent;
        pGFXDevice->SetColorSource(coloured ? vertices : nullptr);
        pGFXDevice->SetTangentSource(nullptr);
        pGFXDevice->SetLightMapSource(nullptr);
        pGFXDevice->SetLightMap(nullptr);
        pGFXDevice->DrawOcean(pScene->oOceanReflectionColor, reflection, refraction, pScene->pOceanNormalMap,
                              pScene->fOceanNormalMapTiling, pScene->pOceanFoamMap, pScene->fOceanFoamMapTiling,
                              pScene->fOceanWavesAmplitude, pScene->fOceanReflectionNoiseScale,
                              pScene->fOceanRefractionNoiseScale, pScene->fOceanFresnelPower,
                              pScene->fOceanFresnelBias, pScene->fOceanSurfaceColorMaxDistance,
                              eDisplayMode == kDisplayModeFlatWireframe);
    }
    ReleaseDrawnGeometry();
    // The early returns skip this, so reflection and refraction passes do not touch the instance's
    // rendering time.
    instance->UpdateRenderingTime();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
