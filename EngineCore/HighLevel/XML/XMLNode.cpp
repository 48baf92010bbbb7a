#include "EngineCore/HighLevel/XML/XMLNode.h"

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace Veltane {
namespace EngineCore {

namespace {

// A name matches a given text when both are non-empty and equal, or when the
// name is empty and the text is null or empty.
bool NameMatches(const String& name, const char* given) {
    if (name.IsEmpty()) return !given || !*given;
    if (!given) return false;
    const size_t length = std::strlen(given);
    return length == name.GetLength() && std::memcmp(name.CStr(), given, length) == 0;
}

void AppendText(XMLTextBuilder& out, const String& text) { out.Append(text.CStr(), text.GetLength()); }

// Writes a construct's body, unchanged, between its markers.
void AppendMarked(XMLTextBuilder& out, const char* open, const String& body, const char* close) {
    out.Append(open);
    AppendText(out, body);
    out.Append(close);
}

// Starts a node on a new line at the current indentation, when the options want line breaks.
void AppendLineStart(XMLTextBuilder& out, const DisplayOptions* options, int level) {
    if (!options->bNewLine) return;
    out.Append("\r\n", 2);
    if (level > 0) out.AppendRepeated('\t', static_cast<u32>(level));
}

}  // namespace

XMLNode::XMLNode() : iType(kTypeElement), iPosition(0), pParent(nullptr) {}

XMLNode::XMLNode(const char* name) : sName(name), iType(kTypeElement), iPosition(0), pParent(nullptr) {}

XMLNode::~XMLNode() {
    Close();
    aAttrs.RemoveAll(true);
    aChilds.RemoveAll(true);
}

XMLNode* XMLNode::CreateNode(const char* name, const char* value) {
    XMLNode* node = nullptr;
    if (!Memory::Alloc(node, false, __FILE__, __LINE__, 0)) return nullptr;
    new (node) XMLNode(name);
    if (value) node->sValue = value;
    return node;
}

XMLAttr* XMLNode::CreateAttr(const char* name, const char* value) {
    XMLAttr* attr = nullptr;
    if (!Memory::Alloc(attr, true, __FILE__, __LINE__, 0)) return nullptr;
    attr->SetName(name);
    attr->SetValue(value);
    return attr;
}

void XMLNode::DestroyNode(XMLNode* node) {
    if (!node) return;
    node->~XMLNode();
    Memory::OptimizedFree(node, sizeof(XMLNode));
}

void XMLNode::DestroyAttr(XMLAttr* attr) {
    if (!attr) return;
    attr->~XMLAttr();
    Memory::OptimizedFree(attr, sizeof(XMLAttr));
}

// ---- Queries ----

XMLNode* XMLNode::GetChild(const char* name) const {
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        if (NameMatches(aChilds[i]->sName, name)) return aChilds[i];
    }
    return nullptr;
}

u32 XMLNode::GetChildCount(const char* name) const {
    u32 count = 0;
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        if (NameMatches(aChilds[i]->sName, name)) ++count;
    }
    return count;
}

Array<XMLNode*>* XMLNode::GetChilds(const char* name) const {
    Array<XMLNode*>* found = nullptr;
    if (!Memory::Alloc(found, true, __FILE__, __LINE__, 0)) return nullptr;
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        if (NameMatches(aChilds[i]->sName, name)) found->Add(aChilds[i]);
    }
    return found;
}

XMLAttr* XMLNode::GetAttr(const char* name) const {
    for (u32 i = 0; i < aAttrs.GetCount(); ++i) {
        if (NameMatches(aAttrs[i]->GetName(), name)) return aAttrs[i];
    }
    return nullptr;
}

Array<XMLAttr*>* XMLNode::GetAttrs(const char* name) const {
    Array<XMLAttr*>* found = nullptr;
    if (!Memory::Alloc(found, true, __FILE__, __LINE__, 0)) return nullptr;
    for (u32 i = 0; i < aAttrs.GetCount(); ++i) {
        if (NameMatches(aAttrs[i]->GetName(), name)) found->Add(aAttrs[i]);
    }
    return found;
}

