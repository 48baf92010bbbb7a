#pragma once

// A lit, textured cube drawn by the renderer on llvmpipe: an initialised
// device on the headless window, a scene with a camera, a directional light
// and the cube, and the tools to read, save and reason about the frame.

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ShapeSceneTest {

using namespace Veltane::EngineCore;

// The scene's settings.
const u16 kFrameSize = 256;
const GFXColor kClearColor = 0x203040FFu;
const GFXColor kAmbientColor = 0x202020FFu;
const float kCameraDistance = 5.0f;
const float kCubeTurnDegrees = 30.0f;  // about X and about Y
const float kDegrees = 3.14159265358979f / 180.0f;
// The cube material's ambient and diffuse colour.
const GFXColor kMaterialColor = 0x808080FFu;
// The light shines along (-1, -1, -1).
const Vector3 kLightDirection(-1.0f, -1.0f, -1.0f);

// The colours of the texture's quadrants, RGBA: by texture coordinates (u below or above 0.5, v below or above).
const u8 kQuadrantColors[4][4] = {
    {255, 0, 0, 255},      // u < 0.5, v < 0.5
    {0, 255, 0, 255},      // u > 0.5, v < 0.5
    {0, 0, 255, 255},      // u < 0.5, v > 0.5
    {255, 255, 255, 255},  // u > 0.5, v > 0.5
};
inline u32 QuadrantOf(float u, float v) { return (u > 0.5f ? 1u : 0u) + (v > 0.5f ? 2u : 0u); }

// The light a face of that turned normal receives: the scene's ambient plus N.L of the white light, on the
// material's grey, doubled as the device doubles the lit colour, saturated at 1.
inline float FaceLight(const Vector3& normal) {
    const Vector3 toLight = Vector3(1.0f, 1.0f, 1.0f).GetNormalized();
    const float diffuse = normal.Dot(toLight) > 0.0f ? normal.Dot(toLight) : 0.0f;
    const float light = 2.0f * (128.0f / 255.0f) * (32.0f / 255.0f + diffuse);
    return light > 1.0f ? 1.0f : light;
}

// One face of the cube as the engine's box generator lays it out: its outward normal and the directions in
// which u and v grow (each face maps u and v to the two axes it spans, from the minus side to the plus side).
struct CubeFace {
    Vector3 vNormal, vU, vV;
};
inline const std::vector<CubeFace>& CubeFaces() {
    static const std::vector<CubeFace> faces = {
        {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)},  {Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)},
        {Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}, {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 1, 0)},  {Vector3(0, 0, -1), Vector3(1, 0, 0), Vector3(0, 1, 0)},
    };
    return faces;
}
// The local point of a face at texture coordinates (u, v).
inline Vector3 FacePoint(const CubeFace& face, float u, float v) {
    return face.vNormal * 0.5f + face.vU * (u - 0.5f) + face.vV * (v - 0.5f);
}

// A unit cube centred on the origin as one subset, from the engine's box generator.
inline GFXMesh* MakeCubeMesh() {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return nullptr;
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset || !GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0))) {
        mesh->Release();
        return nullptr;
    }
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// The 8 x 8 texture of four 4 x 4 quadrants, RGB (without alpha, so the cube stays opaque), first row at v = 0.
inline std::vector<u8> QuadrantTexels() {
    std::vector<u8> texels(8 * 8 * 3);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            std::memcpy(&texels[(y * 8 + x) * 3], kQuadrantColors[(x >= 4 ? 1 : 0) + (y >= 4 ? 2 : 0)], 3);
    return texels;
}

// The cube's rotation as the scene gives it: 30 degrees about Y, then 30 degrees about X.
inline Quaternion CubeRotation() {
    Quaternion q;
    q.SetAngles(kCubeTurnDegrees * kDegrees, kCubeTurnDegrees * kDegrees, 0.0f);
    return q;
}

// The engine's angles turn against the right-hand rule: +30 degrees about X takes +Y toward -Z.
const double kCubeTurnRadians = -kCubeTurnDegrees * 3.14159265358979 / 180.0;

// Where a local point of the cube lands on the frame, in pixels from the bottom-left, computed in doubles
// from first principles: turn about Y, then about X, then the camera at (0, 0, d) looking down -Z with the
// default field of view (tan of it is the half height over the distance) on a square frame.
struct ScreenPoint {
    double x, y, depth;
};
inline ScreenPoint ProjectCubePoint(const Vector3& local, double fieldOfView = 0.3839724) {
    const double a = kCubeTurnRadians;
    // About Y.
    const double x1 = local.x * std::cos(a) + local.z * std::sin(a);
    const double z1 = -local.x * std::sin(a) + local.z * std::cos(a);
    const double y1 = local.y;
    // About X.
    const double y2 = y1 * std::cos(a) - z1 * std::sin(a);
    const double z2 = y1 * std::sin(a) + z1 * std::cos(a);
    const double eyeZ = z2 - kCameraDistance;
    const double t = std::tan(fieldOfView);
    const double ndcX = x1 / (-eyeZ) / t;
    const double ndcY = y2 / (-eyeZ) / t;
    return {(ndcX + 1.0) * 0.5 * kFrameSize, (ndcY + 1.0) * 0.5 * kFrameSize, -eyeZ};
}
// The same rotation applied to a direction (a face normal).
inline Vector3 TurnCubeDirection(const Vector3& v) {
    const double a = kCubeTurnRadians;
    const double x1 = v.x * std::cos(a) + v.z * std::sin(a);
    const double z1 = -v.x * std::sin(a) + v.z * std::cos(a);
    return Vector3(float(x1), float(v.y * std::cos(a) - z1 * std::sin(a)), float(v.y * std::sin(a) + z1 * std::cos(a)));
}

