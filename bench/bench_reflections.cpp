// A 640x480 frame of 50 cubes over a mirror in the plane y = 0, drawn by the
// renderer with the mirror's reflection and refraction maps (512x512 each,
// straight into their textures) and without the mirror, and the limit: plain
// GL drawing the same cubes into two 512x512 framebuffers of its own (mirrored
// and clipped above the plane, then clipped below it) and then into the
// 640x480 frame. glFinish ends each frame.

#include <benchmark/benchmark.h>

#include "BenchAllocations.h"
#include "PlainGLMatrices.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "RendererBenchSupport.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Times a frame with a planar mirror drawn by the engine against the same work written by hand in
// GL, so that the cost of the engine's mirror can be read off. Fixture builds the scene from
// engine objects and draws it with Renderer, while PlainMirror issues raw calls. Both take cube
// positions, camera and map size from the constants here and CubePosition, so a change there moves
// both sides together. The plain run builds a Fixture too, because PlainMirror needs the device
// and its entry points, and it has to be destroyed before that device goes.
const u16 kWidth = 640;
const u16 kHeight = 480;
const u16 kMapSize = 512;
const u32 kColumns = 10;
const u32 kRows = 5;
const Vector3 kCameraPosition(0.0f, 12.0f, 22.0f);
// About 22 degrees, and half of the vertical angle: PlainMirror doubles it to 44 degrees for its
// projection.
const float kFieldOfView = 0.3839724f;  // the camera's default: its tangent is the half height at distance 1

// Lays the cubes out in rows of ten, 2 apart in x and 3 apart in z, centred on the origin. Cube 23
// is column 3 of row 2, so it lands at (-3, -1.5, 0). With five rows, row 2 alone goes below the
// plane: ten cubes at y = -1.5 and forty at y = 1.
Vector3 CubePosition(u32 i) {
    // Two rows in three sit under the mirror: the refraction map has something to show.
    const float y = (i / kColumns) % 3 == 2 ? -1.5f : 1.0f;
    return Vector3(-9.0f + 2.0f * float(i % kColumns), y, -6.0f + 3.0f * float(i / kColumns));
}

using RendererBenchSupport::FlatMaterial;

// The device over a 640x480 headless pixel buffer, the cubes, the mirror with its two maps, and a renderer.
struct Fixture : RendererBenchSupport::KernelDevice {
    // These stay null when the device is not ready, which the destructor relies on.
    Scene* pScene = nullptr;
    Renderer* pRenderer = nullptr;
    Object* pMirror = nullptr;
    GFXMesh* pCubeMesh = nullptr;
    GFXMaterial* pCubeMaterial = nullptr;
    GFXRenderMap* apMaps[2] = {nullptr, nullptr};

    // Creates an object of the given type, makes it visible and places it in global space. The
    // update comes last so that it sees the new translation; callers that change the object
    // afterwards have to update it again.
    Object* Add(u32 type, const Vector3& position) {
        Object* object = pScene->CreateObject(type);
        object->iStatusFlags |= Object::kStatusVisible;
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->Update(true);
        return object;
    }