XMLNode* XMLNode::FirstChildElement(const char* name) const { return name ? GetChild(name) : FirstChild(); }

XMLNode* XMLNode::NextSiblingElement(const char* name) const {
    if (!pParent) return nullptr;
    const Array<XMLNode*>& siblings = pParent->aChilds;
    // Positions are renumbered on every insertion and removal; a node that is
    // not where its position says is no longer among its parent's children.
    if (iPosition >= siblings.GetCount() || siblings[iPosition] != this) return nullptr;
    for (u32 i = iPosition + 1; i < siblings.GetCount(); ++i) {
        XMLNode* sibling = siblings[i];
        if (sibling && (!name || NameMatches(sibling->sName, name))) return sibling;
    }
    return nullptr;
}

XMLNode* XMLNode::Find(const char* name) const {
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        XMLNode* child = aChilds[i];
        if (NameMatches(child->sName, name)) return child;
        if (XMLNode* found = child->Find(name)) return found;
    }
    return nullptr;
}

int XMLNode::Find(XMLNode* child) const {
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        if (aChilds[i] == child) return static_cast<int>(i);
    }
    return -1;
}

u32 XMLNode::GetSubChildCount() const {
    u32 count = aChilds.GetCount();
    for (u32 i = 0; i < aChilds.GetCount(); ++i) count += aChilds[i]->GetSubChildCount();
    return count;
}

const char* XMLNode::Attribute(const char* name) const {
    if (!name) return sValue.CStr();
    const XMLAttr* attr = GetAttr(name);
    return attr ? attr->GetValue().CStr() : nullptr;
}

const char* XMLNode::Attribute(const char* name, float* out) const {
    const char* text = Attribute(name);
    if (out) *out = text ? static_cast<float>(std::atof(text)) : 0.0f;
    return text;
}

const char* XMLNode::Attribute(const char* name, int* out) const {
    const char* text = Attribute(name);
    if (out) *out = text ? std::atoi(text) : 0;
    return text;
}

const char* XMLNode::GetChildValue(const char* name) const {
    const XMLNode* child = GetChild(name);
    return child ? child->sValue.CStr() : nullptr;
}

XMLAttr* XMLNode::GetChildAttr(const char* child, const char* attr) const {
    const XMLNode* node = GetChild(child);
    return node ? node->GetAttr(attr) : nullptr;
}

const char* XMLNode::GetChildAttrValue(const char* child, const char* attr) const {
    const XMLAttr* found = GetChildAttr(child, attr);
    return found ? found->GetValue().CStr() : nullptr;
}

String XMLNode::GetChildText(const char* name, DisplayOptions* options) const {
    const XMLNode* child = GetChild(name);
    return child ? child->GetText(options) : String();
}

// ---- Tree changes ----

u32 XMLNode::GetLevel() const {
    u32 level = 0;
    for (const XMLNode* node = this; node; node = node->pParent) level += node->iType == kTypeElement ? 1 : 0;
    return level;
}

u32 XMLNode::GetBranchDepth() const {
    // Without recursion: the branch may come from a hand-built tree of any depth.
    u32 deepest = 0;
    std::vector<std::pair<const XMLNode*, u32>> pending(1, std::make_pair(this, 0u));
    while (!pending.empty()) {
        const XMLNode* node = pending.back().first;
        const u32 level = pending.back().second + (node->iType == kTypeElement ? 1 : 0);
        pending.pop_back();
        if (level > deepest) deepest = level;
        for (u32 i = 0; i < node->aChilds.GetCount(); ++i) pending.emplace_back(node->aChilds[i], level);
    }
    return deepest;
}

bool XMLNode::FitsUnder(const XMLNode* parent, u32 depth, const String& name) {
    if (depth == 0) return true;
    const u32 level = parent ? parent->GetLevel() : 0;
    if (level + depth <= kMaxDepth) return true;
    Log::ErrorF(kLogCategoryLoadSave, "XML element '%s' refused: the tree would nest %u elements, more than %u",
                name.CStr(), level + depth, kMaxDepth);
    return false;
}

