// One round of hardware occlusion queries over 1 000 hidden boxes: the
// renderer's occlusion manager submitting them (shuffled, each box drawn
// through the device with the box material inside its query) and collecting
// them after glFinish, beside raw GL on the same llvmpipe context issuing the
// same queries (glBeginQueryARB, the unit box drawn with its model matrix,
// glEndQueryARB) and polling them. The depth buffer is cleared to the near
// plane, so every box is hidden and every object's count grows each round.
// Target: the manager within 1.5x of the limit, with no heap block per round
// once the query pool is warm (counter "allocs/round").
//
// Then whole frames of a scene where culling pays: a wall that is an occluder
// hides 400 cubes from the main camera, 100 cubes stand before it; a second
// camera behind the wall draws the hidden cubes into a render map, and a
// mirror behind them shows them from behind. The frame with culling per view
// (the main view culled, the map and the mirror drawn whole) beside the frame
// with culling off, each with and without the two extra views, so that both
// the gain of culling and the share the extra views add can be read off one
// run (median of the frames, counter "median_ms").

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "BenchAllocations.h"
#include "BenchFrames.h"
#include "RendererBenchSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kBoxes = 1000;
const u16 kSide = 64;
const float kBoxSize = 0.05f;

// Box i's world box: a grid over the view, the matrices being the identity, at depths between the planes.
Box BoxAt(u32 i) {
    const float x = -0.9f + 1.8f * float(i % 40) / 39.0f;
    const float y = -0.9f + 1.8f * float(i / 40) / 24.0f;
    const float z = -0.5f + float(i % 7) / 7.0f;
    const Vector3 half(kBoxSize * 0.5f, kBoxSize * 0.5f, kBoxSize * 0.5f);
    return Box(Vector3(x, y, z) - half, Vector3(x, y, z) + half);
}

// An initialised device on the headless window in the kernel with its factories, a renderer and its occlusion
// manager, and the objects whose boxes are queried.
struct World : RendererBenchSupport::KernelDevice {
    World() : KernelDevice(kSide, kSide) {
        bReady = bReady && oDevice.oCaps.bOcclusionQueries;
        if (!bReady) return;
        pRenderer = new Renderer;
        pOcclusion = pRenderer->pOcclusionManager;
        for (u32 i = 0; i < kBoxes; ++i) {
            Object* object = oObjects.CreateObject(u32(0), i + 1);
            object->oBoundingBox = BoxAt(i);
            aObjects.push_back(object);
        }
    }
    ~World() {
        for (Object* object : aObjects) object->Release();
        delete pRenderer;
    }

    // Starts a frame whose depth buffer hides everything, with the identity view and projection.
    void BeginHiddenFrame() {
        oDevice.BeginScene(false);
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetViewMatrix(&identity, &identity);
        oDevice.SetProjMatrix(&identity);
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClearDepth)(0.0);
        GLCALL(glClear)(GL_DEPTH_BUFFER_BIT);
        GLCALL(glClearDepth)(1.0);
        oDevice.SetColorBufferAcces(false);
        oDevice.SetDepthBufferAcces(true, false);
    }

    // One round: candidates in, boxes drawn in their queries, the GPU done, every result taken in.
    void EngineRound() {
        BeginHiddenFrame();
        pOcclusion->AddOccluder(aObjects[0]);
        for (Object* object : aObjects) pOcclusion->AddQuery(object);
        pOcclusion->SubmitQueries();
        oDevice.EndScene();
        GLCALL(glFinish)();
        pOcclusion->CollectResults();
    }

    Renderer* pRenderer = nullptr;
    RendererOcclusionManager* pOcclusion = nullptr;
    std::vector<Object*> aObjects;
};

void BM_OcclusionManager(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device with occlusion queries");
        return;
    }
    // The first round makes the queries; the pool is warm from then on.
    world.EngineRound();
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, std::free);
    for (auto _ : state) world.EngineRound();
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/round"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.counters["hidden"] = double(world.pOcclusion->oOccludedCounts.GetCount());
    state.counters["queries"] = double(world.pOcclusion->aQueryPool.GetCount());
}

