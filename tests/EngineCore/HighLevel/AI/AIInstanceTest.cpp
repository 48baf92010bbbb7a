/*
 * Checks how an AI instance runs its model's Lua scripts and keeps its stored variables. Most
 * tests build an AIWorld with a recording model, drive an instance directly or through a
 * controller, and compare the list that AIWorld::Take returns with the calls expected, in order.
 * Take also empties that list, so a check sees just what ran since the one before it. The
 * running-instance stack is shared between instances, so several tests confirm that it reads empty
 * once their calls end. The later tests write stored variables to memory files and load them
 * against the variables a model declares.
 */
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Object/Object.h"

#include "../Object/ObjectTestSupport.h"
#include "AIInstanceTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace AIInstanceTest;
using Lines = std::vector<std::string>;

namespace {

AIVariable Text(const char* text) {
    AIVariable v;
    v.SetStringValue(String(text));
    return v;
}

TEST(AIInstance, StartsInItsFirstFrameThenRunsHandlerAndLoop) {
    struct Case {
        const char* pWhat;
        bool bObject;         // an object's controller, else a user's
        u8 iOnInitFlags;      // flags of onInit's record
        u8 iOnFrameFlags;     // flags of onEnterFrame's record
        Lines aFirstFrame;
        Lines aSecondFrame;
        Lines aAfterReinit;   // the frame after Reinit
    };
    // The first frame initializes the instance and enters the start state, and the second runs
    // onEnterFrame and then the state's loop. After Reinit the next frame leaves the old state
    // before onInit runs again. A user's controller gets no onActivate. In the last case both
    // flags take their handler out of the frame: onInit because it is marked empty, onEnterFrame
    // because it is marked custom.
    const Case kCases[] = {
        {"object",
         true,
         0,
         0,
         {"W.onInit", "W.onActivate", "W.Idle_onEnter"},
         {"W.onEnterFrame", "W.Idle_onLoop"},
         {"W.Idle_onLeave", "W.onInit", "W.onActivate", "W.Idle_onEnter"}},
        {"user", false, 0, 0, {"W.onInit", "W.Idle_onEnter"}, {"W.onEnterFrame", "W.Idle_onLoop"},
         {"W.Idle_onLeave", "W.onInit", "W.Idle_onEnter"}},
        {"empty onInit, custom onEnterFrame",
         true,
         AIHandler::kFlagEmpty,
         AIHandler::kFlagCustom,
         {"W.onActivate", "W.Idle_onEnter"},
         {"W.Idle_onLoop"},
         {"W.Idle_onLeave", "W.onActivate", "W.Idle_onEnter"}},
    };
    // One object serves the whole table; the user case leaves it out by not setting pOwnerObject.
    Object* object = ObjectTest::NewObject(0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        AIWorld world;
        AIModel* model = world.Recording("W", {"onInit", "onActivate", "onEnterFrame"}, {"Idle", "Run"}, "Idle");
        AIWorld::SetHandlerFlags(model, "onInit", c.iOnInitFlags);
        AIWorld::SetHandlerFlags(model, "onEnterFrame", c.iOnFrameFlags);
        // Locals are destroyed in reverse order, so the controller and its instance go before the
        // world that supplied their model.
        AIController controller;
        if (c.bObject) controller.pOwnerObject = object;
        AIInstance* instance = controller.AddAIInstance(model);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->iCurrentState, AIInstance::kNoState) << "a new instance enters its state as it starts";

        EXPECT_TRUE(controller.RunOneFrame(0.0f));
        EXPECT_EQ(AIWorld::Take(), c.aFirstFrame);
        EXPECT_EQ(instance->iCurrentState, AIWorld::StateIndex(model, "Idle"));
        controller.RunOneFrame(0.0f);
        EXPECT_EQ(AIWorld::Take(), c.aSecondFrame);

        EXPECT_TRUE(controller.Reinit());
        // Reinit just clears the initialized mark. The leave, init and enter calls wait for the
        // next frame, which is why the list taken below is empty.
        EXPECT_FALSE(instance->IsInitialized());
        EXPECT_EQ(AIWorld::Take(), Lines()) << "Reinit itself calls nothing";
        controller.RunOneFrame(0.0f);
        EXPECT_EQ(AIWorld::Take(), c.aAfterReinit);
    }
    // The controllers that pointed at the object ended with their loop passes, so its reference
    // can be dropped here.
    object->Release();
}

