// The editor's object gizmos: a frame of 1 000 objects in view (cameras,
// helpers, point lights, box sensors and groups, 200 of each, none selected)
// drawn by the edition manager's walks on llvmpipe at 640 x 480, the sensor
// edges queued and drawn as Draw draws them, against its limit: a plain GL
// program drawing the same meshes with the same matrices, colours and blending,
// one glDrawElements per gizmo mesh. The figure is the median of 300 frames
// after 30 warm-up ones, each ended by glFinish (counter "median_ms");
// "allocs/frame" counts the engine frame's heap blocks. Target: within 1.5x.
#include <benchmark/benchmark.h>

#include "BenchAllocations.h"
#include "BenchFrames.h"
#include "RendererBenchSupport.h"

#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
typedef RendererEditionManager M;

// The count is tied to the layout: GizmoScene places objects 40 to a row, so 1 000 fill exactly 25
// rows, and five kinds taken in turn give 200 of each. Another count shifts the grid off centre
// unless the offsets in GizmoScene change too.
const int kObjects = 1000;
using BenchFrames::MeasureFrames;

// One gizmo mesh draw as the engine made it: what the plain program repeats.
struct MeshDraw {
    // Also the index into the plain program's buffer table, which has one entry per InternalMesh
    // value.
    M::InternalMesh eMesh;
    // Model to world only; the view is multiplied in at replay.
    Matrix44 mModel;
    // Red is in the top byte, then green and blue. The replay ignores the low byte and takes its
    // alpha from iOpacity.
    GFXColor iColour;  // the material's emissive colour
    u8 iOpacity;
};

// The manager's walks, and a copy of each mesh draw while bRecording.
struct GizmoFrame : RendererEditionManager {
    // The walks reach DrawGizmoMesh below for meshes and leave lines in the 3D queue. The queue is
    // copied, then drawn, then emptied, in that order: clearing sooner would lose the lines, and
    // not clearing would draw them again in the next frame on top of its own.
    void Frame(Scene* scene) {
        DrawObjectGizmos(scene);
        for (u32 i = 0; bRecording && i < Get3DQueries().GetCount(); ++i) {
            // A queued line is the line mesh from one end to the other, as the queue draws it.
            const DrawQuery& line = Get3DQueries()[i];
            // The diagonal scales by d and elements 12 to 14 translate by vA, so the mesh point
            // (0, 0, 0) lands on vA and (1, 1, 1) on vB. For vA = (1, 2, 0) and vB = (1, 5, 0), d
            // is (0, 3, 0) and (1, 1, 1) goes to (1, 5, 0).
            Matrix44 model = Matrix44::Identity();
            const Vector3 d = line.vB - line.vA;
            model.m[0] = d.x, model.m[5] = d.y, model.m[10] = d.z;
            model.m[12] = line.vA.x, model.m[13] = line.vA.y, model.m[14] = line.vA.z;
            // A line's opacity is the low byte of its own colour, 255 for 0xFF0000FF, where a
            // mesh's comes from its material.
            aDraws.push_back(MeshDraw{kLineMesh, model, line.iColor, u8(line.iColor & 0xFF)});
        }
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) ProcessDrawQuery(Get3DQueries()[i]);
        ClearQueries();
    }
    // Overrides the base's virtual call, so the walks' mesh draws pass through here. The material
    // is whichever one the device holds at this moment, so it is read before the base draws.
    void DrawGizmoMesh(InternalMesh which, const Matrix44& model) override {
        if (bRecording) {
            const GFXMaterial* material = Kernel::GetInstance()->pGFXDevice->oInputDatas.pMaterial;
            aDraws.push_back(MeshDraw{which, model, material->GetEmissiveColor(), material->GetOpacity()});
        }
        RendererEditionManager::DrawGizmoMesh(which, model);
    }
    // Off by default, so that measured engine frames do not pay for the copies.
    bool bRecording = false;
    // Frame appends and does not clear: recording two frames would hold every draw twice.
    std::vector<MeshDraw> aDraws;
};

