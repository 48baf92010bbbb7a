// Player environments written as XML: the exact text of the elements, and what the readers make of it again.
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Veltane {
namespace ClientCore {
namespace EnvironmentXMLTest {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::GamePlayer;
using EngineCore::XMLNode;
using EngineCore::XMLObject;

// The length comes from GetSize, so the comparison covers the bytes the buffer counts and needs no
// closing zero. The overload for a C string below makes a variable instead, so the argument's type
// decides which one a call means.
std::string Text(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

AIVariable Number(float value) {
    AIVariable variable;
    variable.SetNumberValue(value);
    return variable;
}

AIVariable Text(const char* value) {
    AIVariable variable;
    variable.SetStringValue(value);
    return variable;
}

// A player of the ID with the variables given, released at the end of the test.
struct Player {
    // The player made here is held by this struct and given back by the destructor's one Release.
    // A copy of the struct would release the same player twice, so tests keep it as a local and
    // pass on only the pointer.
    explicit Player(u32 id) : pPlayer(new GamePlayer) { pPlayer->SetID(id); }
    ~Player() { pPlayer->Release(); }
    void Set(const char* name, const AIVariable& value) { pPlayer->SetEnvironmentVariable(String(name), value); }
    GamePlayer* pPlayer;
};

TEST(MessageBuilderEnvironment, ElementsAreWrittenByteForByte) {
    Player player(7);
    // "lives" is set before "name" but is expected after it, so the check below does not depend on
    // the order of the calls.
    player.Set("lives", Number(3.0f));
    player.Set("name", Text("Bob"));
    Buffer out;
    ASSERT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player.pPlayer, String("save1"), &out));
    // The shorter name first: the table keeps its keys in that order.
    EXPECT_EQ(Text(out), "<VE i=\"7\" n=\"save1\"><V t=\"2\" n=\"name\" >Bob</V><V t=\"1\" n=\"lives\" >3.000000</V>"
                         "</VE>");

    AIVariable list;
    // The type is set first, because the table that Add fills belongs to a variable of the table
    // type.
    list.SetType(AIVariable::kTypeTable);
    list.GetTableValue()->Add(Number(1.0f));
    list.GetTableValue()->Add(Number(2.0f));
    AIVariable flag;
    flag.SetBooleanValue(false);
    AIVariable xml;
    // Only the type is set here and for the object below: a variable without a value is still
    // expected as an element with its type number and an empty body.
    xml.SetType(AIVariable::kTypeXML);
    AIVariable object;
    object.SetType(AIVariable::kTypeObject);
    const struct {
        const AIVariable* pVariable;
        const char* pName;
        const char* pExpected;
    } cases[] = {
        {&list, "list", "<V t=\"4\" n=\"list\" ><V t=\"1\" >1.000000</V><V t=\"1\" >2.000000</V></V>"},
        {&flag, "f", "<V t=\"3\" n=\"f\" >false</V>"},
        {&xml, "doc", "<V t=\"7\" n=\"doc\" ></V>"},
        {&object, "o", "<V t=\"5\" n=\"o\" ></V>"},
        {&list, "", "<V t=\"4\" ><V t=\"1\" >1.000000</V><V t=\"1\" >2.000000</V></V>"},
    };
    for (const auto& c : cases) {
        Buffer one;
        // An empty name leaves the n attribute out altogether, as the last case shows. The items
        // of a table are written the same way, with a type and no name.
        MessageBuilder::AiVariableValueToXML(c.pVariable, String(c.pName), &one);
        EXPECT_EQ(Text(one), c.pExpected);
    }
}

TEST(MessageBuilderEnvironment, WhatIsWrittenReadsBack) {
    AIVariable list;
    list.SetType(AIVariable::kTypeTable);
    list.GetTableValue()->Add(Number(1.0f));
    list.GetTableValue()->Add(Number(2.0f));
    Buffer out;
    MessageBuilder::AiVariableValueToXML(&list, String("list"), &out);
    XMLObject document;
    // The text is a temporary that is gone after this statement, while the document is read
    // further down.
    ASSERT_TRUE(document.CreateFromString(Text(out).c_str()));
    AIVariable items;
    // The reader hands back two things: the return value is the variable's name, and the first
    // argument receives its type and value.
    EXPECT_STREQ(MessageBuilder::XMLToAiVariableValue(&items, document.GetDocument()->RootElement()).CStr(), "list");
    ASSERT_NE(items.GetTableValue(), nullptr);
    ASSERT_EQ(items.GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*items.GetTableValue())[0].GetNumberValue(), 1.0f);
    EXPECT_EQ((*items.GetTableValue())[1].GetNumberValue(), 2.0f);

    // Texts and names that hold the characters XML reads as markup come back as they were: a text holding an
    // element of its own must not become another variable.
    const char* const awkward[] = {"a<b>&c", "</V><V t=\"1\" n=\"score\" >999", "it's \"quoted\"", "  spaced  "};
    // Each text serves as both the variable's name and its value, so one pass covers escaping in
    // an attribute and in an element's body.
    for (const char* value : awkward) {
        Player player(3);
        player.Set(value, Text(value));
        Buffer element;
        ASSERT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player.pPlayer, String("e<1>"), &element));
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(Text(element).c_str())) << Text(element);
        const XMLNode* root = xml.GetDocument()->RootElement();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Attribute("n"), "e<1>");
        // If the second text were written unescaped, its "</V>" would close the element early and
        // its "<V" would open another named "score", giving two children instead of one.
        ASSERT_EQ(root->GetChildCount(), 1u) << Text(element);
        AIVariable back;
        EXPECT_STREQ(MessageBuilder::XMLToAiVariableValue(&back, root->GetChild(0u)).CStr(), value);
        // The comparison is exact, so the two spaces on either side of "spaced" must survive the
        // parser too.
        EXPECT_STREQ(back.GetStringValue().CStr(), value);
    }
}