bool XMLNode::AttachAt(u32 index, XMLNode* node) {
    // A node already in a tree, this node itself or one of its ancestors
    // would end up owned twice or inside itself.
    if (node->pParent && node->iPosition < node->pParent->aChilds.GetCount() &&
        node->pParent->aChilds[node->iPosition] == node)
        return false;
    if (node == this) return false;
    // Only a node with children can be an ancestor; leaves, the usual case, need no walk up a deep tree.
    if (node->aChilds.GetCount()) {
        for (const XMLNode* ancestor = pParent; ancestor; ancestor = ancestor->pParent) {
            if (ancestor == node) return false;
        }
    }
    // A leaf, the usual case, is one level at most: its branch needs no walk.
    const u32 depth = node->aChilds.GetCount() ? node->GetBranchDepth() : (node->iType == kTypeElement ? 1u : 0u);
    if (!FitsUnder(this, depth, node->sName)) return false;
    return PlaceAt(index, node);
}

bool XMLNode::PlaceAt(u32 index, XMLNode* node) {
    if (!aChilds.InsertAt(index, node)) return false;
    node->pParent = this;
    for (u32 i = index; i < aChilds.GetCount(); ++i) aChilds[i]->iPosition = i;
    return true;
}

XMLNode* XMLNode::TakeChildAt(u32 index) {
    XMLNode* child = aChilds[index];
    aChilds.RemoveAt(index, 1);
    for (u32 i = index; i < aChilds.GetCount(); ++i) aChilds[i]->iPosition = i;
    // A detached node no longer points at the parent it left, which may be destroyed before it.
    child->pParent = nullptr;
    child->iPosition = 0;
    return child;
}

XMLNode* XMLNode::AppendChild(XMLNode* node) {
    if (!sValue.IsEmpty() || !node) return node;
    AttachAt(aChilds.GetCount(), node);
    return node;
}

XMLNode* XMLNode::InsertEndChild(XMLNode* node) { return AppendChild(node); }

XMLNode* XMLNode::AppendChild(const char* name, const char* value) {
    if (!sValue.IsEmpty()) return nullptr;
    XMLNode* node = CreateNode(name, value);
    if (!node) return nullptr;
    if (!AttachAt(aChilds.GetCount(), node)) {
        DestroyNode(node);
        return nullptr;
    }
    return node;
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* before, XMLNode* node) {
    if (!sValue.IsEmpty()) return nullptr;
    if (!before) return AppendChild(node);
    const int index = Find(before);
    // A reference node that is not a child gives no place to insert at.
    if (!node || index < 0) return nullptr;
    AttachAt(static_cast<u32>(index), node);
    return node;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* after, XMLNode* node) {
    if (!sValue.IsEmpty()) return nullptr;
    if (!after) return AppendChild(node);
    if (!node) return nullptr;
    // A reference node that is not a child puts the node first.
    AttachAt(static_cast<u32>(Find(after) + 1), node);
    return node;
}

XMLNode* XMLNode::ReplaceChild(XMLNode* old, XMLNode* node) {
    if (!old) return AppendChild(node);
    const int index = Find(old);
    if (index < 0 || node == old) return nullptr;
    if (!node) {
        DestroyNode(TakeChildAt(static_cast<u32>(index)));
        return nullptr;
    }
    // The new node goes in right after the old one, which then leaves: the
    // insertion can fail without losing anything.
    if (!AttachAt(static_cast<u32>(index) + 1, node)) return nullptr;
    DestroyNode(TakeChildAt(static_cast<u32>(index)));
    return node;
}

bool XMLNode::RemoveChild(XMLNode* child) {
    const int index = Find(child);
    if (index < 0) return false;
    DestroyNode(TakeChildAt(static_cast<u32>(index)));
    return true;
}

