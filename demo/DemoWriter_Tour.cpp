// The tour around the demo's cube: sky box, fog, terrain with its layers and grass, the ocean at its edges, the
// pile of boxes under the dynamics world and the skinned walker on the navigation mesh, all written with the
// engine's savers as the editor would.
#include "demo/DemoWriter.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "demo/DemoWriterSupport.h"

namespace Veltane {
namespace Demo {

using namespace EngineCore;

namespace {

// The sky: one even colour on all six faces. The box draws its textures scaled by the scene's sky colour: at
// 0x80, the texture's colour comes out as kSkyShownRGB, which the fog fades the far ground into.
const u8 kSkyRGB[3] = {0x8C, 0xB8, 0xE0};
const u8 kSkyShownRGB[3] = {0x7C, 0xA3, 0xCA};
const char kSkyTexture[] = "SkyBox";
const GFXColor kSkyBoxColor = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
// Fog grows with the distance, e^(-density × distance): a third of the colour left 90 units away.
const float kFogDensity = 0.012f;
// What a shadowed surface keeps of the light.
const GFXColor kShadowAmbientColor = MakeGFXColor(0x38, 0x38, 0x38, 0xFF);

// The terrain: one square chunk, centred ahead of the camera, its height field sampled every two units.
const Vector3 kTerrainCentre(0.0f, 0.0f, -24.0f);
const float kTerrainSide = 96.0f;
const u8 kTerrainSamples = 49;
const char kTerrainAlbedo[] = "TerrainAlbedo";
const unsigned kAlbedoSize = 64;
// The plateau the camera stands over, the shore where it dips under the sea, and the slopes at its sides.
const float kPlateauHeight = 1.0f;
const float kUndulation = 0.15f;
const float kShoreZ = -30.0f;
const float kShoreSlope = 0.12f;
const float kSideX = 36.0f;
const float kSideSlope = 0.25f;
// The terrain's lighting colours: the device doubles them, so 0x80 passes the light as it comes.
const GFXColor kTerrainAmbient = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
const GFXColor kTerrainDiffuse = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
const GFXColor kBlack = MakeGFXColor(0x00, 0x00, 0x00, 0xFF);
const u8 kBilinear = 1;

// The material layers the albedo is baked from: grass everywhere, sand where the ground is low.
struct MaterialLayerDesc {
    const char* sName;
    u8 aRGB[3];
    float aHeightRange[4];  // the layer fades in from [0] to [1] and out from [2] to [3]
};
const MaterialLayerDesc kMaterialLayers[] = {
    {"Grass", {0x4C, 0x8C, 0x34}, {-100.0f, -100.0f, 100.0f, 100.0f}},
    {"Sand", {0xD8, 0xC8, 0x90}, {-100.0f, -100.0f, 0.3f, 0.7f}},
};

// The grass: tufts of blades drawn from a small picture with an alpha channel, scattered on the plateau left of
// the camera's axis, clear of the boxes and their shadows.
const char kGrassTexture[] = "GrassTuft";
const unsigned kGrassTextureSize = 16;
const Vector2 kGrassSize(0.6f, 0.7f);
const float kGrassViewDistance = 40.0f;
const float kGrassAlphaRef = 0.5f;
const float kGrassWindAmplitude = 0.05f;
const float kGrassWindSpeed = 1.0f;
const unsigned kGrassTufts = 240;
const float kGrassLeft = -12.0f, kGrassRight = -1.0f, kGrassNear = 8.0f, kGrassFar = -10.0f;
const GFXColor kGrassTint = MakeGFXColor(0xFF, 0xFF, 0xFF, 0xFF);

// The ocean: a grid of 64 × 64 cells of 3 units about the camera, at the sea level, with low waves.
const u16 kOceanGridSize = 64;
const float kOceanCellSize = 3.0f;
const float kOceanPatchSize = 32.0f;
const float kOceanWavesAmplitude = 0.3f;
const float kSeaLevel = 0.0f;

// The boxes: unit cubes dropped above the plateau right of the camera's axis, but the first one, the sensor box,
// dropped beside the walker's second strip. Its sensor volume reaches left across that strip, so that the walker,
// which carries a sensor of its own, passes through it on its way.
const char kBoxMesh[] = "Box";
const char kBoxTexture[] = "BoxTexture";
const char kBoxMaterial[] = "BoxMaterial";
const char kTriggerTexture[] = "TriggerTexture";
const char kTriggerMaterial[] = "TriggerMaterial";
const char kSensorAI[] = "SensorAI";
const u8 kBoxRGB[3] = {0xA8, 0x74, 0x40};
const u8 kTriggerRGB[3] = {0xD8, 0x40, 0x30};
const float kBoxHalfSide = 0.5f;
// The sensor box's volume in its own frame: from just right of the box to past the strip's left edge, from the
// ground to above the walker's head.
const Vector3 kGateLow(-2.6f, -0.5f, -0.55f), kGateHigh(0.55f, 1.5f, 0.55f);
const u8 kWalkerSensorID = 1;
const u8 kTriggerSensorID = 2;
const float kBoxMass = 1.0f;
// Where each box starts: (x, z) on the ground and its height above it. The sensor box drops low and comes to rest
// square, right of the walker's strip; the pile's second box falls onto its first. Every box stays below the
// camera's eye, out of the sky where the cube turns.
struct BoxStart {
    float x, z, fDrop;
};
const BoxStart kBoxStarts[] = {
    {-0.9f, -8.0f, 0.1f}, {2.5f, -6.0f, 0.3f}, {2.6f, -6.1f, 2.4f},
    {3.7f, -5.8f, 1.2f},  {1.4f, -6.4f, 2.0f}, {3.0f, -7.2f, 2.4f},
};
const u16 kBoxBehaviour = DYNController::kDynamicsEnabled | DYNController::kCollisionsEnabled |
                          DYNController::kRotationsEnabled | DYNController::kGravityEnabled |
                          DYNController::kAutoIdleEnabled;

// The walker: a box figure skinned on two joints, its hips on the ground and its chest halfway up, which sways
// from side to side by its clip while it walks. Its AI walks it from where it stands to the object tagged
// kPathEnd, along the path the navigation mesh gives.
const char kWalkerMesh[] = "Walker";
const char kWalkerSkeleton[] = "Walker";
const char kWalkerTexture[] = "WalkerTexture";
const char kWalkerMaterial[] = "WalkerMaterial";
const char kWalkerClip[] = "Walk";
const char kWalkerBank[] = "WalkerMoves";
const char kWalkerAI[] = "WalkerAI";
const char kHipsJoint[] = "Hips";
const char kChestJoint[] = "Chest";
const char kPathEnd[] = "PathEnd";
const u8 kWalkerRGB[3] = {0x70, 0x38, 0xD0};
const Vector3 kWalkerHalfSize(0.3f, 0.9f, 0.2f);
const float kChestHeight = 0.9f;
const float kSwayDegrees = 15.0f;
const u32 kStepKeyFrames = 30;
// What the walker carries: sparks rising from above its head and a ribbon laid behind it from its left knee to its
// right shoulder, both in a bright yellow that neither the ground nor the sky shows. Sparks: up to 48 alive, 24 made
// a second, each living about two seconds (the system's life runs at 8 a second, out of 255) and drifting up.
const char kWalkerSparks[] = "WalkerSparks";
const char kWalkerTrail[] = "WalkerTrail";
const GFXColor kSparkYellow = MakeGFXColor(0xFF, 0xE0, 0x30, 0xFF);
const GFXColor kSparkFaded = MakeGFXColor(0xFF, 0x90, 0x20, 0xC0);
const u16 kSparkCount = 48;
const float kSparkRate = 0.5f;
const float kSparkLife = 16.0f / 255.0f;
const float kSparkSpeed = 0.1f;       // of 8 units a second
const float kSparkRise = -0.05f;      // negative gravity lifts them
const float kSparkSize = 0.25f;
const Vector3 kSparksAt(0.0f, 2.1f, 0.0f);
const GFXColor kRibbonStart = MakeGFXColor(0xFF, 0xF0, 0x40, 0xFF);
const GFXColor kRibbonEnd = MakeGFXColor(0xFF, 0xF0, 0x40, 0x00);
const u16 kRibbonSegments = 40;
const float kRibbonStep = 0.1f;
const float kRibbonLife = 1.5f;
// The ribbon slants across the walker, so that it shows whichever way the walker goes.
const Vector3 kRibbonLow(-0.35f, 0.5f, 0.0f), kRibbonHigh(0.35f, 1.5f, 0.0f);

// The navigation mesh: an L of two strips two nodes wide, one along X in front of the camera, one along Z left of
// the boxes, so that the way from one end to the other turns its corner. One node a unit.
const float kNavigationPrecision = 1.0f;
struct Strip {
    float fLeft, fRight, fBack, fFront;  // x from left to right, z from back to front
};
const Strip kWalkStrips[] = {{-7.0f, -1.0f, -1.0f, 0.0f}, {-3.0f, -2.0f, -14.0f, 0.0f}};
const Vector3 kWalkStart(-6.0f, 0.0f, -0.5f);
const Vector3 kWalkEnd(-2.5f, 0.0f, -13.0f);

// The walk's clip: the chest turns about Z one way, then the other, every second.
bool AddSwayKeys(AnimCurve& curve) {
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    const float sway = kSwayDegrees * 3.14159265f / 180.0f;
    Quaternion left, right;
    left.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), sway);
    right.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), -sway);
    return curve.AddKey(0, left) && curve.AddKey(kStepKeyFrames / 2, right) && curve.AddKey(kStepKeyFrames, left);
}

