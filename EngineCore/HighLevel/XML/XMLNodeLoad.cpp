// The reading half of XMLNode: a single forward scan over NUL-terminated
// text. Every search stops at the NUL, so a truncated document ends the scan
// with a failure, never a read past the text.
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const char kNameEnds[] = " />\t\r\n";
// An instruction's target ends where an element's name would: at white space too, so that a line break after the
// target does not carry the pseudo-attributes into it.
const char kPITargetEnds[] = " \t\r\n?>";
const char kAttributeNameEnds[] = " =";
const char kUnquotedValueEnds[] = " >";
const char kCloseNameEnds[] = " >";

// Returns whether `p` starts with `marker`, whatever the letter case.
bool StartsWithMarker(const char* p, const char* marker) {
    return _tcsenicmp(p, marker, static_cast<int>(std::strlen(marker)), 0) == 0;
}

bool IsCloseTag(const char* p) { return p[0] == '<' && p[1] == '/'; }

// The first position before `end` whose character is in `set`, else `end` or the NUL, whichever comes first.
// Inside an instruction the scans stop at its closing marker instead of running on through the document,
// which would make a text full of instructions quadratic.
const char* FindFirstOfBefore(const char* p, const char* set, const char* end) {
    while (p < end && *p && !std::strchr(set, *p)) ++p;
    return p;
}

// The first position before `end` holding `ch` that no escape passes over, else `end` or the NUL.
const char* FindCharBefore(const char* p, char ch, int escape, const char* end) {
    while (p < end && *p && *p != ch) {
        if (escape && static_cast<unsigned char>(*p) == static_cast<unsigned char>(escape) && p[1] && p + 1 < end) ++p;
        ++p;
    }
    return p;
}

// Cuts a value out of the text and decodes its references, as the settings ask; `blankIsEmpty` empties a value that
// is only blanks as written (a reference to a blank is kept). False, with the error recorded, when a reference
// names no character.
bool SetDecodedSpan(const char* start, const char* end, String* out, ParseInfo* settings, bool blankIsEmpty = false) {
    _SetString(start, end, out, settings->bTrim, 0);
    if (blankIsEmpty && IsBlankText(out->CStr())) out->Empty();
    if (out->IsEmpty() || !settings->bDecodeEntities || !settings->pEntityTable) return true;
    if (settings->pEntityTable->Ref2Entity(*out, out)) return true;
    settings->SetError(ParseInfo::kErrorReference, "Character reference names no character.", start);
    return false;
}

}  // namespace

bool XMLNode::SetValueFromSpan(const char* start, const char* end, ParseInfo* settings) {
    return SetDecodedSpan(start, end, &sValue, settings, true);
}

const char* XMLNode::Load(const char* position, XMLDoc* document, ParseInfo* settings) {
    Close();
    document->SetParsePosition(position);

    const char* p = _tcsechr(position, '<', 0);
    if (!p || !*p) return nullptr;
    // The enclosing element's close tag: this node stays unnamed.
    if (IsCloseTag(p)) return p;

    bool stop = false;
    const char* afterOthers = LoadOtherNodes(this, &stop, p, document, settings);
    document->SetScratchPosition(afterOthers);
    // Inside an element a comment, CDATA section or declaration ends this
    // attempt where the construct ended, even at the end of the text: the
    // enclosing element then fails as unclosed instead of reading the same
    // construct again forever.
    if (stop) return afterOthers;
    // Stray text between top-level constructs is passed over up to the next tag.
    if (afterOthers && *afterOthers) p = _tcsechr(afterOthers, '<', 0);
    if (!*p) return nullptr;
    // Instructions are read among an element's children, also as its last ones: the enclosing element's close tag
    // then ends this attempt, which read no element, and what stands before that tag is still the enclosing
    // element's to read as its text.
    if (IsCloseTag(p) && pParent && pParent != document) return afterOthers;

    const char* nameEnd = _tcsepbrk(p + 1, kNameEnds, 0);
    if (!*nameEnd) return nullptr;
    _SetString(p + 1, nameEnd, &sName, false, 0);

    const char* q = LoadAttributes(nameEnd, document, settings);
    if (!q || !*q) return nullptr;
    // An empty element is a level as much as one with content: the tree's depth rule counts every element.
    if (!document->EnterElement()) {
        document->LeaveElement();
        settings->SetError(ParseInfo::kErrorTooDeep, "Element nested too deeply.", q);
        return nullptr;
    }
    if (*q == '/') {
        document->LeaveElement();
        if (q[1] == '>') return q + 2;
        settings->SetError(ParseInfo::kErrorNotClosed, "Element must be closed.", q + 1);
        return nullptr;
    }
    const char* end = LoadContent(q + 1, document, settings);
    document->LeaveElement();
    return end;
}

