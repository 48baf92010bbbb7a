#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIModel;

// One AI model running for one object or user: the model, whether it runs, and
// its own copy of the model's variables.
class AIInstance {
public:
    // Flag bits.
    enum Flag : u8 {
        kFlagActive = 0x02,
    };

    // An active instance of `model` (which gets one reference) with the model's variables at their initial values.
    explicit AIInstance(AIModel* model);
    // Releases the model.
    virtual ~AIInstance();

    // Runs the named handler with `count` arguments; true when it ran.
    virtual bool CallHandler(const char* handler, u8 count, const AIVariable* arguments);
    // Enters the named state; true when the state changed.
    virtual bool CallState(const char* state, u8 count, const AIVariable* arguments);
    // Runs one frame of `seconds` of the instance's current state; false when the frame failed.
    virtual bool RunOneFrame(float seconds);
    // Returns the instance to its state for a new run; false when that failed.
    virtual bool Reinit();

    // Returns the model, never null.
    AIModel* GetModel() const { return pModel; }
    // Returns whether the instance runs.
    bool IsActive() const { return (iFlags & kFlagActive) != 0; }
    // Returns the variable at a position of the model's variable order, or null past the end.
    AIVariable* GetVariableAt(u32 index) { return index < aVariables.GetCount() ? &aVariables[index] : nullptr; }

    AIModel* pModel;  // holds a reference
    u8 iFlags;        // Flag bits
    Array<AIVariable, 11> aVariables;

private:
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