TEST(AIInstance, CallStateLeavesThenEnters) {
    struct Case {
        const char* pFrom;   // null: a current state past the model's table
        const char* pTo;
        bool bResult;
        const char* pStateAfter;  // null: past the table still
        Lines aCalls;
    };
    // False has three outcomes here. A failing onLeave stops the change before the state moves, an
    // unknown target runs nothing, and a failing onEnter reports false although the instance is
    // already in the new state. Changing to the current state succeeds without running either
    // script.
    const Case kCases[] = {
        {"Idle", "Idle", true, "Idle", {}},
        {"Idle", "Run", true, "Run", {"G.Idle_onLeave", "G.Run_onEnter 1 x"}},
        {"Quiet", "Run", true, "Run", {"G.Run_onEnter 1 x"}},           // its onLeave is marked empty
        {"Stuck", "Run", false, "Stuck", {"G.Stuck_onLeave"}},          // a failing onLeave keeps the state
        {"Idle", "Broken", false, "Broken", {"G.Idle_onLeave", "G.Broken_onEnter 1 x"}},
        {"Idle", "Nowhere", false, "Idle", {}},
        {"Run", "Silent", true, "Silent", {"G.Run_onLeave"}},          // its onEnter is marked empty
        {nullptr, "Run", true, "Run", {"G.Run_onEnter 1 x"}},          // a model reloaded smaller lost the state
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pFrom ? c.pFrom : "past") + " to " + c.pTo);
        AIWorld world;
        // The last list names the scripts that record their call and then fail, so a failed script
        // still shows up in aCalls.
        AIModel* model = world.Recording("G", {}, {"Idle", "Run", "Quiet", "Stuck", "Broken", "Silent"}, "Idle", {},
                                          {"Stuck_onLeave", "Broken_onEnter"});
        model->aStates.GetValueAt(AIWorld::StateIndex(model, "Quiet")).iEmptyFlags = AIState::kEmptyOnLeave;
        model->aStates.GetValueAt(AIWorld::StateIndex(model, "Silent")).iEmptyFlags = AIState::kEmptyOnEnter;
        AIController controller;
        AIInstance* instance = controller.AddAIInstance(model);
        // Initialized up front so that CallState has no start-up work of its own to do. The
        // current state is then written directly, without running an onEnter, and the Take below
        // drops whatever was recorded so far.
        instance->Initialize();
        // With six states this gives index 9, which names no state. CallState then has nothing to
        // leave and goes straight to the target's onEnter.
        const u32 past = model->aStates.GetCount() + 3;
        instance->iCurrentState = c.pFrom ? AIWorld::StateIndex(model, c.pFrom) : past;
        AIWorld::Take();
        // The arguments go to onEnter alone: they appear as \"1 x\" after Run_onEnter, while the
        // onLeave lines carry none.
        const AIVariable args[] = {Number(1.0f), Text("x")};
        EXPECT_EQ(instance->CallState(c.pTo, 2, args), c.bResult);
        EXPECT_EQ(AIWorld::Take(), c.aCalls);
        EXPECT_EQ(instance->iCurrentState, c.pStateAfter ? AIWorld::StateIndex(model, c.pStateAfter) : past);
    }
}

