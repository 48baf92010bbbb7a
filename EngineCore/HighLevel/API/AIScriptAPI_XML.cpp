/*
 * Lets scripts read, edit, parse, print and transfer an XML document through handles. A function
 * resolves its handles first, works on the node, attribute or document it finds, and pushes the
 * outcome, falling back to nil, 0, false, -1 or "" when nothing resolves. The handle table in
 * AIStack is shared state: handles to part of a document have to be forgotten before that part is
 * destroyed. Transfers go through a cache file named after the document's address; send and
 * receive start them, and a call of getReceiveStatus parses the received file into the document.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_XML.h"

#include <lua.hpp>

#include <cstdint>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// The log category of a received document that does not parse.
const u32 kLogCategoryXMLReceive = 102;
// The root element of a new or emptied document.
const char* const kRootName = "xml";
// The status of a complete transfer, and the one answered when the received file does not parse.
const float kTransferComplete = 1.0f;
const float kReceiveParseFailed = -3.0f;
// The status answered for a value the handle does not name.
const float kNoTransfer = -1.0f;

// Null stands for an unresolved handle here and in the two getters below, so callers test the
// result before they use it.
XMLObject* GetXML(lua_State* state) { return Rules::GetHandleAs<XMLObject>(state, 1, AIStack::kHandleTypeXML); }
XMLNode* GetElement(lua_State* state, int index = 1) {
    return Rules::GetHandleAs<XMLNode>(state, index, AIStack::kHandleTypeXMLElement);
}
XMLAttr* GetAttribute(lua_State* state, int index = 1) {
    return Rules::GetHandleAs<XMLAttr>(state, index, AIStack::kHandleTypeXMLAttribute);
}
// A null node becomes nil in PushHandle, so callers pass on a failed lookup without a branch of
// their own.
void PushElement(lua_State* state, XMLNode* node) { Rules::PushHandle(state, AIStack::kHandleTypeXMLElement, node); }
void PushAttribute(lua_State* state, XMLAttr* attr) {
    Rules::PushHandle(state, AIStack::kHandleTypeXMLAttribute, attr);
}
// Takes a pointer so that a missing element (nil) stays distinct from one whose text is empty,
// which pushes "".
void PushTextOrNil(lua_State* state, const String* text) {
    if (text) {
        Rules::PushString(state, *text);
    } else {
        lua_pushnil(state);
    }
}

// Gives a document without any node the root element of an empty one.
void EnsureRoot(XMLObject& xml) {
    // The null value gives the root no text, and the IsEmpty test keeps a parsed document from
    // gaining a second root.
    if (xml.IsEmpty()) xml.GetDocument()->AppendChild(kRootName, nullptr);
}

// Leaves the document as a new one: its nodes destroyed and the error of an earlier parse forgotten, since the
// writer writes nothing while one is recorded.
void ResetDocument(XMLObject& xml) {
    xml.Empty();
    xml.GetDocument()->ClearError();
}

// The child node at `index`, as insertElementChildAt places it: before the first child for 0, after child
// index - 1 otherwise; null when the element holds text or lacks the children to place it among.
XMLNode* InsertChildAt(XMLNode& element, u32 index, const char* name, const char* value) {
    // An element holds either text or children here, so one with a value refuses the insertion.
    if (!element.GetValue().IsEmpty()) return nullptr;
    const u32 count = element.GetChildCount();
    // An element without children takes nothing through this function: index 0 stops here and a
    // greater index at the next test. Its first child comes from appendElementChild.
    if (index == 0 && count == 0) return nullptr;
    // With three children, indices 0 to 2 insert before that child, 3 appends and 4 is refused. A
    // script's -1 arrives as 4294967295 and is refused here too.
    if (index > count) return nullptr;
    if (index == count) return element.AppendChild(name, value);
    XMLNode* node = XMLNode::CreateNode(name, value);
    if (!node) return nullptr;
    element.InsertBeforeChild(element.GetChild(index), node);
    // InsertBeforeChild's outcome is read from the node's parent. A node that was not taken in
    // still belongs to this function and would leak if it were not destroyed.
    if (node->Parent() != &element) {
        XMLNode::DestroyNode(node);
        return nullptr;
    }
    return node;
}

}  // namespace

// The name is computed from the address and stored nowhere, so send, receive and both status
// functions arrive at the same file for one value. Sending and receiving therefore share that
// file, and starting one replaces what the other left in it.
String AIScriptAPI_XML::GetTransferFileName(const XMLObject* xml) {
    String name;
    // The cast to unsigned long long matches %llx whatever the pointer width; address 0x1a2b3c
    // gives "temp/1a2b3c.xml".
    name.Format("temp/%llx.xml", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(xml)));
    return name;
}

int AIScriptAPI_XML_getRootElement(lua_State* state) {
    XMLObject* xml = GetXML(state);
    PushElement(state, xml ? xml->GetDocument()->RootElement() : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementName(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushTextOrNil(state, element ? &element->GetName() : nullptr);
    return 1;
}

int AIScriptAPI_XML_setElementName(lua_State* state) {
    // A missing or non-string argument reads as "" and is passed on as the new name; it does not
    // cancel the call.
    if (XMLNode* element = GetElement(state)) element->SetName(Rules::GetString(state, 2));
    return 0;
}

int AIScriptAPI_XML_getElementValue(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushTextOrNil(state, element ? &element->GetValue() : nullptr);
    return 1;
}

int AIScriptAPI_XML_setElementValue(lua_State* state) {
    if (XMLNode* element = GetElement(state)) element->SetValue(Rules::GetString(state, 2));
    return 0;
}

int AIScriptAPI_XML_getElementChildCount(lua_State* state) {
    const XMLNode* element = GetElement(state);
    Rules::PushUnsigned(state, element ? element->GetChildCount() : 0);
    return 1;
}

int AIScriptAPI_XML_getElementChildAt(lua_State* state) {
    const XMLNode* element = GetElement(state);
    // A missing or non-numeric index reads as 0 and so asks for the first child; fractions are
    // cut, 1.9 becoming 1.
    PushElement(state, element ? element->GetChild(Rules::GetUnsignedInteger(state, 2)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementAttributeCount(lua_State* state) {
    const XMLNode* element = GetElement(state);
    Rules::PushUnsigned(state, element ? element->GetAttrCount() : 0);
    return 1;
}

int AIScriptAPI_XML_getElementAttributeAt(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushAttribute(state, element ? element->GetAttr(Rules::GetUnsignedInteger(state, 2)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementAttributeWithName(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushAttribute(state, element ? element->GetAttr(Rules::GetString(state, 2)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementParent(lua_State* state) {
    const XMLNode* element = GetElement(state);
    XMLNode* parent = element ? element->Parent() : nullptr;
    // The root element's parent is the document, which is no element.
    PushElement(state, parent && parent->GetType() == XMLNode::kTypeElement ? parent : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementFirstChild(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushElement(state, element ? element->FirstChild() : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementNextSibling(lua_State* state) {
    const XMLNode* element = GetElement(state);
    // The null name means no filter; getElementNextSiblingWithName makes the same call with a
    // name.
    PushElement(state, element ? element->NextSiblingElement(nullptr) : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementFirstChildWithName(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushElement(state, element ? element->FirstChildElement(Rules::GetString(state, 2)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_getElementNextSiblingWithName(lua_State* state) {
    const XMLNode* element = GetElement(state);
    PushElement(state, element ? element->NextSiblingElement(Rules::GetString(state, 2)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_appendElementChild(lua_State* state) {
    XMLNode* element = GetElement(state);
    // The name and value point into strings owned by Lua, which stay valid while the arguments are
    // on the stack, and thus for the whole call.
    PushElement(state, element ? element->AppendChild(Rules::GetString(state, 2), Rules::GetString(state, 3)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_insertElementChildAt(lua_State* state) {
    XMLNode* element = GetElement(state);
    XMLNode* node = nullptr;
    if (element) {
        // The new node starts without handles; PushElement below makes its first one, or pushes
        // nil when the insertion was refused.
        node = InsertChildAt(*element, Rules::GetUnsignedInteger(state, 2), Rules::GetString(state, 3),
                             Rules::GetString(state, 4));
    }
    PushElement(state, node);
    return 1;
}

int AIScriptAPI_XML_removeElementChildAt(lua_State* state) {
    XMLNode* element = GetElement(state);
    if (!element) return 0;
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // The child is looked up before the removal because its address is needed to forget the
    // handles; an index without a child ends the call with nothing changed.
    XMLNode* child = element->GetChild(index);
    if (!child) return 0;
    // Must come before the removal: it covers handles to the child and to what lies below it, and
    // needs the subtree to be still there.
    AIStack::ForgetXMLHandlesInto(child);
    element->RemoveChildAt(index);
    return 0;
}

int AIScriptAPI_XML_removeElementChild(lua_State* state) {
    XMLNode* element = GetElement(state);
    XMLNode* child = GetElement(state, 2);
    // The membership test precedes the forgetting. Otherwise a node of another element would lose
    // its handles although it stays in its document.
    if (!element || !child || element->Find(child) < 0) return 0;
    AIStack::ForgetXMLHandlesInto(child);
    element->RemoveChild(child);
    return 0;
}

int AIScriptAPI_XML_appendElementAttribute(lua_State* state) {
    XMLNode* element = GetElement(state);
    PushAttribute(state,
                  element ? element->AppendAttr(Rules::GetString(state, 2), Rules::GetString(state, 3)) : nullptr);
    return 1;
}

int AIScriptAPI_XML_removeElementAttributeAt(lua_State* state) {
    XMLNode* element = GetElement(state);
    if (!element) return 0;
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    XMLAttr* attr = element->GetAttr(index);
    if (!attr) return 0;
    // An attribute has nothing below it, so forgetting the handles to this one address is enough.
    // It has to happen before RemoveAttrAt destroys the attribute.
    AIStack::ForgetHandlesTo(attr);
    element->RemoveAttrAt(index);
    return 0;
}

int AIScriptAPI_XML_removeElementAttribute(lua_State* state) {
    XMLNode* element = GetElement(state);
    XMLAttr* attr = GetAttribute(state, 2);
    if (!element || !attr) return 0;
    // Another element's attribute stays where it is, and so do its handles.
    XMLAttr* detached = element->DetachAttr(attr);
    if (!detached) return 0;
    // Once detached, the attribute belongs to this function alone: its handles go first, then
    // DestroyAttr frees it.
    AIStack::ForgetHandlesTo(detached);
    XMLNode::DestroyAttr(detached);
    return 0;
}

int AIScriptAPI_XML_getAttributeName(lua_State* state) {
    const XMLAttr* attr = GetAttribute(state);
    PushTextOrNil(state, attr ? &attr->GetName() : nullptr);
    return 1;
}

int AIScriptAPI_XML_setAttributeName(lua_State* state) {
    if (XMLAttr* attr = GetAttribute(state)) attr->SetName(Rules::GetString(state, 2));
    return 0;
}

int AIScriptAPI_XML_getAttributeValue(lua_State* state) {
    const XMLAttr* attr = GetAttribute(state);
    PushTextOrNil(state, attr ? &attr->GetValue() : nullptr);
    return 1;
}

int AIScriptAPI_XML_setAttributeValue(lua_State* state) {
    if (XMLAttr* attr = GetAttribute(state)) attr->SetValue(Rules::GetString(state, 2));
    return 0;
}

int AIScriptAPI_XML_empty(lua_State* state) {
    XMLObject* xml = GetXML(state);
    if (!xml) return 0;
    // Handles from before the call, the root's included, stop resolving, so a script has to call
    // getRootElement again. The nodes must still exist at this point, hence the place ahead of
    // ResetDocument.
    AIStack::ForgetXMLHandlesInto(xml->GetDocument());
    ResetDocument(*xml);
    EnsureRoot(*xml);
    return 0;
}

// The local text stays empty for an unresolved handle, which makes the answer "" without a
// separate branch.
int AIScriptAPI_XML_toString(lua_State* state) {
    XMLObject* xml = GetXML(state);
    String text;
    if (xml) xml->DumpToString(text);
    Rules::PushString(state, text);
    return 1;
}

int AIScriptAPI_XML_createFromString(lua_State* state) {
    XMLObject* xml = GetXML(state);
    const char* text = Rules::GetString(state, 2);
    // Empty or missing text answers false before anything is touched, so the old document and its
    // handles stay usable. Text that fails to parse, by contrast, costs the old document.
    if (!xml || !*text) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // The parse replaces the old nodes whether or not it succeeds, so their handles are dropped
    // beforehand.
    AIStack::ForgetXMLHandlesInto(xml->GetDocument());
    const bool parsed = xml->CreateFromString(text);
    // A failed parse leaves the document that "empty" leaves.
    if (!parsed) ResetDocument(*xml);
    // Serves both outcomes: it gives the reset document its root after a failure, and one to a
    // document that parsed without yielding any node.
    EnsureRoot(*xml);
    Rules::PushBoolean(state, parsed);
    return 1;
}

int AIScriptAPI_XML_send(lua_State* state) {
    XMLObject* xml = GetXML(state);
    bool sent = false;
    if (xml) {
        Buffer text;
        xml->DumpToBuffer(text);
        Kernel* kernel = Kernel::GetInstance();
        const String name = AIScriptAPI_XML::GetTransferFileName(xml);
        // The upload is requested only once the file has been written. True means that both steps
        // were accepted, not that the transfer is over; getSendStatus tells its progress.
        sent = kernel->CreateCacheFile(name, text) && kernel->SendCacheFile(name, Rules::GetText(state, 2));
    }
    Rules::PushBoolean(state, sent);
    return 1;
}

int AIScriptAPI_XML_receive(lua_State* state) {
    XMLObject* xml = GetXML(state);
    bool started = false;
    if (xml) {
        Kernel* kernel = Kernel::GetInstance();
        const String name = AIScriptAPI_XML::GetTransferFileName(xml);
        // The post data is optional: with two arguments an empty String is passed on. An explicit
        // nil in third place counts as an argument and is read through GetText.
        const String postData = lua_gettop(state) > 2 ? Rules::GetText(state, 3) : String();
        // The transfer file is first created empty, and the fetch is requested only if that
        // worked. The pushed boolean reports this creation; how the fetch fares is read through
        // getReceiveStatus.
        started = kernel->CreateCacheFile(name, Buffer());
        if (started) kernel->AddCacheFile(name, Rules::GetText(state, 2), postData, false);
    }
    Rules::PushBoolean(state, started);
    return 1;
}

int AIScriptAPI_XML_getSendStatus(lua_State* state) {
    const XMLObject* xml = GetXML(state);
    Rules::PushNumber(state, xml ? Kernel::GetInstance()->GetCacheFileSendStatus(
                                       AIScriptAPI_XML::GetTransferFileName(xml))
                                 : kNoTransfer);
    return 1;
}

// Not a plain query: the call that finds the transfer complete also replaces the document. A
// script has to poll it to get the received content, and must fetch its element handles again
// afterwards.
int AIScriptAPI_XML_getReceiveStatus(lua_State* state) {
    XMLObject* xml = GetXML(state);
    if (!xml) {
        Rules::PushNumber(state, kNoTransfer);
        return 1;
    }
    const String name = AIScriptAPI_XML::GetTransferFileName(xml);
    float status = Kernel::GetInstance()->GetCacheFileStatus(name);
    // The exact comparison works because 1.0f is a fixed status value. Any other status, 0.5 for
    // instance, is pushed unchanged and leaves the document alone.
    if (status == kTransferComplete) {
        // As in createFromString, the handles go while the nodes they name still exist.
        AIStack::ForgetXMLHandlesInto(xml->GetDocument());
        if (!xml->CreateFromFile(name.CStr())) {
            const ParseInfo& info = xml->GetDocument()->GetParseInfo();
            // The recorded text is used only when an error is flagged and has a text; the log line
            // otherwise says "unknown error".
            const bool known = info.bErrorOccur && !info.sErrorText.IsEmpty();
            Log::WarningF(kLogCategoryXMLReceive, "Parse XML failed : %s",
                          known ? info.sErrorText.CStr() : "unknown error");
            status = kReceiveParseFailed;
        }
    }
    Rules::PushNumber(state, status);
    return 1;
}

// The bound is taken from the list and has to equal the declared kFunctionsCount + 1, here 33
// records and the closing one. A new function needs its record ahead of the empty one and a higher
// count, or the definition does not compile.
const ScriptAPIFunctionDesc AIScriptAPI_XML::aTheFunctions[] = {
    {"getRootElement", AIScriptAPI_XML_getRootElement, "", "", "", 0},
    {"getElementName", AIScriptAPI_XML_getElementName, "", "", "", 0},
    {"setElementName", AIScriptAPI_XML_setElementName, "", "", "", 0},
    {"getElementValue", AIScriptAPI_XML_getElementValue, "", "", "", 0},
    {"setElementValue", AIScriptAPI_XML_setElementValue, "", "", "", 0},
    {"getElementChildCount", AIScriptAPI_XML_getElementChildCount, "", "", "", 0},
    {"getElementChildAt", AIScriptAPI_XML_getElementChildAt, "", "", "", 0},
    {"getElementAttributeCount", AIScriptAPI_XML_getElementAttributeCount, "", "", "", 0},
    {"getElementAttributeAt", AIScriptAPI_XML_getElementAttributeAt, "", "", "", 0},
    {"getElementAttributeWithName", AIScriptAPI_XML_getElementAttributeWithName, "", "", "", 0},
    {"getElementParent", AIScriptAPI_XML_getElementParent, "", "", "", 0},
    {"getElementFirstChild", AIScriptAPI_XML_getElementFirstChild, "", "", "", 0},
    {"getElementNextSibling", AIScriptAPI_XML_getElementNextSibling, "", "", "", 0},
    {"getElementFirstChildWithName", AIScriptAPI_XML_getElementFirstChildWithName, "", "", "", 0},
    {"getElementNextSiblingWithName", AIScriptAPI_XML_getElementNextSiblingWithName, "", "", "", 0},
    {"appendElementChild", AIScriptAPI_XML_appendElementChild, "", "", "", 0},
    {"insertElementChildAt", AIScriptAPI_XML_insertElementChildAt, "", "", "", 0},
    {"removeElementChildAt", AIScriptAPI_XML_removeElementChildAt, "", "", "", 0},
    {"removeElementChild", AIScriptAPI_XML_removeElementChild, "", "", "", 0},
    {"appendElementAttribute", AIScriptAPI_XML_appendElementAttribute, "", "", "", 0},
    {"removeElementAttributeAt", AIScriptAPI_XML_removeElementAttributeAt, "", "", "", 0},
    {"removeElementAttribute", AIScriptAPI_XML_removeElementAttribute, "", "", "", 0},
    {"getAttributeName", AIScriptAPI_XML_getAttributeName, "", "", "", 0},
    {"setAttributeName", AIScriptAPI_XML_setAttributeName, "", "", "", 0},
    {"getAttributeValue", AIScriptAPI_XML_getAttributeValue, "", "", "", 0},
    {"setAttributeValue", AIScriptAPI_XML_setAttributeValue, "", "", "", 0},
    {"empty", AIScriptAPI_XML_empty, "", "", "", 0},
    {"toString", AIScriptAPI_XML_toString, "", "", "", 0},
    {"createFromString", AIScriptAPI_XML_createFromString, "", "", "", 0},
    {"send", AIScriptAPI_XML_send, "", "", "", 0},
    {"receive", AIScriptAPI_XML_receive, "", "", "", 0},
    {"getSendStatus", AIScriptAPI_XML_getSendStatus, "", "", "", 0},
    {"getReceiveStatus", AIScriptAPI_XML_getReceiveStatus, "", "", "", 0},
    {},
};
// With no constants, the closing record is the whole array.
const ScriptAPIConstantDesc AIScriptAPI_XML::aTheConstants[] = {{}};
AIScriptAPI_XML oAIScriptAPI_XML;

}  // namespace EngineCore
}  // namespace Veltane