// An editing-mode scene of 1 000 gizmo objects on a 40 x 25 grid seen by a camera at (0, 0, 40).
struct GizmoScene {
    explicit GizmoScene(RendererBenchSupport::KernelDevice& world) {
        Kernel::GetInstance()->iMode = Kernel::kModeEditor;
        pScene = new Scene;
        pScene->GetEditionManager()->SetDisplayFilter(0xFFFFFFFF);
        // This camera comes on top of the kObjects gizmo objects, so the scene holds 1 001
        // objects.
        pCamera = Add(Object::kTypeCamera, Vector3(0, 0, 40));
        pScene->SetActiveCamera(pCamera);
        auto* camera = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        // The ratio is height over width, 480 / 640 = 0.75; dividing the integers without the
        // casts would give 0. The matrices and the frustum read below depend on this call, which
        // itself follows the placing of the camera in Add.
        camera->ComputeMatrices(float(world.iHeight) / float(world.iWidth), 0);
        oView = camera->oViewMatrix;
        oProjection = camera->oProjectionMatrix;
        world.oDevice.SetViewMatrix(&camera->oViewMatrix, &camera->oInverseViewMatrix);
        world.oDevice.SetProjMatrix(&camera->oProjectionMatrix);
        pRenderer = new Renderer;
        pRenderer->oFrustum = camera->GetFrustum();
        oManager.SetRenderer(pRenderer);
        oManager.pCurrentScene = pScene;
        // As 40 is a multiple of 5, each kind fills whole columns of the grid, 8 of them with 25
        // objects each.
        const u32 kinds[5] = {Object::kTypeCamera, 0, Object::kTypeLight, Object::kTypeSensor, Object::kTypeGroup};
        for (int i = 0; i < kObjects; ++i) {
            // Centres the grid on the origin with a spacing of 1: object 0 is at (-19.5, -12) and
            // object 999 at (19.5, 12). The division i / 40 is meant to be whole, giving the row.
            Object* object = Add(kinds[i % 5], Vector3(float(i % 40) - 19.5f, float(i / 40) - 12.0f, 0.0f));
            if (kinds[i % 5] == Object::kTypeLight) {
                auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
                light->SetType(GFXLight::kLightTypePoint);
                // A sphere 0.8 across stays inside its cell of the grid, as does the sensor's box
                // of side 0.6.
                light->fRange = 0.4f;
                light->iFlags |= ObjectLightAttributes::kFlagDynamic;
            } else if (kinds[i % 5] == Object::kTypeSensor) {
                auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
                u32 index = 0;
                sensors->CreateSensor(index);
                sensors->SetSensorShapeTypeAt(index, kObjectSensorShapeBox);
                sensors->SetSensorLocalBoxAt(index, Box(Vector3(-0.3f, -0.3f, -0.3f), Vector3(0.3f, 0.3f, 0.3f)));
            }
            // Add computed the bounds before the light's range and the sensor's box were set, so
            // they are computed again.
            object->UpdateBoundingBox();
        }
    }
    // Puts the kernel back in runtime mode, since the mode is global and outlives the scene.
    ~GizmoScene() {
        pScene->Release();
        delete pRenderer;
        Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    }
    // The order matters: the translation is set, the transform updated, and only then the bounds
    // computed from it.
    Object* Add(u32 type, const Vector3& at) {
        Object* object = pScene->CreateObject(type);
        object->iStatusFlags |= Object::kStatusVisible;
        object->oTransform.SetTranslation(at, kParentSpace);
        object->oTransform.Update();
        object->UpdateBoundingBox();
        return object;
    }

    Scene* pScene;
    Object* pCamera;
    Renderer* pRenderer;
    GizmoFrame oManager;
    // Copies taken at set-up for the plain program; they would not follow a camera moved later.
    Matrix44 oView, oProjection;
};

void BM_EditionGizmos_Engine(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context for the device");
    // Declared after world, so it is destroyed first, while the device still exists.
    GizmoScene scene(world);
    // Swapped in once the scene is built and out before it is torn down, so set-up and teardown
    // are not counted.
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, std::free);
    u64 allocations = 0;
    MeasureFrames(state, [&]() {
        world.oDevice.Clear(true, true, true, 0x303030FF);
        // Zeroed after the clear and read before glFinish, so the count covers Frame alone. Each
        // frame overwrites the last, so the counter reports the final frame, not a mean.
        BenchAllocations::gBlocks = 0;
        scene.oManager.Frame(scene.pScene);
        allocations = BenchAllocations::gBlocks;
        GLCALL(glFinish)();
    });
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/frame"] = double(allocations);
}

// Whatever is not listed is drawn as a triangle list.
GLenum PrimitiveOf(u32 type) {
    switch (type) {
        case GFXMeshSubset::kPrimitiveTypeTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case GFXMeshSubset::kPrimitiveTypeTriangleFan:
            return GL_TRIANGLE_FAN;
        case GFXMeshSubset::kPrimitiveTypeLineList:
            return GL_LINES;
        case GFXMeshSubset::kPrimitiveTypeLineStrip:
            return GL_LINE_STRIP;
        default:
            return GL_TRIANGLES;
    }
}

