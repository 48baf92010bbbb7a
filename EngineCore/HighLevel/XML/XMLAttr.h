#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

struct DisplayOptions;
class XMLTextBuilder;

// A name and value pair of an element or a processing instruction.
class XMLAttr {
public:
    // Makes an attribute with an empty name and value.
    XMLAttr() {}

    // Returns whether both name and value are empty.
    bool IsEmpty() const { return sName.IsEmpty() && sValue.IsEmpty(); }
    // Empties name and value.
    void Empty();
    // Returns the name.
    const String& GetName() const { return sName; }
    // Sets the name; null empties it.
    void SetName(const char* name) { sName = name; }
    // Returns the value, with entity references decoded.
    const String& GetValue() const { return sValue; }
    // Sets the value; null empties it.
    void SetValue(const char* value) { sValue = value; }

    // Returns the attribute as written in a start tag, followed by a space; empty when name and value are.
    String GetXML(DisplayOptions* options) const;
    // Appends the text GetXML returns to `out`.
    void WriteXML(XMLTextBuilder& out, const DisplayOptions* options) const;

private:
    // The parser cuts names and values straight out of the text.
    friend class XMLNode;

    String sName;
    String sValue;
};

}  // namespace EngineCore
}  // namespace Veltane
