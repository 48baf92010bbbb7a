/*
 * Keeps one counted reference to a script; copying, assignment and destruction all go through
 * SetScript.
 */
#include "EngineCore/HighLevel/AI/AIFunction.h"

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace Veltane {
namespace EngineCore {

AIFunction::AIFunction(const AIFunction& other) : pScript(nullptr) { SetScript(other.pScript); }

AIFunction::~AIFunction() { SetScript(nullptr); }

void AIFunction::SetScript(Script* script) {
    // Taken before the release, so setting the script already held cannot free it in between.
    if (script) script->AddRef();
    if (pScript) pScript->Release();
    pScript = script;
}

AIFunction& AIFunction::operator=(const AIFunction& other) {
    SetScript(other.pScript);
    return *this;
}

}  // namespace EngineCore
}  // namespace Veltane
