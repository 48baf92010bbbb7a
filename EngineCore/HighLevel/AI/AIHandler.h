#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Script;

// One event handler of an AI model: its script (one reference held) and its flags.
class AIHandler {
public:
    // Flag bits.
    enum Flag : u8 {
        kFlagCustom = 2,  // not one of the built-in handler names
        kFlagEmpty = 4,   // the body holds nothing: instances need not call it
    };

    // No script, no flags.
    AIHandler() : pScript(nullptr), iHandlerFlags(0) {}
    // Another reference to the same script, the same flags.
    AIHandler(const AIHandler& other);
    // Holds the same scripts and flags as `other`.
    AIHandler& operator=(const AIHandler& other);
    // Releases the script.
    ~AIHandler();
    // Releases the script held and holds a reference to `script` (may be null).
    void SetScript(Script* script);
    // Sets or clears kFlagCustom.
    void SetAsCustom(bool custom);
    // Sets or clears kFlagEmpty.
    void SetAsEmpty(bool empty);

    Script* pScript;   // holds one reference; may be null
    u8 iHandlerFlags;  // Flag bits

};

}  // namespace EngineCore
}  // namespace Veltane