    // Leaves early without a device, so callers must test bReady before they touch the scene or
    // call Frame.
    Fixture() : KernelDevice(kWidth, kHeight) {
        if (!bReady) return;
        pScene = new Scene;
        Object* camera = Add(Object::kTypeCamera, kCameraPosition);
        camera->oTransform.Target(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        camera->Update(true);
        pScene->SetActiveCamera(camera);
        GFXMesh::Create(pCubeMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pCubeMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        pCubeMesh->ComputeBoundingVolumes();
        pCubeMaterial = FlatMaterial(0x602020FFu);
        // The fifty cubes share one mesh and one material, but each has its own mesh instance, so
        // the material is set per instance in slot 0.
        for (u32 i = 0; i < kColumns * kRows; ++i) {
            Object* cube = Add(Object::kTypeShape, CubePosition(i));
            ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(cube->GetAttributes(Object::kTypeShape));
            shape->CreateMeshInstance(pCubeMesh);
            shape->GetMeshInstance()->SetMaterial(0, pCubeMaterial);
            // Add updated the cube before it had a mesh, so it is updated once more now that the
            // shape is complete.
            cube->Update(true);
        }
        // The mirror's negative Z axis points up: its plane is y = 0.
        pMirror = Add(Object::kTypeReflector, Vector3());
        Quaternion turn;
        turn.SetAngles(-1.5707964f, 0.0f, 0.0f);
        pMirror->oTransform.SetRotation(turn, kGlobalSpace);
        pMirror->oTransform.scale = Vector3(20.0f, 20.0f, 1.0f);
        // The scale was written straight into the field, so the flags that mark it as set and the
        // transform as changed are raised by hand before the update.
        pMirror->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        pMirror->Update(true);
        ObjectReflectorAttributes* block =
            static_cast<ObjectReflectorAttributes*>(pMirror->GetAttributes(Object::kTypeReflector));
        // The loop variable is a reference to the pointer, so Create fills apMaps itself. Entry 0
        // becomes the reflection map and entry 1 the refraction map.
        for (GFXRenderMap*& map : apMaps) {
            GFXRenderMap::Create(map);
            map->SetDesiredWidth(kMapSize);
            map->SetDesiredHeight(kMapSize);
        }
        block->SetReflectionRenderMap(apMaps[0]);
        block->SetRefractionRenderMap(apMaps[1]);
        pRenderer = new Renderer;
    }
    // The renderer goes first, while the scene it drew still exists; the scene goes before the
    // fixture's own references to the material, mesh and maps are released. The null tests cover a
    // constructor that returned early.
    ~Fixture() {
        delete pRenderer;
        if (pScene) pScene->Release();
        for (Resource* r : std::vector<Resource*>{pCubeMaterial, pCubeMesh, apMaps[0], apMaps[1]})
            if (r) r->Release();
    }
    void Frame() {
        pRenderer->Draw(pScene, true);
        GLCALL(glFinish)();
    }
};

// Runs the same scene with the mirror shown or hidden, so the difference between the two results
// is what the mirror adds. Both error returns come before the heap functions are swapped, so there
// is nothing to put back on those paths.
void RunEngine(benchmark::State& state, bool mirror) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    if (!mirror) fixture.pMirror->iStatusFlags &= ~u32(Object::kStatusVisible);
    // A first frame outside the timing does the one-off work of a new scene, which would otherwise
    // count towards the time and the allocations.
    fixture.Frame();
    // The refraction map's texture having the requested width shows that the mirror pass took
    // place. Without this test a renderer that skipped the maps would look fast. The run without a
    // mirror has no maps to check.
    if (mirror && fixture.apMaps[1]->GetColorTexture()->GetWidth() != kMapSize) {
        state.SkipWithError("the maps were not drawn");
        return;
    }
    // The counter is cleared after the warm frame, just before the counting allocator goes in. The
    // earlier function is restored before the fixture is destroyed, so the teardown is not
    // counted.
    BenchAllocations::gBlocks = 0;
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, std::free);
    for (auto _ : state) fixture.Frame();
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["allocs/frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
}

void BM_ReflectionFrame_Engine_NoMirror(benchmark::State& state) { RunEngine(state, false); }
void BM_ReflectionFrame_Engine_Mirror(benchmark::State& state) { RunEngine(state, true); }

// ---- The limit: plain GL ----

using namespace PlainGLMatrices;

// Draws with plain GL what the engine draws: two 512x512 framebuffers (a colour texture and a depth render buffer
// each), the cube in buffers, one draw per cube, clip planes at y = 0.
struct PlainMirror {
    // Framebuffer 0 takes the reflection, 1 the refraction and 2 the visible frame. In aFrame,
    // entry 0 is the colour render buffer and entry 1 the depth one; in aBuffers, entry 0 holds
    // corners and entry 1 indices.
    GLuint aFramebuffers[3] = {}, aColours[2] = {}, aDepths[2] = {}, aFrame[2] = {};
    GLuint aBuffers[2] = {};
    Mat mView, mMirroredView, mProjection;
    // The engine's entry-point table has no user clip planes: the engine clips with an oblique projection.
    void (*pClipPlane)(GLenum, const double*) = reinterpret_cast<void (*)(GLenum, const double*)>(
        GFXDeviceGL_EGL::GetProcAddress("glClipPlane"));
    bool bReady = false;

