#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Script;

// One state of an AI model: the scripts run on entering it, every frame in it and on leaving it (one reference
// held on each), and which of their bodies are empty.
class AIState {
public:
    // Empty bits, one per part.
    enum EmptyFlag : u8 {
        kEmptyOnEnter = 1,
        kEmptyOnLoop = 2,
        kEmptyOnLeave = 4,
    };

    // No scripts, no bits.
    AIState() : pOnEnterScript(nullptr), pOnLoopScript(nullptr), pOnLeaveScript(nullptr), iEmptyFlags(0) {}
    // Other references to the same scripts, the same bits.
    AIState(const AIState& other);
    // Holds the same scripts and flags as `other`.
    AIState& operator=(const AIState& other);
    // Releases the scripts.
    ~AIState();
    // Releases the enter script held and holds a reference to `script` (may be null).
    void SetOnEnterScript(Script* script) { Hold(pOnEnterScript, script); }
    // Likewise for the per-frame script.
    void SetOnLoopScript(Script* script) { Hold(pOnLoopScript, script); }
    // Likewise for the leave script.
    void SetOnLeaveScript(Script* script) { Hold(pOnLeaveScript, script); }
    // Sets or clears kEmptyOnEnter.
    void SetOnEnterScriptAsEmpty(bool empty) { SetEmpty(kEmptyOnEnter, empty); }
    // Sets or clears kEmptyOnLoop.
    void SetOnLoopScriptAsEmpty(bool empty) { SetEmpty(kEmptyOnLoop, empty); }
    // Sets or clears kEmptyOnLeave.
    void SetOnLeaveScriptAsEmpty(bool empty) { SetEmpty(kEmptyOnLeave, empty); }

    Script* pOnEnterScript;  // holds one reference; may be null
    Script* pOnLoopScript;   // holds one reference; may be null
    Script* pOnLeaveScript;  // holds one reference; may be null
    u8 iEmptyFlags;          // EmptyFlag bits

private:
    static void Hold(Script*& slot, Script* script);
    void SetEmpty(u8 bit, bool empty) { iEmptyFlags = empty ? (iEmptyFlags | bit) : (iEmptyFlags & ~bit); }
};

}  // namespace EngineCore
}  // namespace Veltane