const char* XMLNode::LoadContent(const char* position, XMLDoc* document, ParseInfo* settings) {
    const char* p = position;
    const char* e = _tcsechr(p, '<', kXMLTextEscape);
    if (!*e) {
        settings->SetError(ParseInfo::kErrorNotClosed, " not closed ", p);
        return nullptr;
    }
    if (e != p && !SetValueFromSpan(p, e, settings)) return nullptr;
    p = e;

    for (;;) {
        if (!*p) return p;

        XMLNode* child = CreateNode(nullptr, nullptr);
        if (!child) return nullptr;
        child->pParent = this;
        const char* next = child->Load(p, document, settings);
        if (!next || !*next) {
            DestroyNode(child);
            return nullptr;
        }
        // Children are kept whether or not this element's text came first.
        if (child->sName.IsEmpty() || !PlaceAt(aChilds.GetCount(), child)) DestroyNode(child);
        // Every pass moves on, unless it stopped at a close tag that is read below.
        if (next == p && !IsCloseTag(p)) return nullptr;
        p = next;

        if (IsCloseTag(p)) {
            bool closesThis = false;
            p = LoadCloseTag(p, document, settings, &closesThis);
            if (!p || closesThis) return p;
            continue;
        }
        // Only the first piece of text of an element is kept; later pieces are passed over by the next child.
        if (sValue.IsEmpty() && *p != '<') {
            e = _tcsechr(p, '<', kXMLTextEscape);
            if (!*e) {
                settings->SetError(ParseInfo::kErrorNotClosed, "it must be closed ", p);
                return nullptr;
            }
            if (!SetValueFromSpan(p, e, settings)) return nullptr;
            p = e;
        }
    }
}

const char* XMLNode::LoadCloseTag(const char* position, XMLDoc* document, ParseInfo* settings, bool* closesThis) {
    *closesThis = false;
    const char* nameStart = _tcsskip(position + 2);
    if (!*nameStart) return nullptr;
    const char* nameEnd = _tcsepbrk(nameStart, kCloseNameEnds, 0);
    if (!*nameEnd) {
        settings->SetError(ParseInfo::kErrorNotClosed, "not closed ", nameStart);
        return nullptr;
    }
    String& name = document->GetScratchText();
    _SetString(nameStart, nameEnd, &name, false, 0);
    const char* after = nameEnd + 1;
    // Blanks before the '>' belong to the tag, not to the enclosing element's text.
    if (*nameEnd == ' ') {
        const char* closing = _tcsskip(nameEnd);
        if (*closing == '>') after = closing + 1;
    }
    if (name == sName) {
        *closesThis = true;
        return after;
    }
    if (!settings->bForceParse) {
        settings->SetError(ParseInfo::kErrorNotWellFormed, "not wel-formed.", nameEnd + 1);
        return nullptr;
    }
    return after;
}

const char* XMLNode::LoadOtherNodes(XMLNode* node, bool* stop, const char* position, XMLDoc* document,
                                    ParseInfo* settings) {
    *stop = false;
    if (!position) return nullptr;
    typedef const char* (XMLNode::*Loader)(const char*, XMLDoc*, ParseInfo*);
    static const struct {
        const char* szOpen;
        Loader pLoader;
    } aMarked[] = {
        {szXMLCommentOpen, &XMLNode::LoadComment},
        {szXMLCDATAOpen, &XMLNode::LoadCDATA},
        {szXMLDTDOpen, &XMLNode::LoadDTD},
    };
    // At the top of the document any number of constructs are read; inside an
    // element, instructions and then at most one other construct.
    const bool atTop = !node->pParent || node->pParent == document;
    const char* p = position;
    bool again;
    do {
        again = false;
        p = _tcsskip(p);
        if (StartsWithMarker(p, szXMLPIOpen)) {
            const char* after = node->LoadProcessingInstruction(p, document, settings);
            if (!after) return nullptr;
            if (after != p) {
                p = after;
                again = true;
                continue;
            }
        }
        for (const auto& marked : aMarked) {
            p = _tcsskip(p);
            if (!StartsWithMarker(p, marked.szOpen)) continue;
            const char* after = (node->*marked.pLoader)(p, document, settings);
            if (!after) {
                *stop = true;
                return nullptr;
            }
            if (after == p) continue;
            if (!atTop) {
                *stop = true;
                return after;
            }
            p = after;
            again = true;
        }
    } while (again);
    return p;
}

const char* XMLNode::LoadProcessingInstruction(const char* position, XMLDoc* document, ParseInfo* settings) {
    const int escape = settings ? settings->cEscape : 0;
    const char* end = document ? document->FindMarkerEnd(position, szXMLPIClose, escape)
                               : _tcseistr(position, szXMLPIClose, escape);
    if (!end || !*end) return nullptr;
    const char* result = end + std::strlen(szXMLPIClose);
    if (!document) return result;
    // Inside an element, an instruction that closes only at the end of the
    // text (white space aside) is read as a start tag, as an unclosed one is:
    // taking it would only add the same instruction to the document again for
    // every "<?" that follows inside it.
    if (!*_tcsskip(result) && pParent && pParent != document) return nullptr;

    XMLNode* instruction = CreateNode(nullptr, nullptr);
    if (!instruction) return nullptr;
    instruction->iType = kTypeProcessingInstruction;
    const char* targetStart = position + std::strlen(szXMLPIOpen);
    const char* targetEnd = _tcsepbrk(targetStart, kPITargetEnds, 0);
    _SetString(targetStart, targetEnd, &instruction->sName, false, 0);
    // A faulty pseudo-attribute keeps what was read before it; the instruction is taken all the same.
    if (settings) instruction->LoadAttributes(targetEnd, end, document, settings);
    if (!document->PlaceAt(document->aChilds.GetCount(), instruction)) DestroyNode(instruction);
    return result;
}

