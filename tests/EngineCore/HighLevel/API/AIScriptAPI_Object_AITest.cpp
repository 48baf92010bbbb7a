#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// tablesize(t), tableadd(t): a table handle's element count (-1 when the handle names no table) and one more
// element, standing in for the table package.
int TableSize(lua_State* state) {
    const AIVariable::Table* table = ScriptAPIConventions::GetHandleAs<AIVariable::Table>(state, 1, AIStack::kHandleTypeTable);
    lua_pushnumber(state, table ? static_cast<double>(table->GetCount()) : -1.0);
    return 1;
}
int TableAdd(lua_State* state) {
    if (AIVariable::Table* table =
            ScriptAPIConventions::GetHandleAs<AIVariable::Table>(state, 1, AIStack::kHandleTypeTable)) {
        AIVariable element;
        element.SetNumberValue(1.0f);
        table->Add(element);
    }
    return 0;
}

// The harness object also runs the AI model a/b/m, whose handler "onRun" runs the test's Lua text, so that names
// resolve under a/b; a resource factory holds the AI models a/b/x (with a table variable and a handler that
// removes its own model) and x.
class ObjectAI : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        AIModel* m = oModels.Model("a/b/m");
        AIStackTest::Models::HandlerScript(
            m, "onRun", AIStackTest::Models::Member(m, "_Handler_onRun", "function m.onRun() return __m_run() end"));
        pM = oHarness.pObject->GetAIController()->AddAIInstance(m);
        pX = oModels.Model("a/b/x");
        AIVariableTemplate table;
        table.oInitValue.SetType(AIVariable::kTypeTable);
        pX->aVariables.Add(String("tItems"), table);
        AIStackTest::Models::HandlerScript(
            pX, "onProbe", AIStackTest::Models::Member(pX, "_Handler_onProbe", "function x.onProbe(...) probe('x', ...) end"));
        // Removes its own model, then keeps using a table of its own variables.
        AIStackTest::Models::HandlerScript(
            pX, "onLeave",
            AIStackTest::Models::Member(pX, "_Handler_onLeave",
                                        "function x.onLeave() local o = ai.getLinkedObject() "
                                        "local t = object.getAIVariable(o, 'x', 'tItems') "
                                        "object.removeAIModel(o, 'a/b/x') tableadd(t) "
                                        "probe(object.getAIModelCount(o), tablesize(t)) end"));
        oFactory.AddPersistantResource(pX);
        oFactory.AddPersistantResource(oModels.Model("x"));
        lua_register(oHarness.State(), "tablesize", TableSize);
        lua_register(oHarness.State(), "tableadd", TableAdd);
    }
    void TearDown() override {
        oFactory.ReleaseAllResources();
        Kernel::GetInstance()->pResourceFactory = nullptr;
    }

    // Runs the Lua text in a handler of a/b/m and returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunCommand("__m_run = function() " + text + "\nend")) << text;
        EXPECT_TRUE(pM->CallHandler("onRun", 0, nullptr)) << text << "\n" << oHarness.oLog.All();
        return oHarness.TakeProbes();
    }

    Harness oHarness;
    AIStackTest::Models oModels;
    ResourceFactory oFactory;
    AIModel* pX = nullptr;
    AIInstance* pM = nullptr;
};

