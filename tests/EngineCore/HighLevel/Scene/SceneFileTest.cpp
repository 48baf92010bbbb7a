/*
 * Checks saving and loading of scene files, from a full round trip to old versions, damaged files
 * and refused names. The files are either saved from scenes filled in memory or written byte by
 * byte for a chosen version, which also reaches states that saving would not produce. Each test
 * has its own world, which sets its work folder and factories in the shared kernel, and releases
 * its scenes before that world ends. Results are read from the scene, the bytes on disk and the
 * recorded log lines.
 */
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "tests/EngineCore/HighLevel/Navigation/NavigationTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "SceneFileTestSupport.h"

#include <gtest/gtest.h>

using namespace SceneFileTest;

namespace {

const u8 kVersion = Scene::kFileVersion;

// Fills a scene with what every part of the file carries: a camera, a light, a group of two, objects the file must
// leave out, tags, settings with textures, and the sections of managers kept unread.
void Populate(Scene* scene, SceneFileWorld& w) {
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    Object* model = ObjectRecordTest::NewLight(2, 0xFF0000FFu);
    Object* light = scene->CreateObject(model);
    model->Release();
    Object* group = ObjectTest::NewObject(Object::kTypeGroup);
    for (int i = 0; i < 2; ++i) {
        Object* child = ObjectTest::NewObject(0);
        group->GetGroupAttributes()->AddSubObject(child, false);
        child->Release();
    }
    // The children enter the scene along with their group, which makes five objects to save:
    // camera, light, group and two children.
    scene->AddObject(group, true);
    group->Release();
    // The next two objects must not reach the file: one is marked temporary, the other has an ID
    // with the top bit set.
    Object* temporary = scene->CreateObject(0u);
    temporary->iStatusFlags |= Object::kStatusTemporary;
    Object* runtime = ObjectTest::NewObject(0, 0x80000005u);
    scene->AddObject(runtime);
    runtime->Release();
    scene->SetActiveCamera(camera);
    scene->AddObjectTag(String("hero"), light->GetID());
    scene->AddObjectTag(String("eye"), camera->GetID());
    scene->fFogDensity = 0.125f;
    scene->SetBloomExposure(2.5f);
    scene->SetContrastMaster(7.0f);
    scene->fDynamicShadowsMaxDistance = 640.0f;
    scene->SetBackgroundTexture(w.Texture("Clouds"));
    scene->SetSkyBoxTextureNegativeZ(w.Texture("Down"));
    scene->SetSkyBoxTexturePositiveX(w.Texture("East"));
    NavigationTest::AddGrid(*scene->pNavigationManager, 3, 2);
    scene->pNavigationManager->Remesh();
    scene->fOceanWavesAmplitude = 3.5f;
    scene->SetOceanFoamMap(w.Texture("Foam"));
    ASSERT_TRUE(scene->CreateOcean(8, 2.0f, 16.0f));
    // A terrain without chunks: the sectors stay as the objects make them (the terrain's own tests fill one).
    ASSERT_TRUE(scene->CreateTerrain());
    // A scene with a terrain keeps its sector tree in the file.
    scene->pSectorManager->SetMaxDepth(2);
    ASSERT_TRUE(scene->pSectorManager->Sectorize());
}

}  // namespace

