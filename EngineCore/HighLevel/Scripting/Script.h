#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A script: the Lua source or byte code of an AI model's handlers, states and functions.
class Script : public Resource {
public:
    // Allocates an empty script with one reference; false, with a null pointer, when memory is short.
    static bool Create(Script*& resource);

protected:
    // An empty resource of its type, which can be saved.
    Script();
};

}  // namespace EngineCore
}  // namespace Veltane
