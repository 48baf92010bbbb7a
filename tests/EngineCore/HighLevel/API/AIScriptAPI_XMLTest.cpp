/*
 * Tests the XML functions of the script API: building, editing and parsing documents, the lifetime
 * of handles into them, and sending or receiving them through a cache. Most tests run Lua through
 * RunOnXML on the object's variable "xXML" and compare the recorded probes. A document is an
 * XMLObject held by a variable, and its address gives the name of its transfer file, which ties
 * the transfer tests to one value. Replacing the document's nodes makes old element and attribute
 * handles resolve to nothing, so scripts must fetch the root again afterwards.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_XML.h"

#include "EngineCore/HighLevel/API/CachePackageTestSupport.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using CachePackageTest::RecordingCache;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs `lua` on the object with `x` bound to its xml variable, `r` to its root element and names(e) giving the
// names of e's children; returns what probe recorded.
std::vector<std::string> RunOnXML(Harness& harness, const std::string& lua) {
    // `r` is fetched before the snippet runs, so a snippet that empties or reparses the document
    // has to fetch it again. names(e) returns several values and must stand last in an argument
    // list, since Lua cuts it to one value elsewhere.
    EXPECT_TRUE(harness.RunOnObject("local x = ai.set('xXML') local r = xml.getRootElement(x)\n"
                                    "local function names(e) local n = {}\n"
                                    "  for i = 0, xml.getElementChildCount(e) - 1 do\n"
                                    "    n[#n + 1] = xml.getElementName(xml.getElementChildAt(e, i)) end\n"
                                    "  return unpack(n) end\n" +
                                    lua))
        << lua;
    return harness.TakeProbes();
}

// The object's xml value.
XMLObject* ObjectXML(Harness& harness) {
    return Harness::Variable(harness.ObjectInstance(), "xXML")->GetXMLObjectValue();
}

// The text the model's writer gives for a document of one empty element named "xml".
std::string EmptyDocumentText() {
    // Taking the expected text from the writer itself keeps the tests independent of its
    // formatting. The result is copied into a std::string before `text` goes away.
    XMLObject xml;
    xml.GetDocument()->AppendChild("xml", nullptr);
    String text;
    xml.DumpToString(text);
    return text.CStr();
}

// The warnings logged with their categories, while a test holds it.
struct CategoryLog {
    // The callback is a plain function without a context argument, so the lines live in a static
    // and are cleared for each new holder. Only one may exist at a time: a second would clear the
    // first one's lines, and its destructor would stop the recording for both.
    CategoryLog() {
        Lines().clear();
        Log::SetWarningCallback(Record);
    }
    ~CategoryLog() { Log::SetWarningCallback(nullptr); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int category, const char* text) {
        Lines().push_back(std::to_string(category) + " " + text);
    }
};

}  // namespace

TEST(AIScriptAPI_XML, BuildsWalksAndEditsTheDocument) {
    Harness harness;
    struct Case {
        const char* pLua;
        const char* pProbe;
    };
    // An element with text takes no children, and insertElementChildAt refuses index 0 of a
    // childless element, unlike table.insertAt. With children, an index equal to the count
    // appends: 'last' goes in at 4 after four children, while 6 with five is refused. Duplicate
    // attribute names are kept and a lookup finds the first. Lookups are case-sensitive, as 'K'
    // and 'C' show. Malformed text resets the document to a bare 'xml' root, but empty or absent
    // text returns false and keeps the content.
    const Case cases[] = {
        // A new variable: one bare root element named "xml" whose parent is the document.
        {"probe(xml.getElementName(r), xml.getElementValue(r), xml.getElementChildCount(r),\n"
         "      xml.getElementAttributeCount(r), xml.getElementParent(r))",
         "'xml', '', 0, 0, nil"},
        {"xml.setElementValue(r, 'v') probe(xml.appendElementChild(r, 'c', ''), xml.getElementChildCount(r))",
         "nil, 0"},
        {"probe(xml.insertElementChildAt(r, 0, 'a', ''), xml.getElementChildCount(r))", "nil, 0"},
        {"xml.appendElementChild(r, 'a', '') xml.appendElementChild(r, 'c', '')\n"
         "xml.insertElementChildAt(r, 0, 'first', '') xml.insertElementChildAt(r, 2, 'b', '')\n"
         "local last = xml.insertElementChildAt(r, 4, 'last', 'text')\n"
         "probe(xml.insertElementChildAt(r, 6, 'no', ''), xml.getElementValue(last), names(r))",
         "nil, 'text', 'first', 'a', 'b', 'c', 'last'"},
        {"xml.appendElementChild(r, 'a', '') xml.appendElementAttribute(r, 'k', 'v')\n"
         "xml.removeElementChildAt(r, 1) xml.removeElementAttributeAt(r, 1) xml.removeElementChildAt(r, -1)\n"
         "local c1, a1 = xml.getElementChildCount(r), xml.getElementAttributeCount(r)\n"
         "xml.removeElementChildAt(r, 0) xml.removeElementAttributeAt(r, 0)\n"
         "probe(c1, a1, xml.getElementChildCount(r), xml.getElementAttributeCount(r))",
         "1, 1, 0, 0"},
        {"xml.appendElementAttribute(r, 'k', '1') xml.appendElementAttribute(r, 'k', '2')\n"
         "local a = xml.getElementAttributeWithName(r, 'k') xml.setAttributeName(xml.getElementAttributeAt(r, 1), 'K')\n"
         "probe(xml.getAttributeValue(a), xml.getElementAttributeCount(r),\n"
         "      xml.getAttributeValue(xml.getElementAttributeWithName(r, 'K')), xml.getElementAttributeWithName(r, 'q'))",
         "'1', 2, '2', nil"},
        {"probe(xml.createFromString(x, '<r a=\"1\"><c>t</c><d/><c>u</c></r>'))\n"
         "local root = xml.getRootElement(x) local c = xml.getElementFirstChildWithName(root, 'c')\n"
         "probe(xml.getElementName(root), xml.getElementValue(c), xml.getElementName(xml.getElementNextSibling(c)),\n"
         "      xml.getElementValue(xml.getElementNextSiblingWithName(c, 'c')),\n"
         "      xml.getElementName(xml.getElementParent(c)), xml.getAttributeName(xml.getElementAttributeAt(root, 0)),\n"
         "      xml.getElementName(xml.getElementFirstChild(root)), xml.getElementFirstChildWithName(root, 'C'))",
         "true; 'r', 't', 'd', 'u', 'r', 'a', 'c', nil"},
        {"probe(xml.createFromString(x, '<a><b></a'), xml.getElementName(xml.getRootElement(x)),\n"
         "      xml.getElementChildCount(xml.getRootElement(x)))",
         "false, 'xml', 0"},
        {"xml.appendElementChild(r, 'keep', '')\n"
         "probe(xml.createFromString(x, ''), xml.createFromString(x), xml.getElementName(xml.getElementFirstChild(r)))",
         "false, false, 'keep'"},
        {"probe(xml.getRootElement(r), xml.getElementName(x), xml.getElementChildCount(x), xml.toString(r))",
         "nil, nil, 0, ''"},
    };
    for (const Case& c : cases) {
        // Emptying first makes the rows independent of each other, and it kills the `r` that
        // RunOnXML bound, so the root is fetched anew.
        const std::vector<std::string> probes = RunOnXML(harness, std::string("xml.empty(x) r = xml.getRootElement(x)\n") + c.pLua);
        std::string joined;
        // A row may call probe more than once; "; " separates the calls, as in the row that parses
        // a document and then walks it.
        for (const std::string& line : probes) joined += (joined.empty() ? "" : "; ") + line;
        EXPECT_EQ(joined, c.pProbe) << c.pLua;
    }
}

// A script's chain stops at the depth the engine's parser reads back: every further level is refused with an error
// logged, and what was built is written and reads back whole instead of turning into an empty text.
TEST(AIScriptAPI_XML, ADeepChainStopsWhereTheParserStopsAndIsWrittenWhole) {
    Harness harness;
    GameTest::LogRecorder log;
    // The root counts as level 1, so `made` starts at 1. The loop makes 299 attempts: 255 succeed
    // and bring the depth to 256, and the other 44 are refused while `tip` stays on the deepest
    // element. The length check rules out an empty or cut text, and the last loop counts the
    // levels of the reparsed document.
    EXPECT_THAT(RunOnXML(harness,
                         "xml.empty(x) local tip = xml.getRootElement(x) local made, refused = 1, 0\n"
                         "for i = 2, 300 do local c = xml.appendElementChild(tip, 'd', '')\n"
                         "  if c then tip = c made = made + 1 else refused = refused + 1 end end\n"
                         "local s = xml.toString(x) local read = xml.createFromString(x, s)\n"
                         "local depth, e = 0, xml.getRootElement(x) while e do depth = depth + 1 e = xml.getElementFirstChild(e) end\n"
                         "probe(made, refused, #s > 300 * 4, read, depth)"),
                ElementsAre("256, 44, true, true, 256"));
    const auto& lines = GameTest::LogRecorder::Lines();
    // One error per refusal and no other line. ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[0], "E XML element 'd' refused: the tree would nest 257 elements, more than 256");
}

TEST(AIScriptAPI_XML, EmptyAndAFailedParseLeaveTheTextOfOneEmptyXMLElement) {
    Harness harness;
    const std::string empty = "'" + EmptyDocumentText() + "'";
    // Three ways lead to the same text: emptying a filled document, a parse that fails, and
    // emptying again after that failure. The expected string carries quotes because probe prints
    // strings in single quotes.
    EXPECT_THAT(RunOnXML(harness, "xml.appendElementChild(r, 'a', 't') xml.empty(x) probe(xml.toString(x))\n"
                                  "xml.createFromString(x, '<a><b></a') probe(xml.toString(x))\n"
                                  "xml.empty(x) probe(xml.toString(x))"),
                ElementsAre(empty, empty, empty));
}

// Every row that destroys nodes or attributes leaves the handles to them resolving to nothing, while the
// handles to what survives keep working.
TEST(AIScriptAPI_XML, DestroyedNodesAndAttributesLeaveNoLiveHandle) {
    Harness harness;
    // The root holds c and s, c holds g, and g carries attribute a. `ra` and `ra2` are two handles
    // to one root attribute, so removing it through either must end both.
    const char* const setup =
        "xml.empty(x) r = xml.getRootElement(x)\n"
        "local c = xml.appendElementChild(r, 'c', '') local g = xml.appendElementChild(c, 'g', '')\n"
        "local a = xml.appendElementAttribute(g, 'k', 'v') local s = xml.appendElementChild(r, 's', '')\n"
        "local ra = xml.appendElementAttribute(r, 'ra', '') local ra2 = xml.getElementAttributeAt(r, 0)\n";
    struct Case {
        const char* pDestroy;
        const char* pProbe;  // c, g, a, s, ra, ra2, r
    };
    // Removing c also ends the handles to g and to g's attribute. Two rows must change nothing
    // because the parent does not match: g is a child of c, not of r, and a belongs to g. A failed
    // parse still destroys the old nodes, but an empty text leaves them alone.
    const Case cases[] = {
        {"xml.removeElementChildAt(r, 0)", "nil, nil, nil, 's', 'ra', 'ra', 'xml'"},
        {"xml.removeElementChild(r, c)", "nil, nil, nil, 's', 'ra', 'ra', 'xml'"},
        {"xml.removeElementChild(r, g)", "'c', 'g', 'k', 's', 'ra', 'ra', 'xml'"},
        {"xml.removeElementAttributeAt(r, 0)", "'c', 'g', 'k', 's', nil, nil, 'xml'"},
        {"xml.removeElementAttribute(r, ra2)", "'c', 'g', 'k', 's', nil, nil, 'xml'"},
        {"xml.removeElementAttribute(r, a)", "'c', 'g', 'k', 's', 'ra', 'ra', 'xml'"},
        {"xml.empty(x)", "nil, nil, nil, nil, nil, nil, nil"},
        {"xml.createFromString(x, '<other/>')", "nil, nil, nil, nil, nil, nil, nil"},
        {"xml.createFromString(x, '<broken')", "nil, nil, nil, nil, nil, nil, nil"},
        {"xml.createFromString(x, '')", "'c', 'g', 'k', 's', 'ra', 'ra', 'xml'"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(RunOnXML(harness, std::string(setup) + c.pDestroy +
                                          "\nprobe(xml.getElementName(c), xml.getElementName(g), "
                                          "xml.getAttributeName(a), xml.getElementName(s), xml.getAttributeName(ra), "
                                          "xml.getAttributeName(ra2), xml.getElementName(r))"),
                    ElementsAre(c.pProbe))
            << c.pDestroy;
    }
}

// The variable holding a document may be overwritten or freed while a call holds handles into it: element and
// attribute handles then resolve to nothing, and so does the xml handle once the value is gone.
TEST(AIScriptAPI_XML, HandlesIntoAReplacedOrFreedDocumentResolveToNothing) {
    Harness harness;
    AIStack* stack = harness.pGame->pAIStack;
    XMLObject other;
    other.GetDocument()->AppendChild("other", nullptr);
    AIVariable otherRecord;
    otherRecord.SetXMLValue(&other);
    FileTest::MemoryFile record(true);
    otherRecord.SaveValue(record);
    struct Case {
        const char* pName;
        std::function<void(AIVariable*&)> fAct;  // may destroy the variable and leave null
        bool bDocumentKept;                     // the xml handle still names the value
        bool bNodesKept;                        // element and attribute handles still name their nodes
    };
    // Copying from another document or loading a record keeps the XMLObject and replaces its
    // nodes, so the xml handle survives and the node handles do not. Assigning a whole variable,
    // changing its type or deleting it ends the value and with it the xml handle. Storing the
    // value into itself, or setting the type it already has, must leave the nodes in place.
    const Case cases[] = {
        {"copied from another document", [&](AIVariable*& v) { v->SetXMLValue(&other); }, true, false},
        {"assigned another xml value", [&](AIVariable*& v) { *v = otherRecord; }, false, false},
        {"set to a number", [](AIVariable*& v) { v->SetNumberValue(1.0f); }, false, false},
        {"loaded from a record", [&](AIVariable*& v) {
             // Saving left the position at the end of the record, so loading has to start from the
             // beginning.
             record.Rewind();
             EXPECT_TRUE(v->LoadValue(record));
         }, true, false},
        {"destroyed", [](AIVariable*& v) {
             delete v;
             v = nullptr;
         }, false, false},
        {"copied from itself", [](AIVariable*& v) { v->SetXMLValue(v->GetXMLObjectValue()); }, true, true},
        {"made xml again", [](AIVariable*& v) { v->SetType(AIVariable::kTypeXML); }, true, true},
    };
    for (const Case& c : cases) {
        AIVariable* variable = new AIVariable;
        variable->SetType(AIVariable::kTypeXML);
        XMLObject* xml = variable->GetXMLObjectValue();
        XMLNode* root = xml->GetDocument()->RootElement();
        XMLNode* child = root->AppendChild("c", nullptr);
        XMLAttr* attr = child->AppendAttr("k", "v");
        // A handle into a document that stays.
        XMLNode* otherRoot = other.GetDocument()->RootElement();
        stack->Reset();
        // Key 0 is the document, 1 to 3 are nodes inside it, and 4 is a control in `other` that no
        // action may touch. Handles are made from C++ so that pPointer can be read directly: a
        // dead handle can still be looked up, but its pointer is null.
        const u32 keys[] = {stack->CreateTemporaryHandle(AIStack::kHandleTypeXML, xml),
                            stack->CreateTemporaryHandle(AIStack::kHandleTypeXMLElement, root),
                            stack->CreateTemporaryHandle(AIStack::kHandleTypeXMLElement, child),
                            stack->CreateTemporaryHandle(AIStack::kHandleTypeXMLAttribute, attr),
                            stack->CreateTemporaryHandle(AIStack::kHandleTypeXMLElement, otherRoot)};
        c.fAct(variable);
        EXPECT_EQ(stack->GetHandle(keys[0])->pPointer != nullptr, c.bDocumentKept) << c.pName;
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(stack->GetHandle(keys[i])->pPointer != nullptr, c.bNodesKept) << c.pName << " " << i;
        EXPECT_EQ(stack->GetHandle(keys[4])->pPointer, otherRoot) << c.pName;
        // After the "destroyed" row this is a delete of null, which does nothing, because the
        // action took the pointer by reference and cleared it.
        delete variable;
    }
    // `other` is destroyed before the harness, so the stack is reset while the last control handle
    // still points to a live node.
    stack->Reset();
}

// The same through a script: a variable stored from its own value keeps every handle, and a getter on a handle
// whose document went gives its neutral result.
TEST(AIScriptAPI_XML, AScriptStoringItsOwnDocumentKeepsItsHandles) {
    Harness harness;
    EXPECT_THAT(RunOnXML(harness, "local c = xml.appendElementChild(r, 'c', '') ai.set('xXML', x)\n"
                                  "probe(xml.getElementName(c), xml.getElementName(r))"),
                ElementsAre("'c', 'xml'"));
}

TEST(AIScriptAPI_XML, TheTransferFileNamesTheWholeAddress) {
    XMLObject xml;
    std::ostringstream expected;
    // The expected name is the address in lowercase hex without a 0x prefix or padding.
    expected << "temp/" << std::hex << reinterpret_cast<std::uintptr_t>(&xml) << ".xml";
    EXPECT_EQ(std::string(AIScriptAPI_XML::GetTransferFileName(&xml).CStr()), expected.str());
    // Two values an exact multiple of 2^32 apart would share a name if only the low half were written.
    const XMLObject* high = reinterpret_cast<const XMLObject*>(std::uintptr_t(0x123400000010ull));
    const XMLObject* low = reinterpret_cast<const XMLObject*>(std::uintptr_t(0x10ull));
    // The made-up pointers are never dereferenced; just their addresses matter. 0x123400000010 is
    // 0x1234 times 2^32 plus 0x10, so its low half equals the other address. Pointers must be 64
    // bits wide for the two to differ.
    EXPECT_EQ(std::string(AIScriptAPI_XML::GetTransferFileName(high).CStr()), "temp/123400000010.xml");
    EXPECT_NE(AIScriptAPI_XML::GetTransferFileName(high), AIScriptAPI_XML::GetTransferFileName(low));
}

TEST(AIScriptAPI_XML, SendWritesTheDocumentToItsTransferFileAndSendsIt) {
    Harness harness;
    RecordingCache cache;
    const std::string name = AIScriptAPI_XML::GetTransferFileName(ObjectXML(harness)).CStr();
    // The status is stored under the expected file name, so the script reads 0.25 only if
    // getSendStatus asks for that same name.
    cache.aSendStatuses[name] = 0.25f;
    EXPECT_THAT(RunOnXML(harness, "xml.appendElementAttribute(xml.appendElementChild(r, 'a', '1'), 'k', 'v')\n"
                                  "probe(xml.send(x, 'http://h/s'), xml.getSendStatus(x), xml.toString(x))"),
                ElementsAre(::testing::StartsWith("true, 0.25, '")));
    EXPECT_THAT(cache.TakeCalls(),
                ElementsAre("create(" + name + ")", "send(" + name + ", http://h/s)", "sendStatus(" + name + ")"));
    String text;
    ObjectXML(harness)->DumpToString(text);
    // The sent file must match the document as it stands after the script's edits, attribute and
    // child included.
    EXPECT_EQ(cache.aFiles[name], text.CStr());

    // The user's value is another live value: another name.
    ASSERT_TRUE(harness.RunOnUser("xml.send(ai.set('xXML'), 'http://h/s')"));
    const std::vector<std::string> calls = cache.TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0], "create(" + name + ")");
    // 12 is the length of "create(temp/", so this checks that the user's file lies in the same
    // folder under its own name.
    EXPECT_EQ(calls[0].compare(0, 12, "create(temp/"), 0);
}

TEST(AIScriptAPI_XML, ReceiveFillsTheDocumentWhenTheStatusReachesOne) {
    Harness harness;
    RecordingCache cache;
    CategoryLog log;
    const std::string name = AIScriptAPI_XML::GetTransferFileName(ObjectXML(harness)).CStr();
    // Both requests go through the same file, since the name depends on the value and not on the
    // address asked. Each receive creates the file empty before adding its request, and a missing
    // third argument is passed on as an empty string. Neither call touches the document.
    EXPECT_THAT(RunOnXML(harness, "xml.appendElementChild(r, 'mine', '')\n"
                                  "probe(xml.receive(x, 'http://h/r', 'a=1'), xml.receive(x, 'http://h/q'))"),
                ElementsAre("true, true"));
    EXPECT_THAT(cache.TakeCalls(), ElementsAre("create(" + name + ")", "add(" + name + ", http://h/r, 'a=1', whole)",
                                               "create(" + name + ")", "add(" + name + ", http://h/q, '', whole)"));
    EXPECT_EQ(cache.aFiles[name], "");
    struct Case {
        float fStatus;
        const char* pFile;
        const char* pProbe;  // status, then the root element's name and its first child's
    };
    // The rows share one document, and a status of exactly 1 makes getReceiveStatus parse the
    // file. At 0.5 the file already has content, yet 'mine' stays. A second 1 parses again, which
    // turns z into y, and -2 is passed through without parsing. The broken file turns the status 1
    // into -3 and leaves no root element, whereas a failed createFromString leaves an 'xml' root.
    const Case cases[] = {
        {-1.0f, "", "-1, 'xml', 'mine'"},
        {0.5f, "<doc><z/></doc>", "0.5, 'xml', 'mine'"},
        {1.0f, "<doc><z/></doc>", "1, 'doc', 'z'"},
        {1.0f, "<doc><y/></doc>", "1, 'doc', 'y'"},
        {-2.0f, "<doc><w/></doc>", "-2, 'doc', 'y'"},
        {1.0f, "<doc><z></doc", "-3, nil, nil"},
    };
    for (const Case& c : cases) {
        cache.aStatuses[name] = c.fStatus;
        cache.aFiles[name] = c.pFile;
        EXPECT_THAT(RunOnXML(harness, "local status = xml.getReceiveStatus(x) local root = xml.getRootElement(x)\n"
                                      "probe(status, xml.getElementName(root),\n"
                                      "      xml.getElementName(xml.getElementFirstChild(root)))"),
                    ElementsAre(c.pProbe))
            << c.fStatus << " " << c.pFile;
    }
    // Record puts the category before the text, and rfind from position 0 tests for a prefix. Just
    // the last row's broken file may log this warning.
    EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                            [](const std::string& line) { return line.rfind("102 Parse XML failed : ", 0) == 0; }),
              1)
        << ::testing::PrintToString(log.Lines());
}

TEST(AIScriptAPI_XML, ReceiveParseReplacesTheDocumentAndForgetsItsHandles) {
    Harness harness;
    RecordingCache cache;
    const std::string name = AIScriptAPI_XML::GetTransferFileName(ObjectXML(harness)).CStr();
    cache.aStatuses[name] = 1.0f;
    cache.aFiles[name] = "<doc/>";
    // Asking for the status is what swaps the document here, so a script that polls must expect
    // its element handles to die in that call.
    EXPECT_THAT(RunOnXML(harness, "local c = xml.appendElementChild(r, 'c', '') xml.getReceiveStatus(x)\n"
                                  "probe(xml.getElementName(c), xml.getElementName(r))"),
                ElementsAre("nil, nil"));
}

TEST(AIScriptAPI_XML, WithoutACacheTransfersAreRefused) {
    Harness harness;
    RecordingCache::Uninstall();
    // Without a cache both transfers answer false and both statuses -1. The last two calls pass an
    // element handle instead of an xml handle and get the same answers.
    EXPECT_THAT(RunOnXML(harness, "probe(xml.send(x, 'u'), xml.receive(x, 'u'), xml.getSendStatus(x),\n"
                                  "      xml.getReceiveStatus(x), xml.getReceiveStatus(r), xml.send(r, 'u'))"),
                ElementsAre("false, false, -1, -1, -1, false"));
}

TEST(AIScriptAPI_XML, TheSweepFindsNoBrokenRule) {
    Harness harness;
    EXPECT_THAT(harness.Sweep(), IsEmpty());
}