// Saves a filled scene, reloads it and saves again. Comparing the bytes at the end also covers
// values that no check in between names, since one lost on the way would change the second file.
TEST(SceneFile, SaveLoadSaveIsByteIdenticalAndKeepsWhatItDoesNotRead) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.GetScene(String("Round"));
    Populate(scene, w);
    LogLines log(true);
    ASSERT_TRUE(scene->Save());
    EXPECT_TRUE(log.Has("3 Saved scene 'Round' ( 5 objects )"));
    // The second save goes to the same path, so the first result is kept in memory for the
    // comparison.
    const std::string first = ReadFile(w.WritePath("Round"));

    // For a name without a folder the reading and writing paths are the same, so this reads back
    // what was just saved.
    ASSERT_TRUE(scene->Reload());
    EXPECT_TRUE(log.Has("3 Scene 'Round' loaded ( 5 objects )"));
    EXPECT_TRUE(log.Has("0 Scene 'Round' reinitialized"));
    EXPECT_TRUE(log.Has("3 Sectorizing scene 'Round'")) << "a stored tree whose root is flat is built again";
    EXPECT_EQ(scene->oObjects.GetCount(), 5u) << "neither the temporary nor the runtime object comes back";
    ASSERT_NE(scene->pActiveCamera, nullptr);
    EXPECT_EQ(scene->GetTaggedObject(String("eye")), scene->pActiveCamera);
    ASSERT_NE(scene->GetTaggedObject(String("hero")), nullptr);
    EXPECT_TRUE(scene->GetTaggedObject(String("hero"))->IsKindOf(Object::kTypeLight));
    EXPECT_EQ(scene->fFogDensity, 0.125f);
    EXPECT_EQ(scene->fBloomExposure, 2.5f);
    EXPECT_EQ(scene->fContrastMaster, 7.0f);
    EXPECT_EQ(scene->fDynamicShadowsMaxDistance, 640.0f);
    ASSERT_NE(scene->pBackgroundTexture, nullptr);
    EXPECT_STREQ(scene->pBackgroundTexture->GetName().CStr(), "Clouds");
    ASSERT_NE(scene->pSkyBoxTextureNegativeZ, nullptr);
    EXPECT_STREQ(scene->pSkyBoxTextureNegativeZ->GetName().CStr(), "Down");
    EXPECT_EQ(scene->pSkyBoxTextureNegativeX, nullptr);
    EXPECT_EQ(scene->pNavigationManager->GetNodeCount(), 6u);
    EXPECT_TRUE(scene->HasOcean());
    EXPECT_EQ(scene->iOceanGridSize, 8u);
    EXPECT_EQ(scene->fOceanWavesAmplitude, 3.5f);
    ASSERT_NE(scene->pOceanFoamMap, nullptr);
    EXPECT_STREQ(scene->pOceanFoamMap->GetName().CStr(), "Foam");
    ASSERT_NE(scene->pTerrain, nullptr);
    EXPECT_TRUE(log.Has("3 Terrain loaded (0 chunks, 0 nodes, 0 levels)"));
    // The next ID follows from the file: the five stored objects have IDs up to 5, and the objects
    // left out, one with ID 0x80000005, do not push it up.
    EXPECT_EQ(scene->iNextObjectID, 6u);

    ASSERT_TRUE(scene->Save());
    EXPECT_EQ(ReadFile(w.WritePath("Round")), first);
    scene->Release();
}

TEST(SceneFile, ClearDropsTheKeptSections) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.GetScene(String("Dropped"));
    Populate(scene, w);
    scene->Clear();
    EXPECT_EQ(scene->pNavigationManager->GetNodeCount(), 0u);
    EXPECT_EQ(scene->pSectorManager->GetSectorCount(), 0u);
    EXPECT_FALSE(scene->HasOcean());
    EXPECT_EQ(scene->pOceanFoamMap, nullptr);
    EXPECT_EQ(scene->pTerrain, nullptr);
    scene->Release();
}

// The magic decides the file kind. A version one above the current one still loads, with a
// warning, while an unknown or longer magic is refused.
TEST(SceneFile, MagicsVersionsAndThePackName) {
    const struct {
        const char* pMagic;
        u8 iVersion;
        bool bLoads;
        u8 iKind;
        const char* pWarning;
    } cases[] = {
        {"QmP", kVersion, true, 1, nullptr},
        {"QmI", kVersion, true, 2, nullptr},
        {"QmX", kVersion, true, 3, nullptr},
        {"QmX", kVersion + 1, true, 3, "which has been saved in a more recent format..."},
        {"QmZ", kVersion, false, 0, "with a bad magic number"},
        {"QmPX", kVersion, false, 0, "with a bad magic number"},
    };
    SceneFileWorld w;
    BodyParts parts;
    parts.aObjects = {ObjectRecord(4)};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pMagic) + " " + std::to_string(c.iVersion));
        // The body is in the current layout in every case, so only the header can cause a refusal.
        w.WriteScene("Levels/Castle", c.pMagic, c.iVersion, LegacyBody(kVersion, parts));
        Scene* scene = w.oScenes.GetScene(String("Levels/Castle"));
        // An object the file does not hold: a good load leaves only the file's one object and a
        // refusal leaves none, so the old content goes either way.
        scene->CreateObject(0u);
        LogLines log;
        // A pack name set beforehand shows whether Load takes back just its own: after one pop too
        // many or too few the name would no longer be 'Outer/'.
        Kernel::GetInstance()->PushPackName(String("Outer/"));
        EXPECT_EQ(scene->Load(), c.bLoads);
        EXPECT_STREQ(Kernel::GetInstance()->GetPackName().CStr(), "Outer/") << "the scene's folder is popped";
        Kernel::GetInstance()->PopPackName();
        EXPECT_EQ(scene->IsLoaded(), c.bLoads);
        EXPECT_EQ(scene->oObjects.GetCount(), c.bLoads ? 1u : 0u) << "a refused file leaves the scene cleared";
        if (c.bLoads) {
            EXPECT_EQ(scene->iFileKind, c.iKind);
        }
        EXPECT_TRUE(log.Matches(c.pWarning) || (c.pWarning == nullptr && !log.Has(" 3 Trying")));
        scene->Release();
    }
}

