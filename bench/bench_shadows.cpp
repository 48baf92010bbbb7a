// A 640x480 frame of 50 cubes over a plane, lit by one directional light,
// drawn by the renderer with dynamic shadows (one 512-texel map, hard) and
// without. glFinish ends each frame.

#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <vector>

using namespace Veltane::EngineCore;

namespace {

const u16 kWidth = 640;
const u16 kHeight = 480;
const u16 kMapSize = 512;
const u32 kColumns = 10;
const u32 kRows = 5;
const Vector3 kCameraPosition(0.0f, 12.0f, 22.0f);
const Vector3 kLightDirection(1.0f, -1.5f, 0.4f);
const float kPlaneHalf = 20.0f;

GFXMesh* MakeBoxMesh(const Vector3& size) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return nullptr;
    GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), size, Vector3(0, 0, 0));
    mesh->ComputeBoundingVolumes();
    return mesh;
}

GFXMaterial* MakeMaterial(GFXColor colour, bool caster, bool receiver) {
    GFXMaterial* material = nullptr;
    GFXMaterial::Create(material);
    material->SetEmissiveColor(colour);
    material->SetAmbientColor(0x000000FFu);
    material->SetDiffuseColor(0x000000FFu);
    material->SetSpecularColor(0x000000FFu);
    material->SetUseFog(false);
    material->SetDynLightingShadowCaster(caster);
    material->SetDynLightingShadowReceiver(receiver);
    return material;
}

Vector3 CubePosition(u32 i) {
    return Vector3(-9.0f + 2.0f * float(i % kColumns), 1.0f, -6.0f + 3.0f * float(i / kColumns));
}

// The device over a 640x480 headless pixel buffer, a scene of the plane and the cubes, and a renderer.
struct Fixture {
    ObjectFactory oObjects;
    ResourceFactory oFactory;
    GFXDevice oDevice;
    Scene* pScene = nullptr;
    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pPlaneMesh = nullptr;
    GFXMesh* pCubeMesh = nullptr;
    GFXMaterial* pPlaneMaterial = nullptr;
    GFXMaterial* pCubeMaterial = nullptr;
    bool bReady = false;

    Object* Add(u32 type, const Vector3& position) {
        Object* object = pScene->CreateObject(type);
        object->iStatusFlags |= Object::kStatusVisible;
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->Update(true);
        return object;
    }
    void GiveMesh(Object* shape, GFXMesh* mesh, GFXMaterial* material) {
        ObjectShapeAttributes* attributes =
            static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        attributes->CreateMeshInstance(mesh);
        attributes->GetMeshInstance()->SetMaterial(0, material);
        shape->Update(true);
    }

    Fixture() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        if (!oDevice.Init(0, 0, kWidth, kHeight, false, true, 0, true, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                          false))
            return;
        pScene = new Scene;
        pScene->oShadowAmbientColor = 0x404040FFu;
        pCamera = Add(Object::kTypeCamera, kCameraPosition);
        pCamera->oTransform.Target(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        pCamera->Update(true);
        pScene->SetActiveCamera(pCamera);
        Object* light = Add(Object::kTypeLight, Vector3());
        ObjectLightAttributes* attributes = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        attributes->SetType(GFXLight::kLightTypeDirectional);
        attributes->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicSetting |
                             ObjectLightAttributes::kFlagActive;
        light->oTransform.Target(kLightDirection, Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        light->Update(true);

        pPlaneMesh = MakeBoxMesh(Vector3(2.0f * kPlaneHalf, 0.2f, 2.0f * kPlaneHalf));
        pCubeMesh = MakeBoxMesh(Vector3(1.0f, 1.0f, 1.0f));
        pPlaneMaterial = MakeMaterial(0x707070FFu, false, true);
        pCubeMaterial = MakeMaterial(0x602020FFu, true, false);
        GiveMesh(Add(Object::kTypeShape, Vector3(0.0f, -0.1f, 0.0f)), pPlaneMesh, pPlaneMaterial);
        for (u32 i = 0; i < kColumns * kRows; ++i) GiveMesh(Add(Object::kTypeShape, CubePosition(i)), pCubeMesh, pCubeMaterial);

        pRenderer = new Renderer;
        RendererShadowManager* shadows = pRenderer->GetShadowManager();
        shadows->EnableCascadedShadows(false);
        shadows->EnableSoftShadows(false);
        shadows->SetShadowPCFSampleCount(0);
        shadows->SetShadowMapSize(kMapSize);
        bReady = true;
    }
    ~Fixture() {
        delete pRenderer;
        if (pScene) pScene->Release();
        for (Resource* r : std::vector<Resource*>{pPlaneMaterial, pCubeMaterial, pPlaneMesh, pCubeMesh})
            if (r) r->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
    void Frame() {
        pRenderer->Draw(pScene, true);
        GLCALL(glFinish)();
    }
};

void RunEngine(benchmark::State& state, bool shadows) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    fixture.pRenderer->GetShadowManager()->bShadowsEnabled = shadows ? 1 : 0;
    for (auto _ : state) fixture.Frame();
}

void BM_ShadowFrame_Engine_Off(benchmark::State& state) { RunEngine(state, false); }
void BM_ShadowFrame_Engine_On(benchmark::State& state) { RunEngine(state, true); }

}  // namespace

BENCHMARK(BM_ShadowFrame_Engine_Off)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ShadowFrame_Engine_On)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_MAIN();