void BM_RawGLLimit(benchmark::State& state) {
    World world;
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device with occlusion queries");
        return;
    }
    GFXMeshSubset* box = world.pOcclusion->pBoxMesh->GetSubsetAt(0);
    GFXVertexBuffer* vertices = box->GetVB();
    GFXIndexBuffer* indices = box->GetIB();
    const GLsizei indexCount = GLsizei(indices->GetIndexCount());
    const GLenum indexType = indices->GetIndexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const u8 positionAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    // The box's vertices and indices in buffers of the limit's own.
    GLuint buffers[2] = {0, 0};
    GLCALL(glGenBuffersARB)(2, buffers);
    vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices->GetVertexCount()) * vertices->GetStride(),
                            vertices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    vertices->Unlock();
    indices->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
    GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indices->GetIndexCount()) * indices->GetIndexSize(),
                            indices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    indices->Unlock();
    std::vector<GLuint> queries(kBoxes);
    GLCALL(glGenQueriesARB)(GLsizei(kBoxes), queries.data());
    std::vector<Matrix44> models(kBoxes);
    for (u32 i = 0; i < kBoxes; ++i) {
        const Box b = BoxAt(i);
        models[i].CreateTransfo((b.min + b.max) * 0.5f, Quaternion(), b.max - b.min);
    }
    u32 hidden = 0;
    for (auto _ : state) {
        world.BeginHiddenFrame();
        world.oDevice.EndScene();
        // The device's state is left behind: the limit sets what it draws with.
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        GLCALL(glColorMask)(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        GLCALL(glDepthMask)(GL_FALSE);
        GLCALL(glEnable)(GL_DEPTH_TEST);
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadIdentity)();
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, GLsizei(vertices->GetStride()),
                                reinterpret_cast<const void*>(uintptr_t(positionAt)));
        for (u32 i = 0; i < kBoxes; ++i) {
            GLCALL(glBeginQueryARB)(GL_SAMPLES_PASSED_ARB, queries[i]);
            GLCALL(glLoadMatrixf)(models[i].m);
            GLCALL(glDrawElements)(GL_TRIANGLES, indexCount, indexType, nullptr);
            GLCALL(glEndQueryARB)(GL_SAMPLES_PASSED_ARB);
        }
        GLCALL(glFinish)();
        hidden = 0;
        for (u32 i = 0; i < kBoxes; ++i) {
            GLuint available = 0, samples = 0;
            GLCALL(glGetQueryObjectuivARB)(queries[i], GL_QUERY_RESULT_AVAILABLE_ARB, &available);
            if (!available) continue;
            GLCALL(glGetQueryObjectuivARB)(queries[i], GL_QUERY_RESULT_ARB, &samples);
            hidden += samples == 0 ? 1 : 0;
        }
        GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        GLCALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    state.counters["hidden"] = double(hidden);
    GLCALL(glDeleteQueriesARB)(GLsizei(kBoxes), queries.data());
    GLCALL(glDeleteBuffersARB)(2, buffers);
}

const u16 kFrameSide = 128;
const u32 kMapSide = 64;
const u32 kHiddenSide = 20;   // 20 x 20 cubes behind the wall
const u32 kVisibleSide = 10;  // 10 x 10 before it

using RendererBenchSupport::FlatMaterial;

