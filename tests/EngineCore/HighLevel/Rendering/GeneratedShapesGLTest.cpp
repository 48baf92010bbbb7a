// The generator's shapes drawn by the renderer on llvmpipe: a sphere, a cylinder, a cone, a box and a plane side
// by side in one mesh, lit from the scene's light, untextured.
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ShapeSceneTest {
namespace {

// Where each shape stands, in the mesh's own space, and the pixel its centre should cover.
struct PlacedShape {
    const char* sName;
    Vector3 oCentre;
};

TEST(GeneratedShapesGLTest, ShapesAreDrawnLitAndWhole) {
    CubeScene scene;
    ASSERT_TRUE(scene.Open());
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(mesh));
    GFXMeshGenerator& generator = *GFXMeshGenerator::GetInstance();
    const PlacedShape shapes[] = {
        {"sphere", Vector3(-1.1f, 0.7f, 0)}, {"cylinder", Vector3(0, 0.7f, 0)}, {"cone", Vector3(1.1f, 0.7f, 0)},
        {"box", Vector3(-1.1f, -0.8f, 0)},   {"plane", Vector3(0.55f, -0.8f, 0)},
    };
    ASSERT_TRUE(generator.GenerateSphere(mesh->CreateSubset(), shapes[0].oCentre, 0.45f, 20));
    ASSERT_TRUE(generator.GenerateCylinder(mesh->CreateSubset(), 0.35f, 0.8f, Vector3(0, 1, 0),
                                           shapes[1].oCentre - Vector3(0, 0.4f, 0), 8, 2, true, true));
    ASSERT_TRUE(generator.GenerateCone(mesh->CreateSubset(), 0.4f, 0.8f, Vector3(0, 1, 0),
                                       shapes[2].oCentre - Vector3(0, 0.4f, 0), 6, 1, true));
    ASSERT_TRUE(generator.GenerateBox(mesh->CreateSubset(), Vector3(0.7f, 0.7f, 0.7f), shapes[3].oCentre));
    ASSERT_TRUE(generator.GeneratePlane(mesh->CreateSubset(), shapes[4].oCentre, Vector3(1, 0, 0), Vector3(0, 1, 0),
                                        1.6f, 0.8f, 0.4f));
    mesh->ComputeBoundingVolumes();
    GFXMaterial* material = RendererTest::NewMaterial();
    material->SetEmissiveColor(0x000000FFu);
    material->SetAmbientColor(kMaterialColor);
    material->SetDiffuseColor(kMaterialColor);
    material->SetSpecularColor(0x000000FFu);
    material->SetDynLightingReceiver(true);
    material->SetUseFog(false);
    // The plane faces +z, seen from the camera only while the scene's turn keeps it in front: draw both sides.
    material->SetDoubleSided(true);
    std::vector<GFXMaterial*> materials(mesh->GetSubsetCount(), material);
    RendererTest::GiveMesh(scene.pCube, mesh, materials);
    scene.pCube->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    scene.pCube->Update(true);

    ASSERT_TRUE(scene.DrawFrame());
    const std::vector<u8> frame = scene.ReadFrame();
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/generated-shapes.png");

    // Unturned, each centre projects straight ahead of the camera: covered and lit, not the clear colour.
    for (const PlacedShape& shape : shapes) {
        const double t = std::tan(0.3839724);
        const double x = (shape.oCentre.x / kCameraDistance / t + 1) * 0.5 * kFrameSize;
        const double y = (shape.oCentre.y / kCameraDistance / t + 1) * 0.5 * kFrameSize;
        const u8* pixel = CubeScene::PixelAt(frame, u32(x), u32(y));
        EXPECT_FALSE(pixel[0] == 0x20 && pixel[1] == 0x30 && pixel[2] == 0x40) << shape.sName;
        EXPECT_GT(int(pixel[0]) + pixel[1] + pixel[2], 3 * 0x20) << shape.sName << " lit";
    }
    // The corners of the frame stay clear.
    for (const u32 corner : {0u, u32(kFrameSize - 1)}) {
        const u8* pixel = CubeScene::PixelAt(frame, corner, corner);
        EXPECT_EQ(0x20, pixel[0]);
        EXPECT_EQ(0x40, pixel[2]);
    }
    material->Release();
    mesh->Release();
}

}  // namespace
}  // namespace ShapeSceneTest
