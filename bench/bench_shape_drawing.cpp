// A frame of 1, 100 and 1 000 lit, textured cubes drawn by the renderer on
// Mesa's llvmpipe (LP_NUM_THREADS fixed), at 64 x 64 and 640 x 480, beside its
// limit: a raw GL program on the same context drawing the same vertices,
// indices and texture (block-compressed, as the engine stores it) with one
// light, one glDrawElements per cube. Each figure is the median of 300 frames
// after 30 warm-up ones, glFinish before the clock stops (counter "median_ms").
// Target: the renderer within 1.3x of the limit at 64 x 64 with 1 000 cubes.
// The counters "draws/frame", "redraws/frame" and "allocs/frame" give the
// device draws, those of them made again without set-up, and the heap blocks
// of one engine frame; "covered" the share of the last frame's
// pixels that are not the clear colour, the same on both sides when both draw
// the cubes. With VELTANE_FRAME_DUMP naming a folder, the renderer's last
// frame at each size is written there as a PNG, to check that a change to the
// drawing leaves the picture as it was.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchAllocations.h"
#include "BenchFrames.h"
#include "RendererBenchSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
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
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GL/PNGWriter.h"

using namespace Veltane::EngineCore;

namespace {

using BenchFrames::kMeasuredFrames;
using BenchFrames::MeasureFrames;
const u32 kGridSide = 10;            // cubes per row and per column of a layer
const float kCubeSpacing = 1.2f;
const float kFirstLayerDepth = 16.0f;  // a 10 x 10 layer fills most of the view from here
const float kLayerSpacing = 1.5f;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

// The same 8 x 8 texture of four colour quadrants for both sides.
std::vector<u8> QuadrantTexels() {
    static const u8 colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<u8> texels(8 * 8 * 3);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) std::memcpy(&texels[(y * 8 + x) * 3], colours[(x >= 4) + 2 * (y >= 4)], 3);
    return texels;
}

// Where cube i stands: layers of 10 x 10 going away from the camera at the origin.
Vector3 CubePosition(u32 i) {
    const u32 layer = i / (kGridSide * kGridSide), inLayer = i % (kGridSide * kGridSide);
    const float half = (float(kGridSide) - 1.0f) * 0.5f;
    return Vector3((float(inLayer % kGridSide) - half) * kCubeSpacing, (float(inLayer / kGridSide) - half) * kCubeSpacing,
                   -kFirstLayerDepth - float(layer) * kLayerSpacing);
}

using RendererBenchSupport::CountingRenderer;

// An initialised device on the headless window at the size, in the kernel with its factories, and the cube
// mesh, texture and material both sides draw.
class CubeWorld : public RendererBenchSupport::KernelDevice {
public:
    CubeWorld(u16 width, u16 height) : KernelDevice(width, height) {
        if (!bReady) return;
        GFXMesh::Create(pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        pMesh->ComputeBoundingVolumes();
        aTexels = QuadrantTexels();
        GFXTexture::CreateEmpty(pTexture);
        pTexture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, 8, 8, aTexels.data(), 1, true, 0);
        GFXMaterial::Create(pMaterial);
        pMaterial->SetBaseMap(pTexture);
        pMaterial->SetEmissiveColor(0x000000FFu);
        pMaterial->SetAmbientColor(0x808080FFu);
        pMaterial->SetDiffuseColor(0x808080FFu);
        pMaterial->SetSpecularColor(0x000000FFu);
        pMaterial->SetDynLightingReceiver(true);
    }
    ~CubeWorld() {
        if (pMaterial) pMaterial->Release();
        if (pTexture) pTexture->Release();
        if (pMesh) pMesh->Release();
    }

    GFXMesh* pMesh = nullptr;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
    std::vector<u8> aTexels;
};