// The wall scene of the frame benchmarks, with or without the render-map camera and the mirror.
class WallScene {
public:
    WallScene(bool extraViews) {
        GFXMesh::Create(pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        pMesh->ComputeBoundingVolumes();
        pWallMaterial = FlatMaterial(0x808080FFu);
        pHiddenMaterial = FlatMaterial(0xFF0000FFu);
        pVisibleMaterial = FlatMaterial(0x00FF00FFu);
        pScene = new Scene;
        pScene->oBackgroundColor = 0x203040FFu;
        pCamera = pScene->CreateObject(Object::kTypeCamera);
        pScene->SetActiveCamera(pCamera);

        Object* wall = AddBox(Vector3(0.0f, 0.0f, -10.0f), Vector3(16.0f, 12.0f, 0.5f), pWallMaterial);
        static_cast<ObjectShapeAttributes*>(wall->GetAttributes(Object::kTypeShape))
            ->GetMeshInstance()
            ->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
        for (u32 i = 0; i < kHiddenSide * kHiddenSide; ++i)
            AddBox(Vector3(-4.75f + 0.5f * float(i % kHiddenSide), -4.75f + 0.5f * float(i / kHiddenSide), -20.0f),
                   Vector3(0.3f, 0.3f, 0.3f), pHiddenMaterial);
        for (u32 i = 0; i < kVisibleSide * kVisibleSide; ++i)
            AddBox(Vector3(-2.25f + 0.5f * float(i % kVisibleSide), 1.0f + 0.3f * float(i / kVisibleSide), -6.0f),
                   Vector3(0.2f, 0.2f, 0.2f), pVisibleMaterial);
        if (extraViews) AddExtraViews();
        pRenderer = new Renderer;
    }
    ~WallScene() {
        delete pRenderer;
        pScene->Release();
        for (GFXRenderMap* map : {pMap, pMirrorMap})
            if (map) map->Release();
        for (GFXMaterial* material : {pWallMaterial, pHiddenMaterial, pVisibleMaterial}) material->Release();
        pMesh->Release();
    }
    void DrawFrame() {
        pRenderer->Draw(pScene, true);
        GLCALL(glFinish)();
    }
    // The objects of the last camera draw, the main view's.
    u32 CountListed() const { return pRenderer->aShapeObjects.GetCount(); }

    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    Renderer* pRenderer = nullptr;

private:
    static GFXRenderMap* NewMap() {
        GFXRenderMap* map = nullptr;
        GFXRenderMap::Create(map);
        map->SetDesiredWidth(kMapSide);
        map->SetDesiredHeight(kMapSide);
        return map;
    }
    Object* AddBox(const Vector3& position, const Vector3& size, GFXMaterial* material) {
        Object* box = pScene->CreateObject(Object::kTypeShape);
        box->iStatusFlags |= Object::kStatusVisible;
        box->oTransform.SetTranslation(position, kGlobalSpace);
        box->oTransform.scale = size;
        box->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        auto* shape = static_cast<ObjectShapeAttributes*>(box->GetAttributes(Object::kTypeShape));
        shape->CreateMeshInstance(pMesh);
        shape->GetMeshInstance()->SetMaterial(0, material);
        box->Update(true);
        return box;
    }
    // A camera between the wall and the hidden cubes draws them into a map; a mirror behind them, facing the
    // main camera, shows them from behind.
    void AddExtraViews() {
        Object* camera = pScene->CreateObject(Object::kTypeCamera);
        camera->iStatusFlags |= Object::kStatusVisible;
        camera->oTransform.SetTranslation(Vector3(0.0f, 0.0f, -12.0f), kGlobalSpace);
        camera->Update(true);
        pMap = NewMap();
        static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->SetRenderMap(pMap);
        Object* mirror = pScene->CreateObject(Object::kTypeReflector);
        mirror->iStatusFlags |= Object::kStatusVisible;
        mirror->oTransform.SetTranslation(Vector3(0.0f, 0.0f, -24.0f), kGlobalSpace);
        Quaternion turn;
        turn.SetAngles(0.0f, 3.14159265f, 0.0f);
        mirror->oTransform.SetRotation(turn, kGlobalSpace);
        mirror->oTransform.scale = Vector3(6.0f, 6.0f, 1.0f);
        mirror->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        mirror->Update(true);
        pMirrorMap = NewMap();
        static_cast<ObjectReflectorAttributes*>(mirror->GetAttributes(Object::kTypeReflector))
            ->SetReflectionRenderMap(pMirrorMap);
    }

    GFXMesh* pMesh = nullptr;
    GFXMaterial* pWallMaterial = nullptr;
    GFXMaterial* pHiddenMaterial = nullptr;
    GFXMaterial* pVisibleMaterial = nullptr;
    GFXRenderMap* pMap = nullptr;
    GFXRenderMap* pMirrorMap = nullptr;
};

// Arguments: culling (1 per view, 0 off) and extra views (1 the map camera and the mirror, 0 none).
void BM_WallFrame(benchmark::State& state) {
    RendererBenchSupport::KernelDevice device(kFrameSide, kFrameSide);
    if (!device.bReady || !device.oDevice.oCaps.bOcclusionQueries) {
        state.SkipWithError("no llvmpipe device with occlusion queries");
        return;
    }
    WallScene scene(state.range(1) != 0);
    scene.pRenderer->GetOcclusionManager()->bEnabled = state.range(0) != 0 ? 1 : 0;
    BenchFrames::MeasureFrames(state, [&]() { scene.DrawFrame(); });
    state.counters["main_listed"] = double(scene.CountListed());
}

BENCHMARK(BM_OcclusionManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGLLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallFrame)
    ->ArgNames({"culling", "views"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(BenchFrames::kMeasuredFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
