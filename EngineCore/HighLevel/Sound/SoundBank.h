#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A sound bank: the sounds an object may play, by index.
class SoundBank : public Resource {
public:
    // Allocates an empty sound bank with one reference; false, with a null pointer, when memory is short.
    static bool Create(SoundBank*& resource);

protected:
    // An empty resource of its type, which can be saved.
    SoundBank();
};

}  // namespace EngineCore
}  // namespace Veltane
