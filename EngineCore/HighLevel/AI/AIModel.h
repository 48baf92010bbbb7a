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

    // The model's variables by name with their initial values; a variable's position is its index in every
    // instance's variable list.
    StringHashTable<AIVariable> oVariables;

protected:
    // An empty resource of its type, which can be saved.
    AIModel();
};

}  // namespace EngineCore
}  // namespace Veltane
