#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace SceneFileTest;

// A namespace of its own: the test sources are built several to a unit.
namespace TerrainVegetationPackTest {

// Textures need a device to load on.
class TerrainVegetationPackGLTest : public Veltane::EngineCore::DeviceGLTestSupport::DeviceGLTest {};

// A grass layer and a mesh layer whose texture and model come from a pack, named under the pack name pushed while
// the scene loads: the layers hold them, searches report them, and dropping the layers gives the references back.
TEST_F(TerrainVegetationPackGLTest, GrassTexturesAndModelsComeFromThePack) {
    SceneFileWorld w;
    Kernel* kernel = Kernel::GetInstance();
    FileManager files;
    kernel->pFileManager = &files;

    // The files, written by the engine's own writers where names under the pack name lead: each pack folder holds
    // its own resources and models.
    const std::vector<u8> pixels(4 * 4 * 3, 0x60);
    ASSERT_TRUE(WriteFile(w.sWork + "Level/Resources/Textures/grass.tga", ""));
    ASSERT_TRUE(ImageUtils::WriteTGA((w.sWork + "Level/Resources/Textures/grass.tga").c_str(), 4, 4, 3, pixels.data(),
                                     false, false));
    ObjectModel* tree = w.oModels.CreateObjectModel(Object::kTypeShape);
    ASSERT_NE(tree, nullptr);
    tree->SetName(String("Level/tree"));
    ASSERT_TRUE(WriteFile(w.sWork + "Models/Level/.keep", ""));
    ASSERT_TRUE(tree->SaveToDisk());
    tree->Release();
    ASSERT_TRUE(WriteFile(w.sWork + "Level/Models/tree.mdo", ReadFile(w.sWork + "Models/Level/tree.mdo")));
    const char* entries[] = {"Level/Resources/Textures/grass.tga", "Level/Models/tree.mdo"};
    PakFile builder;
    builder.SetName(String("level"));
    for (const char* entry : entries) ASSERT_TRUE(builder.AddFile(String(entry), false));
    const std::string packs = w.oFolder / "packs";
    ASSERT_TRUE(WriteFile(packs + "/.keep", ""));
    ASSERT_TRUE(builder.BuildPakFile(String(), String(packs.c_str()), false, true));
    for (const char* entry : entries) std::remove((w.sWork + entry).c_str());
    std::remove((w.sWork + "Models/Level/tree.mdo").c_str());
    PakFile* pak = new PakFile;
    ASSERT_TRUE(pak->LoadPakFile(String((packs + "/level.zvk").c_str()), false, nullptr, String(), 0));
    ASSERT_TRUE(files.AddPakFile(pak));
    pak->SetUsePakSystem(true);

    // The section as a terrain saves it, the names bare.
    std::vector<u8> section;
    {
        Terrain source;
        u32 layer = 0;
        GFXTexture* named = w.Texture("grass");
        ObjectModel* model = new ObjectModel(String("tree"));
        ASSERT_TRUE(source.AddVegetationLayer(layer));
        source.SetVegetationLayerGrassTextureAt(layer, named);
        ASSERT_TRUE(source.AddVegetationLayer(layer));
        source.SetVegetationLayerTypeAt(layer, TerrainVegetationLayer::kTypeMesh);
        source.SetVegetationLayerMeshModelAt(layer, model);
        model->Release();
        FileTest::MemoryFile file(true);
        ASSERT_TRUE(source.SaveTerrainVegetationLayers(file));
        section = file.Bytes();
    }

    kernel->PushPackName(String("Level/"));
    Terrain* terrain = new Terrain;
    FileTest::MemoryFile file(true);
    file.Load(section);
    EXPECT_TRUE(terrain->LoadTerrainVegetationLayers(file, Terrain::kSectionVersion));
    kernel->PopPackName();
    ASSERT_EQ(terrain->aVegetationLayers.GetCount(), 2u);
    GFXTexture* grass = terrain->aVegetationLayers[0].pGrassTexture;
    ObjectModel* model = terrain->aVegetationLayers[1].pModel;
    ASSERT_NE(grass, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(grass->GetName().CStr(), "Level/grass");
    EXPECT_STREQ(model->GetName().CStr(), "Level/tree");
    EXPECT_NE(model->GetDefaultObject(), nullptr);
    EXPECT_EQ(grass->GetRefCount(), 1u) << "the layer holds the one reference the look-up gave";
    EXPECT_EQ(model->GetRefCount(), 1u);

    Array<ResourceRef> references;
    EXPECT_TRUE(terrain->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_STREQ(references[0].oName.CStr(), "Level/grass");
    Array<ObjectModel*> models;
    EXPECT_TRUE(terrain->SearchReferencedObjectModels(Object::kTypeAll, models));
    EXPECT_EQ(models.GetCount(), 1u);

    grass->AddRef();
    terrain->RemoveAllVegetationLayers();
    EXPECT_EQ(grass->GetRefCount(), 1u) << "back at the test's own reference";
    EXPECT_EQ(w.oModels.SearchObjectModel(String("Level/tree")), nullptr) << "the model went with its last reference";
    grass->Release();
    delete terrain;
    kernel->pFileManager = nullptr;
}

}  // namespace TerrainVegetationPackTest