TEST(AIInstance, SixteenCallsNestAndTheSeventeenthIsRefused) {
    AIWorld world;
    // The last list makes onDive call back into Action, which is how a script here starts the next
    // nested call.
    AIModel* model = world.Recording("Deep", {"onDive"}, {}, "", {"onDive"});
    std::vector<AIInstance*> instances;
    // The bound is inclusive, so there are 17 instances for 16 stack entries. They share one model
    // and are told apart by address.
    for (int i = 0; i <= AIInstance::kMaxRunningInstances; ++i) instances.push_back(new AIInstance(model));
    Lines levels;
    // Runs inside onDive and finds its depth by matching the running instance against the vector.
    // At depth 15 it asks instances[16] to run, which is the refused call and also the last valid
    // index. The running instance is read again afterwards, because the nested call must have
    // handed that place back to its caller.
    Action() = [&](const std::string&) {
        size_t level = 0;
        while (level < instances.size() && instances[level] != AIInstance::GetRunningInstance()) ++level;
        const bool next = instances[level + 1]->CallHandler("onDive", 0, nullptr);
        levels.push_back(std::to_string(level) + (next ? " next ran" : " next refused") +
                         (AIInstance::GetRunningInstance() == instances[level] ? "" : " lost itself"));
    };
    EXPECT_TRUE(instances[0]->CallHandler("onDive", 0, nullptr));
    Lines expected;
    // A line is added after the nested call returns, so the deepest level comes first: \"15 next
    // refused\", then \"14 next ran\", down to \"0 next ran\".
    for (int level = AIInstance::kMaxRunningInstances - 1; level >= 0; --level) {
        expected.push_back(std::to_string(level) +
                           (level == AIInstance::kMaxRunningInstances - 1 ? " next refused" : " next ran"));
    }
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(AIWorld::Take().size(), static_cast<size_t>(AIInstance::kMaxRunningInstances)) << "the 17th never ran";
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
    for (AIInstance* instance : instances) delete instance;

    // The stack itself: 16 entries, no more, and null is never pushed.
    AIInstance probe(model);
    EXPECT_FALSE(AIInstance::PushRunningInstance(nullptr));
    for (int i = 0; i < AIInstance::kMaxRunningInstances; ++i) EXPECT_TRUE(AIInstance::PushRunningInstance(&probe));
    EXPECT_FALSE(AIInstance::PushRunningInstance(&probe));
    EXPECT_EQ(AIInstance::GetRunningInstance(), &probe);
    // This pops once more than was pushed. The seventeenth pop meets an empty stack and must leave
    // it reading as null.
    for (int i = 0; i <= AIInstance::kMaxRunningInstances; ++i) AIInstance::PopRunningInstance();
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
}

TEST(AIInstance, ANestedCallHandsThisBackToTheCaller) {
    AIWorld world;
    AIModel* outer = world.oModels.Model("Outer");
    AIModel* inner = world.oModels.Model("Inner");
    // The script compares this with its own model's table after test.act returns. If the nested
    // call left this pointing at Inner, the comparison would log false.
    Models::Handler(outer, "onPing",
                    " test.act('ping') test.log('after', tostring(this == Outer), test.running(), type(this.x)) ");
    // An empty body is enough: x is there so that type(this.x) gives \"function\", showing that
    // members still resolve through the outer model. Inner has no x.
    Models::Handler(outer, "x", " ");
    Models::Handler(inner, "onPong", " test.log('inner', tostring(this == Inner), test.running()) ");
    AIInstance outerInstance(outer);
    AIInstance innerInstance(inner);
    Action() = [&](const std::string&) { EXPECT_TRUE(innerInstance.CallHandler("onPong", 0, nullptr)); };
    EXPECT_TRUE(outerInstance.CallHandler("onPing", 0, nullptr));
    EXPECT_EQ(AIWorld::Take(), (Lines{"inner true Inner", "after true Outer function"}));
}

TEST(AIInstance, CallsNeedAGameAModelAndAName) {
    AIModel* model = nullptr;
    {
        AIWorld world;
        model = world.Recording("M", {"onInit", "go"}, {"Idle"});
        // This extra reference keeps the model alive after the world closes, so the second half
        // can test an instance that has a model but no current game.
        model->AddRef();
        AIInstance bare;
        EXPECT_FALSE(bare.CallHandler("onInit", 0, nullptr)) << "no model";
        EXPECT_FALSE(bare.CallState("Idle", 0, nullptr));
        EXPECT_TRUE(bare.RunOneFrame());
        AIInstance instance(model);
        EXPECT_FALSE(instance.CallHandler(nullptr, 0, nullptr));
        EXPECT_FALSE(instance.CallFunction(nullptr, 0, nullptr));
        EXPECT_FALSE(instance.CallState(nullptr, 0, nullptr));
        EXPECT_FALSE(instance.CallStateOnEnter(nullptr, 0, nullptr));
        EXPECT_FALSE(instance.CallStateOnLoop(nullptr));
        EXPECT_FALSE(instance.CallStateOnLeave(nullptr));
        EXPECT_FALSE(instance.IsInitialized()) << "a refused name starts nothing";
        EXPECT_FALSE(instance.CallHandler("missing", 0, nullptr)) << "a missing member is a Lua error";
        EXPECT_TRUE(instance.CallFunction("go", 0, nullptr));
        EXPECT_TRUE(instance.CallStateOnLoop("Idle")) << "state scripts are reached by name too";
        // onInit comes first although no call that succeeded named it: the instance initializes
        // itself before running the script it was asked for. The null names above did not trigger
        // that.
        EXPECT_EQ(AIWorld::Take(), (Lines{"M.onInit", "M.go", "M.Idle_onLoop"}));
    }
    AIInstance instance(model);
    EXPECT_FALSE(instance.CallBegin()) << "no current game";
    EXPECT_FALSE(instance.CallHandler("onInit", 0, nullptr));
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);
    EXPECT_EQ(AIWorld::Take(), Lines());
    // Gives back the reference taken inside the block. The instance above still holds its own,
    // which ends with the test.
    model->Release();
}