// The ground's height at (x, z): the plateau with a gentle swell, falling under the sea past the shore and at the
// sides.
float TerrainHeight(float x, float z) {
    float height = kPlateauHeight + kUndulation * std::sin(x * 0.3f) * std::sin(z * 0.25f);
    if (z < kShoreZ) height -= (kShoreZ - z) * kShoreSlope;
    if (std::fabs(x) > kSideX) height -= (std::fabs(x) - kSideX) * kSideSlope;
    return height;
}

// How much a layer covers ground of that height: 0 outside its range, ramps at its ends.
float LayerWeight(const MaterialLayerDesc& layer, float height) {
    const float* r = layer.aHeightRange;
    if (height < r[0] || height > r[3]) return 0.0f;
    if (height < r[1]) return (height - r[0]) / (r[1] - r[0]);
    if (height > r[2]) return (r[3] - height) / (r[3] - r[2]);
    return 1.0f;
}

// A small generator of its own: the demo's grass lies the same on every machine.
class Scatter {
public:
    // A value in [0, 1).
    float Next() {
        iState = iState * 1664525u + 1013904223u;
        return float(iState >> 8) / float(1u << 24);
    }

private:
    uint32_t iState = 12345u;
};

}  // namespace

bool DemoWriter::WriteTourResources() {
    // The sky box's one picture.
    std::vector<u8> sky(8 * 8 * 3);
    for (size_t i = 0; i < sky.size(); ++i) sky[i] = kSkyRGB[i % 3];
    if (!WriteImage(kSkyTexture, 8, 8, 3, sky.data())) return false;

    // The terrain's albedo, baked from its material layers over the height field. The chunk's texture runs as its
    // node mesh maps it: rows along +X from the chunk's -X edge, columns along +Z from its -Z edge.
    std::vector<u8> albedo(kAlbedoSize * kAlbedoSize * 3);
    for (unsigned row = 0; row < kAlbedoSize; ++row)
        for (unsigned column = 0; column < kAlbedoSize; ++column) {
            const float x = kTerrainCentre.x - kTerrainSide / 2 + kTerrainSide * (row + 0.5f) / kAlbedoSize;
            const float z = kTerrainCentre.z - kTerrainSide / 2 + kTerrainSide * (column + 0.5f) / kAlbedoSize;
            const float height = TerrainHeight(x, z);
            float rgb[3] = {0, 0, 0};
            for (const MaterialLayerDesc& layer : kMaterialLayers) {
                const float weight = LayerWeight(layer, height);
                for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1.0f - weight) + layer.aRGB[c] * weight;
            }
            for (int c = 0; c < 3; ++c) albedo[(row * kAlbedoSize + column) * 3 + c] = u8(rgb[c] + 0.5f);
        }
    if (!WriteImage(kTerrainAlbedo, kAlbedoSize, kAlbedoSize, 3, albedo.data())) return false;

    // The grass tuft: five blades, greener at the tips, on a clear background.
    std::vector<u8> tuft(kGrassTextureSize * kGrassTextureSize * 4, 0);
    for (unsigned blade = 0; blade < 5; ++blade) {
        const unsigned foot = 3 + blade * 2, top = 2 + (blade * 7) % 6;
        for (unsigned row = top; row < kGrassTextureSize; ++row) {
            const unsigned column = foot + (blade % 2 ? (kGrassTextureSize - row) / 6 : 0);
            u8* pixel = &tuft[(row * kGrassTextureSize + column % kGrassTextureSize) * 4];
            pixel[0] = 0x40, pixel[1] = u8(0x70 + (kGrassTextureSize - row) * 6), pixel[2] = 0x28, pixel[3] = 0xFF;
        }
    }
    if (!WriteImage(kGrassTexture, kGrassTextureSize, kGrassTextureSize, 4, tuft.data())) return false;

    // The boxes: one colour each, the sensor box red.
    std::vector<u8> box(4 * 4 * 3), trigger(4 * 4 * 3);
    for (size_t i = 0; i < box.size(); ++i) box[i] = kBoxRGB[i % 3], trigger[i] = kTriggerRGB[i % 3];
    if (!WriteImage(kBoxTexture, 4, 4, 3, box.data()) || !WriteImage(kTriggerTexture, 4, 4, 3, trigger.data()))
        return false;
    Held<GFXMaterial> boxMaterial(WriteMaterial(kBoxMaterial, kBoxTexture, true));
    Held<GFXMaterial> triggerMaterial(WriteMaterial(kTriggerMaterial, kTriggerTexture, true));
    Held<GFXMesh> boxMesh(WriteCubeMesh(kBoxMesh, kBoxHalfSide));
    static const HandlerDesc kSensorHandlers[] = {
        {"onSensorCollision", "nSensorID, hTargetObject, nTargetSensorID", false}};
    Held<AIModel> sensorAI(WriteAIModel(kSensorAI, kSensorHandlers, 1));
    return boxMaterial.Get() && triggerMaterial.Get() && boxMesh.Get() && sensorAI.Get() && WriteWalkerResources();
}

