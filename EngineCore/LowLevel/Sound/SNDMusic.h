#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A music: a sound read as a stream while it plays.
class SNDMusic : public Resource {
public:
    // Allocates an empty music with one reference; false, with a null pointer, when memory is short.
    static bool Create(SNDMusic*& resource);

protected:
    // An empty resource of its type.
    SNDMusic();
};

}  // namespace EngineCore
}  // namespace Veltane