bool XMLNode::RemoveChildAt(unsigned int i) {
    if (i < aChilds.GetCount()) DestroyNode(TakeChildAt(i));
    return true;
}

XMLNode* XMLNode::DetachChild(XMLNode* child) {
    const int index = Find(child);
    return index < 0 ? nullptr : TakeChildAt(static_cast<u32>(index));
}

XMLAttr* XMLNode::AppendAttr(XMLAttr* attr) {
    if (!attr) return nullptr;
    return aAttrs.Add(attr) == Array<XMLAttr*>::kInvalidIndex ? nullptr : attr;
}

XMLAttr* XMLNode::AppendAttr(const char* name, const char* value) {
    XMLAttr* attr = CreateAttr(name, value);
    if (!attr) return nullptr;
    if (!AppendAttr(attr)) {
        DestroyAttr(attr);
        return nullptr;
    }
    return attr;
}

bool XMLNode::RemoveAttr(XMLAttr* attr) {
    XMLAttr* detached = DetachAttr(attr);
    DestroyAttr(detached);
    return detached != nullptr;
}

bool XMLNode::RemoveAttrAt(unsigned int i) {
    if (i < aAttrs.GetCount()) {
        XMLAttr* attr = aAttrs[i];
        aAttrs.RemoveAt(i, 1);
        DestroyAttr(attr);
    }
    return true;
}

XMLAttr* XMLNode::DetachAttr(XMLAttr* attr) {
    for (u32 i = 0; i < aAttrs.GetCount(); ++i) {
        if (aAttrs[i] == attr) {
            aAttrs.RemoveAt(i, 1);
            return attr;
        }
    }
    return nullptr;
}

void XMLNode::SetAttribute(const char* name, const char* value) {
    if (XMLAttr* attr = GetAttr(name))
        attr->SetValue(value);
    else
        AppendAttr(name, value);
}

const char* XMLNode::SetAttribute(const char* name, int value) {
    String text;
    text.Format("%d", value);
    SetAttribute(name, text.CStr());
    const XMLAttr* attr = GetAttr(name);
    return attr ? attr->GetValue().CStr() : nullptr;
}

const char* XMLNode::SetAttribute(const char* name, float value) {
    String text;
    text.Format("%f", static_cast<double>(value));
    SetAttribute(name, text.CStr());
    const XMLAttr* attr = GetAttr(name);
    return attr ? attr->GetValue().CStr() : nullptr;
}

void XMLNode::Close() {
    for (u32 i = 0; i < aAttrs.GetCount(); ++i) DestroyAttr(aAttrs[i]);
    aAttrs.RemoveAll(false);
    if (!aChilds.GetCount()) return;

    // A tree built by hand can be far deeper than the stack: the subtree is
    // torn down from a work list. Should the list fail to grow, the nodes it
    // could not take are destroyed by their parent's destructor instead.
    Array<XMLNode*> pending;
    u32 moved = 0;
    while (moved < aChilds.GetCount() && pending.Add(aChilds[moved]) != Array<XMLNode*>::kInvalidIndex) ++moved;
    for (u32 i = moved; i < aChilds.GetCount(); ++i) DestroyNode(aChilds[i]);
    aChilds.RemoveAll(false);
    while (pending.GetCount()) {
        XMLNode* node = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1, 1);
        u32 taken = 0;
        while (taken < node->aChilds.GetCount() &&
               pending.Add(node->aChilds[taken]) != Array<XMLNode*>::kInvalidIndex)
            ++taken;
        node->aChilds.RemoveAt(0, taken);
        DestroyNode(node);
    }
}

void XMLNode::CopyNode(XMLNode* source) {
    if (!source || source == this) return;
    Close();
    sName = source->sName;
    iType = source->iType;
    if (!IsBlankText(source->sValue.CStr()))
        sValue = source->sValue;
    else
        sValue.Empty();
    for (u32 i = 0; i < source->aAttrs.GetCount(); ++i)
        AppendAttr(source->aAttrs[i]->GetName().CStr(), source->aAttrs[i]->GetValue().CStr());
}