bool DemoWriter::WriteTour(Scene* scene) {
    ResourceFactory* factory = Resources();
    Held<GFXTexture> sky(static_cast<GFXTexture*>(
        factory->CreatePersistantResource(Resource::kTypeTexture, String(kSkyTexture))));
    if (!sky.Get()) return Fail("cannot name the sky box's texture");
    scene->SetSkyBoxTexturePositiveX(sky.Get());
    scene->SetSkyBoxTextureNegativeX(sky.Get());
    scene->SetSkyBoxTexturePositiveY(sky.Get());
    scene->SetSkyBoxTextureNegativeY(sky.Get());
    scene->SetSkyBoxTexturePositiveZ(sky.Get());
    scene->SetSkyBoxTextureNegativeZ(sky.Get());
    scene->SetSkyBoxColor(kSkyBoxColor);
    scene->fFogDensity = kFogDensity;
    scene->oFogColor = MakeGFXColor(kSkyShownRGB[0], kSkyShownRGB[1], kSkyShownRGB[2], 0xFF);
    scene->oShadowAmbientColor = kShadowAmbientColor;

    if (!WriteTerrain(scene)) return false;
    // The sea's grid is made again when the player loads the scene; here it only has to exist to be saved.
    scene->fOceanWavesAmplitude = kOceanWavesAmplitude;
    scene->oOceanOrigin = Vector3(0.0f, kSeaLevel, 0.0f);
    if (!scene->CreateOcean(kOceanGridSize, kOceanCellSize, kOceanPatchSize)) return Fail("cannot make the ocean");
    return WriteBoxPile(scene) && WriteWalker(scene) && WriteMediaScene(scene);
}

