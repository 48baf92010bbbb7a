/*
 * Checks what a scene does with the objects, tags, players and settings it holds: which objects
 * may enter and under which ID, who holds references, and what is left after removal or Clear. The
 * tests work on the scene of a SceneWorld. Objects from w.Add are held by the scene, while those
 * from SceneWorld::Make also carry a creator's reference that the test must release. Results are
 * read from return values, reference counts, logged lines and the factory's count of used objects.
 * Towards the end, managers that record their calls fix the order of clearing and destruction.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "SceneTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;
using namespace SceneTest;
using ObjectTest::LogLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Log lines are compared whole, leading letter included, so rewording a message in the scene means
// changing it here too.
const char* const kInvalidID = "W Skipping object with invalid ID";

// The ways an object is put into a scene.
enum AddMode { kRestore, kNewID, kPlain };

// The modes differ in who decides the ID. RestoreObject insists on the object's own and refuses 0;
// AddObject with true hands out the scene's next one; plain AddObject renumbers 7 to 1 but keeps
// 0x80000005, which has its top bit set.
bool AddAs(Scene* scene, Object* object, AddMode mode) {
    if (mode == kRestore) return scene->RestoreObject(object);
    if (mode == kNewID) return scene->AddObject(object, true);
    return scene->AddObject(object);
}

// A drop in this count shows that an object really was freed, which cannot be asked of the object
// itself once it is gone.
u32 UsedObjects() { return ObjectTest::SharedFactory().GetUsedCount(); }

TEST(SceneTest, AddObjectNumbersKeepsOrRefusesObjects) {
    struct Case {
        const char* sName;
        u32 iOwnID;    // the object's own ID
        AddMode eMode;
        u32 iTakenID;  // an ID already in the scene (0: none)
        bool bAdded;
        u32 iID;       // the object's ID afterwards
        u32 iNextID;   // the scene's next ID afterwards
        std::vector<std::string> aLog;
    };
    // Restoring leaves the next ID alone: after 7 it is still 1. Numbering uses an ID up even when
    // it fails: with 1 taken, an object to be numbered is refused, ends with its own ID 0, and the
    // next ID is 2.
    const Case cases[] = {
        {"own ID 0 refused", 0, kRestore, 0, false, 0, 1, {kInvalidID}},
        {"own ID 0 numbered", 0, kNewID, 0, true, 1, 2, {}},
        {"own ID kept", 7, kRestore, 0, true, 7, 1, {}},
        {"plain add numbers a scene object", 7, kPlain, 0, true, 1, 2, {}},
        {"plain add keeps a runtime ID", 0x80000005u, kPlain, 0, true, 0x80000005u, 1, {}},
        {"duplicate refused silently, own ID kept", 7, kRestore, 7, false, 7, 1, {}},
        {"refused new ID still used up", 0, kNewID, 1, false, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SceneWorld w;
        if (c.iTakenID) {
            Object* taken = SceneWorld::Make(0);
            taken->SetID(c.iTakenID);
            // The taken ID goes in by RestoreObject because AddObject would move the next ID on
            // and upset the expected values. ASSERT stops the test here, since the row means
            // nothing without its duplicate.
            ASSERT_TRUE(w.pScene->RestoreObject(taken));
            taken->Release();
        }
        Object* object = SceneWorld::Make(0);
        object->SetID(c.iOwnID);
        // A new recorder starts without lines, so the warning of the first row does not turn up in
        // the second, which expects none.
        LogLines log;
        EXPECT_EQ(AddAs(w.pScene, object, c.eMode), c.bAdded) << c.sName;
        EXPECT_EQ(object->GetID(), c.iID) << c.sName;
        EXPECT_EQ(w.pScene->iNextObjectID, c.iNextID) << c.sName;
        EXPECT_EQ(object->pScene, c.bAdded ? w.pScene : nullptr) << c.sName;
        // The creator holds one reference and a successful add brings the scene's. A refused
        // object stays at 1, so the Release below frees it.
        EXPECT_EQ(object->GetRefCount(), c.bAdded ? 2u : 1u) << c.sName;
        EXPECT_EQ(LogLines::Lines(), c.aLog) << c.sName;
        object->Release();
    }
}

// A refused child does not undo what went before. The group 10 and its children 11 and 12 enter,
// 13 is taken, and RestoreObject returns false with three of the four objects in the scene. A
// caller must not read false as "nothing was added".
TEST(SceneTest, AGroupWhoseThirdChildIsRefusedStaysWithItsFirstTwo) {
    SceneWorld w;
    Object* taken = SceneWorld::Make(0);
    taken->SetID(13);
    w.pScene->RestoreObject(taken);
    taken->Release();

    Object* group = SceneWorld::Make(Object::kTypeGroup);
    group->SetID(10);
    Object* children[3];
    for (u32 i = 0; i < 3; ++i) {
        children[i] = SceneWorld::Make(0);
        children[i]->SetID(11 + i);
        group->GetGroupAttributes()->AddSubObject(children[i], false);
        // From here the group holds the child. That keeps the third one alive for the checks below
        // although the scene refuses it.
        children[i]->Release();
    }
    LogLines log;
    EXPECT_FALSE(w.pScene->RestoreObject(group));
    EXPECT_EQ(LogLines::Lines(), std::vector<std::string>{"W Could not add group object sub objects"});
    EXPECT_EQ(w.pScene->GetObject(10), group);
    EXPECT_EQ(w.pScene->GetObject(11), children[0]);
    EXPECT_EQ(w.pScene->GetObject(12), children[1]);
    EXPECT_NE(w.pScene->GetObject(13), children[2]);
    EXPECT_EQ(children[2]->pScene, nullptr);
    group->Release();
}

// No frame runs between adding and checking, so the opacity has to be settled while the object is
// being added; otherwise a far object could show for a moment and fade out.
TEST(SceneTest, AClippedObjectAddedUnderACameraTakesItsFinalFadeAtOnce) {
    struct Case {
        const char* sName;
        float fDistance;
        bool bCamera;
        float fOpacity;
    };
    // The row without a camera is at the near distance, where a camera would give 1. Its 0
    // therefore shows that the value was left alone, which a far object could not show.
    const Case cases[] = {
        {"near: fully shown", 50.0f, true, 1.0f},
        {"far: fully hidden", 500.0f, true, 0.0f},
        {"no camera: untouched", 50.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SceneWorld w;
        if (c.bCamera) w.AddCamera();
        Object* object = w.Add(Object::kTypeShape, Object::kStatusDistanceClipping, Vector3(0.0f, c.fDistance, 0.0f));
        EXPECT_FLOAT_EQ(object->fClippingOpacity, c.fOpacity) << c.sName;
    }
}

TEST(SceneTest, ScenesCameraAndTagsEachHoldOneReference) {
    SceneWorld w;
    Object* camera = SceneWorld::Make(Object::kTypeCamera);
    w.pScene->AddObject(camera, true);
    EXPECT_EQ(camera->GetRefCount(), 2u) << "creator and scene";
    w.pScene->SetActiveCamera(camera);
    // Setting the camera that is already active must leave the count at 3: creator, scene and
    // active camera.
    w.pScene->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 3u) << "the active camera holds one, once";

    Object* door = w.Add(0);
    Object* other = w.Add(0);
    LogLines log;
    EXPECT_TRUE(w.pScene->AddObjectTag(String("door"), door->GetID()));
    EXPECT_TRUE(w.pScene->AddObjectTag(String("door"), door->GetID()));
    EXPECT_EQ(door->GetRefCount(), 2u) << "tagging twice with one tag counts once";
    // A tag names one object at a time and the first holder keeps it, while one object may carry
    // several tags, as "gate" below shows.
    EXPECT_FALSE(w.pScene->AddObjectTag(String("door"), other->GetID()));
    EXPECT_EQ(LogLines::Lines(), std::vector<std::string>{"W Tag 'door' already in use"});
    EXPECT_FALSE(w.pScene->AddObjectTag(String("nobody"), 999)) << "no such object";
    EXPECT_TRUE(w.pScene->AddObjectTag(String("gate"), door->GetID()));
    EXPECT_EQ(door->GetRefCount(), 3u);

    // Held by the scene and two tags only: removing it releases both tags, and it dies.
    const u32 used = UsedObjects();
    // The door has three references: the scene's and one for each tag. If removal left a tag
    // behind, the object would live on outside the scene and the count of used objects would not
    // fall.
    EXPECT_TRUE(w.pScene->RemoveObject(door, true));
    EXPECT_EQ(UsedObjects(), used - 1);
    EXPECT_EQ(w.pScene->GetTaggedObject(String("door")), nullptr);
    EXPECT_EQ(w.pScene->GetTaggedObject(String("gate")), nullptr);
    EXPECT_EQ(w.pScene->oObjectTags.GetCount(), 0u);

    // A tag nobody uses is ignored. The lines below it show that removing a tag gives its
    // reference back, taking the object from 2 to 1.
    w.pScene->RemoveObjectTag(String("absent"));
    EXPECT_TRUE(w.pScene->AddObjectTag(String("spare"), other->GetID()));
    w.pScene->RemoveObjectTag(String("spare"));
    EXPECT_EQ(other->GetRefCount(), 1u);
    camera->Release();
}

TEST(SceneTest, RemoveObjectRefusesStrangersAndTreatsChildrenAsAsked) {
    SceneWorld w;
    LogLines log;
    // Null is refused without a log line: the list checked below holds the stranger's warning and
    // nothing else.
    EXPECT_FALSE(w.pScene->RemoveObject(nullptr, true));
    Object* stranger = SceneWorld::Make(0, 0);
    stranger->SetID(1);
    Object* resident = w.Add(0);  // ID 1 as well
    // Looking up ID 1 finds the resident, so the scene has to compare the object as well as the
    // ID, or it would remove the wrong one.
    EXPECT_FALSE(w.pScene->RemoveObject(stranger, true)) << "same ID, another object";
    EXPECT_EQ(w.pScene->GetObject(1), resident);
    EXPECT_EQ(LogLines::Lines(), std::vector<std::string>{"W Trying to remove an object which is not in the scene (ID:1)"});
    stranger->Release();

    for (bool removeSubObjects : {true, false}) {
        Object* group = w.Add(Object::kTypeGroup);
        Object* child = SceneWorld::Make(0);
        group->GetGroupAttributes()->AddSubObject(child, true);
        child->Release();
        // Keeps the group alive after it leaves the scene, and through it the child. Without this
        // reference, child->pScene would be read from a freed object when the sub objects are
        // removed too.
        group->AddRef();
        EXPECT_TRUE(w.pScene->RemoveObject(group, removeSubObjects));
        // With sub objects, the child leaves the scene but stays in its group. Without them, it
        // stays in the scene and loses its parent.
        EXPECT_EQ(child->pScene, removeSubObjects ? nullptr : w.pScene) << removeSubObjects;
        EXPECT_EQ(child->pParent, removeSubObjects ? group : nullptr) << removeSubObjects;
        if (!removeSubObjects) {
            // The child left behind has to be removed by itself, so that the resident alone
            // remains for the final count of 1.
            EXPECT_TRUE(w.pScene->RemoveObject(child, true));
        }
        group->Release();
    }
    EXPECT_EQ(w.pScene->oObjects.GetCount(), 1u);
}

TEST(SceneTest, ALightIsRefusedAsCamera) {
    SceneWorld w;
    Object* camera = w.AddCamera();
    Object* light = w.Add(Object::kTypeLight);
    LogLines log;
    // A refused camera must change nothing: the old one stays active and the light gains no
    // reference.
    w.pScene->SetActiveCamera(light);
    EXPECT_EQ(w.pScene->GetActiveCamera(), camera);
    EXPECT_EQ(light->GetRefCount(), 1u);
    ASSERT_EQ(LogLines::Lines().size(), 1u);
    EXPECT_EQ(LogLines::Lines()[0].substr(0, 2), "W ");
    // Null is accepted and means no active camera. The old camera drops to 1, the scene's own
    // reference.
    w.pScene->SetActiveCamera(nullptr);
    EXPECT_EQ(w.pScene->GetActiveCamera(), nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);
}

// CreateObject returns a pointer without a reference for the caller, so the object lives as long
// as the scene keeps it; whoever needs it longer has to call AddRef.
TEST(SceneTest, CreateObjectLeavesTheSceneTheOnlyHolder) {
    SceneWorld w;
    // The casts pick the overload: a u32 is a type to create, while a const Object* is an object
    // to copy.
    Object* made = w.pScene->CreateObject(static_cast<u32>(Object::kTypeShape));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetID(), 1u);
    EXPECT_EQ(made->GetRefCount(), 1u);
    Object* copy = w.pScene->CreateObject(static_cast<const Object*>(made));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetID(), 2u);
    EXPECT_TRUE(copy->IsKindOf(Object::kTypeShape));

    // The next ID is taken: the object made is refused and freed rather than left to no one.
    Object* squatter = SceneWorld::Make(0);
    // IDs 1 and 2 are used, so 3 is the next one to be handed out. Restoring the squatter under it
    // does not move the next ID, so the following CreateObject runs into it.
    squatter->SetID(3);
    w.pScene->RestoreObject(squatter);
    squatter->Release();
    const u32 used = UsedObjects();
    // The cast matters here, since a plain 0 could also stand for a null pointer and leave the
    // choice of overload open.
    EXPECT_EQ(w.pScene->CreateObject(static_cast<u32>(0)), nullptr);
    EXPECT_EQ(UsedObjects(), used);
    // The next ID is worked out from the objects present: with 1, 2 and 3 taken it is 4.
    w.pScene->ComputeNextValidObjectID();
    EXPECT_EQ(w.pScene->iNextObjectID, 4u);
}

TEST(SceneTest, CheckIntegrityFindsAndRepairsAnObjectStoredUnderAnotherID) {
    SceneWorld w;
    Object* object = w.Add(0);
    LogLines log;
    EXPECT_TRUE(w.pScene->CheckIntegrity(false));
    EXPECT_THAT(LogLines::Lines(), IsEmpty());
    // Changing the ID behind the scene's back leaves the object filed under 1 while it calls
    // itself 9.
    object->SetID(9);
    EXPECT_FALSE(w.pScene->CheckIntegrity(false));
    EXPECT_EQ(object->GetID(), 9u);
    // The key it is filed under counts as the truth, so the object gets 1 back and the scene's
    // table is not rearranged. A repaired scene returns true; the check without repair above
    // returned false and left the 9.
    EXPECT_TRUE(w.pScene->CheckIntegrity(true));
    EXPECT_EQ(object->GetID(), 1u);
    EXPECT_EQ(LogLines::Lines(), (std::vector<std::string>{"W Found bad object SceneID, problem not corrected",
                                                            "W Found bad object SceneID, problem corrected"}));
}

TEST(SceneTest, RemovingTemporaryObjectsTakesRootsMarkedTemporaryOrRuntime) {
    SceneWorld w;
    Object* kept = w.Add(0);
    w.Add(0, Object::kStatusTemporary);
    Object* runtime = SceneWorld::Make(0);
    // The top bit marks a runtime ID. Plain AddObject keeps it, so the object goes in without the
    // temporary status and has to be found by its ID alone.
    runtime->SetID(0x80000001u);
    w.pScene->AddObject(runtime);
    runtime->Release();
    EXPECT_TRUE(w.pScene->RemoveAllTemporaryObjects());
    ASSERT_EQ(w.pScene->oObjects.GetCount(), 1u);
    EXPECT_EQ(w.pScene->oObjects.GetValueAt(0), kept);
    // The working list must be empty afterwards, or it would still point at objects that have just
    // been removed.
    EXPECT_EQ(w.pScene->aWorkObjects.GetCount(), 0u);
}

TEST(SceneTest, PlayersAreASetOfIDs) {
    SceneWorld w;
    w.pScene->AddPlayer(7);
    w.pScene->AddPlayer(7);
    w.pScene->AddPlayer(3);
    w.pScene->RemovePlayer(5);
    EXPECT_EQ(w.pScene->oPlayers.GetCount(), 2u);
    // Keys are kept in rising order, so 3 comes first although 7 was added before it. The second 7
    // and the removal of the absent 5 change nothing.
    EXPECT_EQ(w.pScene->oPlayers.GetKeyAt(0), 3u);
    w.pScene->RemoveAllPlayers();
    EXPECT_EQ(w.pScene->oPlayers.GetCount(), 0u);
}

// Settings a new scene and a cleared one give; `fUnchanged` marks those Clear leaves alone.
TEST(SceneTest, ConstructorAndClearDefaults) {
    struct FloatCase {
        const char* sName;
        // A pointer to member lets one loop write and check the whole table; a new setting needs
        // just a new row.
        float Scene::*pMember;
        float fNew;
        float fCleared;  // kUnchanged: Clear keeps the value set before
    };
    // Serves both as the value written before Clear and as the value expected after it. It must
    // differ from the defaults in the table, or a setting that Clear resets could pass for one it
    // leaves alone.
    const float kUnchanged = 42.0f;
    const FloatCase floats[] = {
        {"fog density", &Scene::fFogDensity, 0.0f, 0.0f},
        {"fog parameter", &Scene::fFogParameter, 0.0f, 0.0f},
        {"bloom threshold", &Scene::fBloomThreshold, 0.7f, 0.7f},
        {"bloom kernel", &Scene::fBloomKernelSize, 1.0f, 1.0f},
        {"bloom colouring", &Scene::fBloomColoring, 0.5f, 0.5f},
        {"bloom motion blur", &Scene::fBloomMotionBlur, 0.25f, 0.25f},
        {"levels master", &Scene::fLevelsMaster, 0.0f, 0.0f},
        {"levels blue", &Scene::fLevelsBlue, 1.0f, 1.0f},
        {"saturation red", &Scene::fSaturationRed, 0.0f, 0.0f},
        {"contrast", &Scene::fContrastMaster, 0.0f, kUnchanged},
        {"monochrome green", &Scene::fMonochromeGreen, 1.0f, 1.0f},
        {"SSAO distance", &Scene::fSSAODistance, 0.3f, kUnchanged},
        {"SSAO master", &Scene::fSSAOMaster, 0.0f, kUnchanged},
        {"depth outline distance", &Scene::fDepthOutlineDistance, 0.1f, kUnchanged},
        {"visibility 1", &Scene::fVisibilityThreshold1, 0.2f, 0.2f},
        {"visibility 4", &Scene::fVisibilityThreshold4, 0.025f, 0.025f},
        {"per-pixel lighting", &Scene::fPerPixelLightingMinScreenSize, 0.03f, 0.03f},
        {"specular fade", &Scene::fSpecularLightingFadeScreenSize, 0.05f, 0.05f},
        {"specular min", &Scene::fSpecularLightingMinScreenSize, 0.02f, 0.02f},
        {"normal mapping min", &Scene::fNormalMappingMinScreenSize, 0.03f, 0.03f},
        {"shadows fade", &Scene::fDynamicShadowsFadeDistance, 900.0f, 900.0f},
        {"shadows max", &Scene::fDynamicShadowsMaxDistance, 1000.0f, 1000.0f},
    };
    struct ColorCase {
        const char* sName;
        GFXColor Scene::*pMember;
        GFXColor iNew;
        GFXColor iCleared;
    };
    // A new scene and a cleared one do not agree on every colour: fog starts as 0x7F7F7FFF and is
    // cleared to 0x808080FF. That is why each row has two values.
    const ColorCase colors[] = {
        {"fog", &Scene::oFogColor, 0x7F7F7FFFu, 0x808080FFu},
        {"ambient", &Scene::oAmbientColor, 0x808080FFu, 0x808080FFu},
        {"shadow ambient", &Scene::oShadowAmbientColor, 0x7F7F7FFFu, 0x808080FFu},
        {"background", &Scene::oBackgroundColor, 0x8C80A0FFu, 0x8C808CFFu},
        {"sky box", &Scene::oSkyBoxColor, 0x7F7F7FFFu, 0x7F7F7FFFu},
    };
    SceneWorld w;
    Scene& scene = *w.pScene;
    EXPECT_EQ(scene.iNextObjectID, 1u);
    EXPECT_EQ(scene.iFlags, 0u);
    EXPECT_EQ(scene.iFogFlags, 1u);
    EXPECT_EQ(scene.aWorkObjects.GetCapacity(), 64u);
    EXPECT_EQ(scene.aFrameSensors.GetCapacity(), 64u);
    for (const FloatCase& c : floats) EXPECT_FLOAT_EQ(scene.*c.pMember, c.fNew) << c.sName;
    for (const ColorCase& c : colors) EXPECT_EQ(scene.*c.pMember, c.iNew) << c.sName;

    // Overwrites every listed setting first, so that a default seen after Clear must come from
    // Clear and cannot be left over from the constructor.
    for (const FloatCase& c : floats) scene.*c.pMember = kUnchanged;
    for (const ColorCase& c : colors) scene.*c.pMember = 0x12345678u;
    scene.oBackgroundTextureUVScale = Vector2(2.0f, 3.0f);
    // Clear drops these flags, the persistent one included, while the name and the ID survive it.
    scene.iFlags = Scene::kFlagLoaded | Scene::kFlagPersistent | Scene::kFlagPaused;
    scene.oName = "Kept";
    scene.iID = 77;
    scene.Clear();
    for (const FloatCase& c : floats) EXPECT_FLOAT_EQ(scene.*c.pMember, c.fCleared) << c.sName;
    for (const ColorCase& c : colors) EXPECT_EQ(scene.*c.pMember, c.iCleared) << c.sName;
    EXPECT_EQ(scene.oBackgroundTextureUVScale.y, 3.0f) << "texture placement kept";
    EXPECT_EQ(scene.iFlags, 0u);
    EXPECT_STREQ(scene.oName.CStr(), "Kept");
    EXPECT_EQ(scene.iID, 77u);
}

TEST(SceneTest, ClearAndDestructionRunInOrder) {
    SceneWorld w;
    SceneFactory factory;
    Kernel::GetInstance()->pSceneFactory = &factory;
    Scene* scene = factory.GetScene(String("Level"));
    // The world's own scene is given up and replaced by the factory's, so the world's helpers
    // below work on a scene that the factory knows by name.
    w.pScene->Release();
    w.pScene = scene;
    // The scene's managers are swapped for ones that write to Trace(), which makes the order of
    // their clearing and destruction visible.
    w.Replace(scene->pSoundManager, new RecordingSound);
    w.Replace(scene->pDynamicsManager, new RecordingDynamics);
    w.Replace(scene->pSectorManager, new RecordingSectors);
    w.Replace(scene->pNavigationManager, new RecordingNavigation);
    w.Replace(scene->pLightmapManager, new RecordingLightmaps);
    Object* camera = w.AddCamera();
    w.Add(Object::kTypeCollider);
    w.pScene->AddObjectTag(String("eye"), camera->GetID());
    w.pScene->AddPlayer(4);
    // Clear must take the scene out of the kernel's render target, so that the kernel is not left
    // pointing at an emptied scene.
    Kernel::GetInstance()->pSceneToRenderOnMainRenderTarget = scene;
    const u32 used = UsedObjects();
    Trace().clear();

    scene->Clear();
    EXPECT_THAT(Trace(), ElementsAre("clear lightmaps", "clear navigation", "clear sectors", "clear sound",
                                     "flush particles", "clear dynamics"));
    // The camera is held by the scene, as the active camera and by the tag "eye". The count falls
    // by 2 only if all three references are given up and the collider goes as well.
    EXPECT_EQ(UsedObjects(), used - 2) << "camera and collider gone, tag and camera references included";
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->oPlayers.GetCount(), 0u);
    EXPECT_EQ(scene->oTagObjects.GetCount(), 0u);
    EXPECT_FALSE(scene->oFastAccessCache.HasColliders());
    EXPECT_EQ(Kernel::GetInstance()->pSceneToRenderOnMainRenderTarget, nullptr);

    Trace().clear();
    LogLines log;
    // The world must forget the scene before the next line destroys it, or it would be left with a
    // pointer to a freed scene.
    w.pScene = nullptr;
    scene->Release();
    // Destruction clears the scene once more before the managers go, so none of them is cleared
    // after its destructor has run. The order of the destructors is its own and not the reverse of
    // the clearing.
    EXPECT_THAT(Trace(), ElementsAre("clear lightmaps", "clear navigation", "clear sectors", "clear sound",
                                     "flush particles", "clear dynamics", "~navigation", "~dynamics", "~lightmaps",
                                     "~sectors", "~sound"));
    EXPECT_EQ(LogLines::Lines(), std::vector<std::string>{"M Closed Scene 'Level'"});
    // A name still listed would lead to the freed scene; instead a new one is made, and its single
    // reference belongs to the caller.
    Scene* again = factory.GetScene(String("Level"));
    EXPECT_EQ(again->GetRefCount(), 1u) << "the dead scene left the factory's list";
    again->Release();
    // The factory is a local variable, so the kernel has to let go of it before the test returns.
    Kernel::GetInstance()->pSceneFactory = nullptr;
}

// Objects built while a kernel is in editor mode carry edition data, which a runtime record does not hold: those of
// a world in editor mode must not come back to the pool that later runtime tests take from.
TEST(SceneTest, AnEditorWorldLeavesThePoolOfRuntimeObjects) {
    Kernel* kernel = Kernel::GetInstance();
    // The kernel is shared by the tests, so its mode is noted here and put back on the last line.
    const Kernel::Mode mode = kernel->iMode;
    kernel->iMode = Kernel::kModeEditor;
    {
        // The block makes the world end while the kernel is still in editor mode, before the
        // switch below, so its objects are given back by then.
        SceneWorld w;
        Object* object = w.Add(Object::kTypeLight);
        EXPECT_NE(object->pEditionData, nullptr);
    }
    kernel->iMode = Kernel::kModeRuntime;
    // Taken straight after an editor light was given up, so a light handed on with its edition
    // data would show up here.
    Object* object = ObjectTest::NewObject(Object::kTypeLight);
    EXPECT_EQ(object->pEditionData, nullptr);
    object->Release();
    kernel->iMode = mode;
}

}  // namespace
