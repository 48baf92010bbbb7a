#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Veltane {
namespace EngineCore {

class String;
class XMLEntityTable;
struct DisplayOptions;

// Collects the characters of a written document in one buffer that grows
// geometrically, so that writing a large or deep tree copies each character a
// bounded number of times instead of once per enclosing element.
class XMLTextBuilder {
public:
    // Writes into a buffer of the builder's own.
    XMLTextBuilder();
    // Appends to the end of `target`, which the caller keeps.
    explicit XMLTextBuilder(Buffer& target);

    // Appends `count` characters; false once any growth has failed (the text is then incomplete).
    bool Append(const char* text, u32 count);
    // Appends the characters of a NUL-terminated text.
    bool Append(const char* text);
    // Appends one character `count` times.
    bool AppendRepeated(char c, u32 count);
    // Appends `count` characters with every entity character of `table` replaced by its reference.
    bool AppendEncoded(const char* text, u32 count, const XMLEntityTable& table);
    // Appends a value as written options want it: encoded when `options` ask for entities and name a table.
    bool AppendValue(const char* text, u32 count, const DisplayOptions* options);
    // Appends a value that markup follows (an element's text before its close tag, an attribute value before its
    // closing quote) as AppendValue does, so that the parser reads the same value back.
    bool AppendMarkupValue(const char* text, u32 count, const DisplayOptions* options);
    // Marks the text as incomplete: the writer gave up on part of it.
    void MarkIncomplete() { bComplete = false; }
    // Returns whether every append so far succeeded.
    bool IsComplete() const { return bComplete; }
    // Returns the number of characters collected since the builder was made.
    u32 GetWrittenCount() const { return pBuffer->GetSize() - iStart; }
    // Sets `out` to the characters collected since the builder was made; false when some were lost.
    bool ToString(String& out) const;
    // Returns the characters collected since the builder was made; empty when some were lost.
    String GetString() const;
    // Gives the spare room of the buffer back.
    void Finish();

private:
    // Makes room for `count` more characters.
    bool Room(u32 count);

    Buffer oOwnBuffer;
    Buffer* pBuffer;
    u32 iStart;
    bool bComplete;
};

}  // namespace EngineCore
}  // namespace Veltane
