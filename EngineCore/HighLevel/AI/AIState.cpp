/*
 * Copying, assigning and destroying a state all go through Hold, which swaps one slot's script
 * reference at a time.
 */
#include "EngineCore/HighLevel/AI/AIState.h"

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace Veltane {
namespace EngineCore {

// The slots must start null, since Hold releases whatever a slot already contains.
AIState::AIState(const AIState& other)
    : pOnEnterScript(nullptr), pOnLoopScript(nullptr), pOnLeaveScript(nullptr), iEmptyFlags(other.iEmptyFlags) {
    SetOnEnterScript(other.pOnEnterScript);
    SetOnLoopScript(other.pOnLoopScript);
    SetOnLeaveScript(other.pOnLeaveScript);
}

AIState::~AIState() {
    SetOnEnterScript(nullptr);
    SetOnLoopScript(nullptr);
    SetOnLeaveScript(nullptr);
}

void AIState::Hold(Script*& slot, Script* script) {
    // Adding before releasing keeps a script alive when the slot already holds it, as in
    // self-assignment: a sole reference goes 1, 2, 1, never 0.
    if (script) script->AddRef();
    if (slot) slot->Release();
    slot = script;
}

AIState& AIState::operator=(const AIState& other) {
    SetOnEnterScript(other.pOnEnterScript);
    SetOnLoopScript(other.pOnLoopScript);
    SetOnLeaveScript(other.pOnLeaveScript);
    iEmptyFlags = other.iEmptyFlags;
    return *this;
}

}  // namespace EngineCore
}  // namespace Veltane
