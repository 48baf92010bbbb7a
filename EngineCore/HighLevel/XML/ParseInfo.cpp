/*
 * Holds a parse's settings and its first error: SetError ignores further calls until ClearError
 * lowers the flag.
 */
#include "EngineCore/HighLevel/XML/ParseInfo.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

namespace Veltane {
namespace EngineCore {

ParseInfo::ParseInfo()
    : bTrim(false),
      bDecodeEntities(true),
      pEntityTable(&entityDefault),
      cEscape('\\'),
      bForceParse(false),
      bErrorOccur(false),
      pErrorPosition(nullptr),
      iErrorCode(kNoError) {}

void ParseInfo::SetError(int code, const char* text, const char* position) {
    if (bErrorOccur) return;
    bErrorOccur = true;
    pErrorPosition = position;
    iErrorCode = code;
    sErrorText = text;
}

void ParseInfo::ClearError() {
    // The error position keeps its old value, so it is meaningful only while this flag is set.
    bErrorOccur = false;
    iErrorCode = kNoError;
    sErrorText = "no error occurs";
}

}  // namespace EngineCore
}  // namespace Veltane