const char* XMLNode::LoadComment(const char* position, XMLDoc* document, ParseInfo* settings) {
    return LoadMarkedNode(position, document, settings, kTypeComment, "#COMMENT", szXMLCommentOpen,
                          szXMLCommentClose);
}

const char* XMLNode::LoadCDATA(const char* position, XMLDoc* document, ParseInfo* settings) {
    return LoadMarkedNode(position, document, settings, kTypeCDATA, "#CDATA", szXMLCDATAOpen, szXMLCDATAClose);
}

const char* XMLNode::LoadDTD(const char* position, XMLDoc* document, ParseInfo* settings) {
    return LoadMarkedNode(position, document, settings, kTypeDocType, "#DOCTYPE", szXMLDTDOpen, szXMLDTDClose);
}

const char* XMLNode::LoadMarkedNode(const char* position, XMLDoc* document, ParseInfo* settings, u8 type,
                                    const char* name, const char* open, const char* close) {
    const int escape = settings ? settings->cEscape : 0;
    const char* end = document ? document->FindMarkerEnd(position, close, escape) : _tcseistr(position, close, escape);
    if (!end || !*end) return nullptr;
    XMLNode* node = CreateNode(name, nullptr);
    if (!node) return nullptr;
    node->iType = type;
    // A marker that overlaps its own closing marker ("<!-->") leaves an empty body.
    _SetString(position + std::strlen(open), end, &node->sValue, false, 0);
    // Kept beside the enclosing element's text, as the children are.
    if (!pParent || !pParent->PlaceAt(pParent->aChilds.GetCount(), node)) DestroyNode(node);
    return end + std::strlen(close);
}

const char* XMLNode::LoadAttributes(const char* position, XMLDoc* document, ParseInfo* settings) {
    if (!position || !*position) return nullptr;
    const char* p = position;
    while (*p) {
        p = _tcsskip(p);
        if (!*p) return nullptr;
        if (*p == '>' || *p == '/') return p;
        p = LoadAttribute(p, nullptr, document, settings);
        if (!p) return nullptr;
    }
    return nullptr;
}

const char* XMLNode::LoadAttributes(const char* position, const char* end, XMLDoc* document, ParseInfo* settings) {
    if (!position || !*position) return nullptr;
    const char* p = position;
    while (*p) {
        p = _tcsskip(p);
        if (p >= end) return p;
        if (!*p) return nullptr;
        p = LoadAttribute(p, end, document, settings);
        if (!p) return nullptr;
    }
    return nullptr;
}

const char* XMLNode::LoadAttribute(const char* position, const char* end, XMLDoc* document, ParseInfo* settings) {
    // Within an instruction nothing is read past its closing marker.
    const char* nameEnd = end ? FindFirstOfBefore(position, kAttributeNameEnds, end)
                              : _tcsepbrk(position, kAttributeNameEnds, 0);
    document->SetScratchPosition(nameEnd);
    // A name that ends where it starts ("=" right after the blanks) would be written back as nothing at all, so
    // that the document changed with every reading and writing: it is refused like one that runs off the text.
    if (!*nameEnd || nameEnd == position) {
        settings->SetError(ParseInfo::kErrorAttribute, "attribute has error ", position);
        return nullptr;
    }
    XMLAttr* attr = CreateAttr(nullptr, nullptr);
    if (!attr) return nullptr;
    _SetString(position, nameEnd, &attr->sName, false, 0);
    if (!AppendAttr(attr)) {
        DestroyAttr(attr);
        return nullptr;
    }

    const char* p = _tcsskip(nameEnd);
    // A bare name is an attribute with an empty value.
    if (*p != '=' || (end && p >= end)) return p;
    p = _tcsskip(p + 1);
    if (!*p) return nullptr;

    if (*p == '"' || *p == '\'') {
        const char* start = p + 1;
        const char* close =
            end ? FindCharBefore(start, *p, kXMLTextEscape, end) : _tcsechr(start, *p, kXMLTextEscape);
        // The closing quote must be there, and inside the instruction when bounded.
        if (!SetDecodedSpan(start, close, &attr->sValue, settings) || !*close || close == end) return nullptr;
        return close + 1;
    }
    const char* valueEnd =
        end ? FindFirstOfBefore(p, kUnquotedValueEnds, end) : _tcsepbrk(p, kUnquotedValueEnds, kXMLTextEscape);
    if (!*valueEnd) {
        if (end) SetDecodedSpan(p, valueEnd, &attr->sValue, settings);
        return nullptr;
    }
    return SetDecodedSpan(p, valueEnd, &attr->sValue, settings) ? valueEnd : nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
