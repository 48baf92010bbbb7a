// Runs arbitrary script calls, as fuzz/ScriptAPIFuzz.h reads them from the
// bytes, through every function record of every package, inside a handler
// of an object's or a user's AI or as a command outside any instance, in the
// test harness's game; then delivers the events they queued. Script arguments
// come from downloaded scripts: whatever they are, no function reads or
// writes outside its data, and none raises a Lua error but those allowed to.
// Among the handles a run starts with is a pixel map sized on a headless
// device, so that the pixelmap rows reach its pixels.
//
// The seeds in fuzz/corpus/script_api are written by make_fuzz_corpus with
// ScriptAPIFuzz::Writer.

#include "ScriptAPIFuzz.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;

namespace {

// The bytes of the run in progress.
struct Reader {
    const uint8_t* pData;
    size_t iSize;
    size_t iAt;
    uint8_t Byte() { return iAt < iSize ? pData[iAt++] : 0; }
    bool AtEnd() const { return iAt >= iSize; }
};

struct Record {
    std::string sName;
    ScriptAPIFunction pFunction;
};

Harness* pHarness = nullptr;
// The sfx object of the harness scene, its particle system and its trail.
Object* pSfxObject = nullptr;
GFXParticleSystem* pSfxSystem = nullptr;
GFXPolygonTrail* pSfxTrail = nullptr;
// The kernel's network record the network, server and session rows read and write.
Kernel::NetworkInfosRecord* pNetwork = nullptr;
GFXPixelMap* pPixelMap = nullptr;
std::vector<Record> aRecords;
Reader oReader;

// Pushes one argument; `handles` are the live keys the run made.
void PushArgument(lua_State* state, const std::vector<uint32_t>& handles) {
    switch (oReader.Byte() % ScriptAPIFuzz::kTagCount) {
        case ScriptAPIFuzz::kTagBoolean:
            lua_pushboolean(state, oReader.Byte() & 1);
            return;
        case ScriptAPIFuzz::kTagNumber: {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(oReader.Byte()) << (8 * i);
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            lua_pushnumber(state, value);
            return;
        }
        case ScriptAPIFuzz::kTagString: {
            std::string text(oReader.Byte(), '\0');
            for (char& c : text) c = static_cast<char>(oReader.Byte());
            lua_pushlstring(state, text.data(), text.size());
            return;
        }
        case ScriptAPIFuzz::kTagKey: {
            uintptr_t key = 0;
            for (int i = 0; i < 4; ++i) key |= static_cast<uintptr_t>(oReader.Byte()) << (8 * i);
            if (oReader.Byte() & 1) key |= uintptr_t{1} << 32;
            lua_pushlightuserdata(state, reinterpret_cast<void*>(key));
            return;
        }
        case ScriptAPIFuzz::kTagTable:
            lua_newtable(state);
            return;
        case ScriptAPIFuzz::kTagHandle:
            lua_pushlightuserdata(state,
                                  reinterpret_cast<void*>(uintptr_t{handles[oReader.Byte() % handles.size()]}));
            return;
        case ScriptAPIFuzz::kTagVariable: {
            const unsigned which = oReader.Byte() % 9;
            lua_pushstring(state, which < 8 ? Harness::kVariableNames[which] : Harness::kOtherTableName);
            return;
        }
        default:
            lua_pushnil(state);
            return;
    }
}

// The handles a run starts with: one of every kind the harness has, made in the current call.
std::vector<uint32_t> MakeHandles() {
    AIStack* stack = pHarness->pGame->pAIStack;
    AIInstance* instance = pHarness->ObjectInstance();
    return {
        stack->CreateTemporaryHandle(AIStack::kHandleTypeObject, pHarness->pObject),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeUser, pHarness->pLocalUser),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeUser, pHarness->pRemoteUser),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeScene, pHarness->pScene),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeTable, Harness::Variable(instance, "tTable")->GetTableValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeHashTable,
                                     Harness::Variable(instance, "htHash")->GetHashTableValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypeXML, Harness::Variable(instance, "xXML")->GetXMLObjectValue()),
        stack->CreateTemporaryHandle(AIStack::kHandleTypePixelMap, pPixelMap),
    };
}

// A fresh 64 x 32 pixel map for each run (its brushes would pile up over the runs), sized on a headless llvmpipe
// device that then gives way again, so that the pixelmap rows reach its pixels: its texture matches it, and the
// uploads of its unlocks go to the recording device, which takes nothing.
void RenewPixelMap() {
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* previousDevice = kernel->pGFXDevice;
    ResourceFactory* previousFactory = kernel->pResourceFactory;
    static GFXDevice device;
    static ResourceFactory factory;
    static bool initialized = false;
    kernel->pGFXDevice = &device;
    kernel->pResourceFactory = &factory;
    if (!initialized) {
        initialized = device.Init(0, 0, 64, 64, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                                  false);
    }
    if (pPixelMap) pPixelMap->Release();
    pPixelMap = nullptr;
    if (initialized && GFXPixelMap::Create(pPixelMap)) pPixelMap->Resize(64, 32);
    kernel->pGFXDevice = previousDevice;
    kernel->pResourceFactory = previousFactory;
}

