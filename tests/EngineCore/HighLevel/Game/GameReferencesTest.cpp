/*
 * Checks the other things a Game refers to besides scenes: additional resources and models, models
 * and resources forced to stay loaded, and the player's main models. Additional references are
 * plain lists of names, with a type for resources, that are saved and loaded in two file sections.
 * Forcing instead holds a real reference, so those tests compare reference counts before and
 * after. The two searches append what they find to an array given by the caller and report whether
 * they added anything.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "GameObjectsTestSupport.h"
#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;
using GameObjectsTest::ObjectFactories;
using GameTest::LogRecorder;
using GameWorldTest::World;
using ResourceTestSupport::ResourceWorld;

namespace {

const std::string kInvalidReference = "W Invalid file reference, discarding it";

// Writes each entry as type number and name, such as "1:Rock" for a texture and "2:Rock" for a
// mesh, in list order. One comparison then covers type, name and position.
std::vector<std::string> ResourceList(const Game& game) {
    std::vector<std::string> list;
    for (u32 i = 0; i < game.aAdditionalResourceReferences.GetCount(); ++i) {
        const ResourceRef& r = game.aAdditionalResourceReferences[i];
        list.push_back(std::to_string(r.iType) + ":" + r.oName.CStr());
    }
    return list;
}

std::vector<std::string> ModelList(const Game& game) {
    std::vector<std::string> list;
    for (u32 i = 0; i < game.aAdditionalObjectModelReferences.GetCount(); ++i)
        list.push_back(game.aAdditionalObjectModelReferences[i].CStr());
    return list;
}

// Uses the same "type:name" form as ResourceList, but for the array a search fills.
std::vector<std::string> RefList(const Array<ResourceRef>& refs) {
    std::vector<std::string> list;
    for (u32 i = 0; i < refs.GetCount(); ++i) list.push_back(std::to_string(refs[i].iType) + ":" + refs[i].oName.CStr());
    return list;
}

const Resource::Type kTexture = Resource::kTypeTexture;
const Resource::Type kMesh = Resource::kTypeMesh;

}  // namespace

TEST(GameReferencesTest, AdditionalReferencesAreKeptOnceByTypeAndName) {
    World w;
    Game& game = *w.pGame;
    // An entry is the same only if type and exact name both match. Of these four calls just the
    // second is dropped, since "Rock" as a mesh and "rock" in lower case are entries of their own.
    game.AddAdditionalResourceReference(kTexture, String("Rock"));
    game.AddAdditionalResourceReference(kTexture, String("Rock"));
    game.AddAdditionalResourceReference(kMesh, String("Rock"));
    game.AddAdditionalResourceReference(kTexture, String("rock"));
    EXPECT_EQ(ResourceList(game), (std::vector<std::string>{"1:Rock", "2:Rock", "1:rock"}));
    EXPECT_TRUE(game.HasAdditionalResourceReference(kMesh, String("Rock")));
    EXPECT_FALSE(game.HasAdditionalResourceReference(kMesh, String("rock")));

    game.RemoveAdditionalResourceReference(kMesh, String("Rock"));
    // The second removal finds nothing and must not touch another entry. Two entries remain, so
    // index 2 in the next call is past the end and is ignored too.
    game.RemoveAdditionalResourceReference(kMesh, String("Rock"));
    game.RemoveAdditionalResourceReferenceAt(2);
    EXPECT_EQ(ResourceList(game), (std::vector<std::string>{"1:Rock", "1:rock"}));
    game.RemoveAdditionalResourceReferenceAt(0);
    EXPECT_EQ(ResourceList(game), (std::vector<std::string>{"1:rock"}));

    game.AddAdditionalObjectModelReference(String("Tree"));
    game.AddAdditionalObjectModelReference(String("Bush"));
    game.AddAdditionalObjectModelReference(String("Tree"));
    EXPECT_EQ(ModelList(game), (std::vector<std::string>{"Tree", "Bush"}));
    // Neither an unlisted name nor index 2 in a list of two changes anything, so "Tree" is the
    // first entry to go.
    game.RemoveAdditionalObjectModelReference(String("Rock"));
    game.RemoveAdditionalObjectModelReferenceAt(2);
    game.RemoveAdditionalObjectModelReference(String("Tree"));
    EXPECT_EQ(ModelList(game), (std::vector<std::string>{"Bush"}));
    EXPECT_FALSE(game.HasAdditionalObjectModelReference(String("Tree")));
}

TEST(GameReferencesTest, TheFileSectionsRoundTripAndCollapseWhatTheyRepeat) {
    World w;
    Game& game = *w.pGame;
    MemoryFile file(true);
    // Four entries, each a type byte and a name. The repeated texture is dropped silently and the
    // empty name with a warning, but the type and name of both are still read, or the entry after
    // them would be misread.
    file << 4u << static_cast<u8>(1) << String("Rock") << static_cast<u8>(1) << String("Rock") << static_cast<u8>(2)
         << String("") << static_cast<u8>(2) << String("Rock");
    file << 3u << String("Tree") << String("") << String("Tree");
    // Writing left the position at the end, so the file has to go back to the start before it is
    // read.
    file.Rewind();
    LogRecorder log;
    EXPECT_TRUE(game.LoadAdditionalResourcesReferences(file, 5));
    EXPECT_TRUE(game.LoadAdditionalModelsReferences(file, 7));
    EXPECT_EQ(ResourceList(game), (std::vector<std::string>{"1:Rock", "2:Rock"}));
    EXPECT_EQ(ModelList(game), (std::vector<std::string>{"Tree"}));
    // There is one warning for the empty name in each section. The repeated entries leave no line
    // in the log.
    EXPECT_EQ(LogRecorder::Lines(), (std::vector<std::string>{kInvalidReference, kInvalidReference}));

    MemoryFile saved(true);
    EXPECT_TRUE(game.SaveAdditionalResourcesReferences(saved));
    EXPECT_TRUE(game.SaveAdditionalModelsReferences(saved));
    // The counts written are those of the collapsed lists, 2 and 1, not the 4 and 3 that were
    // read. The resources section comes first, followed directly by the models section.
    MemoryFile expected(true);
    expected << 2u << static_cast<u8>(1) << String("Rock") << static_cast<u8>(2) << String("Rock");
    expected << 1u << String("Tree");
    EXPECT_EQ(saved.Bytes(), expected.Bytes());
}

TEST(GameReferencesTest, OlderVersionsReadNothingAndATruncatedSectionFails) {
    struct Case {
        u8 iResourcesVersion;
        u8 iModelsVersion;
        std::vector<u8> aBytes;
        bool bResult;
        std::vector<std::string> aResources;
        std::vector<std::string> aModels;
    };
    MemoryFile empty(true);
    empty << 0u << 0u;
    // The count promises three entries, but only one is complete. The second ends after its type
    // byte, with no name.
    MemoryFile cut(true);
    cut << 3u << static_cast<u8>(1) << String("Moss") << static_cast<u8>(1);
    // Sections start at version 5 for resources and 7 for models; an older version leaves the list
    // as it was and reads nothing. In the last row "1:Moss" replaces "1:Rock", so a failed load
    // has already emptied the old list and keeps the entries read before the end.
    const Case cases[] = {
        {4, 6, {}, true, {"1:Rock"}, {"Tree"}},           // before the sections: unchanged
        {5, 7, empty.Bytes(), true, {}, {}},              // a count of 0 empties them
        {5, 6, cut.Bytes(), false, {"1:Moss"}, {"Tree"}},  // the file ends inside the entries
    };
    for (const Case& c : cases) {
        World w;
        Game& game = *w.pGame;
        game.AddAdditionalResourceReference(kTexture, String("Rock"));
        game.AddAdditionalObjectModelReference(String("Tree"));
        MemoryFile file(true);
        file.Load(c.aBytes);
        LogRecorder log;
        // The models are not read if the resources fail, because && stops at the first false. The
        // file position would be of no use after a cut section.
        const bool loaded = game.LoadAdditionalResourcesReferences(file, c.iResourcesVersion) &&
                            game.LoadAdditionalModelsReferences(file, c.iModelsVersion);
        EXPECT_EQ(loaded, c.bResult) << int(c.iResourcesVersion);
        EXPECT_EQ(ResourceList(game), c.aResources) << int(c.iResourcesVersion);
        EXPECT_EQ(ModelList(game), c.aModels) << int(c.iResourcesVersion);
        // A failed load must also log an error as its last line, here recognised by the leading "E
        // ".
        if (!c.bResult) {
            EXPECT_EQ(LogRecorder::Lines().back().substr(0, 2), "E ");
        }
    }
}

TEST(GameReferencesTest, ForcingHoldsExactlyOneReferenceUntilItEnds) {
    World w;
    ObjectFactories f;
    ResourceWorld resources;
    Game& game = *w.pGame;
    // The model starts with one reference that is not the game's, so a count of 2 below means the
    // game holds it and 1 means it does not.
    ObjectModel* model = f.Model("Tree", nullptr);
    Resource* rock = resources.oFactory.CreatePersistantResource(kMesh, String("Rock"));
    ASSERT_NE(rock, nullptr);

    game.ForceObjectModelToBeLoaded(String("Tree"), true);
    game.ForceObjectModelToBeLoaded(String("Tree"), true);
    EXPECT_EQ(model->GetRefCount(), 2u) << "forced twice, held once";
    game.ForceObjectModelToBeLoaded(String("Tree"), false);
    EXPECT_EQ(model->GetRefCount(), 1u);
    // Ending a force that is no longer there must not release again, or the model would lose a
    // reference the game does not own.
    game.ForceObjectModelToBeLoaded(String("Tree"), false);
    EXPECT_EQ(model->GetRefCount(), 1u);
    LogRecorder log;
    game.ForceObjectModelToBeLoaded(String("Nowhere"), true);
    EXPECT_EQ(game.aForcedObjectModels.GetCount(), 0u) << "a model that cannot be loaded is not held";

    game.ForceResourceToBeLoaded(kMesh, String("Rock"), true);
    game.ForceResourceToBeLoaded(kMesh, String("Rock"), true);
    EXPECT_EQ(rock->GetRefCount(), 2u);
    // Type and name together identify a forced resource, so ending the texture "Rock" leaves the
    // mesh "Rock" held.
    game.ForceResourceToBeLoaded(kTexture, String("Rock"), false);
    EXPECT_EQ(rock->GetRefCount(), 2u) << "another type is another resource";
    game.ForceResourceToBeLoaded(kMesh, String("Rock"), false);
    EXPECT_EQ(rock->GetRefCount(), 1u);

    // Both are forced again so that the calls that remove everything have a reference to give
    // back.
    game.ForceObjectModelToBeLoaded(String("Tree"), true);
    game.ForceResourceToBeLoaded(kMesh, String("Rock"), true);
    game.RemoveAllObjectModelsForcedToBeLoaded();
    game.RemoveAllResourcesForcedToBeLoaded();
    EXPECT_EQ(model->GetRefCount(), 1u);
    EXPECT_EQ(rock->GetRefCount(), 1u);
    game.ForceObjectModelToBeLoaded(String("Tree"), true);
    game.ForceResourceToBeLoaded(kMesh, String("Rock"), true);
    // From here on the local reference named game refers to a destroyed object and must not be
    // used. The world is given a new Game so that it does not keep the old pointer.
    w.pGame->Release();  // the game's destruction lets both go
    w.pGame = new Game;
    EXPECT_EQ(model->GetRefCount(), 1u);
    EXPECT_EQ(rock->GetRefCount(), 1u);
    // The test owns the reference it got when it created the resource, so it gives it back here.
    rock->Release();
}

TEST(GameReferencesTest, TheResourceSearchListsEachMainAIModelOnce) {
    World w;
    ObjectFactories f;
    Game& game = *w.pGame;
    AIModel* hero = w.Model("Hero");
    AIModel* hud = w.Model("HUD");
    game.AddPlayerMainAIModel(hero);
    game.AddPlayerMainAIModel(hud);
    // HUD alone is marked as modified, which lets the modified-only search below tell the two
    // models apart.
    hud->SetFlags(hud->GetFlags() | Resource::kFlagModified);

    Array<ResourceRef> refs;
    EXPECT_TRUE(game.SearchReferencedResources(Resource::kTypeAIModel, refs, false, false));
    // The array still holds both models from the first search. Asking for all types finds the same
    // two again, adds nothing and so returns false.
    EXPECT_FALSE(game.SearchReferencedResources(Resource::kTypeAll, refs, false, false)) << "nothing new";
    EXPECT_EQ(RefList(refs), (std::vector<std::string>{"8:Hero", "8:HUD"}));

    Array<ResourceRef> modified;
    // With the third argument set, the search keeps only modified resources, which leaves out
    // Hero. A fresh array is needed, since a model already listed would not be reported as new.
    EXPECT_TRUE(game.SearchReferencedResources(Resource::kTypeAIModel, modified, true, false));
    EXPECT_EQ(RefList(modified), (std::vector<std::string>{"8:HUD"}));
    Array<ResourceRef> meshes;
    EXPECT_FALSE(game.SearchReferencedResources(kMesh, meshes, false, false));
    EXPECT_EQ(meshes.GetCount(), 0u);
}

TEST(GameReferencesTest, TheModelSearchListsTheMainModelsWhateverTheType) {
    World w;
    ObjectFactories f;
    Game& game = *w.pGame;
    // The avatar is built on a shape and the eye on a camera, so a search that filtered by the
    // camera type would return the eye alone.
    ObjectModel* avatar = f.Model("Avatar", ObjectTest::NewObject(Object::kTypeShape));
    ObjectModel* eye = f.Model("Eye", ObjectTest::NewObject(Object::kTypeCamera));
    game.SetPlayerMainObjectModel(avatar);
    game.SetPlayerMainCameraModel(eye);
    game.SetPlayerMainCameraModel(eye);
    // One reference was there from the start and one is the game's. Setting the same model again
    // must not add a third.
    EXPECT_EQ(eye->GetRefCount(), 2u) << "set twice, held once";
    game.AddAdditionalObjectModelReference(String("Tree"));

    Array<ObjectModel*> models;
    // Both models are found although the type asked for is camera, the player's main object model
    // first and the camera model second. A repeated search adds nothing and returns false.
    EXPECT_TRUE(game.SearchReferencedObjectModels(Object::kTypeCamera, models, false));
    ASSERT_EQ(models.GetCount(), 2u) << "additional models take no part";
    EXPECT_EQ(models[0], avatar);
    EXPECT_EQ(models[1], eye);
    EXPECT_FALSE(game.SearchReferencedObjectModels(Object::kTypeCamera, models, false));
    EXPECT_EQ(models.GetCount(), 2u);
}
