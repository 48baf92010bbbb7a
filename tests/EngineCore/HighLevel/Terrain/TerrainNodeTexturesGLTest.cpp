// Node textures of the chunk tree from a real pack through the file manager's thread, and from a data URL through
// the kernel's cache callbacks: roots at once, shared files, one load a frame, one download at a time.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/ImageTestSupport.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace SceneFileTest;

namespace TerrainNodeTexturesTest {

typedef TerrainChunkTree Tree;

class TerrainNodeTexturesGLTest : public Veltane::EngineCore::DeviceGLTestSupport::DeviceGLTest {};

// An 8 × 8 RGB DDS file of one colour.
std::string DDSFile(u8 shade) {
    ImageTest::Bytes bytes = ImageTest::MakeDDS("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 24, 24);
    bytes.insert(bytes.end(), 8 * 8 * 3, shade);
    return std::string(bytes.begin(), bytes.end());
}

// A terrain of 2 × 2 chunks (a root over four leaves, nodes 1 to 4) in a pack world, and a camera over it.
struct World {
    World() {
        Kernel::GetInstance()->pFileManager = &oFiles;
        for (u32 row = 0; row < 2; ++row)
            for (u32 column = 0; column < 2; ++column) {
                u32 index = 0;
                EXPECT_TRUE(oTerrain.AddChunk(index));
                TerrainGeometryMap& map = oTerrain.GetChunkAt(index).oGeometryMap;
                EXPECT_TRUE(map.SetSize(2));
                map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
                oTerrain.SetChunkBoundingBoxAt(index, Box(Vector3(column * 32.0f, 0, row * 32.0f),
                                                          Vector3(column * 32.0f + 32, 1, row * 32.0f + 32)));
                oTerrain.SetChunkPositionAt(index, Vector3(column * 32.0f + 16, 0, row * 32.0f + 16));
            }
        oTerrain.RebuildChunkTree();
        oTerrain.SetNodeScreenSizeThreshold(0.0f);
        pCamera = ObjectTest::NewObject(Object::kTypeCamera);
        pCamera->oTransform.SetTranslation(Vector3(32, 50, 32), kGlobalSpace);
        pCamera->Update(true);
        ObjectCameraAttributes* attributes =
            static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        attributes->fInverseDoubledTangent = 1.2375f;
        for (Plane& plane : attributes->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        Kernel::GetInstance()->PushPackName(String("Level/"));
    }
    ~World() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->PopPackName();
        kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        kernel->SetCacheAddFileCallback(nullptr, nullptr);
        oTerrain.oChunkTree.DestroyNodes();
        pCamera->Release();
        kernel->pFileManager = nullptr;
    }
    // Packs the texture files under Level/ and registers the pack; the loose files are removed.
    void Pack(const std::map<std::string, std::string>& files) {
        PakFile builder;
        builder.SetName(String("level"));
        for (const auto& f : files) {
            const std::string entry = "Level/Resources/Textures/" + f.first + ".dds";
            ASSERT_TRUE(WriteFile(w.sWork + entry, f.second));
            ASSERT_TRUE(builder.AddFile(String(entry.c_str()), false));
        }
        const std::string packs = w.oFolder / "packs";
        ASSERT_TRUE(WriteFile(packs + "/.keep", ""));
        ASSERT_TRUE(builder.BuildPakFile(String(), String(packs.c_str()), false, true));
        for (const auto& f : files) std::remove((w.sWork + "Level/Resources/Textures/" + f.first + ".dds").c_str());
        PakFile* pak = new PakFile;
        ASSERT_TRUE(pak->LoadPakFile(String((packs + "/level.zvk").c_str()), false, nullptr, String(), 0));
        ASSERT_TRUE(oFiles.AddPakFile(pak));
        pak->SetUsePakSystem(true);
    }
    Tree& T() { return oTerrain.oChunkTree; }
    GFXTexture* Albedo(u32 node) { return T().GetNodeAt(node).apTextures[Tree::kTextureAlbedo]; }
    // Repeats one loading step (letting the file manager hand over its reads) until it loads; false after a minute
    // at least, a bound that only catches a hang.
    bool LoadWhenPreloaded(u32 node) {
        for (int i = 0; i < 60000; ++i) {
            if (T().LoadNodeTextures(node)) return true;
            oFiles.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    SceneFileWorld w;
    FileManager oFiles;
    Terrain oTerrain;
    Object* pCamera = nullptr;
};

TEST_F(TerrainNodeTexturesGLTest, PackTexturesRootsAtOnceSharedByCrcOneAFrameAfterThePreload) {
    World world;
    world.Pack({{"root", DDSFile(0x10)}, {"same1", DDSFile(0x40)}, {"same2", DDSFile(0x40)}, {"c", DDSFile(0x60)},
                {"d", DDSFile(0x80)}});
    Tree& tree = world.T();
    ASSERT_EQ(tree.GetNodeCount(), 5u);
    tree.SetNodeAlbedoMapNameAt(0, String("root"));
    EXPECT_TRUE(tree.LoadNodeTextures(0)) << "a root loads at once";
    ASSERT_NE(world.Albedo(0), nullptr);
    EXPECT_EQ(tree.GetNodeAt(0).aTextureKeys[0], 0u);

    // Two leaves whose files are equal share one texture; the table counts its uses.
    tree.SetNodeAlbedoMapNameAt(1, String("same1"));
    tree.SetNodeAlbedoMapNameAt(2, String("same2"));
    EXPECT_FALSE(tree.LoadNodeTextures(1)) << "the first step only starts the preload";
    ASSERT_TRUE(world.LoadWhenPreloaded(1));
    const u32 crc = tree.GetNodeAt(1).aTextureKeys[0];
    ASSERT_NE(crc, 0u);
    EXPECT_TRUE(tree.LoadNodeTextures(2)) << "the same CRC: taken at once";
    EXPECT_EQ(world.Albedo(2), world.Albedo(1));
    EXPECT_EQ(tree.oTextures.Get(crc)->iUses, 2u);
    GFXTexture* shared = world.Albedo(1);
    EXPECT_EQ(shared->GetRefCount(), 2u);
    tree.UnloadNodeAlbedoTexture(1);
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(crc), shared) << "the other node keeps it";
    EXPECT_EQ(tree.oTextures.Get(crc)->iUses, 1u);
    tree.UnloadNodeAlbedoTexture(2);
    EXPECT_EQ(tree.SearchForTextureWithSameCrc32(crc), nullptr) << "both gone: the record goes";

    // Through the frame update: one texture loads a frame once its file is preloaded.
    tree.SetNodeAlbedoMapNameAt(1, String("c"));
    tree.SetNodeAlbedoMapNameAt(2, String("same1"));
    tree.SetNodeAlbedoMapNameAt(3, String("d"));
    tree.SetNodeAlbedoMapNameAt(4, String("same2"));
    u32 loaded = 0;
    for (int frame = 0; frame < 10000 && loaded < 4; ++frame) {
        world.oTerrain.Update(world.pCamera);
        u32 now = 0;
        for (u32 n = 1; n <= 4; ++n) now += world.Albedo(n) ? 1 : 0;
        ASSERT_LE(now, loaded + 1) << "frame " << frame;
        loaded = now;
        // Until its own arrives, a leaf borrows the root's quarter.
        for (u32 e = 0; e < tree.aActiveNodes.GetCount(); ++e) {
            const Tree::ActiveNode& entry = tree.aActiveNodes[e];
            if (world.Albedo(entry.iNode)) continue;
            EXPECT_EQ(entry.apTextures[0], world.Albedo(0));
            EXPECT_EQ(entry.vTextureScale, Vector2(0.5f, 0.5f));
        }
        world.oFiles.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(loaded, 4u);
    EXPECT_EQ(world.oTerrain.GetLoadingProgress(), 1.0f);
    EXPECT_EQ(world.Albedo(2), world.Albedo(4));
}

// The kernel's cache, scripted: statuses by cache name, and the downloads asked for.
struct FakeCache {
    static float Status(const String& name, void* user) {
        FakeCache* cache = static_cast<FakeCache*>(user);
        cache->aAsked.push_back(name.CStr());
        const auto found = cache->oStatuses.find(name.CStr());
        return found == cache->oStatuses.end() ? -1.0f : found->second;
    }
    static void Add(const String& name, const String& url, const String&, bool, void* user) {
        static_cast<FakeCache*>(user)->aAdded.push_back(std::string(name.CStr()) + " " + url.CStr());
    }
    std::map<std::string, float> oStatuses;
    std::vector<std::string> aAsked, aAdded;
};

TEST_F(TerrainNodeTexturesGLTest, DownloadsOneAtATimeByTheirWholeCacheName) {
    World world;
    FakeCache cache;
    Kernel::GetInstance()->SetCacheGetFileStatusCallback(&FakeCache::Status, &cache);
    Kernel::GetInstance()->SetCacheAddFileCallback(&FakeCache::Add, &cache);
    world.oTerrain.oDatasURL = String("http://127.0.0.1:8/data/");
    Tree& tree = world.T();
    // Leaf 1's albedo "ab" downloads first; its normal map "a" must not take "ab.dds" for its own.
    tree.SetNodeAlbedoMapNameAt(1, String("ab"));
    tree.SetNodeNormalMapNameAt(1, String("a"));
    const std::string textures = "Resources/Textures/";

    EXPECT_FALSE(tree.LoadNodeTextures(1));
    EXPECT_EQ(cache.aAdded, (std::vector<std::string>{textures + "ab.dds http://127.0.0.1:8/data/" + textures + "ab.dds"}));
    EXPECT_STREQ(tree.oPendingDownload.CStr(), "ab.dds");
    cache.oStatuses[textures + "ab.dds"] = 0.5f;
    EXPECT_FALSE(tree.LoadNodeTextures(1));
    EXPECT_EQ(cache.aAdded.size(), 1u) << "while one is pending no other starts";
    EXPECT_EQ(tree.GetNodeAt(1).iFlags & Tree::kNodeFlagTexturesFailed, 0u) << "\"a\" leaves \"ab.dds\" alone";

    // Complete: the frame update frees the slot and the node's next turn loads from the cache.
    ASSERT_TRUE(WriteFile(world.w.sWork + textures + "ab.dds", DDSFile(0x30)));
    cache.oStatuses[textures + "ab.dds"] = 1.0f;
    world.oTerrain.Update(world.pCamera);
    EXPECT_NE(tree.GetNodeAt(1).apTextures[Tree::kTextureAlbedo], nullptr);
    EXPECT_EQ(tree.GetNodeAt(1).aTextureKeys[Tree::kTextureAlbedo], 0u);

    // "a" fails with status -2: requested once, flagged on its next turn, the slot freed.
    cache.oStatuses[textures + "a.dds"] = -2.0f;
    for (int turn = 0; turn < 4 && !(tree.GetNodeAt(1).iFlags & Tree::kNodeFlagNormalFailed); ++turn)
        tree.LoadNodeTextures(1);
    EXPECT_NE(tree.GetNodeAt(1).iFlags & Tree::kNodeFlagNormalFailed, 0u);
    EXPECT_TRUE(tree.oPendingDownload.IsEmpty());

    // Names are escaped in the URL; a name leaving the cache folder is refused and flagged, never asked for.
    cache.aAdded.clear();
    tree.SetNodeAlbedoMapNameAt(2, String("../../secret"));
    tree.SetNodeAlbedoMapNameAt(3, String("dry grass#1"));
    EXPECT_FALSE(tree.LoadNodeTextures(2));
    EXPECT_NE(tree.GetNodeAt(2).iFlags & Tree::kNodeFlagAlbedoFailed, 0u);
    EXPECT_FALSE(tree.LoadNodeTextures(3));
    EXPECT_EQ(cache.aAdded, (std::vector<std::string>{textures + "dry grass#1.dds http://127.0.0.1:8/data/" +
                                                      textures + "dry%20grass%231.dds"}));
}

}  // namespace TerrainNodeTexturesTest
