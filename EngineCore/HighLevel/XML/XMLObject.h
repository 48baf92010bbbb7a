#pragma once

#include "EngineCore/HighLevel/XML/XMLDoc.h"

namespace Veltane {
namespace EngineCore {

class Buffer;
class File;

// The holder of one document that the rest of the engine keeps and passes
// around: it reads a document from text, a file or a stream and writes it back.
class XMLObject {
public:
    // Makes an empty document.
    XMLObject() {}
    // Destroys the document and its tree.
    ~XMLObject() { oDocument.Empty(); }
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    // Returns the document.
    XMLDoc* GetDocument() { return &oDocument; }
    // Returns the document.
    const XMLDoc* GetDocument() const { return &oDocument; }
    // Returns whether the document has no top-level node.
    bool IsEmpty() const { return oDocument.GetChildCount() == 0; }
    // Destroys every node of the document.
    void Empty() { oDocument.Empty(); }

    // Replaces the document by the parse of `text`; false (document empty) on failure, and false with the
    // document unchanged for a null or empty text.
    bool CreateFromString(const char* text);
    // Replaces the document by the parse of the named file; false when it cannot be read or parsed.
    bool CreateFromFile(const char* name);
    // Replaces the document by the parse of the file's data, which ends at its first NUL byte if any; an empty
    // file gives an empty document and true.
    bool Load(File& file);
    // Replaces the document by the parse of `size` bytes of text, which end at the first NUL byte if any.
    bool CreateFromData(const void* data, u32 size);

    // Sets `out` to the document's text; false, with `out` unchanged, while the document holds a parse error.
    bool DumpToString(String& out);
    // Appends the document's text to `buffer`; false, with `buffer` unchanged, while it holds a parse error.
    bool DumpToBuffer(Buffer& buffer);
    // Appends the document's text to the file's data; false, with the data unchanged, while it holds a parse error.
    bool Save(File& file);
    // Writes the document's text to the named file; false, with the file untouched, while it holds a parse error.
    bool DumpToFile(const char* name);

private:
    // Writes the document's text into `builder` unless it holds a parse error.
    bool Write(XMLTextBuilder& builder);

    XMLDoc oDocument;
};

}  // namespace EngineCore
}  // namespace Veltane