// __fuzz(): runs the calls of the run in progress.
int RunCalls(lua_State* state) {
    std::vector<uint32_t> handles = MakeHandles();
    while (!oReader.AtEnd()) {
        const unsigned low = oReader.Byte();
        const Record& record = aRecords[(low | oReader.Byte() << 8) % aRecords.size()];
        const int count = oReader.Byte() % (ScriptAPIFuzz::kMaxArguments + 1);
        const int top = lua_gettop(state);
        lua_pushcfunction(state, record.pFunction);
        for (int i = 0; i < count; ++i) PushArgument(state, handles);
        if (lua_pcall(state, count, LUA_MULTRET, 0) != 0 && !Harness::MayRaise(record.sName)) __builtin_trap();
        // Handles a call returns (a runtime object just made, a parent, a scene) join those later calls name.
        for (int i = top + 1; i <= lua_gettop(state); ++i) {
            if (lua_type(state, i) != LUA_TLIGHTUSERDATA) continue;
            handles.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(state, i))));
        }
        lua_settop(state, top);
    }
    return 0;
}

// Gives the sfx object a fresh emitter and trail, as a run starts from.
void ResetSfxObject() {
    ObjectSfxAttributes* sfx = static_cast<ObjectSfxAttributes*>(pSfxObject->GetAttributes(Object::kTypeSfx));
    if (!sfx) return;
    sfx->DestroyAllParticleEmitters();
    sfx->DestroyAllPolygonTrails();
    sfx->CreateParticleEmitter(pSfxSystem);
    sfx->CreatePolygonTrail(pSfxTrail);
}

// Runs the sfx object one frame and takes its box, so that what the run's calls stored (NaN, huge or negative
// values) goes through the particles' and trails' own steps; then starts it afresh.
void RunSfxObject() {
    ObjectSfxAttributes* sfx = static_cast<ObjectSfxAttributes*>(pSfxObject->GetAttributes(Object::kTypeSfx));
    if (!sfx) return;
    for (int i = 0; i < 2; ++i) sfx->OnObjectRunOneFrame(0.05f);
    Box box;
    sfx->ComputeBoundingBox(box);
    ResetSfxObject();
}

