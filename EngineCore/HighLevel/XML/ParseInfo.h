#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

class XMLEntityTable;

// The settings of a parse and the first error it met. Once the error flag is
// set, later errors change nothing until the record is cleared.
class ParseInfo {
public:
    // Error codes of the parser.
    enum ErrorCode {
        kNoError = 0,
        kErrorNotClosed = 2,
        kErrorNotWellFormed = 3,
        kErrorAttribute = 4,
        kErrorTooDeep = 5,
        kErrorReference = 6,
    };

    // Default settings: no trim, entities decoded with the default table, backslash escape, no forced parse.
    ParseInfo();

    // Records an error unless one is recorded already; the first error stays.
    void SetError(int code, const char* text, const char* position);
    // Clears the error flag and code and sets the text "no error occurs"; the position stays.
    void ClearError();

    // Cut spaces around attribute values and element text too.
    bool bTrim;
    // Replace entity references by their characters in attribute values and element text.
    bool bDecodeEntities;
    // The table used for decoding; null leaves references as they are.
    XMLEntityTable* pEntityTable;
    // Escape character of the searches for the end of a comment, CDATA section, declaration or instruction.
    char cEscape;
    // Pass over a close tag that names another element instead of failing.
    bool bForceParse;
    // Whether an error has been recorded.
    bool bErrorOccur;
    // Where the recorded error was found.
    const char* pErrorPosition;
    // The recorded error's code.
    int iErrorCode;
    // The recorded error's message.
    String sErrorText;
};

}  // namespace EngineCore
}  // namespace Veltane
