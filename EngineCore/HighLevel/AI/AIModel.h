#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// An AI model: the variables, handlers, states and functions its instances run.
class AIModel : public Resource {
public:
    // Allocates an empty AIModel with one reference; false, with a null pointer, when memory is short.
    static bool Create(AIModel*& resource);

    // Returns whether `name` is the model's script name: its name after the last "/" (the whole name without one),
    // compared exactly.
    bool HasLuaName(const char* name, u32 length) const;

    // Handler flag: the handler is a custom one, which engine events do not call.
    static constexpr u8 kHandlerFlagCustom = 0x02;
    // Returns the model's script name: its name after the last "/" (the whole name without one).
    const char* GetLuaName() const;
    // Returns whether the model has the named handler and it is not a custom one.
    bool HasEventHandler(const char* name) const;

    // The model's variables by name with their initial values; a variable's position is its index in every
    // instance's variable list.
    StringHashTable<AIVariable> oVariables;
    // The model's handlers by name with their flag bits.
    StringHashTable<u8> oHandlers;

protected:
    // An empty resource of its type, which can be saved.
    AIModel();
};

}  // namespace EngineCore
}  // namespace Veltane