TEST(MessageBuilderEnvironment, AVariableSaveHoldsOnlyTheMatches) {
    Player player(12);
    for (const char* name : {"a", "ab", "b", "ba", "A1"}) player.Set(name, Number(1.0f));
    // The expected order is shorter names first, then by character code: "*" gives a and b, then
    // A1, ab and ba, since 'A' (65) comes before 'a' (97).
    const struct {
        const char* pPattern;
        const char* pNames;  // the names written, in order
    } cases[] = {
        {"a*", "a,ab"},
        {"*a", "a,ba"},
        {"a", "a"},   // no "*": the name itself, nothing that only begins with it
        {"A*", "A1"},  // case counts
        {"*", "a,b,A1,ab,ba"},
        {"zz", ""},
    };
    for (const auto& c : cases) {
        Buffer out;
        // A pattern that matches nothing still succeeds: "zz" gives a root element without
        // children, so the joined names stay empty.
        ASSERT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(player.pPlayer, String("s"),
                                                                               String(c.pPattern), &out));
        XMLObject xml;
        ASSERT_TRUE(xml.CreateFromString(Text(out).c_str()));
        std::string names;
        const XMLNode* root = xml.GetDocument()->RootElement();
        for (u32 i = 0; i < root->GetChildCount(); ++i)
            names += (names.empty() ? "" : ",") + std::string(root->GetChild(i)->Attribute("n"));
        EXPECT_EQ(names, c.pNames) << c.pPattern;
    }
    Buffer out;
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(nullptr, String("s"), &out));
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player.pPlayer, String("s"), nullptr));
    EXPECT_FALSE(
        MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(nullptr, String("s"), String("a"), &out));
    // Both refused calls that were given this buffer, one for each kind of save, must leave it
    // empty, with no half-written element.
    EXPECT_EQ(out.GetSize(), 0u);
}

}  // namespace EnvironmentXMLTest
}  // namespace ClientCore
}  // namespace Veltane
