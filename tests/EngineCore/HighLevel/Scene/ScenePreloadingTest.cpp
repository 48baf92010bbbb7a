/*
 * Drives a scene's preloading against files written to a work directory, then checks how a scene
 * lists and filters what it refers to. The threaded tests write a resource list, fetch the scene
 * by name, call StartPreloading, and alternate StepPreloading with frames of the file manager
 * until the pending read has ended. The scene's pending and done arrays carry the progress between
 * steps, and StopPreloading gives the held references back. PreloadWorld swaps the kernel's file
 * manager for its own, so that global pointer is shared state while a world lives.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "SceneFileTestSupport.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

using namespace SceneFileTest;
using ResourceTestSupport::TestMesh;

namespace {

// A scene world whose kernel has a file manager, whose meshes are TestMesh, and helpers for resource lists.
struct PreloadWorld : SceneFileWorld {
    PreloadWorld() {
        oResources.SetResourceCreator(Resource::kTypeMesh, TestMesh::Create);
        pPrevious = Kernel::GetInstance()->pFileManager;
        Kernel::GetInstance()->pFileManager = &oFiles;
    }
    // The destructor body runs before the members are destroyed, so the kernel stops pointing at
    // oFiles while oFiles still exists.
    ~PreloadWorld() { Kernel::GetInstance()->pFileManager = pPrevious; }

    // WriteMesh, ReadAhead and Reading all build the path here, so the file written and the read
    // being asked about go by the same string.
    std::string MeshPath(const char* name) const { return sWork + "Resources/Meshes/" + name + ".msh"; }
    void WriteMesh(const char* name) const {
        // The string is built from an iterator range, not a C string, because the bytes of U32(7)
        // include zeros that would cut it short.
        const ByteVector bytes = Bytes().Str("QmX").U8(TestMesh::kVersion).U32(7).v;
        WriteFile(MeshPath(name), std::string(bytes.begin(), bytes.end()));
    }
    // Writes a scene file of `version` whose list names `entries`.
    void WriteList(const char* scene, u8 version, const std::vector<std::pair<u8, const char*>>& entries) const {
        // Payload layout: a u32 count, then a type byte and a name per entry. The tests use type 1
        // for textures and 2 for meshes.
        Bytes list;
        list.U32(u32(entries.size()));
        for (const auto& entry : entries) list.U8(entry.first).Str(entry.second);
        WriteScene(scene, "QmX", version, Bytes().Section(list.v).v);
    }
    // Runs the file manager's frame until it holds the path's read.
    bool ReadAhead(const char* name) {
        // The wait ends when the path is no longer reported as preloading. That shows the read is
        // over, not that the file exists: the absent mesh "Nowhere" passes it too.
        const String path(MeshPath(name).c_str());
        return FileManagerTestSupport::UpdateUntil(oFiles, [&] { return !oFiles.IsFilePreloading(path); });
    }
    bool Reading(const char* name) const { return oFiles.IsFilePreloading(String(MeshPath(name).c_str())); }

    FileManager oFiles;
    FileManager* pPrevious;
};

// Preloading consumes the list from its end, so the last pending entry is the one being worked on.
// An empty list gives "".
std::string LastPending(const Scene* scene) {
    const u32 count = scene->aPreloadPending.GetCount();
    return count ? scene->aPreloadPending[count - 1].oName.CStr() : "";
}

}  // namespace

TEST(ScenePreloadingThreads, LoadsFromTheEndOneStepAtATimeAfterTheFileIsRead) {
    PreloadWorld w;
    for (const char* name : {"A", "B", "C"}) w.WriteMesh(name);
    w.WriteList("Level", Scene::kFileVersion, {{2, "A"}, {2, "B"}, {2, "C"}});
    Scene* scene = w.oScenes.GetScene(String("Level"));
    ASSERT_TRUE(scene->StartPreloading());
    EXPECT_EQ(scene->GetPreloadingStatus(), 0.0f);

    // Progress is held / (held + pending): after C loads, one is held and two are pending, so 1/3.
    // Before the first load it is 0.
    const float after[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const char* order[] = {"C", "B", "A"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        // While its file is read on the file manager's thread, the entry stays last and nothing moves on.
        EXPECT_EQ(scene->StepPreloading(), i == 0 ? 0.0f : after[i - 1]);
        EXPECT_TRUE(w.Reading(order[i]));
        EXPECT_EQ(scene->StepPreloading(), i == 0 ? 0.0f : after[i - 1]);
        EXPECT_EQ(LastPending(scene), order[i]);
        // With the read finished, the next step can load the entry and move it from pending to
        // done.
        ASSERT_TRUE(w.ReadAhead(order[i]));
        EXPECT_FLOAT_EQ(scene->StepPreloading(), after[i]);
        // This has to be an ASSERT, since the next line indexes element i.
        ASSERT_EQ(scene->aPreloadDone.GetCount(), u32(i + 1));
        EXPECT_STREQ(scene->aPreloadDone[i]->GetName().CStr(), order[i]);
    }
    EXPECT_TRUE(Kernel::GetInstance()->GetPackName().IsEmpty());
    EXPECT_NE(w.oResources.SearchResource(Resource::kTypeMesh, String("A")), nullptr) << "held until stopped";
    scene->StopPreloading();
    EXPECT_EQ(w.oResources.SearchResource(Resource::kTypeMesh, String("A")), nullptr) << "released by the stop";
    EXPECT_EQ(scene->GetPreloadingStatus(), 1.0f);
    scene->Release();
}

TEST(ScenePreloadingThreads, TexturesSkipTheFileStageAndMissingResourcesAreDropped) {
    PreloadWorld w;
    GFXTexture* sky = w.Texture("Sky");
    w.WriteList("Level", Scene::kFileVersion, {{1, "Sky"}});
    Scene* scene = w.oScenes.GetScene(String("Level"));
    ASSERT_TRUE(scene->StartPreloading());
    // With 99 held and one pending the progress is 0.99, and it stays capped there as more are held.
    for (int i = 0; i < 99; ++i) {
        // StopPreloading releases one reference per held entry, so each entry added by hand needs
        // its own. Without it the final count of 1 could not hold.
        sky->AddRef();
        scene->aPreloadDone.Add(sky);
    }
    EXPECT_FLOAT_EQ(scene->GetPreloadingStatus(), 0.99f);
    for (int i = 0; i < 100; ++i) {
        sky->AddRef();
        scene->aPreloadDone.Add(sky);
    }
    // 199 / 200 is 0.995, which would exceed 0.99 without the cap.
    EXPECT_FLOAT_EQ(scene->GetPreloadingStatus(), 0.99f) << "199 of 200 is still short of done";
    EXPECT_EQ(scene->StepPreloading(), 1.0f) << "a texture loads in the first step that reaches it";
    scene->StopPreloading();
    EXPECT_EQ(sky->GetRefCount(), 1u);

    scene->Release();
    w.WriteList("Missing", Scene::kFileVersion, {{2, "Nowhere"}});
    scene = w.oScenes.GetScene(String("Missing"));
    ASSERT_TRUE(scene->StartPreloading());
    // No mesh file was written for this name; the first step still has to wait for the read to end
    // before the entry can be dropped.
    EXPECT_EQ(scene->StepPreloading(), 0.0f);
    ASSERT_TRUE(w.ReadAhead("Nowhere"));
    EXPECT_EQ(scene->StepPreloading(), 1.0f) << "an entry the factory cannot load is dropped, not counted";
    EXPECT_EQ(scene->aPreloadDone.GetCount(), 0u);

    // A file older than the list preloads nothing; a loaded scene needs no preloading.
    w.WriteList("Old", 23, {});
    Scene* old = w.oScenes.GetScene(String("Old"));
    EXPECT_TRUE(old->StartPreloading());
    // Nothing held and nothing pending counts as finished, not as 0, so a caller polling for 1.0
    // does not wait forever.
    EXPECT_EQ(old->GetPreloadingStatus(), 1.0f);
    // The flag is set directly, so the refusal is tested without loading the scene.
    old->iFlags |= Scene::kFlagLoaded;
    EXPECT_FALSE(old->StartPreloading());
    old->Release();
    scene->Release();
}

TEST(ScenePreloading, TheListNamesEachTextureOnceWithoutTheImportPrefix) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    GFXTexture* sky = w.Texture("Sky");
    scene->SetBackgroundTexture(sky);
    // The same texture now fills two slots, yet the saved list must name it once.
    scene->SetSkyBoxTexturePositiveX(sky);
    scene->SetSkyBoxTextureNegativeY(w.Texture("@@ImPOrT@@Rock"));
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(scene->SaveReferencedResources(file));
    const ByteVector expected = Bytes().Section(Bytes().U32(2).U8(1).Str("Sky").U8(1).Str("Rock").v).v;
    EXPECT_EQ(file.Bytes(), expected);

    Array<ResourceRef> found;
    EXPECT_FALSE(scene->SearchReferencedResources(Object::kTypeAll, Resource::kTypeMesh, found, false, false, false));
    EXPECT_EQ(found.GetCount(), 0u) << "meshes only: the settings' textures stay out";
    // Matching is on the full name with case ignored, so "ROC" finds "Rock". The prefix is dropped
    // when saving but stays in search results.
    EXPECT_TRUE(scene->SearchReferencedResourcesWitchNameContains(Object::kTypeAll, Resource::kTypeAll,
                                                                  String("ROC"), found, false));
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_STREQ(found[0].oName.CStr(), "@@ImPOrT@@Rock");
    scene->Release();
}

TEST(ScenePreloading, ModelNameFiltersTestEveryEntryOnce) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    std::vector<ObjectModel*> models;
    for (const char* name : {"Tree01", "Bush", "Bush2", "treeBig"}) {
        ObjectModel* model = w.oModels.CreateObjectModel(0);
        model->SetName(String(name));
        scene->CreateObject(model);
        models.push_back(model);
    }
    Array<ObjectModel*> found;
    found.Add(models[1]);  // entries already present are filtered as well
    EXPECT_TRUE(scene->SearchReferencedObjectModelsWitchNameBeginsWith(Object::kTypeAll, String("tree"), found, false));
    std::vector<std::string> names;
    for (u32 i = 0; i < found.GetCount(); ++i) names.push_back(found[i]->GetName().CStr());
    // The vectors compare in order as well. The seeded "Bush" is gone because it fails the filter,
    // and "Tree01" matches "tree" as case is ignored here.
    EXPECT_EQ(names, std::vector<std::string>({"Tree01", "treeBig"}));

    // The filter also covers leftovers, so the array is emptied between searches.
    found.RemoveAll(false);
    EXPECT_TRUE(scene->SearchReferencedObjectModelsWitchNameContains(Object::kTypeAll, String("Bush"), found, true));
    EXPECT_EQ(found.GetCount(), 2u);
    found.RemoveAll(false);
    // The result is false although the array holds all four models, so false does not imply an
    // empty array.
    EXPECT_FALSE(scene->SearchReferencedObjectModelsWitchNameContains(Object::kTypeAll, String(), found, true));
    EXPECT_EQ(found.GetCount(), 4u) << "an empty text leaves what the search found";
    scene->Release();
    // CreateObjectModel left the test with a reference of its own to each model, given back after
    // the scene's.
    for (ObjectModel* model : models) model->Release();
}
