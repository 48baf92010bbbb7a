#pragma once

namespace Veltane {
namespace EngineCore {

class XMLEntityTable;

// How the writer lays text out. The tab level is raised and lowered while an
// element's children are written, so one record must not serve two writes at once.
struct DisplayOptions {
    // Write "\r\n" and the indentation before every node and before the close tag of an element with children.
    bool bNewLine;
    // Write attribute values and element text with entity references.
    bool bEncodeEntities;
    // The character around attribute values.
    char cQuote;
    // The table used for encoding; null writes the text as it is.
    XMLEntityTable* pEntityTable;
    // The current indentation depth.
    int iTabLevel;
};

// The layout every document dump uses: line breaks, tabs, entities, double quotes.
extern DisplayOptions optDefault;

}  // namespace EngineCore
}  // namespace Veltane
