#pragma once

#include "EngineCore/HighLevel/XML/ParseInfo.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"

namespace Veltane {
namespace EngineCore {

// A whole document: the node at the top of the tree (its children are the
// top-level instructions, comments, declarations and the root element), the
// settings and error state of its parses, and the parser's working storage.
// Its progress record counts the characters a parse has read.
class XMLDoc : public XMLNode, public ProgressData {
public:
    // Makes an empty document with default parse settings and the error text "no error occurs".
    XMLDoc();
    // The same, with the document node named.
    explicit XMLDoc(const char* name);
    // Destroys the whole tree.
    virtual ~XMLDoc();

    // Destroys every top-level node and its subtree; the parse information stays.
    void Empty() { Close(); }
    // Returns the first top-level element, or null.
    XMLNode* RootElement() const;
    // Makes this document a copy of `source`'s tree; nothing for null or itself.
    void Copy(const XMLDoc* source);
    // Clears the error flag and code and restores the error text "no error occurs"; the position stays.
    void ClearError() { oParseInfo.ClearError(); }
    // Returns the document's own parse settings and error state.
    ParseInfo& GetParseInfo() { return oParseInfo; }
    // Returns the document's own parse settings and error state.
    const ParseInfo& GetParseInfo() const { return oParseInfo; }

    // Parses `text` and adds its nodes to the document, with `settings` or the document's own for null.
    // Returns the position after the root element and the nodes that follow it, or null on failure.
    const char* Parse(const char* text, ParseInfo* settings);

    // Returns the first position of `closer` (a closing marker) at or after `from`, or the NUL when there is
    // none. The last search of each marker is remembered for the rest of the parse: a later one that starts
    // inside its span has the same answer, and searching again would make a text full of opening markers
    // quadratic.
    const char* FindMarkerEnd(const char* from, const char* closer, int escape);
    // Records how far the parse has come: the characters from the start of the text to `position`.
    void SetParsePosition(const char* position);
    // Records the length of the text the next parse reads.
    void SetParseTotal(u32 total) { SetProgressTotal(total); }
    // Enters the content of one more element; false when that goes past kMaxDepth, deeper input failing.
    bool EnterElement() { return ++iDepth <= kMaxDepth; }
    // Leaves the content of an element.
    void LeaveElement() { --iDepth; }
    // Returns the parser's scratch text.
    String& GetScratchText() { return sScratchText; }
    // Sets the end of the token the parser searched for last.
    void SetScratchPosition(const char* position) { pScratchPosition = position; }

private:
    // Parses a non-null text; see Parse.
    const char* ParseText(const char* text, ParseInfo* settings);
    // Drops the remembered searches and the end of the text they belong to.
    void ForgetMarkerSearches();

    // Number of closing markers whose failed searches are remembered.
    static const u32 kMarkerCount = 4;

    const char* pSource;
    ParseInfo oParseInfo;
    String sScratchText;
    const char* pScratchPosition;
    u32 iDepth;
    const char* pTextEnd;
    struct SearchMemo {
        const char* pFrom;
        const char* pFound;
    };
    SearchMemo aLastSearch[kMarkerCount];
};

}  // namespace EngineCore
}  // namespace Veltane