TEST(SceneFile, SaveWritesTheMagicOfTheFileKind) {
    const struct {
        u8 iKind;
        const char* pMagic;
    } cases[] = {{1, "QmP"}, {2, "QmI"}, {3, "QmX"}, {0, "QmX"}};
    SceneFileWorld w;
    for (const auto& c : cases) {
        Scene* scene = w.oScenes.GetScene(String("Kind"));
        scene->iFileKind = c.iKind;
        ASSERT_TRUE(scene->Save());
        // The magic has a four-byte prefix, so bytes 4 to 6 hold its letters and byte 7 the
        // version. Kind 0 gets the same magic as kind 3.
        EXPECT_EQ(ReadFile(w.WritePath("Kind")).substr(4, 4), std::string(c.pMagic) + char(kVersion)) << int(c.iKind);
        scene->Release();
    }
}

// In these cases only the editor writes an old file back in the current version on loading, and
// only for versions 5 and 6; version 12 is left as it is even there.
TEST(SceneFile, OldVersionsReadOnlyTheirRowsAndThePlayerDoesNotWriteThemBack) {
    const struct {
        u8 iVersion;
        Kernel::Mode iMode;
        bool bWrittenBack;
    } cases[] = {
        {5, Kernel::kModeRuntime, false},  {6, Kernel::kModeRuntime, false}, {12, Kernel::kModeRuntime, false},
        {24, Kernel::kModeRuntime, false}, {5, Kernel::kModeEditor, true},   {6, Kernel::kModeEditor, true},
        {12, Kernel::kModeEditor, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.iVersion) + (c.iMode == Kernel::kModeEditor ? " editor" : " player"));
        SceneFileWorld w(c.iMode);
        // One set of parts serves each version, since LegacyBody leaves out what a version lacks:
        // the camera below 6, the tags below 12. Versions 5 and 6 have seven object lists, with
        // both records in the first.
        BodyParts parts;
        parts.aObjects = {ObjectRecord(3), ObjectRecord(8)};
        parts.fFogDensity = 0.5f;
        parts.iCamera = 3;
        parts.aTags = {{"first", 3}};
        parts.aEdition = Bytes().U32(77).v;
        w.WriteScene("Old", "QmX", c.iVersion, LegacyBody(c.iVersion, parts));
        const std::string before = ReadFile(w.ReadPath("Old"));
        Scene* scene = w.oScenes.GetScene(String("Old"));
        ASSERT_TRUE(scene->Load());
        EXPECT_EQ(scene->oObjects.GetCount(), 2u);
        EXPECT_EQ(scene->fFogDensity, 0.5f);
        EXPECT_EQ(scene->oAmbientColor, 0x11223344u);
        EXPECT_EQ(scene->oShadowAmbientColor, 0x99AABBCCu);
        EXPECT_EQ(scene->GetTaggedObject(String("first")) != nullptr, c.iVersion >= 12);
        // The old file lies at the very path a save would use, so unchanged bytes mean that it was
        // not written back.
        const std::string after = ReadFile(w.WritePath("Old"));
        if (c.bWrittenBack) {
            EXPECT_EQ(after.substr(4, 4), std::string("QmX") + char(kVersion));
            // Four bytes are too few for an edition section of any version: the editing state stays as cleared.
            EXPECT_EQ(scene->pEditionManager->GetDisplayFilter(), SceneEditionManager::kClearedDisplayFilter);
        } else {
            EXPECT_EQ(after, before);
        }
        scene->Release();
    }
}

