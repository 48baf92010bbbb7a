// XML from the network and from downloaded packs: any bytes must parse or
// fail cleanly, with default and with lenient settings, and whatever tree a
// parse leaves must write out and read again without leaving the text. Any
// bytes as a value (element text and attribute value) must be written so
// that they read back as the parser keeps a value: cut at the ends. Any bytes
// decoded as references never grow: each reference is longer than the
// character it names.
#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "fuzz/FuzzInput.h"

using namespace Veltane::EngineCore;

namespace {

// Writes `value` as the text and the attribute of an element and traps unless both read back as `expected`.
void CheckValueReadsBack(const String& value, const String& expected, DisplayOptions options) {
    XMLObject xml;
    XMLNode* element = xml.GetDocument()->AppendChild("v", nullptr);
    element->SetAttribute("a", value.CStr());
    element->SetValue(value.CStr());
    const String text = xml.GetDocument()->GetXML(&options);
    XMLObject again;
    if (!again.CreateFromString(text.CStr())) __builtin_trap();
    const XMLNode* read = again.GetDocument()->RootElement();
    if (!read || !(read->GetValue() == expected) || !(String(read->Attribute("a")) == expected)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XMLObject xml;
    if (xml.CreateFromData(data, static_cast<u32>(size))) {
        String text;
        if (xml.DumpToString(text)) {
            XMLObject again;
            again.CreateFromString(text.CStr());
        }
        xml.GetDocument()->GetText(&optDefault);
    }

    // Lenient settings take other roads through the same text.
    const String text = FuzzInput::Text(data, size);
    XMLDoc doc;
    ParseInfo settings;
    settings.bForceParse = true;
    settings.bTrim = true;
    settings.cEscape = 0;
    doc.Parse(text.CStr(), &settings);
    XMLDoc copy;
    copy.Copy(&doc);
    copy.GetXML(&optDefault);

    // The text up to its first NUL as a value, in the default layout and on one line with apostrophes.
    const String value(text.CStr());
    String expected;
    _SetString(value.CStr(), value.CStr() + value.GetLength(), &expected, false, 0);
    DisplayOptions oneLine = optDefault;
    oneLine.bNewLine = false;
    oneLine.cQuote = '\'';
    CheckValueReadsBack(value, expected, optDefault);
    CheckValueReadsBack(value, expected, oneLine);

    String decoded;
    entityDefault.Ref2Entity(value, &decoded);
    if (decoded.GetLength() > value.GetLength()) __builtin_trap();
    return 0;
}
