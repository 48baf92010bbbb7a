#pragma once

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class XMLDoc;
class ParseInfo;
class XMLTextBuilder;
struct DisplayOptions;

// A node of an XML tree: an element, or one of the other constructs of a
// document. A node owns its attributes and its children. A node that holds
// text takes no new children through the insertions, although it may hold
// both (text read after children, or a value set by a caller).
class XMLNode {
public:
    // Node types.
    enum Type {
        kTypeElement = 1,
        kTypeProcessingInstruction = 2,
        kTypeComment = 3,
        kTypeCDATA = 4,
        kTypeDocType = 5,
        kTypeDocument = 6,
    };

    // Deepest element nesting of the engine's XML: the parser reads no deeper, insertions and copies that would go
    // deeper are refused, and the writer refuses what lies deeper, so that whatever is written reads back whole.
    // Only elements count as levels: the other nodes are written without children.
    static constexpr u32 kMaxDepth = 256;

    // Makes an unattached element with no name, value, attributes or children.
    XMLNode();
    // Makes an unattached element with that name.
    explicit XMLNode(const char* name);
    // Destroys the attributes and the whole subtree. An attached node must be removed from its parent first.
    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // Returns the name (tag name, instruction target, or "#COMMENT", "#CDATA", "#DOCTYPE").
    const String& GetName() const { return sName; }
    // Sets the name; null empties it.
    void SetName(const char* name) { sName = name; }
    // Returns the text of the node.
    const String& GetValue() const { return sValue; }
    // Sets the text of the node; null empties it.
    void SetValue(const char* value) { sValue = value; }
    // Returns the node type.
    u8 GetType() const { return iType; }
    // Sets the node type.
    void SetType(u8 type) { iType = type; }
    // Returns the index the node has among its parent's children.
    u32 GetPosition() const { return iPosition; }

    // Returns the number of children.
    u32 GetChildCount() const { return aChilds.GetCount(); }
    // Returns child `i`, or null when `i` is not below the count.
    XMLNode* GetChild(unsigned int i) const { return i < aChilds.GetCount() ? aChilds[i] : nullptr; }
    // Returns the first child, or null.
    XMLNode* FirstChild() const { return GetChild(0u); }
    // Returns the last child, or null.
    XMLNode* LastChild() const { return aChilds.GetCount() ? aChilds[aChilds.GetCount() - 1] : nullptr; }
    // Returns the node's own children, for reading.
    const Array<XMLNode*>& GetChilds() const { return aChilds; }
    // Returns the number of attributes.
    u32 GetAttrCount() const { return aAttrs.GetCount(); }
    // Returns attribute `i`, or null when `i` is not below the count.
    XMLAttr* GetAttr(unsigned int i) const { return i < aAttrs.GetCount() ? aAttrs[i] : nullptr; }
    // Returns the parent, or null.
    XMLNode* Parent() const { return pParent; }

    // Returns the first child that matches `name`, or null.
    XMLNode* GetChild(const char* name) const;
    // Returns the number of children that match `name`.
    u32 GetChildCount(const char* name) const;
    // Returns a new array (the caller's) of the children that match `name`; null when it cannot be made.
    Array<XMLNode*>* GetChilds(const char* name) const;
    // Returns the first attribute that matches `name`, or null.
    XMLAttr* GetAttr(const char* name) const;
    // Returns a new array (the caller's) of the attributes that match `name`; null when it cannot be made.
    Array<XMLAttr*>* GetAttrs(const char* name) const;
    // Returns the first child (null name) or the first child that matches `name`, whatever its type; or null.
    XMLNode* FirstChildElement(const char* name) const;
    // Returns the first later sibling that matches `name` (any sibling for null), or null.
    XMLNode* NextSiblingElement(const char* name) const;
    // Returns the first descendant in pre-order that matches `name`, never the node itself; or null.
    XMLNode* Find(const char* name) const;
    // Returns the index of `child` among the children, or -1.
    int Find(XMLNode* child) const;
    // Returns the number of all descendants.
    u32 GetSubChildCount() const;
    // Returns the node's text (null name) or the value of the first attribute matching `name`; null when absent.
    const char* Attribute(const char* name) const;
    // As Attribute(name); also stores the text read as a float (0 when null) when `out` is not null.
    const char* Attribute(const char* name, float* out) const;
    // As Attribute(name); also stores the text read as an integer (0 when null) when `out` is not null.
    const char* Attribute(const char* name, int* out) const;
    // Returns the text of the first child matching `name`, or null when none matches.
    const char* GetChildValue(const char* name) const;
    // Returns the first attribute matching `attr` of the first child matching `child`, or null.
    XMLAttr* GetChildAttr(const char* child, const char* attr) const;
    // Returns the value of GetChildAttr, or null.
    const char* GetChildAttrValue(const char* child, const char* attr) const;
    // Returns GetText of the first child matching `name`, or the empty string.
    String GetChildText(const char* name, DisplayOptions* options) const;

