// XML from the network and from downloaded packs: any bytes must parse or
// fail cleanly, with default and with lenient settings, and whatever tree a
// parse leaves must write out and read again without leaving the text.
#include <cstddef>
#include <cstdint>

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "fuzz/FuzzInput.h"

using namespace Veltane::EngineCore;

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
    return 0;
}