    PlainMirror() {
        // Without the entry point bReady stays false and no GL names exist. The destructor still
        // runs, but the names are zero and GL ignores zero in its delete calls.
        if (!pClipPlane) return;
        // Cubes relies on the fixed-function matrices and a user clip plane, so both program
        // stages are switched off, along with states that would alter the flat colour.
        GLCALL(glDisable)(GL_VERTEX_PROGRAM_ARB);
        GLCALL(glDisable)(GL_FRAGMENT_PROGRAM_ARB);
        for (GLenum capability : {GL_BLEND, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST, GL_TEXTURE_2D})
            GLCALL(glDisable)(capability);
        GLCALL(glEnable)(GL_DEPTH_TEST);
        GLCALL(glEnable)(GL_CULL_FACE);
        GLCALL(glGenFramebuffersEXT)(3, aFramebuffers);
        GLCALL(glGenTextures)(2, aColours);
        GLCALL(glGenRenderbuffersEXT)(2, aDepths);
        bReady = true;
        for (int i = 0; i < 2; ++i) {
            GLCALL(glBindTexture)(GL_TEXTURE_2D, aColours[i]);
            GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, kMapSize, kMapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // The default minifying filter expects mipmaps, which this texture with its single
            // level does not have; it would count as incomplete.
            GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            GLCALL(glBindRenderbufferEXT)(GL_RENDERBUFFER_EXT, aDepths[i]);
            GLCALL(glRenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kMapSize, kMapSize);
            GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, aFramebuffers[i]);
            GLCALL(glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, aColours[i], 0);
            GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                                 aDepths[i]);
            // The result is accumulated, so one incomplete framebuffer makes the whole object not
            // ready, whatever the later ones report.
            bReady = bReady && GLCALL(glCheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        }
        // The 640x480 frame, in a framebuffer of its own.
        GLCALL(glGenRenderbuffersEXT)(2, aFrame);
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, aFramebuffers[2]);
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT};
        for (int i = 0; i < 2; ++i) {
            GLCALL(glBindRenderbufferEXT)(GL_RENDERBUFFER_EXT, aFrame[i]);
            GLCALL(glRenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, formats[i], kWidth, kHeight);
            GLCALL(glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, attachments[i], GL_RENDERBUFFER_EXT, aFrame[i]);
        }
        bReady = bReady && GLCALL(glCheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);

        std::vector<float> corners;
        // The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
        // is binary 101, so it is (0.5, -0.5, 0.5).
        for (int i = 0; i < 8; ++i) {
            corners.push_back(i & 1 ? 0.5f : -0.5f);
            corners.push_back(i & 2 ? 0.5f : -0.5f);
            corners.push_back(i & 4 ? 0.5f : -0.5f);
        }
        // Two triangles per side, wound counter-clockwise seen from outside. Face culling depends
        // on that order: 0, 2, 3 has the normal (0, 0, -1), which points out of the side at z =
        // -0.5.
        static const GLushort kFaces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        GLCALL(glGenBuffersARB)(2, aBuffers);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, aBuffers[0]);
        GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, corners.size() * sizeof(float), corners.data(), GL_STATIC_DRAW_ARB);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, aBuffers[1]);
        GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(kFaces), kFaces, GL_STATIC_DRAW_ARB);

        mView = LookAt(kCameraPosition, Vector3());
        const Mat mirror = {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        // The mirror matrix negates y and is applied before the view, so a cube at y = 1 is seen
        // as if it stood at y = -1.
        mMirroredView = Multiply(mView, mirror);
        // The 4:3 aspect serves the square maps as well, so their picture is squeezed in width.
        mProjection = Perspective(2.0f * kFieldOfView, float(kWidth) / float(kHeight), 0.1f, 1000.0f);
    }
    // The raw calls changed bindings behind the engine's back, and GL may hand a deleted name out
    // again. The context therefore has to forget its remembered bindings, or it could skip a bind
    // it needs.
    ~PlainMirror() {
        GLCALL(glDeleteFramebuffersEXT)(3, aFramebuffers);
        GLCALL(glDeleteTextures)(2, aColours);
        GLCALL(glDeleteRenderbuffersEXT)(2, aDepths);
        GLCALL(glDeleteRenderbuffersEXT)(2, aFrame);
        GLCALL(glDeleteBuffersARB)(2, aBuffers);
        GFXDeviceContext::ForgetTextureBindings_GL();
        GFXDeviceContext::ForgetProgramBindings_GL();
        GFXDeviceContext::ForgetBufferBindings_GL();
    }

    // The cubes under `view`, clipped to one side of y = 0 (sign +1: above, -1: below; 0: no clip).
    void Cubes(const Mat& view, float side) {
        // GL transforms a clip plane by the model-view matrix current at the call, so the view
        // alone is loaded first and the plane stays in world space. Points with side * y >= 0 are
        // kept: with side -1 a point at y = -1.5 gives 1.5 and stays, while one at y = 1 gives -1
        // and is cut.
        if (side != 0.0f) {
            GLCALL(glMatrixMode)(GL_MODELVIEW);
            GLCALL(glLoadMatrixf)(view.m);
            const double plane[4] = {0.0, double(side), 0.0, 0.0};
            pClipPlane(GL_CLIP_PLANE0, plane);
            GLCALL(glEnable)(GL_CLIP_PLANE0);
        }
        for (u32 i = 0; i < kColumns * kRows; ++i) {
            const Vector3 p = CubePosition(i);
            // Matrices are stored by columns, so the translation sits in the last four values.
            const Mat model = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.x, p.y, p.z, 1}};
            const Mat modelView = Multiply(view, model);
            GLCALL(glMatrixMode)(GL_MODELVIEW);
            GLCALL(glLoadMatrixf)(modelView.m);
            GLCALL(glDrawElements)(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        GLCALL(glDisable)(GL_CLIP_PLANE0);
    }
    // Draws the cubes once into the given framebuffer. Depth writes must be on beforehand, since
    // glClear respects the depth mask. The culling side is put back to GL_BACK at the end for the
    // next pass.
    void Pass(GLuint framebuffer, u16 width, u16 height, const Mat& view, float side, bool mirrored) {
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
        GLCALL(glViewport)(0, 0, width, height);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // A mirrored view turns the faces over.
        GLCALL(glCullFace)(mirrored ? GL_FRONT : GL_BACK);
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadMatrixf)(mProjection.m);
        Cubes(view, side);
        GLCALL(glCullFace)(GL_BACK);
    }
    void Frame() {
        // The buffers are bound before glVertexPointer, which takes its source from the array
        // buffer bound at that moment; the null pointers here and in glDrawElements are then
        // offsets of zero into the buffers.
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, aBuffers[0]);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, aBuffers[1]);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, 0, nullptr);
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClearColor)(0.0f, 0.0f, 0.0f, 1.0f);
        // The same colour as the engine's cube material, 0x602020FF, split into channels.
        GLCALL(glColor4f)(0x60 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f);
        Pass(aFramebuffers[0], kMapSize, kMapSize, mMirroredView, 1.0f, true);
        Pass(aFramebuffers[1], kMapSize, kMapSize, mView, -1.0f, false);
        Pass(aFramebuffers[2], kWidth, kHeight, mView, 0.0f, false);
        GLCALL(glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glFinish)();
    }
};

void BM_ReflectionFrame_PlainGL(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) {
        state.SkipWithError("no GL device");
        return;
    }
    // Declared after the fixture, so it is destroyed first, while the device can still delete its
    // GL names.
    PlainMirror plain;
    if (!plain.bReady) {
        state.SkipWithError("no framebuffers");
        return;
    }
    for (auto _ : state) plain.Frame();
}

}  // namespace

// Real time is used because the processor time of this thread would leave out time spent waiting
// for the drawing to finish.
BENCHMARK(BM_ReflectionFrame_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReflectionFrame_Engine_NoMirror)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReflectionFrame_Engine_Mirror)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_MAIN();