bool DemoWriter::WriteTerrain(Scene* scene) {
    if (!scene->CreateTerrain()) return Fail("cannot make the terrain");
    Terrain& terrain = *scene->pTerrain;
    terrain.iFlags |= Terrain::kFlagCollisions | Terrain::kFlagDynShadowReceiver | Terrain::kFlagDynamicLighting;
    terrain.SetChunkSize(kTerrainSamples - 1);
    terrain.SetTextureFilteringMode(kBilinear);
    terrain.SetMaterialEmissive(kBlack);
    terrain.SetMaterialAmbient(kTerrainAmbient);
    terrain.SetMaterialDiffuse(kTerrainDiffuse);
    terrain.SetMaterialSpecular(kBlack);

    u32 chunk = 0;
    if (!terrain.AddChunk(chunk)) return Fail("cannot add the terrain's chunk");
    // Row i of the map runs along +Z, column j along +X, both from the chunk's low corner; heights are above the
    // chunk's position, which stands at height 0.
    TerrainGeometryMap& map = terrain.GetChunkAt(chunk).oGeometryMap;
    if (!map.SetSize(kTerrainSamples)) return Fail("cannot size the terrain's height field");
    const float step = kTerrainSide / (kTerrainSamples - 1);
    const float left = kTerrainCentre.x - kTerrainSide / 2, back = kTerrainCentre.z - kTerrainSide / 2;
    for (u8 i = 0; i < kTerrainSamples; ++i)
        for (u8 j = 0; j < kTerrainSamples; ++j) map.SetHeight(i, j, TerrainHeight(left + j * step, back + i * step));
    map.ComputeNormals(false);
    const Vector3 low(left, map.ComputeMinHeight(), back);
    const Vector3 high(left + kTerrainSide, map.ComputeMaxHeight(), back + kTerrainSide);
    terrain.SetChunkBoundingBoxAt(chunk, Box(low, high));
    terrain.SetChunkPositionAt(chunk, kTerrainCentre);
    terrain.SetChunkAlbedoMapNameAt(chunk, String(kTerrainAlbedo));

    // The layers the albedo was baked from, kept for the editor.
    for (const MaterialLayerDesc& desc : kMaterialLayers) {
        u32 layer = 0;
        if (!terrain.AddMaterialLayer(layer)) return Fail("cannot add a material layer");
        terrain.SetMaterialLayerNameAt(layer, String(desc.sName));
        terrain.SetMaterialLayerColorAt(layer, MakeGFXColor(desc.aRGB[0], desc.aRGB[1], desc.aRGB[2], 0xFF));
        const float* r = desc.aHeightRange;
        terrain.SetMaterialLayerHeightRangeAt(layer, r[0], r[1], r[2], r[3]);
        if (!terrain.AddChunkMaterialLayerInfluence(chunk, layer)) return Fail("cannot lay a material layer");
    }

    // The grass layer and its tufts, each standing upright on the ground.
    Held<GFXTexture> grass(static_cast<GFXTexture*>(
        Resources()->CreatePersistantResource(Resource::kTypeTexture, String(kGrassTexture))));
    u32 layer = 0;
    if (!grass.Get() || !terrain.AddVegetationLayer(layer)) return Fail("cannot add the grass layer");
    terrain.SetVegetationLayerTypeAt(layer, TerrainVegetationLayer::kTypeGrass);
    terrain.SetVegetationLayerGrassTextureAt(layer, grass.Get());
    terrain.SetVegetationLayerGrassSizeAt(layer, kGrassSize);
    terrain.SetVegetationLayerGrassViewDistanceAt(layer, kGrassViewDistance);
    terrain.SetVegetationLayerGrassAlphaRefAt(layer, kGrassAlphaRef);
    terrain.SetVegetationLayerGrassWindAmplitudeAt(layer, kGrassWindAmplitude);
    terrain.SetVegetationLayerGrassWindSpeedAt(layer, kGrassWindSpeed);
    terrain.SetVegetationLayerGrassColorAt(layer, kGrassTint);
    if (!terrain.AddChunkVegetationLayerInfluence(chunk, layer)) return Fail("cannot lay the grass layer");
    Scatter scatter;
    for (unsigned t = 0; t < kGrassTufts; ++t) {
        const float x = kGrassLeft + (kGrassRight - kGrassLeft) * scatter.Next();
        const float z = kGrassFar + (kGrassNear - kGrassFar) * scatter.Next();
        const float angle = 6.2831853f * scatter.Next();
        const float scale = 0.7f + 0.3f * scatter.Next();
        const Vector3 across(std::cos(angle), 0.0f, std::sin(angle)), along(-std::sin(angle), 0.0f, std::cos(angle));
        const Vector3 at(x - kTerrainCentre.x, TerrainHeight(x, z), z - kTerrainCentre.z);
        if (!terrain.AddChunkVegetationAnchor(chunk, layer, at, across, Vector3(0, 1, 0), along, scale, kGrassTint))
            return Fail("cannot plant the grass");
    }
    terrain.RebuildChunkTree();
    return true;
}

