// The renderer's culling and sorting of one camera draw, SetupDisplayLists
// with its SortShapeObjects, over 100, 1 000 and 4 000 shape objects (one to
// three subsets, a tenth blended, a fifth outside the view, each the child of
// a group: depth 2), beside its limit: a plain loop over the same objects with
// the same sphere, box and subset tests, the same records and one std::sort.
// Target: the renderer within 2x of the limit, and no heap block once warm
// (the counter "allocs/frame"). Each pass is the main view's culling as a
// frame runs it, the occlusion manager's candidates included: the counter
// "candidates" shows that list holding one entry an object in view, however
// many passes ran without a round submitted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

// A mesh of `subsets` boxes -1..1 of eight format-1 vertices each.
GFXMesh* MakeMesh(u32 subsets) {
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(mesh);
    for (u32 s = 0; s < subsets; ++s) {
        GFXVertexBuffer* vertices = nullptr;
        GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, 8, vertices);
        vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        for (u32 c = 0; c < 8; ++c) {
            float* position = reinterpret_cast<float*>(vertices->GetLockPointer() + c * vertices->GetStride());
            position[0] = c & 1 ? 1.0f : -1.0f;
            position[1] = c & 2 ? 1.0f : -1.0f;
            position[2] = c & 4 ? 1.0f : -1.0f;
        }
        vertices->Unlock();
        GFXMeshSubset* subset = mesh->CreateSubset();
        subset->SetVB(vertices);
        subset->ComputeBoundingBox();
        vertices->Release();
    }
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// A kernel, a scene of `count` shapes under as many groups, a camera and a renderer drawing to a 320 x 240
// target.
class RenderScene {
public:
    explicit RenderScene(u32 count) {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pResourceFactory = &oResources;
        kernel->pGFXDevice = &oDevice;
        pTarget = GFXRenderTarget::CreateWindowTarget();
        pTarget->pDeviceContext->iWidth = 320;
        pTarget->pDeviceContext->iHeight = 240;
        oDevice.oInputDatas.pRenderTarget = pTarget;

        for (u32 s = 0; s < 3; ++s) apMeshes[s] = MakeMesh(s + 1);
        GFXMaterial::Create(pOpaque);
        GFXMaterial::Create(pBlended);
        pBlended->SetOpacity(128);

        pScene = new Scene;
        pCamera = pScene->CreateObject(Object::kTypeCamera);
        pScene->SetActiveCamera(pCamera);
        for (u32 i = 0; i < count; ++i) AddShape(i);

        pRenderer = new Renderer;
        pRenderer->pScene = pScene;
        pRenderer->SetupCamera(pCamera, nullptr);
    }
    ~RenderScene() {
        delete pRenderer;
        pScene->Release();
        for (GFXMesh* mesh : apMeshes) mesh->Release();
        pOpaque->Release();
        pBlended->Release();
        oDevice.oInputDatas.pRenderTarget = nullptr;
        pTarget->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }

    // One culling of the main view, as a camera draw runs it.
    void Cull() {
        pRenderer->PrepareShadows(pCamera, true);
        pRenderer->SetupDisplayLists(pCamera, true);
    }

