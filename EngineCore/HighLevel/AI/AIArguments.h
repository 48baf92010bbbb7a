#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

class AIStack;
class Object;

// The arguments of a call into a model, pushed onto the Lua stack by whoever
// holds them as the call is made. Arguments kept in another form (a message
// record) then go to Lua without first being copied into AI variables.
class AIArguments {
public:
    // Pushes the GetCount() arguments onto the Lua stack, which has room for them; an object becomes a handle of
    // `stack`. Raises a Lua error only when PushMayRaise().
    virtual void Push(lua_State* state, AIStack& stack) const = 0;
    // Copies the arguments into `out`, GetCount() AI variables, for a callee that does not go through Lua; false
    // when they cannot be read.
    virtual bool CopyTo(AIVariable* out) const = 0;
    // Returns how many values Push pushes.
    u8 GetCount() const { return iCount; }
    // Returns whether Push makes Lua strings: a string may run out of memory or start the collector, which runs
    // finalisers, so such a call must be protected.
    bool PushMayRaise() const { return bPushMayRaise; }
    // Pushes a handle of `stack` on the object, or nil for none or when the handle table is full.
    static void PushObject(lua_State* state, AIStack& stack, Object* object);

protected:
    AIArguments(u8 count, bool pushMayRaise) : iCount(count), bPushMayRaise(pushMayRaise) {}
    ~AIArguments() {}

    u8 iCount;
    bool bPushMayRaise;
};

// Arguments held as AI variables.
class AIVariableArguments : public AIArguments {
public:
    // The `count` variables at `values` (none for null); they must outlive the call.
    AIVariableArguments(u8 count, const AIVariable* values)
        : AIArguments(values ? count : u8(0), values && count && HasStringValue(count, values)), pValues(values) {}

    // Pushes a number, string or boolean as itself, an object as a handle and any other kind as nil.
    void Push(lua_State* state, AIStack& stack) const override;
    // Copies the variables.
    bool CopyTo(AIVariable* out) const override;

private:
    // Returns whether one of the `count` values is a string.
    static bool HasStringValue(u8 count, const AIVariable* values) {
        for (u8 i = 0; i < count; ++i) {
            if (values[i].GetType() == AIVariable::kTypeString) return true;
        }
        return false;
    }

    const AIVariable* pValues;
};

}  // namespace EngineCore
}  // namespace Veltane