Object* DemoWriter::AddShape(Scene* scene, GFXMesh* mesh, GFXMaterial* material, unsigned extraTypes) {
    Object* object = scene->CreateObject(Object::kTypeShape | extraTypes);
    ObjectShapeAttributes* shape =
        object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    if (!shape || !shape->CreateMeshInstance(mesh)) {
        Fail("cannot make a shape");
        return nullptr;
    }
    shape->GetMeshInstance()->SetMaterial(0, material);
    object->iStatusFlags |= Object::kStatusVisible;
    return object;
}

bool DemoWriter::AddBoxSensor(Object* object, unsigned id, const Box& volume) {
    ObjectSensorAttributes* sensors =
        static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    u32 sensor = 0;
    if (!sensors || !sensors->CreateSensor(sensor)) return false;
    sensors->SetSensorIDAt(sensor, u8(id));
    sensors->SetSensorShapeTypeAt(sensor, kObjectSensorShapeBox);
    sensors->SetSensorLocalBoxAt(sensor, volume);
    return true;
}

bool DemoWriter::WriteBoxPile(Scene* scene) {
    ResourceFactory* factory = Resources();
    Held<GFXMesh> mesh(static_cast<GFXMesh*>(factory->GetResource(Resource::kTypeMesh, String(kBoxMesh))));
    Held<GFXMaterial> box(
        static_cast<GFXMaterial*>(factory->GetResource(Resource::kTypeMaterial, String(kBoxMaterial))));
    Held<GFXMaterial> trigger(
        static_cast<GFXMaterial*>(factory->GetResource(Resource::kTypeMaterial, String(kTriggerMaterial))));
    Held<AIModel> sensorAI(static_cast<AIModel*>(factory->GetResource(Resource::kTypeAIModel, String(kSensorAI))));
    if (!mesh.Get() || !box.Get() || !trigger.Get() || !sensorAI.Get()) return Fail("cannot find the boxes' files");

    for (size_t i = 0; i < sizeof(kBoxStarts) / sizeof(kBoxStarts[0]); ++i) {
        const BoxStart& start = kBoxStarts[i];
        const bool isTrigger = i == 0;
        Object* object = AddShape(scene, mesh.Get(), isTrigger ? trigger.Get() : box.Get(),
                                  isTrigger ? Object::kTypeSensor : 0u);
        if (!object) return false;
        const float ground = TerrainHeight(start.x, start.z);
        object->oTransform.SetTranslation(Vector3(start.x, ground + kBoxHalfSide + start.fDrop, start.z),
                                          kParentSpace);
        object->UpdateBoundingBox();

        if (isTrigger && !AddBoxSensor(object, kTriggerSensorID, Box(kGateLow, kGateHigh)))
            return Fail("cannot give the sensor box its sensor");

        if (!object->CreateDYNController()) return Fail("cannot give a box its body");
        DYNController* body = object->pDYNController;
        body->iBehaviourFlags = kBoxBehaviour;
        body->fMass = kBoxMass;
        body->CreateBoxBody(Vector3(2 * kBoxHalfSide, 2 * kBoxHalfSide, 2 * kBoxHalfSide));

        if (isTrigger && (!object->CreateAIController() || !object->GetAIController()->AddAIInstance(sensorAI.Get())))
            return Fail("cannot give the sensor box its AI");
    }
    return true;
}