TEST_F(ObjectAI, ModelsAreAddedByFolderListedByFullNameAndFoundByShortName) {
    // bare(): a handle on an object without AI.
    Object* bare = ObjectTest::NewObject(0);
    lua_pushlightuserdata(oHarness.State(), bare);
    lua_pushcclosure(oHarness.State(), [](lua_State* state) {
        ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject, lua_touserdata(state, lua_upvalueindex(1)));
        return 1;
    }, 1);
    lua_setglobal(oHarness.State(), "bare");

    EXPECT_THAT(Run("local o = ai.getLinkedObject() "
                    "probe(object.addAIModel(o, 'x'), object.addAIModel(o, 'x'), object.addAIModel(o, 'a/b/x'), "
                    "object.addAIModel(o, 'y'), object.getAIModelCount(o)) "
                    "probe(object.getAIModelNameAt(o, 0), object.getAIModelNameAt(o, 1), object.getAIModelNameAt(o, 2), "
                    "object.getAIModelNameAt(o, 3), object.getAIModelNameAt(o, -1)) "
                    "probe(object.hasAIModel(o, 'x'), object.hasAIModel(o, 'a/b/x'), object.hasAIModel(o, 'm'), "
                    "object.hasAIModel(o, 'x\\0')) "
                    "object.removeAIModel(o, 'x') probe(object.getAIModelCount(o)) "
                    "object.removeAIModel(o, 'a/b/x') probe(object.getAIModelCount(o), object.hasAIModel(o, 'x'))"),
                ElementsAre("true, true, false, false, 3", "'ObjectAI', 'a/b/m', 'a/b/x', '', ''",
                            "true, false, true, false", "3", "2, false"));
    // The bare x is never taken for a/b/x: only the running model's folders are tried.
    EXPECT_EQ(pX->GetRefCount(), 1u) << "the factory's reference was given back";

    // A controller made on the way stays, even when the model is not found.
    EXPECT_THAT(Run("local b = bare() probe(object.getAIModelCount(b), object.hasController(b, object.kControllerTypeAI)) "
                    "probe(object.addAIModel(b, 'nope'), object.hasController(b, object.kControllerTypeAI), "
                    "object.getAIModelCount(b))"),
                ElementsAre("0, false", "false, true, 0"));
    bare->Release();
}

TEST_F(ObjectAI, VariablesOfEveryKind) {
    AIInstance* instance = oHarness.ObjectInstance();
    Harness::Variable(instance, "nNumber")->SetNumberValue(2.5f);
    Harness::Variable(instance, "sString")->SetStringValue(String("text"));
    Harness::Variable(instance, "bBoolean")->SetBooleanValue(true);
    Object* doomed = ObjectTest::NewObject(0, 50);
    oHarness.pScene->RestoreObject(doomed);
    doomed->Release();
    Harness::Variable(instance, "hObject")->SetObjectValue(oHarness.pScene->iID, 50);

    const std::vector<std::string> values =
        Run("local o = ai.getLinkedObject() for _, name in ipairs({'vNil', 'nNumber', 'sString', 'bBoolean', "
            "'tTable', 'hObject', 'htHash', 'xXML'}) do probe(object.getAIVariable(o, 'ObjectAI', name)) end "
            "probe(object.getAIVariable(o, 'ObjectAI', 'nope'), object.getAIVariable(o, 'Nope', 'nNumber'), "
            "object.getAIVariable(o, 'm', 'nNumber'), object.getAIVariable(o, 'ObjectAI', 'nNumber\\0'), "
            "object.getAIVariable(nil, 'ObjectAI', 'nNumber'))");
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[0], "nil");
    EXPECT_EQ(values[1], "2.5");
    EXPECT_EQ(values[2], "'text'");
    EXPECT_EQ(values[3], "true");
    EXPECT_THAT(values[4], MatchesRegex("h8#[0-9]+"));
    EXPECT_THAT(values[5], MatchesRegex("h2#[0-9]+"));
    EXPECT_THAT(values[6], MatchesRegex("h11#[0-9]+"));
    EXPECT_THAT(values[7], MatchesRegex("h12#[0-9]+"));
    EXPECT_EQ(values[8], "nil, nil, nil, nil, nil");

    // The object is named by its IDs: once it is destroyed the variable names nothing.
    oHarness.pScene->RemoveObject(doomed, true);
    EXPECT_THAT(Run("probe(object.getAIVariable(ai.getLinkedObject(), 'ObjectAI', 'hObject'))"), ElementsAre("nil"));
}