    // Returns a new unattached element (the caller's), or null when it cannot be allocated.
    static XMLNode* CreateNode(const char* name, const char* value);
    // Returns a new unattached attribute (the caller's), or null when it cannot be allocated.
    static XMLAttr* CreateAttr(const char* name, const char* value);
    // Destroys and frees a node made by CreateNode; it must not be attached.
    static void DestroyNode(XMLNode* node);
    // Destroys and frees an attribute made by CreateAttr; it must not be attached.
    static void DestroyAttr(XMLAttr* attr);

    // Attaches `node` last and returns it; refused (node returned, still the caller's) when this node holds text.
    XMLNode* AppendChild(XMLNode* node);
    // The same as AppendChild(node).
    XMLNode* InsertEndChild(XMLNode* node);
    // Creates an element and appends it; null when this node holds text or allocation fails.
    XMLNode* AppendChild(const char* name, const char* value);
    // Inserts `node` before `before` (appends for null); null when this node holds text or `node` is null.
    XMLNode* InsertBeforeChild(XMLNode* before, XMLNode* node);
    // Inserts `node` after `after` (first when `after` is not a child); null when this node holds text.
    XMLNode* InsertAfterChild(XMLNode* after, XMLNode* node);
    // Puts `node` in `old`'s place and destroys `old` (appends for a null `old`; removes for a null `node`).
    XMLNode* ReplaceChild(XMLNode* old, XMLNode* node);
    // Removes and destroys `child`; false when it is not a child.
    bool RemoveChild(XMLNode* child);
    // Removes and destroys child `i` when there is one; true in every case.
    bool RemoveChildAt(unsigned int i);
    // Removes `child` without destroying it and returns it (now the caller's); null when it is not a child.
    XMLNode* DetachChild(XMLNode* child);
    // Attaches `attr` (not null) last and returns it.
    XMLAttr* AppendAttr(XMLAttr* attr);
    // Creates an attribute and appends it; null when it cannot be allocated.
    XMLAttr* AppendAttr(const char* name, const char* value);
    // Removes and destroys `attr`; false when it is not an attribute of this node.
    bool RemoveAttr(XMLAttr* attr);
    // Removes and destroys attribute `i` when there is one; true in every case.
    bool RemoveAttrAt(unsigned int i);
    // Removes `attr` without destroying it and returns it (now the caller's); null when it is not here.
    XMLAttr* DetachAttr(XMLAttr* attr);
    // Sets the value of the first attribute matching `name`, adding one when there is none.
    void SetAttribute(const char* name, const char* value);
    // The same with the value written as "%d"; returns the attribute's value text (null when none could be added).
    const char* SetAttribute(const char* name, int value);
    // The same with the value written as "%f"; returns the attribute's value text (null when none could be added).
    const char* SetAttribute(const char* name, float value);
    // Destroys all attributes, then all children; name, value, type, parent and position stay.
    void Close();
    // Takes the name, type, non-blank value and attributes of `source` (not its children).
    void CopyNode(XMLNode* source);
    // Takes a copy of `source` and its whole subtree.
    void CopyBranch(XMLNode* source);
    // Appends a copy of the branch of `source`; returns it, unattached and the caller's when refused.
    XMLNode* InsertEndChild(XMLNode& source);
    // Inserts a copy of the branch of `source` before `before`; null (copy released) when refused.
    XMLNode* InsertBeforeChild(XMLNode* before, XMLNode& source);
    // Inserts a copy of the branch of `source` after `after`; null (copy released) when refused.
    XMLNode* InsertAfterChild(XMLNode* after, XMLNode& source);
    // Puts a copy of the branch of `source` in `old`'s place.
    XMLNode* ReplaceChild(XMLNode* old, XMLNode& source);
    // Appends a copy of the branch of `source`; returns it, unattached and the caller's when refused.
    XMLNode* AppendChildBranch(XMLNode* source);