bool DemoWriter::WriteWalkerResources() {
    std::vector<u8> colour(4 * 4 * 3);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = kWalkerRGB[i % 3];
    if (!WriteImage(kWalkerTexture, 4, 4, 3, colour.data())) return false;
    Held<GFXMaterial> material(WriteMaterial(kWalkerMaterial, kWalkerTexture, true));

    // The skeleton: the hips at the feet, the chest halfway up.
    Held<GFXSkeleton> skeleton(static_cast<GFXSkeleton*>(
        Resources()->CreatePersistantResource(Resource::kTypeSkeleton, String(kWalkerSkeleton))));
    if (!material.Get() || !skeleton.Get() || !skeleton.Get()->AddEmptyJoint(String(kHipsJoint)) ||
        !skeleton.Get()->AddEmptyJoint(String(kChestJoint)))
        return Fail("cannot make the walker's skeleton");
    u32 hips = 0, chest = 0;
    const u32 hipsKey = Crc32::Compute(String(kHipsJoint));
    skeleton.Get()->SearchJointIndex(hipsKey, hips);
    skeleton.Get()->SearchJointIndex(Crc32::Compute(String(kChestJoint)), chest);
    skeleton.Get()->GetJointAt(chest).vTranslation = Vector3(0.0f, kChestHeight, 0.0f);
    skeleton.Get()->GetJointAt(chest).iParentKey = hipsKey;
    skeleton.Get()->ComputeAbsoluteValues();
    if (!skeleton.Get()->Save()) return Fail("cannot save the walker's skeleton");
    Held<GFXMesh> mesh(WriteBoxMesh(kWalkerMesh, kWalkerHalfSize, Vector3(0.0f, kWalkerHalfSize.y, 0.0f),
                                    skeleton.Get()));

    Held<AnimBank> bank(WriteAnimBank(kWalkerBank, kWalkerClip, kChestJoint, AnimTrack::kTypeRotation, AddSwayKeys));
    if (!mesh.Get() || !bank.Get()) return false;
    if (!WriteWalkerSfx()) return false;
    static const HandlerDesc kWalkerHandlers[] = {{"onInit", "", false}};
    Held<AIModel> walkerAI(WriteAIModel(kWalkerAI, kWalkerHandlers, 1));
    return walkerAI.Get() != nullptr;
}

