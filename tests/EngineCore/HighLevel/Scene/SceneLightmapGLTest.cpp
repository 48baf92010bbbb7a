// A wall with lightmap coordinates, saved in a scene file with its lightmap and loaded again, drawn on llvmpipe
// as its lightmap says.
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Graphics/BufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ShapeSceneTest {
namespace {

const float kWallHalf = 1.5f;

// The frame pixel of a point on the wall (z = 0), from the camera at (0, 0, 5) with its default angle.
const u8* WallPixel(const std::vector<u8>& frame, float x, float y) {
    const double half = kCameraDistance * std::tan(0.3839724);
    return CubeScene::PixelAt(frame, u32((x / half + 1.0) * 0.5 * kFrameSize), u32((y / half + 1.0) * 0.5 * kFrameSize));
}

// The wall's lightmap: 2 x 2 R5G6B5 words, first row at v = 0: red, green / blue, white.
const u16 kLightmapWords[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
const int kLightmapColours[4][3] = {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}, {248, 252, 248}};

class SceneLightmapGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        iOldMode = Kernel::GetInstance()->iMode;
        Kernel::GetInstance()->iMode = Kernel::kModeEditor;  // the manager keeps the pixels so the scene saves them
        ASSERT_TRUE(oCube.Open());
        oCube.pCube->iStatusFlags &= ~Object::kStatusVisible;
        oCube.oScene.Replace(oCube.oScene.pScene->pLightmapManager, new SceneLightmapManager);
    }
    void TearDown() override {
        for (Resource* resource : aHeld) resource->Release();
        Kernel::GetInstance()->iMode = iOldMode;
    }

    // A flat box across the view, its lightmap coordinates running from (0, 0) at the lower left to (1, 1).
    Object* AddWall() {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(mesh));
        GFXMeshSubset* subset = mesh->CreateSubset();
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(2 * kWallHalf, 2 * kWallHalf, 0.02f),
                                                                 Vector3()));
        mesh->ComputeBoundingVolumes();
        mesh->SetName(String("LitWall"));
        oCube.oKernelDevice.oFactory.AddPersistantResource(mesh);
        GFXMaterial* material = RendererTest::NewMaterial();
        material->SetName(String("LitWallMaterial"));
        material->SetEmissiveColor(0x000000FFu);
        material->SetAmbientColor(0xFFFFFFFFu);
        material->SetDiffuseColor(0xFFFFFFFFu);
        material->SetDynLightingReceiver(false);
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(GFXMaterial::kPreLightingType2);
        material->SetUseFog(false);
        oCube.oKernelDevice.oFactory.AddPersistantResource(material);
        Object* wall = oCube.oScene.Add(Object::kTypeShape, Object::kStatusVisible);
        GFXMeshInstance* instance = RendererTest::GiveMesh(wall, mesh, {material});
        // Held by the test: the factory's name table holds none, and the scene file names them again.
        aHeld = {mesh, material};

        const GFXVertexBuffer* vertices = subset->GetVB();
        GFXVertexBuffer* coordinates = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatT0, GFXVertexBuffer::kUsageStatic,
                                            vertices->GetVertexCount(), coordinates));
        const u32 position = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const u32 texcoord = coordinates->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        for (u32 i = 0; i < vertices->GetVertexCount(); ++i) {
            const Vector3 p = GFXVertexAccess::GetVector3(vertices->GetVertexData(), vertices->GetStride(), i, position);
            GFXVertexAccess::SetFloat2(coordinates->GetVertexData(), coordinates->GetStride(), i, texcoord,
                                       p.x / (2 * kWallHalf) + 0.5f, p.y / (2 * kWallHalf) + 0.5f);
        }
        instance->SetLightMapVB(0, coordinates);
        coordinates->Release();
        return wall;
    }

    CubeScene oCube;
    Kernel::Mode iOldMode = Kernel::kModeRuntime;
    std::vector<Resource*> aHeld;
};

TEST_F(SceneLightmapGLTest, AWallFromASceneFileIsLitAsItsLightmapSays) {
    const u32 wallId = AddWall()->GetID();
    Scene* scene = oCube.oScene.pScene;
    ASSERT_TRUE(scene->pLightmapManager->AddLightmap(wallId, SceneLightmapManager::kFormatR5G6B5, 2, 2,
                                                     kLightmapWords));
    BufferTestSupport::BlockFile file;
    ASSERT_TRUE(scene->Save(file));
    scene->Clear();
    ASSERT_EQ(scene->pLightmapManager->GetLightmapCount(), 0u);
    BufferTestSupport::BlockFile saved(file.Bytes());
    ASSERT_TRUE(scene->Load(saved, Scene::kFileVersion));
    Object* loaded = scene->GetObject(wallId);
    ASSERT_NE(loaded, nullptr);
    const ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(loaded->GetAttributes(Object::kTypeShape));
    ASSERT_NE(shape->GetMeshInstance(), nullptr);
    ASSERT_NE(shape->GetMesh(), nullptr);
    ASSERT_EQ(scene->pLightmapManager->GetLightmapCount(), 1u);

    ASSERT_TRUE(oCube.DrawFrame());
    const std::vector<u8> frame = oCube.ReadFrame();
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/lightmap-wall.png");
    // Each quarter of the wall, at its texel's centre, shows that texel's colour.
    for (int texel = 0; texel < 4; ++texel) {
        const float x = ((texel & 1) ? 0.5f : -0.5f) * kWallHalf, y = ((texel & 2) ? 0.5f : -0.5f) * kWallHalf;
        const u8* pixel = WallPixel(frame, x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(pixel[c]), kLightmapColours[texel][c], 12)
                << "texel " << texel << " channel " << c << ": " << int(pixel[0]) << " " << int(pixel[1]) << " "
                << int(pixel[2]);
    }
}

}  // namespace
}  // namespace ShapeSceneTest