// A host that calls through CallBegin and CallEnd opens no removal scope: an instance destroyed in between is still
// on the running stack and must outlive the call; the next scope to end frees it once it has left the stack.
TEST(AIInstance, AnInstanceDestroyedInsideItsOwnCallWaitsForTheCallToEnd) {
    AIWorld world;
    AIModel* model = world.Recording("M", {"go"}, {});
    AIInstance* instance = new AIInstance(model);
    ASSERT_TRUE(instance->CallBegin());
    // The instance holds one reference to its model until it is freed.
    const u32 held = model->GetRefCount();
    // Destroy takes effect in two steps: the instance is marked removed and hidden from
    // GetRunningInstance now, while its memory stays because the running stack still points to it.
    // The model's reference count shows from outside when the memory goes.
    AIInstance::Destroy(instance);
    EXPECT_EQ(model->GetRefCount(), held) << "not freed while on the running stack";
    EXPECT_TRUE(instance->IsRemoved());
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr) << "out of service at once";
    { AIInstance::RemovalScope scope; }
    EXPECT_EQ(model->GetRefCount(), held) << "a scope ending inside the call does not free it either";
    // The destroyed instance can still take this call because its release was put off. CallEnd
    // takes it off the stack, and the scope that follows can then free it.
    instance->CallEnd();
    { AIInstance::RemovalScope scope; }
    EXPECT_EQ(model->GetRefCount(), held - 1) << "freed once it has left the stack";
}

TEST(AIInstance, StateNamesOfAnyLength) {
    AIWorld world;
    // With its suffix the script name grows longer still: 300 characters plus \"_onEnter\" makes
    // 308.
    const std::string name(300, 'S');
    AIModel* model = world.Recording("L", {}, {name.c_str()}, name.c_str());
    AIController controller;
    controller.AddAIInstance(model);
    controller.RunOneFrame(0.0f);
    controller.RunOneFrame(0.0f);
    EXPECT_EQ(AIWorld::Take(), (Lines{"L." + name + "_onEnter", "L." + name + "_onLoop"}));
    AIInstance* instance = controller.GetAIInstanceAt(0);
    EXPECT_TRUE(instance->CallStateOnLeave(name.c_str()));
    EXPECT_EQ(AIWorld::Take(), (Lines{"L." + name + "_onLeave"}));
}

TEST(AIInstance, FramesFollowHandlersAndStatesChangedUnderThem) {
    AIWorld world;
    AIModel* model = world.Recording("W", {"onEnterFrame"}, {"Idle"}, "Idle");
    AIController controller;
    controller.AddAIInstance(model);
    controller.RunOneFrame(0.0f);
    controller.RunOneFrame(0.0f);
    EXPECT_EQ(AIWorld::Take(), (Lines{"W.Idle_onEnter", "W.onEnterFrame", "W.Idle_onLoop"}));

    // An empty handler now sorts where onEnterFrame was found before: the frame still reads onEnterFrame's record.
    AIHandler empty;
    empty.iHandlerFlags = AIHandler::kFlagEmpty;
    // An index remembered from the earlier frames would now land on this empty record, and
    // onEnterFrame would drop out of the frame.
    model->aHandlers.Add(String("onActivate"), empty);
    controller.RunOneFrame(0.0f);
    EXPECT_EQ(AIWorld::Take(), (Lines{"W.onEnterFrame", "W.Idle_onLoop"}));

    // onEnterFrame gone, and the state renamed to a name of the same length: the names are built again.
    model->RemoveHandler(String("onEnterFrame"));
    // The record is copied before RemoveState takes it out of the table. Walk then becomes the
    // sole state at index 0, so the instance's current index stays valid and no onEnter is
    // expected.
    AIState walk = model->aStates.GetValueAt(0);
    model->RemoveState(String("Idle"));
    model->aStates.Add(String("Walk"), walk);
    // The recording model made scripts for Idle, so the loop function for the new name has to be
    // defined by hand.
    ASSERT_TRUE(world.pGame->pAIStack->RunCommand("function W.Walk_onLoop() test.log('W.Walk_onLoop') end"));
    controller.RunOneFrame(0.0f);
    EXPECT_EQ(AIWorld::Take(), (Lines{"W.Walk_onLoop"}));
}

