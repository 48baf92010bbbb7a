/*
 * Tests how a scene numbers its objects' names in editing mode and how it turns its objects into
 * an object model. Each test builds a NamesWorld, fills it through Named, calls a scene method and
 * compares names, pointers or log lines. A name lives in an object's edition data, so an object
 * without that data has none. The kernel singleton holds the mode and the model factory that the
 * scene works with, so the world sets both before the test body runs and puts them back in its
 * teardown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace SceneNamesTest {

using namespace Veltane::EngineCore;
using ResourceLog = ResourceTestSupport::LogRecorder;

// Puts the kernel in editing mode before the scene world is built, so that the world brings an object factory of
// editing mode, and back after it is gone.
struct EditingMode {
    // The initialiser runs before the constructor's body, so the old mode is saved before it is
    // overwritten.
    EditingMode() : eOldMode(Kernel::GetInstance()->iMode) { Kernel::GetInstance()->iMode = Kernel::kModeEditor; }
    ~EditingMode() { Kernel::GetInstance()->iMode = eOldMode; }
    Kernel::Mode eOldMode;
};

// A scene in editing mode, with an object model factory of its own.
struct NamesWorld : EditingMode, SceneTest::SceneWorld {
    // Members are built after the bases, so oModels first exists here, when the scene is already
    // made; the kernel can be given the factory no earlier.
    NamesWorld() { Kernel::GetInstance()->pObjectModelFactory = &oModels; }
    ~NamesWorld() {
        // The models' objects go before the factory that lists them.
        pScene->Release();
        // The SceneWorld destructor still runs after this one and must not find a pointer to a
        // scene this world has already let go.
        pScene = nullptr;
        Kernel::GetInstance()->pObjectModelFactory = nullptr;
    }
    // Adds an object named `name` (no edition data for null).
    Object* Named(const char* name, u32 status = 0, const Vector3& at = Vector3(0.0f, 0.0f, 0.0f)) {
        // The name is written straight into the edition data after the object is added, so it
        // replaces whatever adding gave. That lets a test set up duplicates and malformed numbers.
        Object* object = Add(0, status, at);
        if (name) {
            object->CreateEditionData();
            object->pEditionData->oName = name;
        } else {
            object->DestroyEditionData();
        }
        return object;
    }
    // Lists the names in the order of the scene's object table, with "-" for an object without
    // edition data, so one comparison checks names, order and gaps together.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (u32 i = 0; i < pScene->oObjects.GetCount(); ++i) {
            const Object* object = pScene->oObjects.GetValueAt(i);
            names.push_back(object->pEditionData ? object->pEditionData->oName.CStr() : "-");
        }
        return names;
    }

    ObjectModelFactory oModels;
};

// The base loses a last " (" and what follows it, then the highest number among the names that
// begin with it is raised by one. "Box (7)" becomes "Box"; with "Box" and "Box (3)" present the
// highest is 3, so the answer is "Box (4)". Only the last group goes: "A (1) (5)" keeps "A (1)".
// The match is on the prefix and on case, so "Boxer" counts for "Box" but "box (2)" does not. A
// base that nothing shares is returned without a number.
TEST(SceneNames, AValidNameIsNumberedAboveTheNamesThatShareItsBase) {
    const struct {
        std::vector<const char*> aPresent;
        const char* sBase;
        const char* sExpected;
    } cases[] = {
        {{"Box"}, "", "New Object"},
        {{"Box", "Box (3)"}, "Box (7)", "Box (4)"},
        {{"Boxer"}, "Box", "Box (1)"},
        {{"Crate"}, "Box", "Box"},
        {{"Box"}, " (x", ""},
        {{"Box (abc)"}, "Box", "Box (1)"},
        {{"Box (-1)"}, "Box", "Box (0)"},
        {{"box (2)"}, "Box", "Box"},
        {{"Box (12)", "Box (9"}, "Box", "Box (13)"},
        {{"Box", "Box (5x"}, "Box", "Box (1)"},  // a tail without its ")" names no number
        {{"Box ()", "Box"}, "Box", "Box (1)"},
        // Read in 64 bits, the low 32 kept: 2^32 + 5 counts as 5.
        {{"Box (4294967301)"}, "Box", "Box (6)"},
        {{"A (1) (2)"}, "A (1) (5)", "A (1) (3)"},
        {{"Box"}, "Box (", "Box (1)"},
    };
    for (const auto& c : cases) {
        NamesWorld w;
        for (const char* name : c.aPresent) w.Named(name);
        // An object without edition data sits in each scene, so the search has to pass over it.
        w.Named(nullptr);
        EXPECT_STREQ(w.pScene->GenerateValidObjectName(String(c.sBase)).CStr(), c.sExpected) << "'" << c.sBase << "'";
    }
}

// Each base has its own count from 1, so the three "Box" objects get 1, 2 and 3 although others
// stand between them. The modelled object drops "Anything" for its model's name, and the object
// without edition data stays without one.
TEST(SceneNames, RebuildingNumbersEveryNameInIDOrderAndModelledObjectsTakeTheirModelsName) {
    NamesWorld w;
    w.Named("Box");
    w.Named("Lamp");
    w.Named("Box");
    Object* modelled = w.Named("Anything");
    w.Named("Box");
    w.Named(nullptr);
    ObjectModel* model = w.oModels.CreateObjectModel(0);
    model->SetName(String("Crate"));
    modelled->SetModel(model);
    model->Release();

    w.pScene->RebuildObjectsNames();
    EXPECT_EQ(w.Names(), (std::vector<std::string>{"Box (1)", "Lamp (1)", "Box (2)", "Crate (1)", "Box (3)", "-"}));
}

// Objects marked temporary or kept out of models are no candidates. With only such objects the
// scene counts as empty, and beside a real root they do not turn the single-root case into a
// group.
TEST(SceneNames, AnObjectModelNeedsOneRootWithoutAModelOrSeveralRoots) {
    {
        NamesWorld w;
        w.Named("Temporary", Object::kStatusTemporary);
        w.Named("Kept out", Object::kStatusNotInModels);
        ResourceLog log;
        EXPECT_EQ(w.pScene->CreateObjectModel(), nullptr);
        EXPECT_TRUE(log.Has("1 Cannot create an empty object model"));
    }
    {
        NamesWorld w;
        Object* root = w.Named("Root");
        ObjectModel* model = w.oModels.CreateObjectModel(0);
        root->SetModel(model);
        // Gives up the creator's reference; the object's link to the model remains, and that link
        // is what makes the call below refuse.
        model->Release();
        ResourceLog log;
        EXPECT_EQ(w.pScene->CreateObjectModel(), nullptr);
        EXPECT_TRUE(log.Has("1 Cannot create an object model for an object that already have one"));
    }
    {
        NamesWorld w;
        Object* root = w.Named("Root");
        w.Named("Temporary", Object::kStatusTemporary);
        ObjectModel* model = w.pScene->CreateObjectModel();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(root->pModel, model);
        EXPECT_EQ(model->GetRefCount(), 2u) << "the object's link and the caller's";
        EXPECT_EQ(w.pScene->GetObject(root->GetID()), root) << "a single root stays in the scene";
        model->Release();
    }
}

TEST(SceneNames, SeveralRootsBecomeAGroupModelAtTheirWorldPlacesOutOfTheScene) {
    NamesWorld w;
    const Vector3 places[] = {Vector3(1.0f, 2.0f, 3.0f), Vector3(-4.0f, 0.5f, 8.0f), Vector3(0.25f, -7.0f, 2.0f)};
    std::vector<Object*> roots;
    for (const Vector3& place : places) roots.push_back(w.Named("Root", 0, place));
    Object* temporary = w.Named("Temporary", Object::kStatusTemporary);
    Object* keptOut = w.Named("Kept out", Object::kStatusNotInModels);
    Object* runtime = SceneTest::SceneWorld::Make(0);
    // The ID is set before the object is added, as the runtime bit in it is what sets this object
    // apart from the roots.
    runtime->iID = Scene::kRuntimeObjectIDBit | 7;
    w.pScene->AddObject(runtime, false);
    runtime->Release();
    // A child of a root goes with its root and is no candidate of its own.
    Object* group = roots[1];
    group->CreateAttributes(Object::kTypeGroup);
    // The object became a group after it was added, so the scene's cache has to be told of its new
    // type.
    w.pScene->UpdateFastAccessCacheForObject(group);
    Object* child = w.Named("Child", 0, Vector3(9.0f, 9.0f, 9.0f));
    group->GetGroupAttributes()->AddSubObject(child, true);

    ObjectModel* model = w.pScene->CreateObjectModel();
    ASSERT_NE(model, nullptr);
    Object* holder = model->GetDefaultObject();
    ASSERT_NE(holder->GetGroupAttributes(), nullptr);
    ObjectGroupAttributes* held = holder->GetGroupAttributes();
    ASSERT_EQ(held->GetSubObjectCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        Object* root = held->GetSubObjectAt(i);
        EXPECT_EQ(root, roots[i]) << "in ID order";
        EXPECT_EQ(root->pScene, nullptr);
        EXPECT_EQ(w.pScene->GetObject(root->GetID()), nullptr);
        // The global transform is recomputed first, so the place compared is the one the root has
        // under its new parent.
        root->Update(true);
        const Vector3 at = root->oTransform.ComputeGlobalTranslation();
        EXPECT_NEAR(at.x, places[i].x, 1e-5f);
        EXPECT_NEAR(at.y, places[i].y, 1e-5f);
        EXPECT_NEAR(at.z, places[i].z, 1e-5f);
    }
    EXPECT_EQ(child->pParent, roots[1]);
    EXPECT_EQ(w.pScene->GetObject(temporary->GetID()), temporary);
    EXPECT_EQ(w.pScene->GetObject(keptOut->GetID()), keptOut);
    EXPECT_EQ(w.pScene->GetObject(runtime->GetID()), runtime);
    // Released last, since the holder and the roots checked above are reached through the model.
    model->Release();
}

}  // namespace SceneNamesTest