// The initialised device at 256 x 256 in the kernel, the scene and a renderer drawing it.
class CubeScene {
public:
    CubeScene() = default;
    ~CubeScene() {
        delete pRenderer;
        if (pMaterial) pMaterial->Release();
        if (pTexture) pTexture->Release();
        if (pMesh) pMesh->Release();
    }
    CubeScene(const CubeScene&) = delete;
    CubeScene& operator=(const CubeScene&) = delete;

    // Initialises the device and builds the scene: camera, light, cube; then the renderer.
    ::testing::AssertionResult Open() {
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        if (!oKernelDevice.Init(kFrameSize, kFrameSize)) return ::testing::AssertionFailure() << "device init";
        Scene* scene = oScene.pScene;
        scene->oBackgroundColor = kClearColor;
        scene->oAmbientColor = kAmbientColor;

        pCamera = oScene.Add(Object::kTypeCamera, 0, Vector3(0.0f, 0.0f, kCameraDistance));
        scene->SetActiveCamera(pCamera);

        pLight = oScene.Add(Object::kTypeLight, Object::kStatusVisible, Vector3(0.0f, 0.0f, 0.0f));
        pLight->oTransform.Target(kLightDirection, Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
        ObjectLightAttributes* light = LightOf(pLight);
        light->SetType(GFXLight::kLightTypeDirectional);
        light->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        light->iColor = 0xFFFFFFFFu;
        pLight->Update(true);

        pMesh = MakeCubeMesh();
        if (!pMesh) return ::testing::AssertionFailure() << "cube mesh";
        if (!GFXTexture::CreateEmpty(pTexture)) return ::testing::AssertionFailure() << "texture";
        const std::vector<u8> texels = QuadrantTexels();
        if (!pTexture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, 8, 8, texels.data(), 1,
                                        true, 0))
            return ::testing::AssertionFailure() << "texture upload";
        pMaterial = RendererTest::NewMaterial();
        pMaterial->SetBaseMap(pTexture);
        pMaterial->SetEmissiveColor(0x000000FFu);
        // The device doubles the lit colour: mid-grey reflects the light as it comes.
        pMaterial->SetAmbientColor(kMaterialColor);
        pMaterial->SetDiffuseColor(kMaterialColor);
        pMaterial->SetSpecularColor(0x000000FFu);
        pMaterial->SetDynLightingReceiver(true);
        pMaterial->SetUseFog(false);

        pCube = oScene.Add(Object::kTypeShape, Object::kStatusVisible);
        pCube->oTransform.SetRotation(CubeRotation(), kGlobalSpace);
        RendererTest::GiveMesh(pCube, pMesh, {pMaterial});

        pRenderer = new Renderer;
        return ::testing::AssertionSuccess();
    }

    // Draws one frame of the scene, clearing first.
    bool DrawFrame() { return pRenderer->Draw(oScene.pScene, true); }

    // Reads the whole frame, RGBA, rows from the bottom.
    std::vector<u8> ReadFrame() const {
        std::vector<u8> pixels(size_t(kFrameSize) * kFrameSize * 4);
        GLCALL(glReadPixels)(0, 0, kFrameSize, kFrameSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The pixel at (x, y) from the bottom-left of a frame read by ReadFrame.
    static const u8* PixelAt(const std::vector<u8>& frame, u32 x, u32 y) { return &frame[(size_t(y) * kFrameSize + x) * 4]; }
    // Writes a frame read by ReadFrame as a PNG, top row first; false when it cannot be written.
    static bool SaveFrame(const std::vector<u8>& frame, const std::string& path) {
        std::vector<u8> flipped(frame.size());
        const size_t row = size_t(kFrameSize) * 4;
        for (u32 y = 0; y < kFrameSize; ++y)
            std::memcpy(&flipped[y * row], &frame[(kFrameSize - 1 - y) * row], row);
        return Veltane::Testing::PNGWriter::WriteRGBA(path.c_str(), kFrameSize, kFrameSize, flipped.data());
    }

    static ObjectLightAttributes* LightOf(Object* light) {
        return static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
    }

    DeviceGLTestSupport::KernelDevice oKernelDevice;  // outlives the scene: the textures release through it
    SceneTest::SceneWorld oScene;
    GFXDevice& oDevice = oKernelDevice.oDevice;
    Renderer* pRenderer = nullptr;
    Object* pCamera = nullptr;
    Object* pLight = nullptr;
    Object* pCube = nullptr;
    GFXMesh* pMesh = nullptr;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
};

}  // namespace ShapeSceneTest