void Setup() {
    pHarness = new Harness;
    const ScriptAPI& api = pHarness->oAPI;
    for (u32 p = 0; p < api.GetPackageCount(); ++p) {
        const ScriptAPIPackage* package = api.GetPackageAt(p);
        for (u32 f = 0; f < package->GetFunctionsCount(); ++f) {
            const ScriptAPIFunctionDesc* record = package->GetFunctionAt(f);
            aRecords.push_back({std::string(package->GetName()) + "." + record->pName, record->pFunction});
        }
    }
    lua_register(pHarness->State(), "__fuzz", RunCalls);

    // A camera, a light and a group in the harness scene (scene.getObjectAt hands them out), held for the whole
    // process, and a device drawing into a target of 320 x 240 pixels, so that the camera, light and group rows
    // meet objects of their own kind and the camera's projections recompute its matrices.
    for (u32 type : {Object::kTypeCamera, Object::kTypeLight, Object::kTypeGroup}) {
        Object* object = ObjectTest::NewObject(type);
        pHarness->pScene->AddObject(object, true);
    }
    // A shape drawing a mesh of two empty subsets skinned on a two-joint skeleton, so that the shape rows reach
    // past their requirement tests.
    Object* shape = ObjectTest::NewObject(Object::kTypeShape);
    GFXMesh* mesh = nullptr;
    GFXSkeleton* skeleton = nullptr;
    if (GFXMesh::Create(mesh) && GFXSkeleton::Create(skeleton)) {
        mesh->CreateSubset();
        mesh->CreateSubset();
        skeleton->AddEmptyJoint(String("Bone"));
        skeleton->AddEmptyJoint(String("Tip"));
        u32 tip = 0;
        if (skeleton->SearchJointIndex(Crc32::Compute(String("Tip")), tip)) {
            skeleton->GetJointAt(tip).iParentKey = Crc32::Compute(String("Bone"));
        }
        skeleton->ComputeAbsoluteValues();
        mesh->SetSkeleton(skeleton);
        skeleton->Release();
        static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->CreateMeshInstance(mesh);
        mesh->Release();
    }
    pHarness->pScene->AddObject(shape, true);
    // An sfx object running an emitter of a particle system that updates on this thread and a trail, so that
    // the sfx rows reach their instances.
    pSfxObject = ObjectTest::NewObject(Object::kTypeSfx);
    if (GFXParticleSystem::Create(pSfxSystem)) {
        pSfxSystem->SetSystemUseSynchronousUpdate(true);
        pSfxSystem->SetSystemUseAutoStart(true);
        pSfxSystem->SetParticleMaxCount(16);
        pSfxSystem->SetParticleInitialyAlive(0.5f);
        pSfxSystem->SetParticleGenerationRate(1.0f);
        pSfxSystem->SetParticleInitialSpeed(0.5f);
    }
    if (GFXPolygonTrail::Create(pSfxTrail)) {
        pSfxTrail->SetUseAutoStart(true);
        pSfxTrail->SetSegmentMaxCount(8);
        pSfxTrail->SetSegmentGenerationStep(0.01f);
    }
    ResetSfxObject();
    pHarness->pScene->AddObject(pSfxObject, true);
    // A collider wall 5 ahead along +z, a sensor sphere (ID 3) 5 behind and a colliding terrain of one chunk with a
    // vegetation layer, so that the scene's ray, terrain and layer rows reach the dynamics world and the terrain.
    Object* wall = ObjectTest::NewObject(Object::kTypeShape | Object::kTypeCollider);
    GFXMesh* box = nullptr;
    if (GFXMesh::Create(box)) {
        GFXMeshGenerator::GetInstance()->GenerateBox(box->CreateSubset(), Vector3(2, 2, 2), Vector3());
        static_cast<ObjectShapeAttributes*>(wall->GetAttributes(Object::kTypeShape))->CreateMeshInstance(box);
        box->Release();
    }
    wall->oTransform.SetTranslation(Vector3(0, 0, 5), kGlobalSpace);
    wall->Update(true);
    pHarness->pScene->AddObject(wall, true);
    Object* sensor = ObjectTest::NewObject(Object::kTypeSensor);
    sensor->oTransform.SetTranslation(Vector3(0, 0, -5), kGlobalSpace);
    sensor->Update(true);
    u32 index = 0;
    ObjectSensorAttributes* sensors = static_cast<ObjectSensorAttributes*>(sensor->GetAttributes(Object::kTypeSensor));
    if (sensors->CreateSensor(index)) sensors->SetSensorIDAt(index, 3);
    sensor->iStateFlags |= Object::kStateActive;
    pHarness->pScene->AddObject(sensor, true);
    if (pHarness->pScene->CreateTerrain()) {
        Terrain& terrain = *pHarness->pScene->pTerrain;
        terrain.iFlags = Terrain::kFlagCollisions;
        if (terrain.AddChunk(index) && terrain.GetChunkAt(index).oGeometryMap.SetSize(3)) {
            terrain.GetChunkAt(index).oGeometryMap.Clear(1.0f, Vector3(0, 1, 0));
            terrain.SetChunkBoundingBoxAt(index, Box(Vector3(-16, 1, -16), Vector3(16, 1, 16)));
            terrain.SetChunkPositionAt(index, Vector3(0, 0, 0));
        }
        terrain.RebuildChunkTree();
        terrain.AddVegetationLayer(index);
        pHarness->pScene->pDynamicsManager->ODERebuildSceneStaticGeom();
    }
    static GFXDevice device;
    GFXRenderTarget* target = GFXRenderTarget::CreateWindowTarget();
    target->GetDeviceContext()->iWidth = 320;
    target->GetDeviceContext()->iHeight = 240;
    device.oInputDatas.pRenderTarget = target;
    Kernel::GetInstance()->pGFXDevice = &device;
    static Kernel::NetworkInfosRecord network;
    pNetwork = &network;
    Kernel::GetInstance()->pNetworkInfos = pNetwork;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pHarness) Setup();
    if (size == 0) return 0;
    RenewPixelMap();
    oReader = {data, size, 1};
    switch (data[0] % 3) {
        case ScriptAPIFuzz::kCarrierObject:
            pHarness->RunOnObject("__fuzz()");
            break;
        case ScriptAPIFuzz::kCarrierUser:
            pHarness->RunOnUser("__fuzz()");
            break;
        default:
            pHarness->RunCommand("__fuzz()");
            break;
    }
    pHarness->Step(1e6f);
    RunSfxObject();
    // A run may remove the object's own model: the next run starts from it again.
    AIController* controller = pHarness->pObject->GetAIController();
    const AIInstance* first = controller->GetAIInstanceAt(0);
    if (!first || first->GetModel() != pHarness->pObjectModel) {
        while (controller->GetAIInstanceCount()) controller->RemoveAIInstanceAt(0);
        controller->AddAIInstance(pHarness->pObjectModel);
    }
    // Runtime objects the run queued for destruction go, as at the end of a frame; those it made go too, so that
    // runs do not pile them up.
    pHarness->pGame->DestroyQueuedRuntimeObjects();
    pHarness->pGame->DestroyAllRuntimeObjects();
    // What a run built in the HUDs goes, so that runs do not pile it up.
    pHarness->pLocalUser->GetHUDTree()->Reset();
    // Posts delayed past the step would pile up over the runs.
    pHarness->pGame->pMessageManager->Reset();
    // A command's handles are not emptied by a call into an instance: runs of commands must not pile them up.
    pHarness->pGame->pAIStack->Reset();
    AIStackTest::LogLines::Lines().clear();
    Harness::ClientCalls().clear();
    pHarness->TakeProbes();
    // Servers a run named would pile up over the runs.
    pNetwork->oServers.RemoveAll(true);
    return 0;
}