// The largest ID in this file is 30, so the first 12 keeps its ID, the second becomes 31 (0x1f in
// the log) and the next free ID is 32.
TEST(SceneFile, CollidingIDsMissingCamerasAndTags) {
    SceneFileWorld w;
    ObjectRecordTest::RecordFields light;
    light.iType = Object::kTypeLight;
    light.iID = 30;
    light.aTail = ObjectRecordTest::LightPart(1, 0xFFFFFFFFu, 0, true);
    BodyParts parts;
    parts.aObjects = {ObjectRecord(12), ObjectRecord(12), ObjectRecordTest::RecordBytes(light)};
    // ID 30 is a light, so the camera entry names an existing object of the wrong type, while the
    // tag 'ghost' names an object that does not exist.
    parts.iCamera = 30;
    parts.aTags = {{"boss", 30}, {"ghost", 99}};
    w.WriteScene("Arena", "QmX", kVersion, LegacyBody(kVersion, parts));
    Scene* scene = w.oScenes.GetScene(String("Arena"));
    Object* formerCamera = scene->CreateObject(Object::kTypeCamera);
    // This extra reference keeps the camera alive through the load, so its count can be read
    // afterwards; the 1 that remains is the test's own.
    formerCamera->AddRef();
    scene->SetActiveCamera(formerCamera);
    LogLines log;
    ASSERT_TRUE(scene->Load());
    EXPECT_EQ(formerCamera->GetRefCount(), 1u) << "loading releases the camera set before";
    formerCamera->Release();
    EXPECT_EQ(scene->pActiveCamera, nullptr) << "a light cannot be the camera";
    EXPECT_TRUE(log.Has("Scene 'Arena' names object 0x0000001e, not a camera, as its active camera"));
    ASSERT_NE(scene->GetObject(12), nullptr);
    ASSERT_NE(scene->GetObject(31), nullptr) << "the second 12 gets one past the largest ID of the file";
    EXPECT_EQ(scene->oObjects.GetCount(), 3u);
    EXPECT_TRUE(log.Has("3 Changed ID of object '' to 0x0000001f"));
    EXPECT_EQ(scene->GetTaggedObject(String("boss")), scene->GetObject(30));
    EXPECT_EQ(scene->GetTaggedObject(String("ghost")), nullptr);
    EXPECT_EQ(scene->iNextObjectID, 32u);
    scene->Release();
}

TEST(SceneFile, FoldersAndRefusedNames) {
    SceneFileWorld w;
    // A folder in the name leads to two places: 'Levels/Castle' is read from
    // Levels/Scenes/Castle.scn but saved to Scenes/Levels/Castle.scn, both under the work folder.
    w.WriteScene("Levels/Castle", "QmX", kVersion, LegacyBody(kVersion, BodyParts()));
    Scene* castle = w.oScenes.GetScene(String("Levels/Castle"));
    ASSERT_TRUE(castle->Load());
    ASSERT_TRUE(castle->Save());
    EXPECT_NE(ReadFile(w.sWork + "Scenes/Levels/Castle.scn"), "<missing>");
    castle->Release();

    // Going up, an absolute path, and going down one folder but up two all lead out of the scenes
    // folder. Loading, saving and preloading each have to refuse such a name.
    for (const char* name : {"../Outside", "/etc/Outside", "Levels/../../Outside"}) {
        SCOPED_TRACE(name);
        Scene* scene = w.oScenes.GetScene(String(name));
        LogLines log;
        EXPECT_FALSE(scene->Load());
        EXPECT_FALSE(scene->Save());
        EXPECT_FALSE(scene->StartPreloading());
        EXPECT_TRUE(log.Has("it leaves the scenes folder"));
        scene->Release();
    }
    Scene* nameless = w.oScenes.CreateTemporaryScene();
    LogLines log;
    EXPECT_FALSE(nameless->Load());
    EXPECT_FALSE(nameless->Save());
    EXPECT_TRUE(log.Has("3 Trying to load a scene file an empty file name"));
    EXPECT_TRUE(log.Has("3 Trying to save a scene file an empty file name"));
    nameless->Release();
}

TEST(SceneFile, LoadOfALoadedSceneWarnsAndReloadReadsAgain) {
    SceneFileWorld w;
    w.WriteScene("Twice", "QmX", kVersion, LegacyBody(kVersion, BodyParts()));
    Scene* scene = w.oScenes.GetScene(String("Twice"));
    ASSERT_TRUE(scene->Load());
    // This object is not in the file, so the count tells whether the file was read: 1 after the
    // second Load, 0 after Reload.
    scene->CreateObject(0u);
    LogLines log;
    EXPECT_TRUE(scene->Load());
    EXPECT_TRUE(log.Has("3 Scene already loaded..."));
    EXPECT_EQ(scene->oObjects.GetCount(), 1u);
    EXPECT_TRUE(scene->Reload());
    EXPECT_EQ(scene->oObjects.GetCount(), 0u);
    scene->Release();
}