// The engine's scene: the camera at the origin looking down -Z, a white light along (-1, -1, -1), the cubes.
class CubeScene {
public:
    CubeScene(CubeWorld& world, u32 count) {
        pScene = new Scene;
        pScene->oBackgroundColor = 0x203040FFu;
        pScene->oAmbientColor = 0x202020FFu;
        pCamera = pScene->CreateObject(Object::kTypeCamera);
        pScene->SetActiveCamera(pCamera);
        Object* light = pScene->CreateObject(Object::kTypeLight);
        light->iStatusFlags |= Object::kStatusVisible;
        light->oTransform.Target(Vector3(-1.0f, -1.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        auto* attributes = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        attributes->SetType(GFXLight::kLightTypeDirectional);
        attributes->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        light->Update(true);
        for (u32 i = 0; i < count; ++i) {
            Object* cube = pScene->CreateObject(Object::kTypeShape);
            cube->iStatusFlags |= Object::kStatusVisible;
            cube->oTransform.SetTranslation(CubePosition(i), kGlobalSpace);
            auto* shape = static_cast<ObjectShapeAttributes*>(cube->GetAttributes(Object::kTypeShape));
            shape->CreateMeshInstance(world.pMesh);
            shape->GetMeshInstance()->SetMaterial(0, world.pMaterial);
            cube->Update(true);
        }
        pRenderer = new CountingRenderer;
    }
    ~CubeScene() {
        delete pRenderer;
        pScene->Release();
    }
    void DrawFrame() {
        pRenderer->Draw(pScene, true);
        GLCALL(glFinish)();
    }

    Scene* pScene;
    Object* pCamera;
    CountingRenderer* pRenderer;
};

// The frame, RGBA, rows from the bottom.
std::vector<u8> ReadFrame(u16 width, u16 height) {
    std::vector<u8> pixels(size_t(width) * height * 4);
    GLCALL(glReadPixels)(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The share of the frame's pixels that differ from the clear colour.
double CoveredShare(const std::vector<u8>& pixels) {
    static const u8 kClear[3] = {0x20, 0x30, 0x40};
    size_t covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) covered += std::memcmp(&pixels[i], kClear, 3) != 0;
    return pixels.empty() ? 0.0 : double(covered) / double(pixels.size() / 4);
}

// Writes the frame as <VELTANE_FRAME_DUMP>/<name>, top row first, when that folder is named.
void DumpFrame(const std::vector<u8>& pixels, u16 width, u16 height, const std::string& name) {
    const char* folder = std::getenv("VELTANE_FRAME_DUMP");
    if (!folder) return;
    std::vector<u8> flipped(pixels.size());
    const size_t row = size_t(width) * 4;
    for (u32 y = 0; y < height; ++y) std::memcpy(&flipped[y * row], &pixels[(height - 1 - y) * row], row);
    Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name).c_str(), width, height, flipped.data());
}

void BM_Renderer(benchmark::State& state) {
    CubeWorld world(u16(state.range(1)), u16(state.range(2)));
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device");
        return;
    }
    CubeScene scene(world, u32(state.range(0)));
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    u64 allocations = 0, draws = 0, redraws = 0;
    MeasureFrames(state, [&]() {
        const u64 before = gAllocations.load(), drawsBefore = scene.pRenderer->iDraws;
        const u32 redrawsBefore = world.oDevice.iRedrawCount;
        scene.DrawFrame();
        allocations = gAllocations.load() - before;
        draws = scene.pRenderer->iDraws - drawsBefore;
        redraws = world.oDevice.iRedrawCount - redrawsBefore;
    });
    Memory::SetHeapFunctions(previous, std::free);
    const std::vector<u8> frame = ReadFrame(world.iWidth, world.iHeight);
    DumpFrame(frame, world.iWidth, world.iHeight,
              "shape-bench-" + std::to_string(state.range(0)) + "-" + std::to_string(world.iWidth) + "x" +
                  std::to_string(world.iHeight) + ".png");
    state.counters["covered"] = CoveredShare(frame);
    state.counters["draws/frame"] = double(draws);
    state.counters["redraws/frame"] = double(redraws);
    state.counters["allocs/frame"] = double(allocations);
}

