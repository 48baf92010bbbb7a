/*
 * Exercises ResourceFactory from creation to destruction: sharing, lookup, temporary and pending
 * lists, duplication, and the static rules that map extensions to types. Most tests build a
 * ResourceWorld, which brings a work folder and a factory, put files or objects into it, then
 * compare lookups, reference counts, recorded callbacks and log lines with expected values.
 * Objects are reference counted, so the tests give back what they hold before the world goes out
 * of scope. Types appear as plain numbers in the expected callback strings: a mesh is 2, so
 * loading Rock is recorded as "+2:Rock".
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ResourceTestSupport;

namespace {

// Records the factory's loaded and unloaded callbacks as "+name" and "-name".
struct CallbackRecorder {
    // Both callbacks append to this one list, so a single comparison checks the order of the calls
    // as well as their number.
    std::vector<std::string> aCalls;
    // Static because the factory takes a plain function and a user pointer. The pointer handed to
    // the setter comes back as the last argument and leads to the recorder.
    static void Loaded(Resource::Type type, const String& name, void* user) {
        static_cast<CallbackRecorder*>(user)->aCalls.push_back("+" + std::to_string(type) + ":" + name.CStr());
    }
    static void Unloaded(Resource::Type type, const String& name, void* user) {
        static_cast<CallbackRecorder*>(user)->aCalls.push_back("-" + std::to_string(type) + ":" + name.CStr());
    }
    // Registers its own address, so the recorder must stay in place for as long as the factory may
    // call back. The tests declare it after the world and release their resources while it still
    // exists.
    explicit CallbackRecorder(ResourceFactory& factory) {
        factory.SetResourceLoadedCallback(Loaded, this);
        factory.SetResourceUnloadedCallback(Unloaded, this);
    }
};

// Saves a test mesh of that name and value through the engine's own saver.
void SaveMesh(ResourceWorld& world, const char* name, u32 value) {
    // An empty file is written first so that the Meshes folder exists, because saving writes into
    // existing folders only.
    WriteFile(world.sWork + "Resources/Meshes/" + name + ".msh", "");
    // Passing false keeps this mesh out of the name table. A later GetResource for the same name
    // then has to read the file instead of finding this object.
    Resource* resource = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String(name), false);
    TestMesh* mesh = static_cast<TestMesh*>(resource);
    mesh->iValue = value;
    // ASSERT_TRUE returns from the enclosing function on failure, which is why the helper returns
    // void. It ends the helper and not the calling test.
    ASSERT_TRUE(mesh->Save());
    mesh->Release();
}

// Follows one name through its whole life: the first request loads the file, the second adds a
// reference to the same object, and the last release destroys it and frees the name for a new
// load.
TEST(ResourceFactory, GetResourceSharesOneObjectUntilItsLastRelease) {
    ResourceWorld world;
    SaveMesh(world, "Rock", 5);
    // Installed after SaveMesh, because releasing the mesh used for saving would put an unloaded
    // call into the list.
    CallbackRecorder callbacks(world.oFactory);

    Resource* first = world.oFactory.GetResource(Resource::kTypeMesh, String("Rock"));
    Resource* second = world.oFactory.GetResource(Resource::kTypeMesh, String("Rock"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetRefCount(), 2u);
    // Masking with both flags and comparing with both makes the check fail if either one is
    // missing, while other flags are ignored.
    EXPECT_EQ(first->GetFlags() & (Resource::kFlagLoaded | Resource::kFlagPersistant),
              Resource::kFlagLoaded | Resource::kFlagPersistant);
    EXPECT_EQ(static_cast<TestMesh*>(first)->iValue, 5u);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), first);
    // One loaded call for two requests shows that the second request did not load again.
    EXPECT_EQ(callbacks.aCalls, std::vector<std::string>({"+2:Rock"}));

    // SearchResource adds no reference of its own: after this release the count goes from 2 to 1,
    // and the second release below ends the object even though it was looked up in between.
    first->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), second) << "one holder left";
    second->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), nullptr);
    EXPECT_EQ(callbacks.aCalls, std::vector<std::string>({"+2:Rock", "-2:Rock"}));

    // The new file holds 6 where the old one held 5, so a leftover of the first object would show
    // in the value. This also adds another unloaded call to the recorder, which is not compared
    // again.
    SaveMesh(world, "Rock", 6);
    Resource* fresh = world.oFactory.GetResource(Resource::kTypeMesh, String("Rock"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<TestMesh*>(fresh)->iValue, 6u) << "the next request reads the file again";
    EXPECT_EQ(fresh->GetRefCount(), 1u);
    fresh->Release();
}

// A failed load must leave nothing behind. If the failed object stayed registered, the second
// attempt would find it instead of returning null with the same two warnings.
TEST(ResourceFactory, AMissingFileLogsTwiceAndIsTriedAgainNextTime) {
    ResourceWorld world;
    CallbackRecorder callbacks(world.oFactory);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A recorder per attempt, so the exact comparison below sees the lines of one request.
        LogRecorder log;
        EXPECT_EQ(world.oFactory.GetResource(Resource::kTypeMesh, String("Gone")), nullptr);
        const std::vector<std::string> expected = {
            "3 Cannot open resource file '" + world.sWork + "Resources/Meshes/Gone.msh' for load",
            "3 Cannot load Resource 'Gone'"};
        EXPECT_EQ(LogRecorder::Lines(), expected) << "attempt " << attempt;
    }
    // The object made for the failed load is destroyed again, which reports an unloaded call
    // without a loaded one before it. Code that pairs the two callbacks has to allow for this.
    EXPECT_EQ(callbacks.aCalls, std::vector<std::string>({"-2:Gone", "-2:Gone"}));
}

// Each row is a request that must return null and log the given text. Number 25 is turned down
// when the object is created, while kTypeAll gets the warning of a failed load.
TEST(ResourceFactory, RefusedRequestsAndTheirWarnings) {
    ResourceWorld world;
    struct Case {
        const char* pWhat;
        // The lambdas capture nothing, so they convert to this plain function pointer and receive
        // the factory as their argument.
        Resource* (*pRequest)(ResourceFactory&);
        const char* pWarning;
    };
    const Case cases[] = {
        {"empty name", [](ResourceFactory& f) { return f.GetResource(Resource::kTypeMesh, String()); },
         "3 Bad resource file name"},
        {"empty persistent name",
         [](ResourceFactory& f) { return f.CreatePersistantResource(Resource::kTypeMesh, String()); },
         "3 Bad resource file name"},
        {"type 0", [](ResourceFactory& f) { return f.LoadResource(Resource::kTypeNone, String("Rock")); },
         "3 Could not load resource : unknown file extension"},
        {"type 6", [](ResourceFactory& f) { return f.CreateGenericResource(static_cast<Resource::Type>(6)); },
         "0 Cannot allocate memory for a resource"},
        {"type 7", [](ResourceFactory& f) { return f.CreateTemporaryResource(static_cast<Resource::Type>(7)); },
         "0 Cannot allocate memory for a resource"},
        {"type 25", [](ResourceFactory& f) { return f.GetResource(static_cast<Resource::Type>(25), String("x")); },
         "0 Cannot allocate memory for a resource"},
        {"every type", [](ResourceFactory& f) { return f.GetResource(Resource::kTypeAll, String("x")); },
         "3 Cannot load Resource 'x'"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        EXPECT_EQ(c.pRequest(world.oFactory), nullptr) << c.pWhat;
        EXPECT_TRUE(LogRecorder::Has(c.pWarning)) << c.pWhat;
    }
}

// Asks for each type number from 1 to 24 and checks that the object reports that number, starts
// with one reference and carries the right save flag.
TEST(ResourceFactory, EveryTypeCreatesItsOwnClass) {
    ResourceFactory factory;  // the engine's own creators
    // Of the 22 types created, the five left out here, 1, 12, 13, 15 and 16, must come without
    // kFlagCanBeSaved.
    const u32 savable[] = {2, 3, 4, 5, 8, 9, 10, 11, 14, 17, 18, 19, 20, 21, 22, 23, 24};
    for (u32 type = 1; type <= 24; ++type) {
        // These two numbers cannot be created; RefusedRequestsAndTheirWarnings covers the refusal.
        if (type == 6 || type == 7) continue;
        Resource* resource = factory.CreateGenericResource(static_cast<Resource::Type>(type));
        ASSERT_NE(resource, nullptr) << type;
        EXPECT_EQ(resource->GetType(), type);
        EXPECT_EQ(resource->GetRefCount(), 1u) << type;
        const bool canBeSaved = std::find(std::begin(savable), std::end(savable), type) != std::end(savable);
        EXPECT_EQ((resource->GetFlags() & Resource::kFlagCanBeSaved) != 0, canBeSaved) << type;
        if (type == Resource::kTypeFont) {
            // The cast relies on the type check above. A font made through the factory has to
            // start as the texture kind.
            EXPECT_EQ(static_cast<GFXFont*>(resource)->GetFontType(), GFXFont::kFontTypeTexture);
        }
        resource->Release();
    }
}

TEST(ResourceFactory, SearchHandsOutOnlyTheRequestedType) {
    ResourceWorld world;
    Resource* crate = world.oFactory.CreateTemporaryResource(Resource::kTypeMesh);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetName(), "Temporary resource");
    EXPECT_EQ(crate->GetFlags() & Resource::kFlagPersistant, 0u);
    // The object is found below under its new name, so the search has to compare the name a
    // temporary resource has now, not the one it was created with.
    crate->SetName(String("Crate"));
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Crate")), crate);
    // The numbers cover none, real types other than mesh, one past the last type and a very large
    // value. A match by name alone would hand a mesh to a caller that casts it to another class.
    for (u32 other : {0u, 1u, 5u, 24u, 25u, 0x7FFFFFFFu}) {
        EXPECT_EQ(world.oFactory.SearchResource(static_cast<Resource::Type>(other), String("Crate")), nullptr)
            << "a mesh is never handed out as type " << other;
    }

    // The name table comes before the temporary list.
    Resource* named = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String("Crate"));
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Crate")), named);
    named->Release();
    // With the registered mesh gone, the same search falls through to the temporary one, which was
    // hidden and not replaced.
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Crate")), crate);
    crate->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Crate")), nullptr) << "unlisted when destroyed";
}

// The list holds A, B, A and loses its first entry. A must then lead to the third object and B to
// the second, so removal may neither drop a neighbour nor take out the other entry called A.
TEST(ResourceFactory, TemporaryListsKeepTheirOrderWhenOneLeaves) {
    ResourceWorld world;
    Resource* made[3];
    // The loop variable is a reference to the pointer, so each assignment lands in the array.
    for (Resource*& resource : made) resource = world.oFactory.CreateTemporaryResource(Resource::kTypeMesh);
    made[0]->SetName(String("A"));
    made[1]->SetName(String("B"));
    made[2]->SetName(String("A"));
    made[0]->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("A")), made[2]);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("B")), made[1]);
    made[1]->Release();
    made[2]->Release();
}

// Two objects share a type and a name, but one is in the table. Destroying the other must compare
// the object and not just the name, or the registered mesh could no longer be found.
TEST(ResourceFactory, AnUnregisteredNamesakeLeavesTheRegisteredEntryAlone) {
    ResourceWorld world;
    CallbackRecorder callbacks(world.oFactory);
    Resource* registered = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String("Rock"));
    Resource* namesake = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String("Rock"), false);
    namesake->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), registered);
    registered->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), nullptr);
    // Both destructions report an unloaded call, registered or not. There is no loaded call, since
    // creating an object does not load a file.
    EXPECT_EQ(callbacks.aCalls, std::vector<std::string>({"-2:Rock", "-2:Rock"}));
}

// Registrations come and go in a random order over two types, many names sharing their table runs: every lookup
// answers what a plain map of the live registrations says.
TEST(ResourceFactory, LookupsFollowRegistrationsAndRemovalsInAnyOrder) {
    ResourceWorld world;
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(43);
    const Resource::Type types[] = {Resource::kTypeMesh, Resource::kTypeTexture};
    const u32 kNames = 300;
    auto nameOf = [](u32 index) {
        // Short names and names longer than a hashed word, some sharing a long folder part.
        return (index % 3 ? std::string("Pack/Folder/Rock") : std::string("R")) + std::to_string(index);
    };
    // The model of the truth. The type is part of the key because the same name can be live as a
    // mesh and as a texture at once.
    std::map<std::pair<u32, std::string>, Resource*> live;
    for (u32 step = 0; step < 3000; ++step) {
        const Resource::Type type = types[random() % 2];
        const std::string name = nameOf(random() % kNames);
        const auto key = std::make_pair(static_cast<u32>(type), name);
        const auto found = live.find(key);
        // Each step toggles one of 600 keys, 300 names in two types: an absent one is created, a
        // live one is released. With 3000 steps a key changes about five times on average, so
        // table places are freed and taken again. No second reference is taken, so the release
        // below is the last one and unregisters the name.
        if (found == live.end()) {
            live[key] = world.oFactory.CreatePersistantResource(type, String(name.c_str()));
        } else {
            found->second->Release();
            live.erase(found);
        }
        // Compares everything after steps 99, 199 and so on up to 2999, which makes 30 passes of
        // 600 lookups. Absent names are looked up too, since a removal can break a search that
        // should find nothing as well as one that should succeed.
        if (step % 100 != 99) continue;
        for (const Resource::Type t : types) {
            for (u32 i = 0; i < kNames; ++i) {
                const auto entry = live.find(std::make_pair(static_cast<u32>(t), nameOf(i)));
                Resource* expected = entry == live.end() ? nullptr : entry->second;
                ASSERT_EQ(world.oFactory.SearchResource(t, String(nameOf(i).c_str())), expected)
                    << "step " << step << ", type " << t << ", " << nameOf(i);
            }
        }
    }
    // Gives back the objects still live while the factory exists to unregister them.
    for (auto& entry : live) entry.second->Release();
}

// Each flush asks every pending resource once whether it has finished, drops those that have, and
// returns how many are left.
TEST(ResourceFactory, PendingResourcesWaitUntilTheyFinish) {
    ResourceWorld world;
    TestMesh* slow = static_cast<TestMesh*>(world.oFactory.CreateTemporaryResource(Resource::kTypeMesh));
    TestMesh* quick = static_cast<TestMesh*>(world.oFactory.CreateTemporaryResource(Resource::kTypeMesh));
    // This mesh reports itself finished at the third call.
    slow->iFinishAfter = 3;
    world.oFactory.AddPendingResource(slow);
    // Adding the same resource again must change nothing. A second reference would make the count
    // 3 and keep the mesh alive after its holders had let go.
    world.oFactory.AddPendingResource(slow);
    world.oFactory.AddPendingResource(quick);
    EXPECT_EQ(slow->GetRefCount(), 2u) << "one reference for the list, taken once";
    EXPECT_EQ(world.oFactory.GetPendingResourceCount(), 2u);

    // Call 1 finishes the quick mesh and leaves the slow one, call 2 still leaves it, call 3
    // finishes it, and call 4 finds an empty list.
    const u32 remaining[] = {1, 1, 0, 0};
    for (u32 call = 0; call < 4; ++call) EXPECT_EQ(world.oFactory.FlushPendingResources(), remaining[call]) << call;
    EXPECT_EQ(slow->iFinishCalls, 3u);
    EXPECT_EQ(quick->iFinishCalls, 1u);
    EXPECT_EQ(slow->GetRefCount(), 1u);
    EXPECT_EQ(quick->GetRefCount(), 1u);

    // Finished entries leave without the walk skipping the entry that moves into their place.
    TestMesh* others[2];
    // The list becomes other, other, slow, and the first two finish at once. If the walk stepped
    // on after a removal, it would miss whichever entry took the freed place: either the second
    // mesh stays and 2 remain, or the slow one is not asked and its call count stays 0.
    for (TestMesh*& other : others) {
        other = static_cast<TestMesh*>(world.oFactory.CreateTemporaryResource(Resource::kTypeMesh));
        world.oFactory.AddPendingResource(other);
    }
    // Starting the count again makes the slow mesh need three more calls, so one flush leaves it
    // pending.
    slow->iFinishCalls = 0;
    world.oFactory.AddPendingResource(slow);
    EXPECT_EQ(world.oFactory.FlushPendingResources(), 1u);
    EXPECT_EQ(slow->iFinishCalls, 1u);
    for (TestMesh* other : others) other->Release();

    world.oFactory.AddPendingResource(quick);
    // The slow mesh is still pending from the flush above, so this takes it out before it has
    // finished.
    world.oFactory.RemovePendingResource(slow);
    world.oFactory.RemovePendingResource(slow);  // absent: ignored
    world.oFactory.RemovePendingResource(quick);
    EXPECT_EQ(world.oFactory.GetPendingResourceCount(), 0u);
    EXPECT_EQ(quick->GetRefCount(), 1u);
    slow->Release();
    quick->Release();
}

// The flush drops the last reference, which destroys the object, so it must not use the entry
// after that. The test cannot use its pointer either and looks for the default name instead.
TEST(ResourceFactory, APendingResourceMayBeItsLastHolder) {
    ResourceWorld world;
    Resource* resource = world.oFactory.CreateTemporaryResource(Resource::kTypeMesh);
    world.oFactory.AddPendingResource(resource);
    resource->Release();  // only the list holds it now
    EXPECT_EQ(world.oFactory.FlushPendingResources(), 0u);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Temporary resource")), nullptr);
}

// The factory drops its tables and the references of the pending list, while objects held
// elsewhere live on unregistered.
TEST(ResourceFactory, ReleaseAllResourcesForgetsRegistrationsAndGivesBackOnlyItsOwnReferences) {
    ResourceWorld world;
    Resource* named = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String("Rock"));
    Resource* temporary = world.oFactory.CreateTemporaryResource(Resource::kTypeTexture);
    Resource* pendingOnly = world.oFactory.CreateTemporaryResource(Resource::kTypeMesh);
    // This raises the count to 2, one for the test and one for the list. ReleaseAllResources must
    // bring it back to 1 and not to 0.
    world.oFactory.AddPendingResource(named);
    world.oFactory.AddPendingResource(pendingOnly);
    pendingOnly->Release();  // the pending list is its only holder

    // The list's reference was the last one of pendingOnly, so that pointer must not be used from
    // here on.
    world.oFactory.ReleaseAllResources();
    EXPECT_EQ(named->GetRefCount(), 1u) << "its holder's reference is untouched";
    EXPECT_EQ(temporary->GetRefCount(), 1u);
    EXPECT_EQ(world.oFactory.GetPendingResourceCount(), 0u);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), nullptr);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeTexture, String("Temporary resource")), nullptr);

    // A resource of the same name registered since is not unregistered by the old one's destruction.
    Resource* successor = world.oFactory.CreatePersistantResource(Resource::kTypeMesh, String("Rock"));
    // The old mesh still carries the name Rock but is no longer in the table. Its destruction has
    // to leave the entry alone, because that now belongs to the successor.
    named->Release();
    temporary->Release();
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeMesh, String("Rock")), successor);
    successor->Release();
}

// An AI model whose Duplicate writes its file under the new name, as the real model does.
class TestModel : public Resource {
public:
    // Has the form SetResourceCreator expects: the object goes out through the reference, and the
    // result tells whether there is one. It is a static member so that it can reach the private
    // constructor.
    static bool Create(Resource*& resource) {
        resource = new TestModel;
        return resource != nullptr;
    }
    bool Duplicate(const String& name) const override {
        // The counter is static because the factory creates the object that gets this call, so the
        // test has no instance to ask. It also lets a const method count.
        ++iDuplicateCalls;
        // The work path comes from the kernel, since the model has no access to the test's world.
        const std::string work = Kernel::GetInstance()->GetWorkPath().CStr();
        return WriteFile(work + "Resources/AIModels/" + name.CStr() + ".aim", "model");
    }
    static int iDuplicateCalls;

private:
    TestModel() : Resource(kTypeAIModel) {}
};
int TestModel::iDuplicateCalls = 0;

// An AI model writes its own copy through Duplicate, while a mesh file is copied byte for byte. In
// both cases the result is a resource loaded under the new name with one reference for the caller.
TEST(ResourceFactory, DuplicateAsksAnAIModelAndCopiesOtherFilesByName) {
    ResourceWorld world;
    world.oFactory.SetResourceCreator(Resource::kTypeAIModel, TestModel::Create);
    WriteFile(world.sWork + "Resources/AIModels/Brain.aim", "model");
    // The counter outlives a test, so it is set back in case the test runs again in the same
    // process.
    TestModel::iDuplicateCalls = 0;

    EXPECT_EQ(world.oFactory.DuplicatePersistantResource(Resource::kTypeAIModel, String("Brain"), String("Brain")),
              nullptr);
    EXPECT_EQ(TestModel::iDuplicateCalls, 0) << "equal names touch nothing";
    Resource* copy = world.oFactory.DuplicatePersistantResource(Resource::kTypeAIModel, String("Brain"), String("Mind"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TestModel::iDuplicateCalls, 1);
    EXPECT_EQ(copy->GetName(), "Mind");
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(world.oFactory.SearchResource(Resource::kTypeAIModel, String("Brain")), nullptr) << "source released";
    copy->Release();

    // Other types go through the file copy, which keeps a file already under the new name.
    SaveMesh(world, "Rock", 41);
    // Pebble holds 7 and Rock 41, so overwriting Pebble with Rock would change its bytes and show
    // in the comparison below.
    SaveMesh(world, "Pebble", 7);
    const std::string rock = ReadFile(world.sWork + "Resources/Meshes/Rock.msh");
    Resource* stone = world.oFactory.DuplicatePersistantResource(Resource::kTypeMesh, String("Rock"), String("Stone"));
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->GetName(), "Stone");
    stone->Release();
    EXPECT_EQ(ReadFile(world.sWork + "Resources/Meshes/Stone.msh"), rock);
    const std::string pebble = ReadFile(world.sWork + "Resources/Meshes/Pebble.msh");
    // The target name is taken, so the request returns null and the existing file stays as it was.
    EXPECT_EQ(world.oFactory.DuplicatePersistantResource(Resource::kTypeMesh, String("Rock"), String("Pebble")), nullptr);
    EXPECT_EQ(ReadFile(world.sWork + "Resources/Meshes/Pebble.msh"), pebble);
    LogRecorder log;
    // The new name is checked as well as the source: one that climbs out with ".." is refused
    // before a copy is made.
    EXPECT_EQ(world.oFactory.DuplicatePersistantResource(Resource::kTypeMesh, String("Rock"), String("../Out")), nullptr);
    EXPECT_TRUE(LogRecorder::Has("it leaves the resources folder"));
}

// Malformed text and an unknown type both give 0, but only malformed text warns. An extension must
// have exactly three characters; a file name needs at least one more character and the dot in
// front of them.
TEST(ResourceFactoryTypes, TypesFromExtensionsAndFileNames) {
    struct Case {
        const char* pText;
        bool bFileName;  // through GetResourceTypeFromFileName, else GetResourceTypeFromExtension
        u32 iType;
        bool bWarns;
    };
    const Case cases[] = {
        {"tga", false, 1, false}, {"jpg", false, 1, false}, {"dds", false, 1, false}, {"ddz", false, 1, false},
        {"msh", false, 2, false}, {"mat", false, 3, false}, {"fnt", false, 4, false}, {"lua", false, 5, false},
        {"lub", false, 5, false}, {"aim", false, 8, false}, {"ani", false, 9, false}, {"anb", false, 10, false},
        {"ske", false, 11, false}, {"snd", false, 12, false}, {"mus", false, 13, false}, {"par", false, 14, false},
        {"cur", false, 15, false}, {"ogg", false, 16, false}, {"txc", false, 17, false}, {"snb", false, 18, false},
        {"hud", false, 19, false}, {"tra", false, 20, false}, {"tcm", false, 21, false}, {"rmp", false, 22, false},
        {"hmp", false, 23, false}, {"pmp", false, 24, false},
        {"TGA", false, 0, false},   // extensions are compared case-sensitively
        {"png", false, 0, false},   // three letters of no type: quiet
        {"jpeg", false, 0, true},   // length not 3
        {"", false, 0, true},
        {"Rock.TGA", true, 1, false},  // file names are lower-cased
        {"a.ogg", true, 16, false},    // shortest accepted name: 5 characters
        {".tga", true, 0, true},
        {"Rock.jpeg", true, 0, true},
        {"", true, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh recorder per row, so a warning from one row cannot count for the next.
        LogRecorder log;
        const String text(c.pText);
        const u32 type = c.bFileName ? ResourceFactory::GetResourceTypeFromFileName(text)
                                     : ResourceFactory::GetResourceTypeFromExtension(text);
        EXPECT_EQ(type, c.iType) << "'" << c.pText << "'";
        EXPECT_EQ(!LogRecorder::Lines().empty(), c.bWarns) << "'" << c.pText << "'";
    }
    // The loop checks only whether something was logged; here the exact wording is compared,
    // including how an empty extension is shown.
    LogRecorder log;
    ResourceFactory::GetResourceTypeFromFileName(String(".tga"));
    ResourceFactory::GetResourceTypeFromExtension(String());
    EXPECT_EQ(LogRecorder::Lines(),
              std::vector<std::string>({"3 Invalid file name ( '.tga' ) : format must be 'filename.ext'",
                                        "3 Invalid file extension ( '' )"}));
}

TEST(ResourceFactoryTypes, ReferencesAndStreaming) {
    // The types that cannot hold references. Any other number, even one past the last real type,
    // answers true. That is why large numbers are tried at the end: if a shift count wrapped at
    // 32, then 32, 33, 56 and 64 would act as 0, 1, 24 and 0, which are all in this list, and
    // wrongly answer false.
    const u32 withoutReferences[] = {0, 1, 5, 9, 11, 12, 13, 15, 16, 22, 23, 24};
    for (u32 type = 0; type <= 40; ++type) {
        const bool none = std::find(std::begin(withoutReferences), std::end(withoutReferences), type) !=
                          std::end(withoutReferences);
        EXPECT_EQ(ResourceFactory::CanResourceTypeHaveReferences(static_cast<Resource::Type>(type)), !none) << type;
        EXPECT_EQ(ResourceFactory::CanResourceTypeBeStreamed(static_cast<Resource::Type>(type)), type == 16) << type;
    }
    // Type numbers that would shift a 32-bit mask by 32 or more.
    for (u32 type : {32u, 33u, 56u, 64u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_TRUE(ResourceFactory::CanResourceTypeHaveReferences(static_cast<Resource::Type>(type))) << type;
    EXPECT_FALSE(ResourceFactory::CheckFileName(String()));
    EXPECT_TRUE(ResourceFactory::CheckFileName(String("x")));
}

}  // namespace