TEST_F(ObjectAI, AModelRemovedDuringACallLivesUntilTheCallEnds) {
    ASSERT_THAT(Run("probe(object.addAIModel(ai.getLinkedObject(), 'x'))"), ElementsAre("true"));
    AIInstance* x = oHarness.pObject->GetAIController()->GetAIInstanceAt(2);
    ASSERT_NE(x, nullptr);

    // Its own handler removes the model: it leaves the list at once, and its table still takes elements.
    EXPECT_TRUE(x->CallHandler("onLeave", 0, nullptr));
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("2, 1"));

    // Another model's handler takes a table handle, removes the model, then uses the handle.
    ASSERT_THAT(Run("probe(object.addAIModel(ai.getLinkedObject(), 'x'))"), ElementsAre("true"));
    EXPECT_THAT(Run("local o = ai.getLinkedObject() local t = object.getAIVariable(o, 'x', 'tItems') tableadd(t) "
                    "object.removeAIModel(o, 'a/b/x') tableadd(t) probe(object.getAIModelCount(o), tablesize(t), "
                    "object.getAIVariable(o, 'x', 'tItems'))"),
                ElementsAre("2, 2, nil"));
    EXPECT_EQ(pX->GetRefCount(), 2u) << "the test's and the script registry's: both removed instances are gone";
}

TEST_F(ObjectAI, EventsReachTheFirstInstanceByShortNameAtTheFlush) {
    MessageManager& messages = *oHarness.pGame->pMessageManager;
    ASSERT_THAT(Run("probe(object.addAIModel(ai.getLinkedObject(), 'x'))"), ElementsAre("true"));
    const size_t logged = oHarness.oLog.Lines().size();
    EXPECT_THAT(Run("local o = ai.getLinkedObject() "
                    "object.sendEvent(o, 'x', 'onProbe', nil, true, 3.25, 's', o, {}, object.getScene(o), 4) "
                    "object.sendEvent(o, 'a/b/x', 'onProbe', 'full names reach nothing') "
                    "object.postEvent(o, 2, 'ObjectAI', 'onProbe', 'late', print) probe('sent')"),
                ElementsAre("'sent'"))
        << "nothing during the call";
    const std::vector<std::string> lines(oHarness.oLog.Lines().begin() + logged, oHarness.oLog.Lines().end());
    EXPECT_THAT(lines, ElementsAre("E object.sendEvent ( ) : Unsupported argument : please contact support (because it should be)",
                                   "E object.sendEvent ( ) : Unsupported handle argument type : only use object handles",
                                   "E Unsupported argument : please contact support (because it should be)"));
    oHarness.Step(0.0f);
    const std::vector<std::string> delivered = oHarness.TakeProbes();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0], MatchesRegex("'x', nil, true, 3.25, 's', h2#[0-9]+, 4"));
    oHarness.Step(1.5f);
    EXPECT_THAT(oHarness.TakeProbes(), IsEmpty());
    oHarness.Step(0.6f);
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("'late'"));

    // An inactive object drops what reaches it.
    Run("local o = ai.getLinkedObject() object.sendEvent(o, 'x', 'onProbe', 1) object.postEvent(o, 0, 'x', 'onProbe', 2)");
    oHarness.pObject->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
    oHarness.Step(1.0f);
    EXPECT_THAT(oHarness.TakeProbes(), IsEmpty());
    oHarness.pObject->iStateFlags |= Object::kStateActive;
    EXPECT_EQ(messages.GetArgumentCount(), 0u);
}

TEST_F(ObjectAI, EventArgumentsReachTheHandlerAsTheyWereSent) {
    struct Case {
        const char* sArguments;
        const char* sProbed;  // a pattern
    };
    // Without a string the call is made directly, with one it is protected.
    const Case kCases[] = {
        {"", ""},
        {", false, true, -2.5, 0", "false, true, -2.5, 0"},
        {", o, nil, 7", "h2#[0-9]+, nil, 7"},
        {", '', 'text', o, false", "'', 'text', h2#[0-9]+, false"},
        // A text ends at its first NUL, short or long.
        {", 'a\\0b', string.rep('y', 40) .. '\\0z', 1", "'a', 'y{40}', 1"},
    };
    for (const Case& c : kCases) {
        Run(std::string("local o = ai.getLinkedObject() object.sendEvent(o, 'ObjectAI', 'onProbe'") + c.sArguments + ")");
        oHarness.Step(0.0f);
        EXPECT_THAT(oHarness.TakeProbes(), ElementsAre(MatchesRegex(c.sProbed))) << c.sArguments;
    }
}

