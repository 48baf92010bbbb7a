#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

class XMLObject;

// The "xml" script package: scripts walk and edit the document of an xml variable through element and attribute
// handles, convert it to and from text, and send it to or fill it from a web server through the kernel's cache.
// A node or attribute the package destroys leaves every handle to it resolving to nothing.
class AIScriptAPI_XML : public ScriptAPIStaticPackage<AIScriptAPI_XML> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "xml";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 33;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];

    // Returns the cache name through which the value sends and receives: "temp/<address>.xml", the whole address
    // in lower-case hexadecimal, so that two live values never share a transfer.
    static String GetTransferFileName(const XMLObject* xml);
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_XML oAIScriptAPI_XML;

// getRootElement(xXML): the document's root element; nil when it has none.
int AIScriptAPI_XML_getRootElement(lua_State* state);
// getElementName(hElement): the element's name; nil for an unresolved handle.
int AIScriptAPI_XML_getElementName(lua_State* state);
// setElementName(hElement, sName): sets the name.
int AIScriptAPI_XML_setElementName(lua_State* state);
// getElementValue(hElement): the element's text value; nil for an unresolved handle.
int AIScriptAPI_XML_getElementValue(lua_State* state);
// setElementValue(hElement, sValue): sets the text value.
int AIScriptAPI_XML_setElementValue(lua_State* state);
// getElementChildCount(hElement): the number of child nodes; 0 for an unresolved handle.
int AIScriptAPI_XML_getElementChildCount(lua_State* state);
// getElementChildAt(hElement, nIndex): the child node at the index, or nil.
int AIScriptAPI_XML_getElementChildAt(lua_State* state);
// getElementAttributeCount(hElement): the number of attributes; 0 for an unresolved handle.
int AIScriptAPI_XML_getElementAttributeCount(lua_State* state);
// getElementAttributeAt(hElement, nIndex): the attribute at the index, or nil.
int AIScriptAPI_XML_getElementAttributeAt(lua_State* state);
// getElementAttributeWithName(hElement, sName): the first attribute with the name, or nil.
int AIScriptAPI_XML_getElementAttributeWithName(lua_State* state);
// getElementParent(hElement): the parent element; nil for the root element.
int AIScriptAPI_XML_getElementParent(lua_State* state);
// getElementFirstChild(hElement): the first child node, or nil.
int AIScriptAPI_XML_getElementFirstChild(lua_State* state);
// getElementNextSibling(hElement): the next node among the parent's children, or nil.
int AIScriptAPI_XML_getElementNextSibling(lua_State* state);
// getElementFirstChildWithName(hElement, sName): the first child node with the name, or nil.
int AIScriptAPI_XML_getElementFirstChildWithName(lua_State* state);
// getElementNextSiblingWithName(hElement, sName): the next sibling with the name, or nil.
int AIScriptAPI_XML_getElementNextSiblingWithName(lua_State* state);
// appendElementChild(hElement, sName, sValue): a new last child element; nil when the element holds text.
int AIScriptAPI_XML_appendElementChild(lua_State* state);
// insertElementChildAt(hElement, nIndex, sName, sValue): a new child element that becomes child nIndex, or nil.
int AIScriptAPI_XML_insertElementChildAt(lua_State* state);
// removeElementChildAt(hElement, nIndex): removes and destroys the child node at the index.
int AIScriptAPI_XML_removeElementChildAt(lua_State* state);
// removeElementChild(hElement, hChild): removes and destroys the child when it is one of the element's.
int AIScriptAPI_XML_removeElementChild(lua_State* state);
// appendElementAttribute(hElement, sName, sValue): a new last attribute, or nil.
int AIScriptAPI_XML_appendElementAttribute(lua_State* state);
// removeElementAttributeAt(hElement, nIndex): removes and destroys the attribute at the index.
int AIScriptAPI_XML_removeElementAttributeAt(lua_State* state);
// removeElementAttribute(hElement, hAttribute): removes and destroys the attribute when the element holds it.
int AIScriptAPI_XML_removeElementAttribute(lua_State* state);
// getAttributeName(hAttribute): the attribute's name; nil for an unresolved handle.
int AIScriptAPI_XML_getAttributeName(lua_State* state);
// setAttributeName(hAttribute, sName): sets the name.
int AIScriptAPI_XML_setAttributeName(lua_State* state);
// getAttributeValue(hAttribute): the attribute's value; nil for an unresolved handle.
int AIScriptAPI_XML_getAttributeValue(lua_State* state);
// setAttributeValue(hAttribute, sValue): sets the value.
int AIScriptAPI_XML_setAttributeValue(lua_State* state);
// empty(xXML): leaves the document with one empty root element named "xml".
int AIScriptAPI_XML_empty(lua_State* state);
// toString(xXML): the document as XML text; "" for an unresolved handle.
int AIScriptAPI_XML_toString(lua_State* state);
// createFromString(xXML, sText): parses the text into the document; false (root "xml") when it fails.
int AIScriptAPI_XML_createFromString(lua_State* state);
// send(xXML, sURL): writes the document to its transfer file and has the cache upload it to the URL.
int AIScriptAPI_XML_send(lua_State* state);
// receive(xXML, sURL [, sPostData]): has the cache fetch the URL into the value's transfer file.
int AIScriptAPI_XML_receive(lua_State* state);
// getSendStatus(xXML): the cache's upload status of the transfer file; -1 for an unresolved handle.
int AIScriptAPI_XML_getSendStatus(lua_State* state);
// getReceiveStatus(xXML): the cache's status of the transfer file; at 1 the file is parsed into the document
// (1, or -3 when it does not parse).
int AIScriptAPI_XML_getReceiveStatus(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
