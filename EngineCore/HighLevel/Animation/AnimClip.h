#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// An animation clip: the key-frame channels of one motion.
class AnimClip : public Resource {
public:
    // Allocates an empty anim clip with one reference; false, with a null pointer, when memory is short.
    static bool Create(AnimClip*& resource);

protected:
    // An empty resource of its type, which can be saved.
    AnimClip();
};

}  // namespace EngineCore
}  // namespace Veltane