    ObjectFactory oObjects;
    ResourceFactory oResources;
    GFXDevice oDevice;
    GFXRenderTarget* pTarget;
    GFXMesh* apMeshes[3];
    GFXMaterial* pOpaque = nullptr;
    GFXMaterial* pBlended = nullptr;
    Scene* pScene;
    Object* pCamera;
    Renderer* pRenderer;
    std::vector<Object*> aShapes;

private:
    // Shape i: a fifth behind the camera, a tenth blended, one to three subsets, under a group of its own.
    void AddShape(u32 i) {
        const bool behind = i % 5 == 4;
        const float z = behind ? 20.0f + float(i % 50) : -5.0f - float(i % 200);
        const float x = float(int(i % 21) - 10) * 0.3f * (behind ? 1.0f : -z * 0.1f);
        Object* group = pScene->CreateObject(Object::kTypeGroup);
        group->iStatusFlags |= Object::kStatusVisible;
        group->oTransform.SetTranslation(Vector3(x, 0.0f, z), kGlobalSpace);
        Object* shape = pScene->CreateObject(Object::kTypeShape);
        shape->iStatusFlags |= Object::kStatusVisible;
        shape->SetParent(group, false);
        auto* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        attributes->CreateMeshInstance(apMeshes[i % 3]);
        GFXMeshInstance* instance = attributes->GetMeshInstance();
        for (u32 s = 0; s <= i % 3; ++s) instance->SetMaterial(s, i % 10 == 3 ? pBlended : pOpaque);
        group->Update(true);
        aShapes.push_back(shape);
    }
};

// The renderer's own culling and sorting.
void BM_SetupDisplayLists(benchmark::State& state) {
    RenderScene scene(u32(state.range(0)));
    scene.Cull();
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gAllocations = 0;
    for (auto _ : state) {
        scene.Cull();
        benchmark::DoNotOptimize(scene.pRenderer->aShapeRenderInfos.GetData());
    }
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/frame"] = double(gAllocations.load()) / double(state.iterations());
    state.counters["ns/object"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["records"] = double(scene.pRenderer->aShapeRenderInfos.GetCount() +
                                       scene.pRenderer->aShapeRenderInfosWithAlpha.GetCount());
    state.counters["candidates"] = double(scene.pRenderer->GetOcclusionManager()->aObjectsToQuery.GetCount());
}

// The limit: the same objects in a plain vector, the object's sphere and box against the frustum, every subset's
// placed box, a record each in a kept vector, and one std::sort of the opaque records.
void BM_PlainLoopLimit(benchmark::State& state) {
    RenderScene scene(u32(state.range(0)));
    const Frustum& frustum = scene.pRenderer->oFrustum;
    const Vector3 eye = scene.pCamera->oTransform.ComputeGlobalTranslation();
    std::vector<RenderInfo> opaque, blended;
    opaque.reserve(scene.aShapes.size() * 3);
    blended.reserve(scene.aShapes.size() * 3);
    for (auto _ : state) {
        opaque.clear();
        blended.clear();
        for (Object* shape : scene.aShapes) {
            if (!frustum.IntersectFast(shape->oBoundingSphere) || !frustum.IntersectFast(shape->oBoundingBox)) continue;
            GFXMeshInstance* instance =
                static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->GetMeshInstance();
            const GFXMesh* mesh = instance->GetMesh();
            const float distance = (shape->oBoundingSphere.centre - eye).GetSquaredLength();
            for (u32 s = 0; s < mesh->GetSubsetCount(); ++s) {
                if (!scene.pRenderer->IsInFrustum(mesh->GetSubsetAt(s), shape->oTransform)) continue;
                GFXMaterial* material = instance->GetMaterialAt(s);
                RenderInfo record = {};
                record.pObject = shape;
                record.pMaterial = material;
                record.pMeshInstance = instance;
                record.iSubset = s;
                record.fDistance = distance;
                record.iPriority = material->GetPriority();
                (material->GetOpacity() != 255 ? blended : opaque).push_back(record);
            }
        }
        std::sort(opaque.begin(), opaque.end(), [](const RenderInfo& a, const RenderInfo& b) {
            if (a.iPriority != b.iPriority) return a.iPriority > b.iPriority;
            return a.fDistance < b.fDistance;
        });
        benchmark::DoNotOptimize(opaque.data());
    }
    state.counters["ns/object"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["records"] = double(opaque.size() + blended.size());
}

BENCHMARK(BM_SetupDisplayLists)->Arg(100)->Arg(1000)->Arg(4000);
BENCHMARK(BM_PlainLoopLimit)->Arg(100)->Arg(1000)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