void XMLNode::CopyBranch(XMLNode* source) {
    if (!source || source == this) return;
    // Copying a descendant over its own ancestor would destroy the source before it is read.
    for (const XMLNode* ancestor = source->pParent; ancestor; ancestor = ancestor->pParent) {
        if (ancestor == this) return;
    }
    if (!FitsUnder(pParent, source->GetBranchDepth(), source->sName)) return;
    CopyBranchFrom(source);
}

void XMLNode::CopyBranchFrom(XMLNode* source) {
    // Built from a work list, as a loose tree first: the depth rule counts elements only, so a branch of other nodes
    // may be deeper than the stack, and a source holding this node is read whole before this node changes.
    XMLNode* loose = CreateNode(nullptr, nullptr);
    std::vector<std::pair<XMLNode*, XMLNode*>> pending;
    if (loose) pending.emplace_back(source, loose);
    while (!pending.empty()) {
        XMLNode* from = pending.back().first;
        XMLNode* to = pending.back().second;
        pending.pop_back();
        to->CopyNode(from);
        // A node with text refuses every child, so copies of them would only be released again.
        if (!to->sValue.IsEmpty()) continue;
        for (u32 i = 0; i < from->aChilds.GetCount(); ++i) {
            XMLNode* copy = CreateNode(nullptr, nullptr);
            if (!copy) break;
            if (!to->PlaceAt(to->aChilds.GetCount(), copy)) {
                DestroyNode(copy);
                continue;
            }
            pending.emplace_back(from->aChilds[i], copy);
        }
    }
    CopyNode(source);
    if (!loose) return;
    if (sValue.IsEmpty()) {
        for (u32 i = 0; i < loose->aChilds.GetCount(); ++i) {
            if (!PlaceAt(aChilds.GetCount(), loose->aChilds[i])) DestroyNode(loose->aChilds[i]);
        }
        loose->aChilds.RemoveAll(false);
    }
    DestroyNode(loose);
}

XMLNode* XMLNode::InsertEndChild(XMLNode& source) { return AppendChildBranch(&source); }

XMLNode* XMLNode::NewBranchCopy(XMLNode* source) {
    XMLNode* copy = CreateNode(nullptr, nullptr);
    if (copy) copy->CopyBranch(source);
    return copy;
}

XMLNode* XMLNode::KeepIfAttached(XMLNode* copy) const {
    if (copy->pParent == this) return copy;
    DestroyNode(copy);
    return nullptr;
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* before, XMLNode& source) {
    XMLNode* copy = NewBranchCopy(&source);
    if (!copy) return nullptr;
    InsertBeforeChild(before, copy);
    return KeepIfAttached(copy);
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* after, XMLNode& source) {
    XMLNode* copy = NewBranchCopy(&source);
    if (!copy) return nullptr;
    InsertAfterChild(after, copy);
    return KeepIfAttached(copy);
}

XMLNode* XMLNode::ReplaceChild(XMLNode* old, XMLNode& source) {
    XMLNode* copy = NewBranchCopy(&source);
    if (!copy) return nullptr;
    XMLNode* result = ReplaceChild(old, copy);
    // Refused by a node with text on the appending road, the copy is the caller's as AppendChild's is.
    if (!result && copy->pParent != this) DestroyNode(copy);
    return result;
}

XMLNode* XMLNode::AppendChildBranch(XMLNode* source) {
    XMLNode* copy = NewBranchCopy(source);
    return copy ? AppendChild(copy) : nullptr;
}

// ---- Writing ----

String XMLNode::GetXML(DisplayOptions* options) const {
    XMLTextBuilder builder;
    WriteXML(builder, options);
    return builder.GetString();
}

String XMLNode::GetText(DisplayOptions* options) const {
    XMLTextBuilder builder;
    WriteText(builder, options);
    return builder.GetString();
}

