// Geometry batching: a frame of 1 000 small generated boxes (24 vertices, one
// unlit textured material, one light in the scene) at 64 x 64 on Mesa's
// llvmpipe, drawn in batches, beside the same frame drawn one box per draw
// (iBatchMaxSubsetVertices 0, which makes no subset batchable). Each figure is
// the median of 300 frames after 30 warm-up ones, glFinish before the clock
// stops (counter "median_ms"); "draws/frame" and "allocs/frame" are the device
// draws and heap blocks of one frame. Target: batched at most 0.7x unbatched.
// The second argument keeps the heap: llvmpipe allocates the vertex outputs of
// each draw on the heap, and with glibc's defaults a draw of several hundred
// vertices gives the top of the heap back when it ends and faults it in again
// at the next, which then costs more than the vertices themselves; with
// kept_heap:1 the trim and mmap thresholds are raised for that run (as a host
// that tunes its allocator would), so both sides are measured without it.
// Also the sorting of the particle and trail lists of 1 000 emitters.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchAllocations.h"
#include "RendererBenchSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

const int kWarmUpFrames = 30;
const int kMeasuredFrames = 300;
const u32 kBoxes = 1000;
const u16 kFrameSide = 64;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

using RendererBenchSupport::CountingRenderer;

// The device on the headless window, the scene's camera and light, and the boxes in a 40 x 25 grid in front of
// the camera, each turned its own way.
class BoxWorld : public RendererBenchSupport::KernelDevice {
public:
    BoxWorld() : KernelDevice(kFrameSide, kFrameSide) {
        if (!bReady) return;
        GFXMesh::Create(pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(0.4f, 0.4f, 0.4f), Vector3());
        pMesh->ComputeBoundingVolumes();
        static const u8 texels[4 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        GFXTexture::CreateEmpty(pTexture);
        pTexture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, 2, 2, texels, 1, true, 0);
        GFXMaterial::Create(pMaterial);
        pMaterial->SetBaseMap(pTexture);
        pMaterial->SetEmissiveColor(0xFFFFFFFFu);

        pScene = new Scene;
        pScene->oBackgroundColor = 0x203040FFu;
        Object* camera = pScene->CreateObject(Object::kTypeCamera);
        pScene->SetActiveCamera(camera);
        Object* light = pScene->CreateObject(Object::kTypeLight);
        light->iStatusFlags |= Object::kStatusVisible;
        light->oTransform.Target(Vector3(-1.0f, -1.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        auto* lightBlock = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        lightBlock->SetType(GFXLight::kLightTypeDirectional);
        lightBlock->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        light->Update(true);
        for (u32 i = 0; i < kBoxes; ++i) {
            Object* box = pScene->CreateObject(Object::kTypeShape);
            box->iStatusFlags |= Object::kStatusVisible;
            box->oTransform.SetTranslation(Vector3(float(i % 40) * 0.5f - 9.75f, float(i / 40) * 0.5f - 6.0f, -30.0f),
                                           kGlobalSpace);
            Quaternion turn;
            turn.SetAngles(0.01f * float(i), 0.02f * float(i), 0.0f);
            box->oTransform.SetRotation(turn, kGlobalSpace);
            auto* shape = static_cast<ObjectShapeAttributes*>(box->GetAttributes(Object::kTypeShape));
            shape->CreateMeshInstance(pMesh);
            shape->GetMeshInstance()->SetMaterial(0, pMaterial);
            box->Update(true);
        }
        pRenderer = new CountingRenderer;
    }
    ~BoxWorld() {
        delete pRenderer;
        if (pScene) pScene->Release();
        if (pMaterial) pMaterial->Release();
        if (pTexture) pTexture->Release();
        if (pMesh) pMesh->Release();
    }
    void DrawFrame() {
        pRenderer->Draw(pScene, true);
        GLCALL(glFinish)();
    }

    GFXMesh* pMesh = nullptr;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
    Scene* pScene = nullptr;
    CountingRenderer* pRenderer = nullptr;
};

// Raises glibc's trim and mmap thresholds for one scope, and puts its defaults back.
class KeptHeap {
public:
    explicit KeptHeap(bool on) : bOn(on) {
        if (!bOn) return;
        mallopt(M_TRIM_THRESHOLD, kKept);
        mallopt(M_MMAP_THRESHOLD, kKept);
    }
    ~KeptHeap() {
        if (!bOn) return;
        mallopt(M_TRIM_THRESHOLD, kDefault);
        mallopt(M_MMAP_THRESHOLD, kDefault);
    }

private:
    static const int kKept = 64 << 20;
    static const int kDefault = 128 << 10;
    bool bOn;
};

void BoxFrames(benchmark::State& state, bool batched) {
    KeptHeap heap(state.range(0) != 0);
    BoxWorld world;
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device");
        return;
    }
    if (!batched) world.pRenderer->iBatchMaxSubsetVertices = 0;
    for (int i = 0; i < kWarmUpFrames; ++i) world.DrawFrame();
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    std::vector<double> samples;
    samples.reserve(kMeasuredFrames);
    u64 allocations = 0, draws = 0;
    for (auto _ : state) {
        const u64 before = gAllocations.load(), drawsBefore = world.pRenderer->iDraws;
        const auto start = std::chrono::steady_clock::now();
        world.DrawFrame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations = gAllocations.load() - before;
        draws = world.pRenderer->iDraws - drawsBefore;
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    Memory::SetHeapFunctions(previous, std::free);
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples.empty() ? 0.0 : samples[samples.size() / 2] * 1000.0;
    state.counters["draws/frame"] = double(draws);
    state.counters["allocs/frame"] = double(allocations);
}

void BM_BatchedBoxes(benchmark::State& state) { BoxFrames(state, true); }
void BM_UnbatchedBoxes(benchmark::State& state) { BoxFrames(state, false); }
BENCHMARK(BM_BatchedBoxes)->ArgName("kept_heap")->Arg(0)->Arg(1)->Iterations(kMeasuredFrames)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnbatchedBoxes)->ArgName("kept_heap")->Arg(0)->Arg(1)->Iterations(kMeasuredFrames)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// SortSfxObjects over 1 000 sfx objects, each with one live emitter of one of 16 priorities.
void BM_SortSfxObjects(benchmark::State& state) {
    Crc32::Init();
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory objects;
    ResourceFactory resources;
    kernel->pObjectFactory = &objects;
    kernel->pResourceFactory = &resources;
    {
        Scene* scene = new Scene;
        Renderer* renderer = new Renderer;
        std::vector<GFXParticleSystem*> systems;
        for (u32 p = 0; p < 16; ++p) {
            GFXParticleSystem* system = nullptr;
            GFXParticleSystem::Create(system);
            system->SetSystemUseSynchronousUpdate(true);
            system->SetParticleMaxCount(1);
            system->SetParticleInitialyAlive(1.0f);
            system->SetPriority(u8(p * 16));
            systems.push_back(system);
        }
        for (u32 i = 0; i < 1000; ++i) {
            Object* object = scene->CreateObject(Object::kTypeSfx);
            auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
            GFXParticleSystemInstance* emitter = sfx->CreateParticleEmitter(systems[(i * 7) % 16]);
            emitter->RunOneFrame(0.01f, nullptr);
            renderer->aSfxObjects.Add(object);
        }
        renderer->SortSfxObjects(nullptr);  // the lists' storage, kept from frame to frame
        const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
        const u64 before = gAllocations.load();
        for (auto _ : state) {
            renderer->SortSfxObjects(nullptr);
            benchmark::DoNotOptimize(renderer->aParticleRenderInfos.GetData());
        }
        Memory::SetHeapFunctions(previous, std::free);
        state.counters["allocs"] = double(gAllocations.load() - before);
        state.counters["entries"] = double(renderer->aParticleRenderInfos.GetCount());
        renderer->aSfxObjects.RemoveAll(false);
        delete renderer;
        scene->Release();
        for (GFXParticleSystem* system : systems) system->Release();
    }
    kernel->pResourceFactory = nullptr;
    kernel->pObjectFactory = nullptr;
}
BENCHMARK(BM_SortSfxObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
