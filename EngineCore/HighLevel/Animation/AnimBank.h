#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// An animation bank: the clips an object may play, by index.
class AnimBank : public Resource {
public:
    // Allocates an empty anim bank with one reference; false, with a null pointer, when memory is short.
    static bool Create(AnimBank*& resource);

protected:
    // An empty resource of its type, which can be saved.
    AnimBank();
};

}  // namespace EngineCore
}  // namespace Veltane