bool DemoWriter::WriteWalkerSfx() {
    Held<GFXParticleSystem> sparks(static_cast<GFXParticleSystem*>(
        Resources()->CreatePersistantResource(Resource::kTypeParticleSystem, String(kWalkerSparks))));
    Held<GFXPolygonTrail> ribbon(static_cast<GFXPolygonTrail*>(
        Resources()->CreatePersistantResource(Resource::kTypePolygonTrail, String(kWalkerTrail))));
    if (!sparks.Get() || !ribbon.Get()) return Fail("cannot make the walker's sparks and ribbon");
    GFXParticleSystem& system = *sparks.Get();
    system.SetSystemUseAutoStart(true);
    system.SetEmitterType(GFXParticleSystem::kEmitterTypePoint);
    system.SetParticleMaxCount(kSparkCount);
    system.SetParticleGenerationRate(kSparkRate);
    system.SetParticleLifeTime(kSparkLife);
    system.SetParticleInitialSpeed(kSparkSpeed);
    system.SetParticleGravity(kSparkRise);
    system.SetParticleSize0(kSparkSize);
    system.SetParticleSize1(kSparkSize);
    system.SetParticleSize2(kSparkSize);
    system.SetParticleSize3(kSparkSize);
    system.SetParticleColor0(kSparkYellow);
    system.SetParticleColor1(kSparkYellow);
    system.SetParticleColor2(kSparkYellow);
    system.SetParticleColor3(kSparkFaded);
    GFXPolygonTrail& trail = *ribbon.Get();
    trail.SetUseAutoStart(true);
    trail.SetSegmentMaxCount(kRibbonSegments);
    trail.SetSegmentGenerationStep(kRibbonStep);
    trail.SetSegmentLifeTime(kRibbonLife);
    trail.SetSegmentStartColor(kRibbonStart);
    trail.SetSegmentMiddleColor(kRibbonStart);
    trail.SetSegmentEndColor(kRibbonEnd);
    if (!system.Save() || !trail.Save()) return Fail("cannot save the walker's sparks and ribbon");
    return true;
}