    // Returns the node and its subtree as XML text.
    String GetXML(DisplayOptions* options) const;
    // Returns the character data of the node and its subtree, without markup.
    String GetText(DisplayOptions* options) const;
    // Appends the text GetXML returns to `out`, `depth` being the levels written above this node; a node past
    // kMaxDepth marks `out` incomplete, with an error logged.
    void WriteXML(XMLTextBuilder& out, DisplayOptions* options, u32 depth = 0) const;
    // Appends the text GetText returns to `out`; a node past kMaxDepth marks `out` incomplete, with an error logged.
    void WriteText(XMLTextBuilder& out, DisplayOptions* options, u32 depth = 0) const;

    // Reads this element from `position`; returns the position after it, or null on failure.
    const char* Load(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads the attributes of a start tag; returns the position of the '>' or '/' that ends them, or null.
    const char* LoadAttributes(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads attributes up to `end`; returns the first position at or after `end`, or null.
    const char* LoadAttributes(const char* position, const char* end, XMLDoc* document, ParseInfo* settings);
    // Reads the instructions, comments, CDATA sections and declarations at `position` for `node`.
    static const char* LoadOtherNodes(XMLNode* node, bool* stop, const char* position, XMLDoc* document,
                                      ParseInfo* settings);
    // Reads a processing instruction into the document; returns the position after it, or null.
    const char* LoadProcessingInstruction(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads a comment into this node's parent; returns the position after it, or null.
    const char* LoadComment(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads a CDATA section into this node's parent; returns the position after it, or null.
    const char* LoadCDATA(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads a document type declaration into this node's parent; returns the position after it, or null.
    const char* LoadDTD(const char* position, XMLDoc* document, ParseInfo* settings);

protected:
    // The document's parse attaches the root node it reads.
    friend class XMLDoc;

    // Puts `node` at index `index` (at most the count) with this node as parent, numbering the later siblings
    // again; false, with nothing changed, when the array cannot grow.
    bool AttachAt(u32 index, XMLNode* node);
    // Puts `node` at `index` without the checks of AttachAt; false when the array cannot grow.
    bool PlaceAt(u32 index, XMLNode* node);
    // Takes child `index` out of the array, numbering the later siblings again; the node is the caller's.
    XMLNode* TakeChildAt(u32 index);
    // Returns a new unattached copy of the branch of `source`, or null.
    static XMLNode* NewBranchCopy(XMLNode* source);
    // Returns the elements from the top of the tree down to this node, both counted.
    u32 GetLevel() const;
    // Returns the elements along this node's deepest branch, this node counted.
    u32 GetBranchDepth() const;
    // Returns whether a branch `depth` levels deep fits under `parent` (null: at the top); logs an error if not.
    static bool FitsUnder(const XMLNode* parent, u32 depth, const String& name);
    // Returns `copy` when it is now this node's child; otherwise releases it and returns null.
    XMLNode* KeepIfAttached(XMLNode* copy) const;
    // Copies `source` and its subtree into this node; the source must not lie inside this node.
    void CopyBranchFrom(XMLNode* source);
    // Sets the value from a span of the input, decoding entities as the settings ask; false, with the error
    // recorded, when a reference names no character.
    bool SetValueFromSpan(const char* start, const char* end, ParseInfo* settings);
    // Reads a comment, CDATA section or declaration of `type` between `open` and `close` markers.
    const char* LoadMarkedNode(const char* position, XMLDoc* document, ParseInfo* settings, u8 type,
                               const char* name, const char* open, const char* close);
    // Reads one attribute at `position` (not blank) into this node, bounded by `end` when it is not null.
    const char* LoadAttribute(const char* position, const char* end, XMLDoc* document, ParseInfo* settings);
    // Reads the text, children and close tag of this element from `position`, just after its start tag.
    const char* LoadContent(const char* position, XMLDoc* document, ParseInfo* settings);
    // Reads the close tag at `position` ("</"); returns the position after it, or null.
    const char* LoadCloseTag(const char* position, XMLDoc* document, ParseInfo* settings, bool* closesThis);

    String sName;
    u8 iType;
    u32 iPosition;
    XMLNode* pParent;
    Array<XMLAttr*> aAttrs;
    Array<XMLNode*> aChilds;
    String sValue;
};

}  // namespace EngineCore
}  // namespace Veltane
