/*
 * Pairs a counted script reference with flag bits; copying and assignment pass the reference
 * through SetScript and take the flags unchanged.
 */
#include "EngineCore/HighLevel/AI/AIHandler.h"

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace Veltane {
namespace EngineCore {

// The pointer must start null, since SetScript releases whatever it finds there.
AIHandler::AIHandler(const AIHandler& other) : pScript(nullptr), iHandlerFlags(other.iHandlerFlags) {
    SetScript(other.pScript);
}

AIHandler::~AIHandler() { SetScript(nullptr); }

void AIHandler::SetScript(Script* script) {
    if (script) script->AddRef();
    if (pScript) pScript->Release();
    pScript = script;
}

void AIHandler::SetAsCustom(bool custom) {
    iHandlerFlags = custom ? (iHandlerFlags | kFlagCustom) : (iHandlerFlags & ~kFlagCustom);
}

void AIHandler::SetAsEmpty(bool empty) {
    // Other bits survive: flags 2 become 6 when set, and 6 goes back to 2 when cleared.
    iHandlerFlags = empty ? (iHandlerFlags | kFlagEmpty) : (iHandlerFlags & ~kFlagEmpty);
}

AIHandler& AIHandler::operator=(const AIHandler& other) {
    SetScript(other.pScript);
    iHandlerFlags = other.iHandlerFlags;
    return *this;
}

}  // namespace EngineCore
}  // namespace Veltane