// The plain program: the internal meshes' positions and indices in GL buffers, the engine frame's draws replayed
// with a colour and a matrix load each, alpha blending on, depth test on and depth writes off.
void BM_EditionGizmos_PlainGL(benchmark::State& state) {
    RendererBenchSupport::KernelDevice world(640, 480);
    if (!world.bReady) return state.SkipWithError("no EGL context");
    GizmoScene scene(world);
    scene.oManager.bRecording = true;
    // One untimed frame is enough to record, as nothing in the scene moves between frames.
    scene.oManager.Frame(scene.pScene);
    scene.oManager.bRecording = false;
    const std::vector<MeshDraw> draws = scene.oManager.aDraws;

    struct Buffers {
        GLuint aNames[2] = {0, 0};
        GLenum ePrimitive = GL_TRIANGLES;
        GLsizei iCount = 0;
        GLenum eIndexType = GL_UNSIGNED_SHORT;
        // Both in bytes: whole vertices are uploaded, and these two pick the position out of each.
        u32 iStride = 0, iPositionAt = 0;
    };
    Buffers meshes[M::kInternalMeshCount];
    for (u32 i = 0; i < M::kInternalMeshCount; ++i) {
        // Only the first subset of each mesh is copied and replayed.
        GFXMeshSubset* subset = scene.oManager.GetInternalMesh(M::InternalMesh(i))->GetSubsetAt(0);
        GFXVertexBuffer* vertices = subset->GetVB();
        GFXIndexBuffer* indices = subset->GetIB();
        Buffers& b = meshes[i];
        GLCALL(glGenBuffersARB)(2, b.aNames);
        // The lock must last until glBufferDataARB has copied the data. Binding after it means
        // that no buffer Lock might bind can become the target of the upload.
        vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, b.aNames[0]);
        GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices->GetVertexCount()) * vertices->GetStride(),
                                vertices->GetLockPointer(), GL_STATIC_DRAW_ARB);
        vertices->Unlock();
        b.iStride = vertices->GetStride();
        b.iPositionAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        b.ePrimitive = PrimitiveOf(subset->GetPrimitiveType());
        if (indices) {
            indices->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
            GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, b.aNames[1]);
            GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB,
                                    GLsizeiptrARB(indices->GetIndexCount()) * indices->GetIndexSize(),
                                    indices->GetLockPointer(), GL_STATIC_DRAW_ARB);
            indices->Unlock();
            b.iCount = GLsizei(indices->GetIndexCount());
            b.eIndexType = indices->GetIndexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        } else {
            b.iCount = GLsizei(vertices->GetVertexCount());
        }
    }
    GLCALL(glMatrixMode)(GL_PROJECTION);
    GLCALL(glLoadMatrixf)(scene.oProjection.m);
    GLCALL(glMatrixMode)(GL_MODELVIEW);
    GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glEnable)(GL_DEPTH_TEST);
    GLCALL(glDepthMask)(GL_FALSE);
    GLCALL(glEnable)(GL_BLEND);
    GLCALL(glBlendFunc)(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    MeasureFrames(state, [&]() {
        // 0.19 x 255 is about 48, or 0x30, the same grey as the engine frame's clear.
        GLCALL(glClearColor)(0.19f, 0.19f, 0.19f, 1.0f);
        // glClear obeys the depth mask: with writes off, the depth buffer would keep its old
        // contents.
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLCALL(glDepthMask)(GL_FALSE);
        for (const MeshDraw& d : draws) {
            const Buffers& b = meshes[d.eMesh];
            GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, b.aNames[0]);
            GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, b.aNames[1]);
            // With a buffer bound, the pointer is a byte offset into it, and GL ties the array to
            // the buffer bound at this call, so the bind must come first.
            GLCALL(glVertexPointer)(3, GL_FLOAT, GLsizei(b.iStride), reinterpret_cast<void*>(uintptr_t(b.iPositionAt)));
            // The model applies first, then the view. The product is computed inside the timed
            // loop, as part of the cost of each draw.
            const Matrix44 modelView = scene.oView * d.mModel;
            GLCALL(glLoadMatrixf)(modelView.m);
            // The casts keep the low byte of each shift: 0xFF8000FF gives 255, 128, 0.
            GLCALL(glColor4ub)(GLubyte(d.iColour >> 24), GLubyte(d.iColour >> 16), GLubyte(d.iColour >> 8),
                               d.iOpacity);
            GLCALL(glDrawElements)(b.ePrimitive, b.iCount, b.eIndexType, nullptr);
        }
        GLCALL(glFinish)();
    });
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    for (Buffers& b : meshes) GLCALL(glDeleteBuffersARB)(2, b.aNames);
    GLCALL(glDisable)(GL_BLEND);
}

}  // namespace

// The fixed 300 iterations stop the library from choosing its own number, and manual time makes it
// report the times handed to it rather than its own clock.
BENCHMARK(BM_EditionGizmos_Engine)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(1)->UseManualTime();
BENCHMARK(BM_EditionGizmos_PlainGL)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(1)->UseManualTime();

BENCHMARK_MAIN();
