/*
 * Writes an attribute as markup; GetXML runs WriteXML on a builder of its own, so both give the
 * same text.
 */
#include "EngineCore/HighLevel/XML/XMLAttr.h"

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"

namespace Veltane {
namespace EngineCore {

void XMLAttr::Empty() {
    sName.Empty();
    sValue.Empty();
}

String XMLAttr::GetXML(DisplayOptions* options) const {
    XMLTextBuilder builder;
    WriteXML(builder, options);
    return builder.GetString();
}

void XMLAttr::WriteXML(XMLTextBuilder& out, const DisplayOptions* options) const {
    if (IsEmpty()) return;
    out.Append(sName.CStr(), sName.GetLength());
    if (sValue.IsEmpty()) {
        // An empty value is always written with double quotes, whatever the quote option.
        out.Append("=\"\" ", 4);
        return;
    }
    // The options are first read here, so they must not be null for a non-empty value. Name a,
    // value b and a single quote give a='b' and a space.
    const char quote = options->cQuote;
    out.Append("=", 1);
    out.Append(&quote, 1);
    out.AppendMarkupValue(sValue.CStr(), sValue.GetLength(), options);
    out.Append(&quote, 1);
    out.Append(" ", 1);
}

}  // namespace EngineCore
}  // namespace Veltane