// ---------------------------------------------------------------------------
// Records

struct StoredValue {
    const char* pName;
    AIVariable oValue;
};

// Writes one list of an instance record.
void WriteList(File& file, const std::vector<StoredValue>& values) {
    file << static_cast<u8>(values.size());
    for (const StoredValue& value : values) {
        file << String(value.pName);
        value.oValue.Save(file);
    }
}

AIModel* HeroModel(AIWorld& world) {
    AIModel* model = world.oModels.Model("Hero");
    AIVariableTemplate life, name, flag;
    life.oInitValue.SetNumberValue(10.0f);
    name.oInitValue.SetStringValue(String("hero"));
    flag.oInitValue.SetBooleanValue(true);
    model->aVariables.Add(String("life"), life);
    model->aVariables.Add(String("name"), name);
    model->aVariables.Add(String("flag"), flag);
    return model;
}

// The search result is not checked, so the name must be one the model declares.
u32 VariableIndex(AIModel* model, const char* name) {
    u32 index = 0;
    model->aVariables.SearchIndex(String(name), index);
    return index;
}

TEST(AIInstance, RecordsHoldTheStoredValues) {
    AIWorld world;
    AIModel* model = HeroModel(world);
    const u32 life = VariableIndex(model, "life");
    const u32 name = VariableIndex(model, "name");

    AIInstance instance(model);
    ASSERT_EQ(instance.aVariables.GetCount(), 3u);
    EXPECT_EQ(instance.GetVariableAt(life)->GetNumberValue(), 10.0f);
    *instance.GetVariableAt(life) = Number(99.0f);
    FileTest::MemoryFile saved(true);
    EXPECT_TRUE(instance.Save(saved));
    // The single zero byte is the count of an empty stored list. The 99 set above is a current
    // value and leaves no trace in the record.
    EXPECT_EQ(saved.Bytes(), std::vector<u8>{0}) << "current values are never saved";

    const std::vector<StoredValue> record = {{"life", Number(5.0f)}, {"name", Text("x")}};
    FileTest::MemoryFile file(true);
    WriteList(file, record);
    file.Rewind();
    ASSERT_TRUE(instance.Load(file, 3));
    EXPECT_EQ(instance.aStoredVariables.GetCount(), 2u);
    EXPECT_EQ(instance.GetVariableAt(life)->GetNumberValue(), 99.0f) << "loading does not rebuild the current values";
    // Initialize rebuilds the current values from the model's initial ones and lays the stored
    // ones over them: life goes from 99 to 5, name becomes \"x\", and flag stays true.
    instance.Initialize();
    EXPECT_EQ(instance.GetVariableAt(life)->GetNumberValue(), 5.0f);
    EXPECT_EQ(instance.GetVariableAt(name)->GetStringValue(), String("x"));
    EXPECT_TRUE(instance.GetVariableAt(VariableIndex(model, "flag"))->GetBooleanValue()) << "not stored: initial";
    FileTest::MemoryFile again(true);
    EXPECT_TRUE(instance.Save(again));
    EXPECT_EQ(again.Bytes(), file.Bytes());

    AIInstance copy(model);
    EXPECT_FALSE(copy.Copy(nullptr));
    EXPECT_TRUE(copy.Copy(&instance));
    EXPECT_EQ(copy.aStoredVariables.GetCount(), 2u);
    EXPECT_EQ(copy.aStoredVariables.Get(String("name"))->GetStringValue(), String("x"));
    EXPECT_EQ(copy.GetVariableAt(life)->GetNumberValue(), 10.0f) << "only stored values are copied";
}