TEST_F(ObjectAI, EventArgumentsOutliveTheMessagesTheStartUpSends) {
    // The event starts the instance first, and its onInit queues enough to move the queue the event was read from.
    AIStackTest::Models::HandlerScript(
        pX, "onInit",
        AIStackTest::Models::Member(pX, "_Handler_onInit",
                                    "function x.onInit() for i = 1, 300 do object.sendEvent(ai.getLinkedObject(), "
                                    "'ObjectAI', 'onProbe', string.rep('i', 100)) end end"));
    Run("local o = ai.getLinkedObject() object.addAIModel(o, 'x') object.sendEvent(o, 'x', 'onProbe', 'first', 2)");
    oHarness.Step(0.0f);
    const std::vector<std::string> probes = oHarness.TakeProbes();
    ASSERT_GT(probes.size(), 1u) << "onInit's events come in the same flush";
    EXPECT_EQ(probes[0], "'x', 'first', 2");
}

void* RefuseObjectAIHeap(size_t) { return nullptr; }

TEST_F(ObjectAI, AStringArgumentWithoutMemoryFailsOnlyItsCall) {
    // Long enough for Lua to take the string from the heap rather than from its pools, and made as the handler runs
    // so that no constant keeps it.
    const std::string warm(200, 'w');
    const std::string starved(200, 's');
    auto send = [&](const std::string& text) {
        Run("object.sendEvent(ai.getLinkedObject(), 'ObjectAI', 'onProbe', 1, string.rep('" + text.substr(0, 1) +
            "', 200))");
    };
    send(warm);
    oHarness.Step(0.0f);
    ASSERT_THAT(oHarness.TakeProbes(), ElementsAre("1, '" + warm + "'")) << "the delivery's buffers have their size";

    send(starved);
    lua_State* lua = oHarness.State();
    // Nothing in Lua holds the text any more: delivering it must make a new string.
    lua_gc(lua, LUA_GCCOLLECT, 0);
    const int top = lua_gettop(lua);
    const size_t logged = oHarness.oLog.Lines().size();
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(RefuseObjectAIHeap, std::free);
    oHarness.Step(0.0f);
    Memory::SetHeapFunctions(previous, std::free);
    EXPECT_THAT(oHarness.TakeProbes(), IsEmpty());
    EXPECT_EQ(lua_gettop(lua), top);
    const std::vector<std::string> lines(oHarness.oLog.Lines().begin() + logged, oHarness.oLog.Lines().end());
    EXPECT_THAT(lines, ElementsAre("W Error calling 'ObjectAI.onProbe': not enough memory"));

    send(starved);
    oHarness.Step(0.0f);
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("1, '" + starved + "'"));

    // The same for a string held in an AI variable.
    lua_gc(lua, LUA_GCCOLLECT, 0);
    AIVariable arguments[2];
    arguments[0].SetNumberValue(1.0f);
    arguments[1].SetStringValue(String(starved.c_str()));
    previous = Memory::SetHeapFunctions(RefuseObjectAIHeap, std::free);
    const bool called = oHarness.ObjectInstance()->CallHandler("onProbe", 2, arguments);
    Memory::SetHeapFunctions(previous, std::free);
    EXPECT_FALSE(called);
    EXPECT_THAT(oHarness.TakeProbes(), IsEmpty());
    EXPECT_EQ(lua_gettop(lua), top);
}

TEST_F(ObjectAI, AnEventNotSentLeavesNoArgumentForTheNextMessage) {
    MessageManager& messages = *oHarness.pGame->pMessageManager;
    const char* const kUnsent[] = {
        "object.sendEvent(o, '', 'onProbe', 'stray')",
        "object.sendEvent(o, 'ObjectAI', '', 'stray')",
        "object.sendEvent(o, 'ObjectAI', nil, 'stray')",
        "object.postEvent(o, 0, nil, 'onProbe', 'stray')",
        "object.postEvent(o, 0, 'ObjectAI', {}, 'stray')",
        "object.sendEvent(nil, 'ObjectAI', 'onProbe', 'stray')",
    };
    for (const char* unsent : kUnsent) {
        Run(std::string("local o = ai.getLinkedObject() ") + unsent);
        EXPECT_EQ(messages.GetArgumentCount(), 0u) << unsent;
        Run("object.sendEvent(ai.getLinkedObject(), 'ObjectAI', 'onProbe', 'alone')");
        oHarness.Step(0.0f);
        EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("'alone'")) << unsent;
    }
}

}  // namespace
