/*
 * Checks how an Object notifies its attribute blocks and controllers, counts references, gathers
 * its bounding box, updates, fades and copies itself. Recording subclasses of the blocks and
 * controllers append each call to one shared log, and the fixture registers the block recorders as
 * creators so that objects made during a test carry them. A typical test makes objects through the
 * fixture's factory, clears the log once the setup is done, runs one operation and compares log,
 * reference counts or boxes. The log and the table of prepared boxes are function statics that
 * outlive a test, so SetUp empties both before a test body runs.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using ObjectTest::LogLines;
using ObjectTest::OwnFactory;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every call the recording blocks and controllers received, in order, as "Kind.Operation", prefixed with
// "<ID>:" when the owner has an ID.
std::vector<std::string>& Calls() {
    // Kept until the program ends, so blocks and controllers destroyed late can still log. Entries
    // stay until a caller clears them through the returned reference.
    static std::vector<std::string> calls;
    return calls;
}

// Calls whose text contains `part`, in order.
std::vector<std::string> CallsWith(const char* part) {
    // A plain substring match on a copy of the entries: ".Box" picks box queries of any kind and
    // ID, while "2:Shape.Update" would also match an object with ID 12, so IDs in a test should
    // not end in one another.
    std::vector<std::string> kept;
    for (const std::string& call : Calls()) {
        if (call.find(part) != std::string::npos) kept.push_back(call);
    }
    return kept;
}

// An owner with ID 0 and a null owner both log without a prefix: ID 7 gives "7:Shape.Box", ID 0
// gives "Shape.Box". Tests with a single object leave the ID out to keep the expected lists short.
void Record(const Object* owner, const char* kind, const char* operation) {
    std::string call = (owner && owner->GetID()) ? std::to_string(owner->GetID()) + ":" : "";
    Calls().push_back(call + kind + "." + operation);
}

// Boxes the recording blocks report, by type bit: (result, box). A bit not listed answers as its kind does.
std::map<u32, std::pair<bool, Box>>& Boxes() {
    static std::map<u32, std::pair<bool, Box>> boxes;
    return boxes;
}

// Turns a single type bit into its name by slot position, so 1u << 4 gives "Shape". The names must
// stand in slot order with one entry per slot. A value with no bit or several bits set matches no
// slot and gives "?".
const char* BlockName(u32 bit) {
    static const char* const names[] = {"Camera",   "Group",    "Light",     "Sfx",      "Shape",
                                        "Sensor",   "Occluder", "Collider",  "Reflector", "Projector"};
    for (u32 slot = 0; slot < Object::kAttributesSlotCount; ++slot) {
        if (bit == (1u << slot)) return names[slot];
    }
    return "?";
}

// A block of the engine's kind that records every notification before doing what its kind does.
template <class Base, u32 BIT>
class Recording : public Base {
public:
    // Runs before the Base destructor, while pOwner can still be read. The prefix is taken from
    // the owner at that moment, so an entry such as "7:Shape.~" needs the owner to keep its ID
    // until its blocks are gone.
    ~Recording() override { Log("~"); }
    // This override and the other notification overrides below end with the log entry.
    // ComputeBoundingBox is the one that can go on to the code of Base.
    void OnObjectModelChanged() override { Log("ModelChanged"); }
    void OnObjectParentChanged() override { Log("ParentChanged"); }
    void OnObjectSceneWillChange() override { Log("SceneWillChange"); }
    void OnObjectSceneChanged() override { Log("SceneChanged"); }
    void OnObjectUpdate() override { Log("Update"); }
    void OnObjectReinit() override { Log("Reinit"); }
    void OnObjectRunOneFrame(float) override { Log("Run"); }
    void OnObjectChanged() override { Log("Changed"); }
    // Logs the query first, so a test sees which blocks were asked and in what order even when the
    // answer is no box.
    bool ComputeBoundingBox(Box& box) const override {
        Log("Box");
        auto found = Boxes().find(BIT);
        if (found == Boxes().end()) return Base::ComputeBoundingBox(box);
        // The box is written even when the prepared result is false, so a caller that ignored the
        // result would pick up the box of a block that claims to have none.
        box = found->second.second;
        return found->second.first;
    }

private:
    // The explicit this-> is required: Base is a template parameter, so the compiler does not look
    // in it for an unqualified pOwner.
    void Log(const char* operation) const { Record(this->pOwner, BlockName(BIT), operation); }
};

// Each instantiation is an ordinary function without parameters, which lets its address be stored
// as a Creator although the block class differs per kind.
template <class Base, u32 BIT>
ObjectAttributes* MakeRecording() {
    return new Recording<Base, BIT>;
}

// Indexed by slot: entry i has to build the block for type bit 1u << i, because SetUp registers it
// under exactly that bit. A swapped pair would put a block of the wrong kind behind a bit.
const ObjectAttributes::Creator kRecordingCreators[Object::kAttributesSlotCount] = {
    &MakeRecording<ObjectCameraAttributes, Object::kTypeCamera>,
    &MakeRecording<ObjectGroupAttributes, Object::kTypeGroup>,
    &MakeRecording<ObjectLightAttributes, Object::kTypeLight>,
    &MakeRecording<ObjectSfxAttributes, Object::kTypeSfx>,
    &MakeRecording<ObjectShapeAttributes, Object::kTypeShape>,
    &MakeRecording<ObjectSensorAttributes, Object::kTypeSensor>,
    &MakeRecording<ObjectOccluderAttributes, Object::kTypeOccluder>,
    &MakeRecording<ObjectColliderAttributes, Object::kTypeCollider>,
    &MakeRecording<ObjectReflectorAttributes, Object::kTypeReflector>,
    &MakeRecording<ObjectProjectorAttributes, Object::kTypeProjector>,
};

// Logs without an owner ID, like the controller recorders below. The overrides use a comma
// expression to push the entry and then report success, and they do not run the base behaviour.
class RecordingAI : public AIInstance {
public:
    explicit RecordingAI(AIModel* model) : AIInstance(model) {}
    ~RecordingAI() override { Calls().push_back("AI.~"); }
    bool RunOneFrame() override { return Calls().push_back("AI.Run"), true; }
    bool Reinit() override { return Calls().push_back("AI.Reinit"), true; }
    void OnObjectActivate() override { Calls().push_back("AI.Activate"); }
    void OnObjectDeactivate() override { Calls().push_back("AI.Deactivate"); }
};

// Tells a forced run from an ordinary one by the entry's name, so an expected "Anim.Run" also
// checks that the frame was not forced.
class RecordingAnim : public AnimController {
public:
    ~RecordingAnim() override { Calls().push_back("Anim.~"); }
    bool RunOneFrame(float, const Object*, bool force) override {
        return Calls().push_back(force ? "Anim.RunForced" : "Anim.Run"), true;
    }
    bool Reinit() override { return Calls().push_back("Anim.Reinit"), true; }
};

class RecordingNAV : public NAVController {
public:
    ~RecordingNAV() override { Calls().push_back("NAV.~"); }
    bool RunOneFrame(float) override { return Calls().push_back("NAV.Run"), true; }
    bool Reinit() override { return Calls().push_back("NAV.Reinit"), true; }
};

class RecordingDYN : public DYNController {
public:
    ~RecordingDYN() override { Calls().push_back("DYN.~"); }
    bool Reinit() override { return Calls().push_back("DYN.Reinit"), true; }
};

// The one controller recorder that also logs OnObjectUpdate, which shows where the sound
// controller comes in relative to the blocks during an object's update.
class RecordingSound : public SoundController {
public:
    ~RecordingSound() override { Calls().push_back("Sound.~"); }
    void OnObjectUpdate() override { Calls().push_back("Sound.Update"); }
    bool RunOneFrame(float) override { return Calls().push_back("Sound.Run"), true; }
    bool Reinit() override { return Calls().push_back("Sound.Reinit"), true; }
};

// Does by hand what makes a controller present: owner, slot pointer and status bit, all three set
// together. The slot must be empty beforehand, since its old pointer is overwritten without being
// destroyed. The object owns the controller afterwards and deletes it when it dies. T has to
// derive from the slot's class, or the assignment does not compile.
template <class T, class Slot>
void Install(Object* object, Slot*& slot, u32 bit) {
    T* controller = new T;
    controller->pOwner = object;
    slot = controller;
    object->iStatusFlags |= bit;
}

// Installs the recording blocks for every type bit while a test runs, and makes objects from a factory of its own.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entries from an earlier test, including destructor calls made at its very end, must not
        // show up in this one.
        Calls().clear();
        Boxes().clear();
        for (u32 slot = 0; slot < Object::kAttributesSlotCount; ++slot) {
            // SetCreator returns the creator it replaces, which is kept under the same slot index
            // so that TearDown can put it back.
            aPrevious[slot] = ObjectAttributes::SetCreator(1u << slot, kRecordingCreators[slot]);
        }
        // Fills pModel with the model every RecordingAI is built on. The fixture holds this
        // reference until TearDown.
        AIModel::Create(pModel);
    }
    void TearDown() override {
        // Creators are registered globally, so without this step tests that run later in the same
        // program would still get recording blocks.
        for (u32 slot = 0; slot < Object::kAttributesSlotCount; ++slot) {
            ObjectAttributes::SetCreator(1u << slot, aPrevious[slot]);
        }
        pModel->Release();
    }
    // The returned object carries one reference that belongs to the test, which has to Release it.
    // An id of 0 means no ID.
    Object* Make(u32 type, u32 id = 0) { return oFactory->CreateObject(type, id); }
    // Gives the object one recording controller of each kind.
    void GiveControllers(Object* object) {
        // AI differs from the other kinds: the controller is the engine's own, and the recorder is
        // an instance inside it. "AI." entries therefore show that the controller passes calls on
        // to its instances. The controller must exist before GetAIController can be used here.
        object->CreateAIController();
        object->GetAIController()->aInstances.Add(new RecordingAI(pModel));
        Install<RecordingAnim>(object, object->pAnimController, Object::kControllerAnim);
        Install<RecordingNAV>(object, object->pNAVController, Object::kControllerNAV);
        Install<RecordingDYN>(object, object->pDYNController, Object::kControllerDYN);
        Install<RecordingSound>(object, object->pSoundController, Object::kControllerSound);
    }

    // GoogleTest builds a new fixture for each test, so GetUsedCount covers just the objects of
    // the running test and can be compared with 0 at its end.
    OwnFactory oFactory;
    AIModel* pModel = nullptr;
    ObjectAttributes::Creator aPrevious[Object::kAttributesSlotCount];
};

// The scene link and the parent link each hold one reference next to the creator's own. Setting
// the same link again must not add one.
TEST_F(ObjectTest, ReferencesFollowTheLinksAndTheLastDropReturnsTheObjectAsNew) {
    Scene* scene = new Scene;
    Object* group = Make(Object::kTypeGroup);
    Object* object = Make(Object::kTypeShape, 7);
    struct Step {
        const char* sWhat;
        std::function<void()> fRun;
        u32 iReferences;
        bool bHasParent;
    };
    // The steps act on one object and build on each other, so their order matters: 1 for the
    // creator, 2 with the scene, 3 with the parent, then back to 2 and 1 as the parent and the
    // creator let go.
    const Step steps[] = {
        {"creation", [] {}, 1, false},
        {"scene link", [&] { object->SetScene(scene); }, 2, false},
        {"the same scene again", [&] { object->SetScene(scene); }, 2, false},
        {"parent link", [&] { object->SetParent(group, false); }, 3, true},
        {"the same parent again", [&] { object->SetParent(group, false); }, 3, true},
        {"parent dropped", [&] { object->SetParent(nullptr, false); }, 2, false},
        {"the creator's reference dropped", [&] { object->Release(); }, 1, false},
    };
    for (const Step& step : steps) {
        step.fRun();
        EXPECT_EQ(object->GetRefCount(), step.iReferences) << step.sWhat;
        EXPECT_EQ((object->iStatusFlags & Object::kStatusHasParent) != 0, step.bHasParent) << step.sWhat;
    }

    // Taken while the object is still alive. The group is in use as well, so the check looks for a
    // drop by one and not for zero.
    const u32 used = oFactory->GetUsedCount();
    // Frees the object, so from here on the pointer serves as an address to compare with and must
    // not be dereferenced.
    object->SetScene(nullptr);
    EXPECT_EQ(oFactory->GetUsedCount(), used - 1) << "the scene's was the last reference";
    EXPECT_EQ(CallsWith("7:Shape.~").size(), 1u);

    // Type 0 asks for an object without blocks. As the same node comes back, the checks below
    // prove that nothing of its former life is left: neither ID 7, the scene, the shape block nor
    // any status bit.
    Object* next = Make(0u);
    EXPECT_EQ(next, object) << "the node freed last is handed out first";
    EXPECT_EQ(next->GetRefCount(), 1u);
    EXPECT_EQ(next->iType, 0u);
    EXPECT_EQ(next->GetID(), 0u);
    EXPECT_EQ(next->pScene, nullptr);
    EXPECT_EQ(next->iStatusFlags, 0u);
    EXPECT_EQ(next->iStateFlags, static_cast<u32>(Object::kStateActive));
    EXPECT_EQ(next->GetAttributes(Object::kTypeShape), nullptr);
    next->Release();
    group->Release();
    scene->Release();
}

// Adding top below middle, which already sits below top, would close the parent chain into a ring.
// The refused calls return false, while adding a child that is already there counts as success.
// The count of 2 is the creator's reference plus the one from the parent link.
TEST_F(ObjectTest, AGroupNeverTakesItselfOrAnAncestor) {
    Object* top = Make(Object::kTypeGroup, 1);
    Object* middle = Make(Object::kTypeGroup, 2);
    ASSERT_TRUE(top->GetGroupAttributes()->AddSubObject(middle, false));
    EXPECT_TRUE(top->GetGroupAttributes()->AddSubObject(middle, false)) << "already there";
    EXPECT_EQ(middle->GetRefCount(), 2u) << "adding again takes nothing";
    EXPECT_FALSE(middle->GetGroupAttributes()->AddSubObject(top, false));
    EXPECT_FALSE(middle->GetGroupAttributes()->AddSubObject(middle, false));
    EXPECT_TRUE(top->IsAncestorOf(*middle));
    EXPECT_FALSE(middle->IsAncestorOf(*top));
    EXPECT_FALSE(top->IsAncestorOf(*top)) << "not its own ancestor";
    middle->Release();
    top->Release();
}

TEST_F(ObjectTest, CreatingPresentBlocksTellsOnlyTheNewOnes) {
    Object* object = Make(Object::kTypeLight);
    ObjectAttributes* light = object->GetAttributes(Object::kTypeLight);
    // Drops what making the light block logged, leaving the calls caused by CreateAttributes.
    Calls().clear();
    // The mask names Projector first, yet the new blocks are told in slot order, so Camera comes
    // first. The existing light block keeps its address and hears nothing.
    EXPECT_TRUE(object->CreateAttributes(Object::kTypeProjector | Object::kTypeLight | Object::kTypeCamera));
    EXPECT_EQ(object->GetAttributes(Object::kTypeLight), light);
    EXPECT_THAT(CallsWith(".Changed"), ElementsAre("Camera.Changed", "Projector.Changed"));
    EXPECT_EQ(object->iType, static_cast<u32>(Object::kTypeCamera | Object::kTypeLight | Object::kTypeProjector));
    object->Release();
}

TEST_F(ObjectTest, DroppedBySceneUnlinkItIsToldAndReinitialisedBeforeItDies) {
    Scene* scene = new Scene;
    Object* object = Make(Object::kTypeProjector | Object::kTypeCamera | Object::kTypeLight);
    GiveControllers(object);
    object->SetScene(scene);
    // Leaves the scene link as the only reference, so the unlink below is also what destroys the
    // object.
    object->Release();
    Calls().clear();

    // All blocks hear of the change before it happens and again after it, then the controllers are
    // reinitialised, and only then does the object die, blocks before controllers. Releasing the
    // scene's reference any earlier would send these calls to a dead object. The controllers'
    // order here, AI first and Sound last, differs from that of Object::Reinit, which the next
    // test covers.
    object->SetScene(nullptr);
    EXPECT_THAT(Calls(), ElementsAre("Camera.SceneWillChange", "Light.SceneWillChange", "Projector.SceneWillChange",
                                     "Camera.SceneChanged", "Light.SceneChanged", "Projector.SceneChanged",
                                     "AI.Reinit", "Anim.Reinit", "NAV.Reinit", "DYN.Reinit", "Sound.Reinit",
                                     "Camera.~", "Light.~", "Projector.~", "AI.~", "Anim.~", "NAV.~", "DYN.~",
                                     "Sound.~"));
    EXPECT_EQ(oFactory->GetUsedCount(), 0u);
    scene->Release();
}

TEST_F(ObjectTest, ReinitFrameUpdateAndActivationKeepTheirOrders) {
    Object* object = Make(Object::kTypeShape | Object::kTypeSfx | Object::kTypeLight);
    GiveControllers(object);
    // Reinit and the frame start with the controllers and end with the blocks, whereas OnUpdate
    // tells the blocks first and the sound controller last. In a frame only the Sfx block is run,
    // although light and shape blocks are present. Activation reaches the AI instance and leaves
    // no entry from the others.
    const std::pair<std::function<void()>, std::vector<std::string>> cases[] = {
        {[&] { object->Reinit(); },
         {"NAV.Reinit", "DYN.Reinit", "Sound.Reinit", "Anim.Reinit", "AI.Reinit", "Light.Reinit", "Sfx.Reinit",
          "Shape.Reinit"}},
        {[&] { object->RunOneFrame(0.25f, nullptr); }, {"NAV.Run", "Sound.Run", "Anim.Run", "AI.Run", "Sfx.Run"}},
        {[&] { object->OnUpdate(); }, {"Light.Update", "Sfx.Update", "Shape.Update", "Sound.Update"}},
        {[&] {
             object->OnActivate();
             object->OnDeactivate();
         },
         {"AI.Activate", "AI.Deactivate"}},
    };
    for (const auto& c : cases) {
        Calls().clear();
        c.first();
        EXPECT_EQ(Calls(), c.second);
    }
    object->Release();

    Object* falling = Make(Object::kTypeShape);
    Install<RecordingDYN>(falling, falling->pDYNController, Object::kControllerDYN);
    // Clears the entries from making the object, so the empty log speaks for the frame alone: the
    // shape block is neither run nor updated by it.
    Calls().clear();
    falling->RunOneFrame(0.25f, nullptr);
    EXPECT_THAT(Calls(), IsEmpty()) << "the dynamics manager steps the body, not the object";
    falling->Release();
}

TEST_F(ObjectTest, ControllerSlotsAndBitsGoTogether) {
    Object* object = Make(0u);
    EXPECT_TRUE(object->CreateNAVController());
    EXPECT_TRUE(object->iStatusFlags & Object::kControllerNAV);
    EXPECT_EQ(object->pNAVController->pOwner, object);
    object->DestroyNAVController();
    EXPECT_EQ(object->pNAVController, nullptr);
    // Sets the bit with no controller behind it. DestroySoundController must not stop at the null
    // pointer, or the object would go on claiming a controller it does not have.
    object->iStatusFlags |= Object::kControllerSound;
    object->DestroySoundController();
    EXPECT_FALSE(object->iStatusFlags & Object::kControllerSound) << "an empty slot still clears its bit";
    object->Release();
}

TEST_F(ObjectTest, TheBoxGathersBlocksInItsOwnOrderAndFallsBackOnTheUnitCube) {
    // 0x3FF has its ten low bits set, one for each kind of block. The expected list shows that
    // boxes are asked for in an order of their own, shape first, and not in slot order.
    Object* all = Make(0x3FFu);
    Calls().clear();
    all->UpdateBoundingBox();
    EXPECT_THAT(CallsWith(".Box"), ElementsAre("Shape.Box", "Occluder.Box", "Group.Box", "Sensor.Box", "Light.Box",
                                               "Reflector.Box", "Projector.Box", "Sfx.Box"))
        << "camera and collider are never asked";
    all->Release();

    const Box none;
    // The fallback cube has edge length 1 and is centred on the object's position: (3, 4, 5) minus
    // and plus 0.5 gives these corners.
    const Box unitAtPosition(Vector3(2.5f, 3.5f, 4.5f), Vector3(3.5f, 4.5f, 5.5f));
    struct Case {
        const char* sWhat;
        u32 iType;
        std::map<u32, std::pair<bool, Box>> oBoxes;
        Box oExpected;
    };
    // The second case merges shape and projector to (-1, 1, 1) and (2, 2, 5); had the all-zero
    // light counted, the minimum would be (-1, 0, 0). In the third case the sensor reports no box,
    // so the light's box is taken as it is. Merging it with the sensor's zeros would pull the
    // minimum down to 0. When nothing usable is left, the unit cube stands in.
    const Case cases[] = {
        {"no block", 0, {}, unitAtPosition},
        {"all-zero light after a shape is ignored",
         Object::kTypeShape | Object::kTypeLight | Object::kTypeProjector,
         {{Object::kTypeShape, {true, Box(Vector3(1, 1, 1), Vector3(2, 2, 2))}},
          {Object::kTypeLight, {true, none}},
          {Object::kTypeProjector, {true, Box(Vector3(-1, 1, 1), Vector3(0, 1.5f, 5))}}},
         Box(Vector3(-1, 1, 1), Vector3(2, 2, 5))},
        {"a block without box leaves the next one first",
         Object::kTypeSensor | Object::kTypeLight,
         {{Object::kTypeSensor, {false, none}}, {Object::kTypeLight, {true, Box(Vector3(7, 7, 7), Vector3(8, 8, 8))}}},
         Box(Vector3(7, 7, 7), Vector3(8, 8, 8))},
        {"only all-zero boxes", Object::kTypeShape | Object::kTypeOccluder,
         {{Object::kTypeShape, {true, none}}, {Object::kTypeOccluder, {true, none}}}, unitAtPosition},
    };
    for (const Case& c : cases) {
        Boxes() = c.oBoxes;
        Object* object = Make(c.iType);
        // The expected boxes from blocks are not shifted by this translation, so what a block
        // reports is taken as world space. Only the fallback cube follows the position.
        object->oTransform.SetTranslation(Vector3(3, 4, 5), kParentSpace);
        object->Update(true);
        EXPECT_EQ(object->oBoundingBox.min, c.oExpected.min) << c.sWhat;
        EXPECT_EQ(object->oBoundingBox.max, c.oExpected.max) << c.sWhat;
        EXPECT_EQ(object->oBoundingSphere.centre, c.oExpected.GetCentre()) << c.sWhat;
        // The sphere encloses the box, so its radius is half the diagonal. The merged box measures
        // 3 by 1 by 4, which gives sqrt(26) / 2, about 2.55.
        EXPECT_FLOAT_EQ(object->oBoundingSphere.radius, 0.5f * (c.oExpected.max - c.oExpected.min).GetLength())
            << c.sWhat;
        // No Update follows, so removing blocks has to refresh box and sphere by itself. Without
        // any block the unit cube returns, with a radius of sqrt(3) / 2.
        object->DestroyAttributes(Object::kTypeAll);
        EXPECT_EQ(object->iType, 0u) << c.sWhat;
        EXPECT_EQ(object->oBoundingBox.min, unitAtPosition.min) << c.sWhat << ", every block gone";
        EXPECT_FLOAT_EQ(object->oBoundingSphere.radius, std::sqrt(3.0f) / 2.0f) << c.sWhat;
        object->Release();
    }

    // Boxes() still holds the last case's entries for shape and occluder. They have no effect
    // here, as the group has neither block and the child has none at all.
    Object* group = Make(Object::kTypeGroup);
    Object* child = Make(0u);
    group->oTransform.SetTranslation(Vector3(10, 0, 0), kParentSpace);
    child->oTransform.SetTranslation(Vector3(1, 0, 0), kParentSpace);
    group->GetGroupAttributes()->AddSubObject(child, false);
    group->Update(false);
    EXPECT_EQ(child->oBoundingBox.GetCentre(), Vector3(11, 0, 0)) << "a sub-object's cube sits at its world position";
    child->Release();
    group->Release();
}

// The result of Update tells whether the transform was brought up to date. Recomputing the box
// alone still returns false, as the third step shows.
TEST_F(ObjectTest, UpdateRunsOnlyWhatIsOutOfDate) {
    Object* object = Make(Object::kTypeShape);
    struct Step {
        const char* sWhat;
        bool bForce;
        u32 iStateFlags;
        bool bUpdated;
        std::vector<std::string> aCalls;
    };
    const Step steps[] = {
        {"a new object needs its transform", false, 0, true, {"Shape.Update", "Shape.Box"}},
        {"up to date", false, 0, false, {}},
        {"box out of date only", false, Object::kStateBoundingBoxOutOfDate, false, {"Shape.Box"}},
        {"forced", true, 0, true, {"Shape.Update", "Shape.Box"}},
    };
    for (const Step& step : steps) {
        // Raises the step's flag on an object that the previous step left up to date, so the steps
        // have to run in this order.
        object->iStateFlags |= step.iStateFlags;
        Calls().clear();
        EXPECT_EQ(object->Update(step.bForce), step.bUpdated) << step.sWhat;
        EXPECT_EQ(Calls(), step.aCalls) << step.sWhat;
        EXPECT_FALSE(object->iStateFlags & Object::kStateBoundingBoxOutOfDate) << step.sWhat;
        EXPECT_TRUE(object->IsUpToDate(true)) << step.sWhat;
    }
    object->Release();
}

TEST_F(ObjectTest, AGroupUpdatesAfterASubObjectThatMoved) {
    Object* group = Make(Object::kTypeGroup | Object::kTypeShape, 1);
    Object* still = Make(Object::kTypeShape, 2);
    Object* moved = Make(Object::kTypeShape, 3);
    for (Object* sub : {still, moved}) {
        group->GetGroupAttributes()->AddSubObject(sub, false);
        // Gives up the creator's reference. The group's link now keeps the sub-object alive until
        // the group is released.
        sub->Release();
    }
    group->Update(true);
    // Only this sub-object is out of date now. IsUpToDate(false) looks at the group alone and
    // stays true, while IsUpToDate(true) includes what is below it.
    moved->oTransform.SetTranslation(Vector3(5, 0, 0), kParentSpace);
    EXPECT_TRUE(group->IsUpToDate(false));
    EXPECT_FALSE(group->IsUpToDate(true));

    Calls().clear();
    // The moved sub-object is finished, box included, before the group starts, because the group's
    // box is gathered from its sub-objects. Object 2 did not move and leaves no entry.
    EXPECT_TRUE(group->Update(false));
    EXPECT_THAT(Calls(), ElementsAre("3:Shape.Update", "3:Shape.Box", "1:Group.Update", "1:Shape.Update",
                                     "1:Shape.Box", "1:Group.Box"));
    // The moved cube is centred at x = 5 and ends at 5.5, while the one that stayed at the origin
    // begins at -0.5.
    EXPECT_EQ(group->oBoundingBox.max.x, 5.5f) << "the group's box takes in the moved sub-object";
    EXPECT_EQ(group->oBoundingBox.min.x, -0.5f);

    // The sub-objects' own translations are unchanged, but their world positions depend on the
    // group, so both have to be updated although neither was touched.
    group->oTransform.SetTranslation(Vector3(0, 10, 0), kParentSpace);
    Calls().clear();
    EXPECT_TRUE(group->Update(false));
    EXPECT_EQ(CallsWith("2:Shape.Update").size(), 1u) << "a moved group forces the sub-objects that did not move";
    EXPECT_EQ(still->oBoundingBox.GetCentre(), Vector3(0, 10, 0));
    EXPECT_EQ(group->oBoundingBox.max.y, 10.5f);
    group->Release();
}

TEST_F(ObjectTest, AnUpdateReachingASubObjectFirstCarriesTheMovedAncestorsWholeTreeAlong) {
    // top > middle > {first, second}. After top moves, an update of second alone (a block refreshing its owner does
    // this) brings top's transform up to date on the way; top's box and the other objects must follow it too, or
    // every later update would find them up to date where top was.
    Object* top = Make(Object::kTypeGroup | Object::kTypeShape, 1);
    Object* middle = Make(Object::kTypeGroup | Object::kTypeShape, 2);
    Object* first = Make(Object::kTypeShape, 3);
    Object* second = Make(Object::kTypeShape, 4);
    top->GetGroupAttributes()->AddSubObject(middle, false);
    middle->GetGroupAttributes()->AddSubObject(first, false);
    middle->GetGroupAttributes()->AddSubObject(second, false);
    for (Object* sub : {middle, first, second}) sub->Release();
    top->Update(true);
    for (bool force : {false, true}) {
        // The place differs between the passes, 10 and then 20, so top really moves each time and
        // boxes left from the first pass cannot satisfy the second.
        const Vector3 place(0, force ? 20.0f : 10.0f, 0);
        top->oTransform.SetTranslation(place, kParentSpace);
        EXPECT_TRUE(second->Update(force)) << "forced " << force;
        // Only top has a translation, so all the cubes, and the group boxes around them, share its
        // position as their centre. One expected value therefore fits all four objects.
        for (Object* object : {top, middle, first, second}) {
            EXPECT_EQ(object->oBoundingBox.GetCentre(), place) << "object " << object->GetID() << ", forced " << force;
            EXPECT_TRUE(object->IsUpToDate(true)) << "object " << object->GetID();
        }
    }
    EXPECT_FALSE(second->Update(false)) << "nothing moved since";
    EXPECT_FALSE(top->Update(false)) << "nothing moved since";
    top->Release();
}

TEST_F(ObjectTest, DistanceClippingFades) {
    struct Case {
        const char* sWhat;
        u32 iStatusFlags;
        float fFadeTime, fTimer, fOpacity, fDistance;
        float fExpectedTimer, fExpectedOpacity;
    };
    // Near 100, far 125, frame time 0.1.
    const u32 on = Object::kStatusDistanceClipping;
    // The timer's sign gives the direction. Fading in it climbs to T and opacity is t / T: 0.1 /
    // 0.5 = 0.2. Fading out it falls to -T and opacity is (T - |t|) / T: (0.5 - 0.1) / 0.5 = 0.8.
    // A reversal restarts from zero, so 0.2 becomes -0.1. Between near and far a running fade goes
    // on but none starts. With T = 0 the opacity switches at once, both limits included. Settled
    // cases plant an opacity such as 0.7 to show that it is not rewritten.
    const Case cases[] = {
        {"clipping off", 0, 0.5f, 0.0f, 0.3f, 10.0f, 0.0f, 0.3f},
        {"T = 0, near", on, 0.0f, 0.0f, 0.3f, 100.0f, 0.0f, 1.0f},
        {"T = 0, far", on, 0.0f, 0.0f, 0.3f, 125.0f, 0.0f, 0.0f},
        {"T = 0 keeps the opacity between near and far", on, 0.0f, 0.0f, 0.3f, 110.0f, 0.0f, 0.3f},
        {"fade in starts", on, 0.5f, 0.0f, 0.0f, 50.0f, 0.1f, 0.2f},
        {"fade in stops at T", on, 0.5f, 0.45f, 0.9f, 50.0f, 0.5f, 1.0f},
        {"faded in: nothing changes", on, 0.5f, 0.5f, 0.7f, 50.0f, 0.5f, 0.7f},
        {"fade out starts", on, 0.5f, 0.0f, 1.0f, 200.0f, -0.1f, 0.8f},
        {"faded out: nothing changes", on, 0.5f, -0.5f, 0.3f, 200.0f, -0.5f, 0.3f},
        {"fade in reversed at 0.2 gives (T - t) / T", on, 0.5f, 0.2f, 0.4f, 200.0f, -0.1f, 0.8f},
        {"fade in goes on between near and far", on, 0.5f, 0.2f, 0.4f, 110.0f, 0.3f, 0.6f},
        {"fade out goes on between near and far", on, 0.5f, -0.2f, 0.6f, 110.0f, -0.3f, 0.4f},
        {"settled between near and far", on, 0.5f, 0.5f, 1.0f, 110.0f, 0.5f, 1.0f},
    };
    // Near and far are not set in this test, so the table relies on the distances a new object
    // starts with.
    Object* object = Make(0u);
    for (const Case& c : cases) {
        // Overwriting all status flags is harmless for this object, as it has no parent and no
        // controller whose bit could be lost.
        object->iStatusFlags = c.iStatusFlags;
        object->fClippingFadeTime = c.fFadeTime;
        object->fClippingFadeTimer = c.fTimer;
        object->fClippingOpacity = c.fOpacity;
        object->UpdateDistanceClipping(c.fDistance, 0.1f);
        EXPECT_NEAR(object->fClippingFadeTimer, c.fExpectedTimer, 1e-6f) << c.sWhat;
        EXPECT_NEAR(object->fClippingOpacity, c.fExpectedOpacity, 1e-6f) << c.sWhat;
    }
    object->Release();
}

TEST_F(ObjectTest, AGroupHidesAndKeepsOutWhatIsBelowIt) {
    struct Case {
        u32 iGroupFlags, iChildFlags;
        bool bVisible, bReflectable, bRefractable;
    };
    const u32 visible = Object::kStatusVisible;
    // One missing visible bit, on the group or on the child, hides the child. The two "not" bits
    // work the other way round: one that is set on either object is enough. Being hidden does not
    // affect the reflection and refraction answers.
    const Case cases[] = {
        {visible, visible, true, true, true},
        {0, visible, false, true, true},
        {visible, 0, false, true, true},
        {visible | Object::kStatusNotReflectable, visible, true, false, true},
        {visible | Object::kStatusNotRefractable, visible, true, true, false},
        {visible, visible | Object::kStatusNotReflectable | Object::kStatusNotRefractable, true, false, false},
    };
    Object* top = Make(Object::kTypeGroup);
    Object* group = Make(Object::kTypeGroup);
    Object* child = Make(0u);
    top->GetGroupAttributes()->AddSubObject(group, false);
    group->GetGroupAttributes()->AddSubObject(child, false);
    // New objects start without status flags, so top needs the visible bit here. The rows then
    // vary just the two objects below it.
    top->iStatusFlags |= visible;
    for (const Case& c : cases) {
        // The assignment replaces all flags, so the parent bit has to be put back to match the
        // link that still exists.
        group->iStatusFlags = c.iGroupFlags | Object::kStatusHasParent;
        child->iStatusFlags = c.iChildFlags | Object::kStatusHasParent;
        EXPECT_EQ(child->IsVisible(), c.bVisible) << std::hex << c.iGroupFlags << " " << c.iChildFlags;
        EXPECT_EQ(child->IsReflectable(), c.bReflectable) << std::hex << c.iGroupFlags << " " << c.iChildFlags;
        EXPECT_EQ(child->IsRefractable(), c.bRefractable) << std::hex << c.iGroupFlags << " " << c.iChildFlags;
    }
    child->Release();
    group->Release();
    top->Release();
}

TEST_F(ObjectTest, ModelLinksCountExceptForTheDefaultObject) {
    ObjectModelFactory models;
    // The kernel only points at this local factory, so the pointer is reset at the end of the
    // test, before the factory goes out of scope.
    Kernel::GetInstance()->pObjectModelFactory = &models;

    ObjectModel* model = models.CreateObjectModel(Object::kTypeShape);
    ASSERT_NE(model, nullptr);
    // The model owns its default object. If the link back to the model counted, the two would keep
    // each other alive and the model could never reach zero.
    Object* defaultObject = model->GetDefaultObject();
    EXPECT_EQ(defaultObject->pModel, model);
    EXPECT_EQ(model->GetRefCount(), 1u) << "the default object does not count";
    defaultObject->SetModel(nullptr);
    defaultObject->SetModel(model);
    EXPECT_EQ(model->GetRefCount(), 1u) << "relinking the default object does not count either";
    Object* made = oFactory->CreateObject(model, 5);
    EXPECT_EQ(made->pModel, model);
    EXPECT_EQ(made->GetID(), 5u);
    EXPECT_TRUE(made->IsKindOf(Object::kTypeShape));
    EXPECT_EQ(model->GetRefCount(), 2u);
    made->Release();
    EXPECT_EQ(model->GetRefCount(), 1u);
    model->Release();

    Object* object = Make(Object::kTypeShape);
    object->iStatusFlags |= Object::kStatusVisible | Object::kStatusTemporary;
    object->oTransform.SetTranslation(Vector3(1, 2, 3), kParentSpace);
    // The model's default object is built from this one but is not an exact copy: the temporary
    // bit and the translation (1, 2, 3) are left behind.
    ASSERT_TRUE(object->CreateModel());
    model = object->pModel;
    EXPECT_EQ(model->GetRefCount(), 1u) << "the object's link is the model's first reference";
    defaultObject = model->GetDefaultObject();
    EXPECT_TRUE(defaultObject->IsKindOf(Object::kTypeShape));
    EXPECT_EQ(defaultObject->iStatusFlags, static_cast<u32>(Object::kStatusVisible)) << "no longer temporary";
    EXPECT_EQ(defaultObject->oTransform.translation, Vector3());
    {
        LogLines log;
        // A second call is not an error: it returns true, logs a warning and leaves the existing
        // model in place. The quotes in the message are empty because the object has no name.
        EXPECT_TRUE(object->CreateModel());
        EXPECT_THAT(LogLines::Lines(), ElementsAre("W Trying to create a model for object '' that have already a model"));
    }
    EXPECT_EQ(object->pModel, model);

    defaultObject->iStatusFlags |= Object::kStatusNotReflectable;
    defaultObject->fActivationDistance = 42.0f;
    defaultObject->CreateAttributes(Object::kTypeLight);
    // Set by hand, without a real parent, just to see whether the update preserves it. The
    // temporary bit gets no such treatment and is gone afterwards, since the model's settings do
    // not have it.
    object->iStatusFlags |= Object::kStatusHasParent;
    EXPECT_TRUE(object->UpdateFromModel());
    EXPECT_TRUE(object->IsKindOf(Object::kTypeLight | Object::kTypeShape));
    EXPECT_EQ(object->fActivationDistance, 42.0f);
    EXPECT_EQ(object->iStatusFlags,
              static_cast<u32>(Object::kStatusVisible | Object::kStatusNotReflectable | Object::kStatusHasParent))
        << "the settings bits follow the model; the parent bit stays";
    // The parent bit must be cleared again before the object is released, because no parent link
    // stands behind it.
    object->iStatusFlags &= ~static_cast<u32>(Object::kStatusHasParent);

    Object* bare = Make(0u);
    EXPECT_FALSE(bare->UpdateFromModel());
    bare->Release();
    // Drops the object's link, which was the model's last reference, so one call frees object,
    // model and default object. The kernel's factory pointer is still set at this point.
    object->Release();
    EXPECT_EQ(oFactory->GetUsedCount(), 0u) << "the model and its default object went with the last link";
    Kernel::GetInstance()->pObjectModelFactory = nullptr;
}

TEST_F(ObjectTest, ACopyTakesControllersAndSubObjectsButNeverLinks) {
    Object* source = Make(Object::kTypeGroup | Object::kTypeShape, 1);
    Object* sub = Make(Object::kTypeGroup, 2);
    Object* leaf = Make(Object::kTypeLight, 3);
    // Builds source > sub > leaf, two levels deep, so the test can tell a full copy of the tree
    // from one that stops at the first level.
    sub->GetGroupAttributes()->AddSubObject(leaf, false);
    source->GetGroupAttributes()->AddSubObject(sub, false);
    leaf->Release();
    sub->Release();
    source->CreateAnimController();
    source->iStatusFlags |= Object::kStatusVisible;

    // The copy takes the ID given here and not the source's. Its controller and sub-objects are
    // new ones, so source and copy can be released independently.
    Object* copy = oFactory->CreateObject(source, 9);
    EXPECT_EQ(copy->GetID(), 9u);
    EXPECT_EQ(copy->iType, source->iType);
    EXPECT_TRUE(copy->iStatusFlags & Object::kControllerAnim);
    EXPECT_NE(copy->pAnimController, source->pAnimController);
    ObjectGroupAttributes* copies = copy->GetGroupAttributes();
    ASSERT_EQ(copies->GetSubObjectCount(), 1u);
    Object* subCopy = copies->GetSubObjectAt(0);
    EXPECT_NE(subCopy, sub);
    EXPECT_EQ(subCopy->pParent, copy);
    EXPECT_EQ(subCopy->GetRefCount(), 1u) << "only its parent link holds it";
    ASSERT_EQ(subCopy->GetGroupAttributes()->GetSubObjectCount(), 1u);
    EXPECT_TRUE(subCopy->GetGroupAttributes()->GetSubObjectAt(0)->IsKindOf(Object::kTypeLight));
    // Numbers the tree from the given ID, parents before children, and returns the next unused
    // one: the chain of three takes 10, 11 and 12, so the result is 13 and the leaf has 12.
    EXPECT_EQ(oFactory->RecursivelyAssignID(copy, 10), 13u);
    EXPECT_EQ(subCopy->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 12u);

    copy->Release();
    source->Release();
    EXPECT_EQ(oFactory->GetUsedCount(), 0u) << "releasing the groups took their sub-objects with them";
}

}  // namespace
