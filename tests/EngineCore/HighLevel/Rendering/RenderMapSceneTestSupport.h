#pragma once

// Scenes of flat-coloured boxes drawn by the renderer on llvmpipe, for the
// render maps, the off-screen views and the reflection maps: an initialised
// 256 x 256 device in the kernel, a renderer that counts its frames, and the
// tools to read textures and frames back and save them as PNG.

#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace RenderMapSceneTest {

using namespace Veltane::EngineCore;
using ShapeSceneTest::kFrameSize;
typedef std::vector<u8> Pixels;  // RGBA, rows from the bottom

// A renderer that counts the frames it draws (each frame prepares the render maps once).
class CountingRenderer : public Renderer {
public:
    bool PrepareRenderMaps() override {
        ++iFrames;
        return Renderer::PrepareRenderMaps();
    }
    u32 iFrames = 0;
};

using RendererTest::FlatMaterial;

// Reads a texture back, RGBA, rows from the bottom; empty for a texture without storage.
inline Pixels ReadTexture(const GFXTexture* texture) {
    GLCALL(glBindTexture)(GL_TEXTURE_2D, texture->GetDeviceHandle());
    GLint width = 0, height = 0;
    GLCALL(glGetTexLevelParameteriv)(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    GLCALL(glGetTexLevelParameteriv)(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    Pixels pixels(size_t(width) * height * 4);
    if (pixels.empty()) return pixels;
    auto getTexImage = reinterpret_cast<void (*)(GLenum, GLint, GLenum, GLenum, void*)>(
        GFXDeviceGL_EGL::GetProcAddress("glGetTexImage"));
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    GLCALL(glBindTexture)(GL_TEXTURE_2D, 0);
    return pixels;
}

inline Pixels ReadFrame() {
    Pixels pixels(size_t(kFrameSize) * kFrameSize * 4);
    GLCALL(glReadPixels)(0, 0, kFrameSize, kFrameSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The pixel (x, y) from the bottom-left of a picture `width` pixels wide with `bytes` bytes a pixel.
inline const u8* PixelAt(const Pixels& pixels, u32 width, u32 x, u32 y, u32 bytes = 4) {
    return &pixels[(size_t(y) * width + x) * bytes];
}

// Whether the pixel is the colour within a tolerance (red, green, blue).
inline bool IsColour(const u8* pixel, GFXColor colour, int tolerance = 12) {
    for (int c = 0; c < 3; ++c) {
        const int expected = int((colour >> (24 - 8 * c)) & 0xFF);
        if (std::abs(int(pixel[c]) - expected) > tolerance) return false;
    }
    return true;
}

// Counts the pixels of the colour.
inline u32 CountColour(const Pixels& pixels, GFXColor colour, u32 bytes = 4) {
    u32 count = 0;
    for (size_t i = 0; i + bytes <= pixels.size(); i += bytes) count += IsColour(&pixels[i], colour) ? 1 : 0;
    return count;
}

// Writes an RGBA picture (rows from the bottom) where VELTANE_FRAME_DUMP points, for a person to look at.
inline void Dump(const Pixels& pixels, u32 width, u32 height, const char* name) {
    const char* folder = std::getenv("VELTANE_FRAME_DUMP");
    if (!folder || pixels.size() < size_t(width) * height * 4) return;
    Pixels flipped(size_t(width) * height * 4);
    const size_t row = size_t(width) * 4;
    for (u32 y = 0; y < height; ++y) std::memcpy(&flipped[y * row], &pixels[(height - 1 - y) * row], row);
    Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name).c_str(), width, height, flipped.data());
}

// An initialised device, a scene with its camera at `eye` looking along -Z, and a counting renderer.
class BoxScene {
public:
    ~BoxScene() {
        delete pRenderer;
        for (GFXMaterial* material : aMaterials) material->Release();
        if (pMesh) pMesh->Release();
    }

    ::testing::AssertionResult Open(const Vector3& eye, GFXColor background = 0x203040FFu) {
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        if (!oKernelDevice.Init(kFrameSize, kFrameSize)) return ::testing::AssertionFailure() << "device init";
        oScene.pScene->oBackgroundColor = background;
        pCamera = oScene.Add(Object::kTypeCamera, 0, eye);
        oScene.pScene->SetActiveCamera(pCamera);
        pMesh = ShapeSceneTest::MakeCubeMesh();
        if (!pMesh) return ::testing::AssertionFailure() << "cube mesh";
        pRenderer = new CountingRenderer;
        return ::testing::AssertionSuccess();
    }

    // Adds a box of that size and flat colour (or material) centred at the position.
    Object* AddBox(const Vector3& position, const Vector3& size, GFXColor colour) {
        aMaterials.push_back(FlatMaterial(colour));
        return AddBox(position, size, aMaterials.back());
    }
    Object* AddBox(const Vector3& position, const Vector3& size, GFXMaterial* material) {
        Object* box = oScene.Add(Object::kTypeShape, Object::kStatusVisible, position);
        box->oTransform.scale = size;
        box->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        box->Update(true);
        RendererTest::GiveMesh(box, pMesh, {material});
        return box;
    }

    bool DrawFrame() { return pRenderer->Draw(oScene.pScene, true); }
    GFXRenderTarget* Target() { return oKernelDevice.oDevice.GetRenderTarget(); }
    static ObjectCameraAttributes* CameraOf(Object* camera) {
        return static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    }

    DeviceGLTestSupport::KernelDevice oKernelDevice;  // outlives the scene: the textures release through it
    SceneTest::SceneWorld oScene;
    GFXDevice& oDevice = oKernelDevice.oDevice;
    CountingRenderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pMesh = nullptr;
    std::vector<GFXMaterial*> aMaterials;
};

}  // namespace RenderMapSceneTest