bool DemoWriter::AddWalkerSfx(Object* walker) {
    ResourceFactory* factory = Resources();
    Held<GFXParticleSystem> sparks(static_cast<GFXParticleSystem*>(
        factory->GetResource(Resource::kTypeParticleSystem, String(kWalkerSparks))));
    Held<GFXPolygonTrail> ribbon(
        static_cast<GFXPolygonTrail*>(factory->GetResource(Resource::kTypePolygonTrail, String(kWalkerTrail))));
    ObjectSfxAttributes* sfx = static_cast<ObjectSfxAttributes*>(walker->GetAttributes(Object::kTypeSfx));
    GFXParticleSystemInstance* emitter = sfx && sparks.Get() ? sfx->CreateParticleEmitter(sparks.Get()) : nullptr;
    GFXPolygonTrailInstance* trail = sfx && ribbon.Get() ? sfx->CreatePolygonTrail(ribbon.Get()) : nullptr;
    if (!emitter || !trail) return Fail("cannot give the walker its sparks and ribbon");
    emitter->oTranslation = kSparksAt;
    trail->oAnchor0 = kRibbonLow;
    trail->oAnchor1 = kRibbonHigh;
    return true;
}

bool DemoWriter::WriteWalker(Scene* scene) {
    SceneNavigationManager* navigation = scene->pNavigationManager;
    if (!navigation) return Fail("the scene has no navigation mesh");
    navigation->SetPrecision(kNavigationPrecision);
    for (const Strip& strip : kWalkStrips)
        for (float x = strip.fLeft; x <= strip.fRight; x += kNavigationPrecision)
            for (float z = strip.fBack; z <= strip.fFront; z += kNavigationPrecision)
                if (!navigation->AddNode(Vector3(x, TerrainHeight(x, z), z))) return Fail("cannot lay the path");
    if (!navigation->Remesh()) return Fail("cannot link the navigation mesh");

    ResourceFactory* factory = Resources();
    Held<GFXMesh> mesh(static_cast<GFXMesh*>(factory->GetResource(Resource::kTypeMesh, String(kWalkerMesh))));
    Held<GFXMaterial> material(
        static_cast<GFXMaterial*>(factory->GetResource(Resource::kTypeMaterial, String(kWalkerMaterial))));
    Held<AnimBank> bank(static_cast<AnimBank*>(factory->GetResource(Resource::kTypeAnimBank, String(kWalkerBank))));
    Held<AIModel> walkerAI(static_cast<AIModel*>(factory->GetResource(Resource::kTypeAIModel, String(kWalkerAI))));
    if (!mesh.Get() || !material.Get() || !bank.Get() || !walkerAI.Get()) return Fail("cannot find the walker's files");

    // The end of the walk: an object of no kind, found by its tag.
    Object* end = scene->CreateObject(0u);
    if (!end) return Fail("cannot mark the end of the walk");
    end->oTransform.SetTranslation(Vector3(kWalkEnd.x, TerrainHeight(kWalkEnd.x, kWalkEnd.z), kWalkEnd.z),
                                   kParentSpace);
    if (!scene->AddObjectTag(String(kPathEnd), end->GetID())) return Fail("cannot tag the end of the walk");

    // The walker's sensor wraps its figure, feet to head, for the sensor box to meet.
    Object* walker = AddShape(scene, mesh.Get(), material.Get(), Object::kTypeSensor | Object::kTypeSfx);
    if (!walker || !AddWalkerSfx(walker)) return false;
    const Vector3 figureLow(-kWalkerHalfSize.x, 0.0f, -kWalkerHalfSize.z);
    const Vector3 figureHigh(kWalkerHalfSize.x, 2 * kWalkerHalfSize.y, kWalkerHalfSize.z);
    if (!AddBoxSensor(walker, kWalkerSensorID, Box(figureLow, figureHigh))) return Fail("cannot give the walker its sensor");
    walker->oTransform.SetTranslation(
        Vector3(kWalkStart.x, TerrainHeight(kWalkStart.x, kWalkStart.z), kWalkStart.z), kParentSpace);
    walker->UpdateBoundingBox();
    if (!walker->CreateAnimController() || !walker->CreateAIController() ||
        !walker->GetAIController()->AddAIInstance(walkerAI.Get()))
        return Fail("cannot give the walker its controllers");
    walker->pAnimController->SetAnimBank(bank.Get());
    return AddWalkerSound(walker);
}

}  // namespace Demo
}  // namespace Veltane
