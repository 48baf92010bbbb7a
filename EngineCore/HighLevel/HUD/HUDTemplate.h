#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A HUD template: the elements, actions and timers a HUD is built from.
class HUDTemplate : public Resource {
public:
    // Allocates an empty hud template with one reference; false, with a null pointer, when memory is short.
    static bool Create(HUDTemplate*& resource);

protected:
    // An empty resource of its type.
    HUDTemplate();
};

}  // namespace EngineCore
}  // namespace Veltane