TEST(AIInstance, LoadingStopsAtWhatTheModelDoesNotDeclare) {
    struct Case {
        const char* pWhat;
        u8 iVersion;
        std::vector<std::vector<StoredValue>> aLists;
        bool bResult;
        u32 iStored;
    };
    // Up to version 2 a record has two lists, and from version 3 it has one, so the same bytes
    // store two values or one. An error ends the load at once but keeps what was read before it:
    // after ghost the valid life is not reached, and a repeated life keeps its first value, 1.
    const Case kCases[] = {
        {"two lists up to version 2", 2, {{{"life", Number(1.0f)}}, {{"name", Text("y")}}}, true, 2},
        {"one list from version 3", 3, {{{"life", Number(1.0f)}}, {{"name", Text("y")}}}, true, 1},
        {"unknown name", 3, {{{"ghost", Number(1.0f)}, {"life", Number(2.0f)}}}, false, 0},
        {"repeated name", 3, {{{"life", Number(1.0f)}, {"life", Number(2.0f)}}}, false, 1},
        {"repeated across the lists", 1, {{{"life", Number(1.0f)}}, {{"life", Number(2.0f)}}}, false, 1},
    };
    AIWorld world;
    AIModel* model = HeroModel(world);
    AIStackTest::LogLines log;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pWhat);
        FileTest::MemoryFile file(true);
        for (const auto& list : c.aLists) WriteList(file, list);
        file.Rewind();
        AIInstance instance(model);
        EXPECT_EQ(instance.Load(file, c.iVersion), c.bResult);
        EXPECT_EQ(instance.aStoredVariables.GetCount(), c.iStored);
        if (c.iStored) {
            EXPECT_EQ(instance.aStoredVariables.Get(String("life"))->GetNumberValue(), 1.0f);
        }
    }
    EXPECT_EQ(AIStackTest::LogLines::Count("has no variable 'ghost'"), 1);
    // Two cases repeat life, one within a list and one across both lists, so names are checked
    // against the values already stored, whichever list they came from.
    EXPECT_EQ(AIStackTest::LogLines::Count("repeats 'life'"), 2);

    // Every cut of a record fails without reading past it.
    FileTest::MemoryFile whole(true);
    WriteList(whole, {{"life", Number(1.0f)}, {"name", Text("long enough")}});
    const std::vector<u8> bytes = whole.Bytes();
    // Length 0 lacks even the count byte. The full length is left out because that record would
    // load.
    for (size_t length = 0; length < bytes.size(); ++length) {
        FileTest::MemoryFile cut(true);
        cut.Load(std::vector<u8>(bytes.begin(), bytes.begin() + length));
        AIInstance instance(model);
        EXPECT_FALSE(instance.Load(cut, 3)) << "cut at " << length;
    }
}

TEST(AIInstance, SavesAtMost255StoredValues) {
    AIWorld world;
    AIModel* model = world.oModels.Model("Many");
    AIInstance instance(model);
    // One value more than the count byte can express: 256 cast to u8 would be 0. The model
    // declares the names too, since loading stops at an undeclared one.
    for (int i = 0; i < 256; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "v%03d", i);
        model->aVariables.Add(String(name), AIVariableTemplate());
        instance.aStoredVariables.Add(String(name), Number(static_cast<float>(i)));
    }
    AIStackTest::LogLines log;
    FileTest::MemoryFile file(true);
    // Dropping the surplus value is logged but does not count as a failure. The count written is
    // 255, matching the entries that follow, so the load below ends exactly at the end of the
    // file.
    EXPECT_TRUE(instance.Save(file));
    EXPECT_EQ(AIStackTest::LogLines::Count("saves 255 of its 256 stored values"), 1);
    file.Rewind();
    AIInstance loaded(model);
    EXPECT_TRUE(loaded.Load(file, 3));
    EXPECT_EQ(loaded.aStoredVariables.GetCount(), 255u);
    EXPECT_EQ(file.GetReadableSize(), 0u) << "the count byte tells every record that follows";
}

}  // namespace
