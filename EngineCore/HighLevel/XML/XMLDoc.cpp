#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include "EngineCore/HighLevel/XML/XMLScan.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Returns the index of a closing marker in the remembered searches, or -1.
int MarkerIndex(const char* closer) {
    if (closer == szXMLPIClose) return 0;
    if (closer == szXMLCommentClose) return 1;
    if (closer == szXMLCDATAClose) return 2;
    if (closer == szXMLDTDClose) return 3;
    return -1;
}

}  // namespace

XMLDoc::XMLDoc() : pSource(nullptr), pScratchPosition(nullptr), iDepth(0), pTextEnd(nullptr), aLastSearch() {
    iType = kTypeDocument;
    oParseInfo.ClearError();
}

XMLDoc::XMLDoc(const char* name) : XMLDoc() { sName = name; }

XMLDoc::~XMLDoc() { Close(); }

XMLNode* XMLDoc::RootElement() const {
    for (u32 i = 0; i < aChilds.GetCount(); ++i) {
        if (aChilds[i]->GetType() == kTypeElement) return aChilds[i];
    }
    return nullptr;
}

void XMLDoc::Copy(const XMLDoc* source) {
    if (!source || source == this) return;
    CopyBranch(const_cast<XMLDoc*>(source));
}

const char* XMLDoc::ParseText(const char* text, ParseInfo* settings) {
    ForgetMarkerSearches();
    pSource = text;
    pTextEnd = text + std::strlen(text);
    iDepth = 0;
    ParseInfo* info = settings ? settings : &oParseInfo;

    XMLNode* root = CreateNode(nullptr, nullptr);
    if (!root) return nullptr;
    root->pParent = this;
    const char* end = root->Load(text, this, info);
    // Nodes read before a failure stay in the document; the root goes.
    if (!end || !PlaceAt(aChilds.GetCount(), root)) {
        DestroyNode(root);
        return nullptr;
    }
    bool stop = false;
    const char* afterTrailing = LoadOtherNodes(root, &stop, end, this, info);
    if (afterTrailing) end = afterTrailing;
    SetProgressCurrent(GetProgressTotal());
    return end;
}

const char* XMLDoc::Parse(const char* text, ParseInfo* settings) {
    if (!text) return nullptr;
    const char* end = ParseText(text, settings);
    // The remembered searches point into the caller's text, which may not outlive this call.
    ForgetMarkerSearches();
    return end;
}

void XMLDoc::ForgetMarkerSearches() {
    for (u32 i = 0; i < kMarkerCount; ++i) aLastSearch[i] = {nullptr, nullptr};
    pTextEnd = nullptr;
}

const char* XMLDoc::FindMarkerEnd(const char* from, const char* closer, int escape) {
    const int index = MarkerIndex(closer);
    // Memory holds only for markers that do not begin with the escape character: their matches never depend
    // on where the search started.
    const bool remember = index >= 0 && static_cast<unsigned char>(closer[0]) != static_cast<unsigned char>(escape);
    if (remember && pTextEnd && from <= pTextEnd) {
        // A search from inside the span of the last one ends where that one did.
        const SearchMemo& memo = aLastSearch[index];
        if (memo.pFrom && from >= memo.pFrom && from <= memo.pFound) return memo.pFound;
    }
    const char* found = _tcseistr(from, closer, escape);
    if (remember && pTextEnd && found) aLastSearch[index] = {from, found};
    return found;
}

void XMLDoc::SetParsePosition(const char* position) {
    if (!pSource || position < pSource) return;
    const u64 read = static_cast<u64>(position - pSource);
    SetProgressCurrent(read > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(read));
}

}  // namespace EngineCore
}  // namespace Veltane
