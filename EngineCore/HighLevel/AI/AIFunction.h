#pragma once

namespace Veltane {
namespace EngineCore {

class Script;

// One function of an AI model: the script that defines it, of which it holds one reference.
class AIFunction {
public:
    // No script.
    AIFunction() : pScript(nullptr) {}
    // Another reference to the same script.
    AIFunction(const AIFunction& other);
    // Holds the same scripts and flags as `other`.
    AIFunction& operator=(const AIFunction& other);
    // Releases the script.
    ~AIFunction();
    // Releases the script held and holds a reference to `script` (may be null).
    void SetScript(Script* script);

    Script* pScript;  // holds one reference; may be null

};

}  // namespace EngineCore
}  // namespace Veltane