// The limit: fixed-function GL on the device's own context, the cube's vertices and indices in buffer objects,
// the texture stored block-compressed, one directional light, a model-view matrix and a glDrawElements per cube.
void BM_RawGLLimit(benchmark::State& state) {
    CubeWorld world(u16(state.range(1)), u16(state.range(2)));
    if (!world.bReady) {
        state.SkipWithError("no llvmpipe device");
        return;
    }
    // The camera's projection, as the engine computes it for this frame's aspect.
    CubeScene scene(world, 0);
    ObjectCameraAttributes* camera =
        static_cast<ObjectCameraAttributes*>(scene.pCamera->GetAttributes(Object::kTypeCamera));
    camera->ComputeMatrices(float(world.iHeight) / float(world.iWidth), 0);

    GFXMeshSubset* subset = world.pMesh->GetSubsetAt(0);
    GFXVertexBuffer* vertices = subset->GetVB();
    GFXIndexBuffer* indices = subset->GetIB();
    GLuint buffers[2] = {0, 0}, texture = 0;
    GLCALL(glGenBuffersARB)(2, buffers);
    vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices->GetVertexCount()) * vertices->GetStride(),
                            vertices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    vertices->Unlock();
    indices->Lock(GFXIndexBuffer::kLockModeRead, 0, 0, GFXIndexBuffer::kLockOptionNone);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
    GLCALL(glBufferDataARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indices->GetIndexCount()) * 2,
                            indices->GetLockPointer(), GL_STATIC_DRAW_ARB);
    indices->Unlock();
    const GLsizei indexCount = GLsizei(indices->GetIndexCount());
    const u32 stride = vertices->GetStride();
    const u8 positionAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u8 normalAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    const u8 uvAt = vertices->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);

    GLCALL(glGenTextures)(1, &texture);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, texture);
    GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         world.aTexels.data());
    GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const u32 count = u32(state.range(0));
    std::vector<Matrix44> modelViews(count);
    for (u32 i = 0; i < count; ++i) {
        modelViews[i] = Matrix44::Identity();
        const Vector3 p = CubePosition(i);
        modelViews[i].m[12] = p.x, modelViews[i].m[13] = p.y, modelViews[i].m[14] = p.z;
    }
    const GLfloat towardLight[4] = {0.57735f, 0.57735f, 0.57735f, 0.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat ambient[4] = {0.125f, 0.125f, 0.125f, 1.0f};

    auto frame = [&]() {
        GLCALL(glViewport)(0, 0, world.iWidth, world.iHeight);
        GLCALL(glClearColor)(0.125f, 0.1875f, 0.25f, 1.0f);
        // The device leaves depth writes off between its frames; without them the clear keeps the old depths
        // and every cube fails the depth test.
        GLCALL(glDepthMask)(GL_TRUE);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLCALL(glEnable)(GL_DEPTH_TEST);
        GLCALL(glEnable)(GL_CULL_FACE);
        GLCALL(glEnable)(GL_TEXTURE_2D);
        GLCALL(glEnable)(GL_LIGHTING);
        GLCALL(glEnable)(GL_LIGHT0);
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadMatrixf)(camera->oProjectionMatrix.m);
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        GLCALL(glLoadIdentity)();
        GLCALL(glLightfv)(GL_LIGHT0, GL_POSITION, towardLight);
        GLCALL(glLightfv)(GL_LIGHT0, GL_DIFFUSE, white);
        GLCALL(glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, ambient);
        GLCALL(glMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, texture);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, buffers[0]);
        GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glEnableClientState)(GL_NORMAL_ARRAY);
        GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
        GLCALL(glVertexPointer)(3, GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(uintptr_t(positionAt)));
        GLCALL(glNormalPointer)(GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(uintptr_t(normalAt)));
        GLCALL(glTexCoordPointer)(2, GL_FLOAT, GLsizei(stride), reinterpret_cast<const void*>(uintptr_t(uvAt)));
        for (u32 i = 0; i < count; ++i) {
            GLCALL(glLoadMatrixf)(modelViews[i].m);
            GLCALL(glDrawElements)(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        GLCALL(glFinish)();
    };
    MeasureFrames(state, frame);
    state.counters["covered"] = CoveredShare(ReadFrame(world.iWidth, world.iHeight));
    state.counters["draws/frame"] = double(count);

    GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
    GLCALL(glDisableClientState)(GL_NORMAL_ARRAY);
    GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
    GLCALL(glBindBufferARB)(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    GLCALL(glDeleteBuffersARB)(2, buffers);
    GLCALL(glDeleteTextures)(1, &texture);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (long cubes : {1L, 100L, 1000L}) {
        b->Args({cubes, 64, 64});
        b->Args({cubes, 640, 480});
    }
    b->ArgNames({"cubes", "w", "h"})->Iterations(kMeasuredFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Renderer)->Apply(Sizes);
BENCHMARK(BM_RawGLLimit)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
