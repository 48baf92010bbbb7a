#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A sound: a sample played in full.
class SNDSound : public Resource {
public:
    // Allocates an empty sound with one reference; false, with a null pointer, when memory is short.
    static bool Create(SNDSound*& resource);

protected:
    // An empty resource of its type.
    SNDSound();
};

}  // namespace EngineCore
}  // namespace Veltane
