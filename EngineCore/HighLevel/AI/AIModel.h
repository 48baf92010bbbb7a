#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// An AI model: the variables, handlers, states and functions its instances run.
class AIModel : public Resource {
public:
    // Allocates an empty AIModel with one reference; false, with a null pointer, when memory is short.
    static bool Create(AIModel*& resource);

protected:
    // An empty resource of its type, which can be saved.
    AIModel();
};

}  // namespace EngineCore
}  // namespace Veltane