// Saves a small scene with a group, a tag and a texture, then tries every shorter prefix of the
// file. A failure must leave no objects and no pack name behind, and since one scene serves all
// rounds, it must not spoil the next load either.
TEST(SceneFile, EveryTruncationAndImpossibleCountFailsCleanly) {
    SceneFileWorld w;
    Scene* source = w.oScenes.GetScene(String("Whole"));
    Object* group = ObjectTest::NewObject(Object::kTypeGroup);
    Object* child = ObjectTest::NewObject(0);
    group->GetGroupAttributes()->AddSubObject(child, false);
    child->Release();
    source->AddObject(group, true);
    group->Release();
    source->AddObjectTag(String("tagged"), group->GetID());
    source->SetBackgroundTexture(w.Texture("Clouds"));
    ASSERT_TRUE(source->Save());
    source->Release();
    const std::string whole = ReadFile(w.WritePath("Whole"));

    Scene* scene = w.oScenes.GetScene(String("Cut"));
    for (size_t size = 0; size < whole.size(); ++size) {
        WriteFile(w.ReadPath("Cut"), whole.substr(0, size));
        EXPECT_FALSE(scene->Reload()) << size;
        EXPECT_EQ(scene->oObjects.GetCount(), 0u) << size;
        EXPECT_TRUE(Kernel::GetInstance()->GetPackName().IsEmpty()) << size;
    }
    // The uncut file has to load in the same scene; otherwise the failures above would prove
    // nothing about the cuts.
    WriteFile(w.ReadPath("Cut"), whole);
    EXPECT_TRUE(scene->Reload());

    // A count of 2^32 - 1 in each list: objects, tags, the resource list.
    BodyParts objects, tags, resources;
    // Only the count is false, as no entries follow it. The reader has to turn it down and name it
    // in the log.
    objects.oObjectCount = tags.oTagCount = resources.oResourceCount = 0xFFFFFFFFu;
    const struct {
        const char* pWhat;
        const BodyParts* pParts;
    } counts[] = {{"objects", &objects}, {"tags", &tags}, {"resources", &resources}};
    for (const auto& c : counts) {
        w.WriteScene("Cut", "QmX", kVersion, LegacyBody(kVersion, *c.pParts));
        LogLines log;
        // The resource list is tested through StartPreloading; a refused start reports a status of
        // 1.0, not some value below it.
        if (std::string(c.pWhat) == "resources") {
            EXPECT_FALSE(scene->StartPreloading());
            EXPECT_EQ(scene->GetPreloadingStatus(), 1.0f);
        } else {
            EXPECT_FALSE(scene->Reload()) << c.pWhat;
        }
        EXPECT_TRUE(log.Has(std::string("lists 4294967295 ") + c.pWhat)) << c.pWhat;
    }
    scene->Release();
}

// The sector tree's depth comes from the file, and a scene without sectors builds its tree at that depth: a depth
// beyond the bound (one byte of a real file changed) would reserve gigabytes. The record is refused with an error;
// the scene loads and builds its tree at the default depth.
TEST(SceneFile, ASectorDepthBeyondTheBoundIsRefusedAndTheSceneStillLoads) {
    SceneFileWorld w;
    Scene* source = w.oScenes.GetScene(String("Deep"));
    source->CreateObject(0u);
    // Only the number is set and then saved; the test itself does not ask for a tree this deep.
    source->pSectorManager->SetMaxDepth(25);
    ASSERT_TRUE(source->Save());
    source->Release();

    // The first scene is gone, so this is a new one, and the depth of 25 can reach it only through
    // the file.
    Scene* scene = w.oScenes.GetScene(String("Deep"));
    LogLines log;
    ASSERT_TRUE(scene->Reload());
    EXPECT_TRUE(log.Has("Scene sectors record asks for a tree of depth 25, deeper than 16"));
    EXPECT_EQ(scene->pSectorManager->GetMaxDepth(), SceneSectorManager::kDefaultMaxDepth);
    EXPECT_EQ(scene->pSectorManager->GetSectorCount(), 3u) << "an empty scene's tree at the default depth";
    EXPECT_EQ(scene->oObjects.GetCount(), 1u);
    scene->Release();
}

// An object whose record cannot be written whole makes the scene's save fail, never a file reported saved with a
// shape missing.
TEST(SceneFile, AnObjectThatCannotBeWrittenFailsTheSave) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.GetScene(String("Broken"));
    Object* shape = ObjectRecordTest::ShapeThatCannotBeWritten(0);
    scene->AddObject(shape, true);
    shape->Release();
    // A second object that can be written: one bad record among good ones is enough to fail the
    // save.
    scene->CreateObject(0u);
    FileTest::MemoryFile file(true);
    // Saving to a given file and saving under the scene's name must both report the failure.
    EXPECT_FALSE(scene->Save(file));
    EXPECT_FALSE(scene->Save());
    scene->Release();
}