namespace {

// Returns false, marking the text incomplete, for a node whose level is past what the parser reads back; the
// first such node of a text logs the error.
bool WithinWriteDepth(XMLTextBuilder& out, u32 level) {
    if (level <= XMLNode::kMaxDepth) return true;
    if (out.IsComplete()) {
        Log::ErrorF(kLogCategoryLoadSave, "XML not written: its elements nest deeper than %u", XMLNode::kMaxDepth);
    }
    out.MarkIncomplete();
    return false;
}

// Returns the levels the writer counts for a node: one for an element, and one for a document inside a tree as well,
// whose children are written in its place: were it no level, a chain of them would take the writer deeper than the
// stack.
u32 WriteLevels(const XMLNode& node) {
    const u8 type = node.GetType();
    return type == XMLNode::kTypeElement || (type == XMLNode::kTypeDocument && node.Parent()) ? 1 : 0;
}

}  // namespace

void XMLNode::WriteXML(XMLTextBuilder& out, DisplayOptions* options, u32 depth) const {
    depth += WriteLevels(*this);
    if (!WithinWriteDepth(out, depth)) return;
    AppendLineStart(out, options, options->iTabLevel);
    switch (iType) {
        case kTypeDocument:
            for (u32 i = 0; i < aChilds.GetCount(); ++i) aChilds[i]->WriteXML(out, options, depth);
            return;
        case kTypeProcessingInstruction:
            out.Append(szXMLPIOpen);
            AppendText(out, sName);
            if (aAttrs.GetCount()) out.Append(" ", 1);
            for (u32 i = 0; i < aAttrs.GetCount(); ++i) aAttrs[i]->WriteXML(out, options);
            out.Append(szXMLPIClose);
            return;
        case kTypeComment:
            AppendMarked(out, szXMLCommentOpen, sValue, szXMLCommentClose);
            return;
        case kTypeCDATA:
            AppendMarked(out, szXMLCDATAOpen, sValue, szXMLCDATAClose);
            return;
        case kTypeDocType:
            AppendMarked(out, szXMLDTDOpen, sValue, szXMLDTDClose);
            return;
        default:
            break;
    }

    out.Append("<", 1);
    AppendText(out, sName);
    if (aAttrs.GetCount()) out.Append(" ", 1);
    for (u32 i = 0; i < aAttrs.GetCount(); ++i) aAttrs[i]->WriteXML(out, options);
    const bool hasChildren = aChilds.GetCount() != 0;
    if (sValue.IsEmpty() && !hasChildren) {
        out.Append("/>", 2);
        return;
    }
    out.Append(">", 1);
    const bool indentChildren = options->bNewLine && hasChildren;
    if (indentChildren) ++options->iTabLevel;
    for (u32 i = 0; i < aChilds.GetCount(); ++i) aChilds[i]->WriteXML(out, options, depth);
    // Text stands after the children: a reader takes it back as the element's text.
    if (!sValue.IsEmpty()) out.AppendMarkupValue(sValue.CStr(), sValue.GetLength(), options);
    if (indentChildren) AppendLineStart(out, options, options->iTabLevel - 1);
    out.Append("</", 2);
    AppendText(out, sName);
    out.Append(">", 1);
    if (indentChildren) --options->iTabLevel;
}

void XMLNode::WriteText(XMLTextBuilder& out, DisplayOptions* options, u32 depth) const {
    depth += WriteLevels(*this);
    if (!WithinWriteDepth(out, depth)) return;
    switch (iType) {
        case kTypeDocument:
            for (u32 i = 0; i < aChilds.GetCount(); ++i) aChilds[i]->WriteText(out, options, depth);
            return;
        case kTypeCDATA:
            AppendText(out, sValue);
            return;
        case kTypeElement:
            if (!aChilds.GetCount()) {
                out.AppendValue(sValue.CStr(), sValue.GetLength(), options);
                return;
            }
            // The children's text stands for the element's; it is written with the default options.
            for (u32 i = 0; i < aChilds.GetCount(); ++i) aChilds[i]->WriteText(out, &optDefault, depth);
            return;
        default:
            return;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
