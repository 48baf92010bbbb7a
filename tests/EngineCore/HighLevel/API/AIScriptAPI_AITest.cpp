/*
 * Runs Lua snippets against the `ai` script functions and compares what `probe` recorded, as text,
 * with the expected values. A snippet runs in a handler of the object, in a handler of the user,
 * or as a command outside both, and that carrier decides which variables, linked handles and
 * messages it reaches. Probes pile up until TakeProbes hands them over, and messages wait in
 * MessageManager's queues until Harness::Step flushes them, so the order of run, step and take
 * matters.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_AI.h"

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Memory.h"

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

namespace {

AIVariable Number(float value) {
    AIVariable variable;
    variable.SetNumberValue(value);
    return variable;
}

// The elements of a table variable as probe would print them (numbers only).
std::string Elements(AIVariable* variable) {
    std::string text;
    const AIVariable::Table* table = variable->GetTableValue();
    // The null test lets a variable that holds no table give an empty text. A nested table prints
    // as 't' and its type number, so it cannot be mistaken for a number.
    for (u32 i = 0; table && i < table->GetCount(); ++i) {
        const AIVariable& element = (*table)[i];
        text += (i ? "," : "");
        text += element.GetType() == AIVariable::kTypeNumber ? std::to_string(static_cast<int>(element.GetNumberValue()))
                                                             : std::string("t") + std::to_string(element.GetType());
    }
    return text;
}

// nested(name): a handle to the table or hash table held by the first element of the running object's variable.
int PushNested(lua_State* state) {
    AIInstance* instance = AIInstance::GetRunningInstance();
    AIVariable* variable = Harness::Variable(instance, lua_tostring(state, 1));
    if (variable->GetTableValue()) {
        // The handle refers to the element's own table, which lives inside the variable. Storing
        // through it makes the source a part of the destination. Element 0 must exist, so the
        // variable has to be filled before the snippet runs.
        ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeTable, (*variable->GetTableValue())[0].GetTableValue());
    } else {
        ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeHashTable,
                                         variable->GetHashTableValue()->GetValueAt(0).GetHashTableValue());
    }
    return 1;
}

// A value the variable's kind does not take raises no error: the call returns what was stored
// before, as 'abc' does by giving 12.5 again. Some values are converted, such as the string '12.5'
// for a number variable and the number 5 for a string variable.
TEST(AIScriptAPI_AI, SetStoresOnlyWhatTheDeclaredKindTakesAndReturnsTheValue) {
    Harness harness;
    // Each row runs in its own handler call, in order; the variables keep what earlier rows stored.
    struct Row {
        const char* pLua;
        const char* pProbe;
    };
    // Handles print as h, their kind, # and their place among the handles of that one call.
    // Setting hObject from ai.getLinkedObject() gives h2#2, since the argument took #1 and the
    // result #2, while setting it from 7 pushes the result alone, h2#1. 1e300 reads back as inf
    // because it does not fit a float, and a string ends at its first NUL, so 'a\0b' is kept as
    // 'a'.
    const Row kRows[] = {
        {"probe(ai.set('nNumber', '12.5'))", "12.5"},
        {"probe(ai.set('nNumber', 'abc'))", "12.5"},
        {"probe(ai.set('nNumber', 1e300))", "inf"},
        {"probe(ai.set('nNumber', 7))", "7"},
        {"probe(ai.set('nNumber', 8, 9))", "7"},  // three arguments only read
        {"probe(ai.setBaseVariable('nNumber'))", "7"},
        {"probe(ai.set('sString', 5))", "'5'"},
        {"probe(ai.set('sString', true))", "'5'"},
        {"probe(ai.set('sString', 'a\\0b'))", "'a'"},
        {"probe(ai.set('bBoolean', 1))", "false"},
        {"probe(ai.set('bBoolean', true))", "true"},
        {"probe(ai.set('bBoolean', nil))", "true"},
        {"probe(ai.set('vNil', 5))", "nil"},
        {"probe(ai.set('hObject', ai.getLinkedObject()))", "h2#2"},
        {"probe(ai.set('hObject', ai.set('tTable')))", "h2#2"},
        {"probe(ai.set('hObject', 7))", "h2#1"},
        {"probe(ai.set('hObject', nil))", "nil"},
        {"probe(ai.set('tTable', 5))", "h8#1"},
        {"probe(ai.set('htHash'), ai.set('xXML'))", "h11#1, h12#2"},
    };
    for (const Row& row : kRows) {
        ASSERT_TRUE(harness.RunOnObject(row.pLua)) << row.pLua << "\n" << harness.oLog.All();
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(row.pProbe)) << row.pLua;
    }
    AIVariable* object = Harness::Variable(harness.ObjectInstance(), "hObject");
    // The probed nil is what the script sees; the ID read here shows that the variable itself
    // holds no reference.
    EXPECT_EQ(object->GetObjectID(), 0u) << "nil clears the reference";
    EXPECT_FALSE(harness.oLog.Has("E ")) << harness.oLog.All();
}

// Covers sources that overlap their destination. A store that emptied the destination before
// reading the source would lose the content when both are the same variable or one lies inside the
// other.
TEST(AIScriptAPI_AI, SetCopiesTablesHashTablesAndDocumentsEvenFromThemselves) {
    Harness harness;
    lua_register(harness.State(), "nested", PushNested);
    AIInstance* instance = harness.ObjectInstance();
    AIVariable* table = Harness::Variable(instance, "tTable");
    AIVariable* other = Harness::Variable(instance, Harness::kOtherTableName);
    table->GetTableValue()->Add(Number(1));
    table->GetTableValue()->Add(Number(2));
    other->GetTableValue()->Add(Number(9));

    // Another variable's elements are copied: later changes to either leave the other alone.
    ASSERT_TRUE(harness.RunOnObject("ai.set('tOther', ai.set('tTable'))"));
    EXPECT_EQ(Elements(other), "1,2");
    // Growing the source after the store tells a copy from a shared table: tOther must stay at
    // 1,2.
    table->GetTableValue()->Add(Number(3));
    EXPECT_EQ(Elements(other), "1,2");
    // From itself: the content stays, and a handle taken before the store sees the stored elements.
    ASSERT_TRUE(harness.RunOnObject("local t = ai.set('tTable') ai.set('tTable', t) ai.set('tOther', t)"));
    EXPECT_EQ(Elements(table), "1,2,3");
    EXPECT_EQ(Elements(other), "1,2,3");
    // From a table inside it.
    AIVariable inner;
    inner.SetType(AIVariable::kTypeTable);
    inner.GetTableValue()->Add(Number(4));
    inner.GetTableValue()->Add(Number(5));
    // Goes in at index 0 because `nested` hands out the first element. Stored from that element,
    // the four-element table shrinks to 4,5.
    table->GetTableValue()->InsertAt(0, inner);
    ASSERT_TRUE(harness.RunOnObject("ai.set('tTable', nested('tTable'))"));
    EXPECT_EQ(Elements(table), "4,5");

    AIVariable* hash = Harness::Variable(instance, "htHash");
    AIVariable innerHash;
    innerHash.SetType(AIVariable::kTypeHashtable);
    innerHash.GetHashTableValue()->Add(String("k"), Number(6));
    // htHash now holds 'a', whose value is a hash table holding 'k' with 6. The store onto itself
    // keeps 'a'; the store from `nested` replaces it by 'k'.
    hash->GetHashTableValue()->Add(String("a"), innerHash);
    ASSERT_TRUE(harness.RunOnObject("ai.set('htHash', ai.set('htHash'))"));
    ASSERT_EQ(hash->GetHashTableValue()->GetCount(), 1u);
    ASSERT_TRUE(harness.RunOnObject("ai.set('htHash', nested('htHash'))"));
    ASSERT_EQ(hash->GetHashTableValue()->GetCount(), 1u);
    EXPECT_STREQ(hash->GetHashTableValue()->GetKeyAt(0).CStr(), "k");
    EXPECT_EQ(hash->GetHashTableValue()->GetValueAt(0).GetNumberValue(), 6.0f);

    AIVariable* xml = Harness::Variable(instance, "xXML");
    ASSERT_TRUE(xml->GetXMLObjectValue()->CreateFromString("<doc a=\"1\"/>"));
    ASSERT_TRUE(harness.RunOnObject("ai.set('xXML', ai.set('xXML'))"));
    String text;
    xml->GetXMLObjectValue()->DumpToString(text);
    EXPECT_NE(std::string(text.CStr()).find("doc"), std::string::npos) << text.CStr();
    // A document from the user's model would need a handle of its own: the object's document into a fresh one.
    AIVariable* userXML = Harness::Variable(harness.UserInstance(), "xXML");
    ASSERT_TRUE(harness.RunOnObject("kept = ai.set('xXML')"));
    EXPECT_FALSE(harness.oLog.Has("E ")) << harness.oLog.All();
    (void)userXML;
}

TEST(AIScriptAPI_AI, SetRaisesItsTwoErrorsExactlyAndGivesTheMemoryBack) {
    Harness harness;
    ASSERT_TRUE(harness.RunOnObject("probe(pcall(ai.set, 'nope'))"));
    ASSERT_TRUE(harness.RunCommand("probe(pcall(ai.set, 'nNumber'))"));
    // A name with a NUL inside is not the name before the NUL: nothing is stored.
    ASSERT_TRUE(harness.RunOnObject("ai.set('nNumber', 3) probe(pcall(ai.set, 'nNumber\\0x', 5), ai.set('nNumber'))"));
    // In the third snippet pcall stands in the middle of the argument list, where Lua keeps just
    // its first result. The message is dropped, and the probe reads false, then the 3 stored
    // before the failing call.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("false, 'Invalid attribute name'", "false, 'Invalid ai reference'",
                                                  "false, 3"));
    // The error stops the chunk and fails the handler call.
    EXPECT_FALSE(harness.RunOnObject("ai.set('nope') probe('after')"));
    EXPECT_FALSE(harness.RunCommand("ai.set('nNumber') probe('after')"));
    EXPECT_THAT(harness.TakeProbes(), IsEmpty());
    EXPECT_TRUE(harness.oLog.Has("Invalid attribute name")) << harness.oLog.All();
    EXPECT_TRUE(harness.oLog.Has("Invalid ai reference")) << harness.oLog.All();

    const std::string failing = "for i = 1, 200 do pcall(ai.set, string.rep('x', 100)) end";
    ASSERT_TRUE(harness.RunOnObject(failing));
    harness.pGame->pAIStack->CallGC();
    // Measured after one full run and a collection, so memory that the first run allocates once
    // and keeps is already counted. The second, identical run must bring both counters back to
    // these values.
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    ASSERT_TRUE(harness.RunOnObject(failing));
    harness.pGame->pAIStack->CallGC();
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

// The same two calls from three carriers: the object's handler has an object and no user, the
// user's handler the reverse, and a command has neither.
TEST(AIScriptAPI_AI, LinkedObjectAndUserFollowTheCarrier) {
    Harness harness;
    ASSERT_TRUE(harness.RunOnObject("probe(ai.getLinkedObject(), ai.getLinkedUser())"));
    ASSERT_TRUE(harness.RunOnUser("probe(ai.getLinkedObject(), ai.getLinkedUser())"));
    ASSERT_TRUE(harness.RunCommand("probe(ai.getLinkedObject(), ai.getLinkedUser())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("h2#1, nil", "nil, h3#1", "nil, nil"));
}

// The type byte of the first queued record.
u8 FirstQueuedType(const CommandBuffer& queue) { return queue.GetSize() > 2 ? queue.GetData()[2] : 0; }

// Sending queues a record and returns, so the sender's own probe comes first and the receiver runs
// at the next Step. The record's type shows whether the message went to the object or to the
// player.
TEST(AIScriptAPI_AI, EventsPackTheirArgumentsAndArriveAtTheNextFlush) {
    Harness harness;
    MessageManager& messages = *harness.pGame->pMessageManager;
    ASSERT_TRUE(harness.RunOnObject("ai.sendEvent('onProbe', nil, 3, 's', true) probe('sent')"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'sent'")) << "never during the call";
    EXPECT_EQ(FirstQueuedType(messages.GetImmediateQueue()), MessageManager::kMessageObjectEvent);
    harness.Step(0.0f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("nil, 3, 's', true"));

    ASSERT_TRUE(harness.RunOnUser("ai.sendEvent('onProbe', 1)"));
    EXPECT_EQ(FirstQueuedType(messages.GetImmediateQueue()), MessageManager::kMessagePlayerEvent);
    harness.Step(0.0f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("1"));

    // Posted: at the first flush once the two seconds have passed.
    ASSERT_TRUE(harness.RunOnObject("ai.postEvent(2, 'onProbe', 'late')"));
    harness.Step(1.0f);
    // Brings the time to 1.9 seconds, short of the 2 asked for; the 0.2 below passes it.
    harness.Step(0.9f);
    EXPECT_THAT(harness.TakeProbes(), IsEmpty());
    harness.Step(0.2f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'late'"));

    // A table packs nothing; a user handle keeps its place as no object; both are logged as errors.
    ASSERT_TRUE(harness.RunOnUser("ai.sendEvent('onProbe', {}, ai.getLinkedUser(), 4)"));
    harness.Step(0.0f);
    // Three arguments go out and two arrive: the table leaves no gap, the user handle becomes nil,
    // and 4 follows it.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("nil, 4"));
    EXPECT_TRUE(harness.oLog.Has("E Unsupported argument : please contact support (because it should be)"));
    EXPECT_TRUE(harness.oLog.Has("E Unsupported handle argument type : only use object handles"));

    // An object handle arrives as the object.
    ASSERT_TRUE(harness.RunOnObject("ai.sendEvent('onProbe', ai.getLinkedObject())"));
    harness.Step(0.0f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("h2#1"));
}

TEST(AIScriptAPI_AI, StateChangesGoToTheCarrierAndNothingIsPackedOutsideAnInstance) {
    Harness harness;
    MessageManager& messages = *harness.pGame->pMessageManager;
    ASSERT_TRUE(harness.RunOnObject("ai.changeState('Probed')"));
    EXPECT_EQ(FirstQueuedType(messages.GetImmediateQueue()), MessageManager::kMessageObjectState);
    harness.Step(0.0f);
    ASSERT_TRUE(harness.RunOnUser("ai.postStateChange(1, 'Probed')"));
    harness.Step(0.5f);
    // Comes from the object, whose change was flushed by the step of zero seconds but not taken
    // until now. The user's change is 0.5 seconds into its 1 and arrives after the next step, at
    // 1.1.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'Probed'"));
    harness.Step(0.6f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'Probed'"));

    // A command runs outside every instance: nothing is sent, and no argument waits for the next message.
    ASSERT_TRUE(harness.RunCommand(
        "ai.sendEvent('onProbe', 1, 2) ai.postEvent(1, 'onProbe', 1) ai.sendStateChange('Probed') "
        "ai.postStateChange(1, 'Probed')"));
    // Arguments packed for a message that is then not sent would join the next one, so their count
    // is checked besides both queues.
    EXPECT_EQ(messages.GetArgumentCount(), 0u);
    EXPECT_EQ(messages.GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(messages.GetPendingQueue().GetSize(), 0u);
}

TEST(AIScriptAPI_AI, TheSweepFindsNoBrokenRule) {
    Harness harness;
    EXPECT_THAT(harness.Sweep(), IsEmpty());
}

}  // namespace
