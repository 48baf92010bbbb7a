#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A movie: an Ogg file of Theora video and optional Vorbis audio, read as a stream.
class MOVMovie : public Resource {
public:
    // Allocates an empty movie with one reference; false, with a null pointer, when memory is short.
    static bool Create(MOVMovie*& resource);

protected:
    // An empty resource of its type.
    MOVMovie();
};

}  // namespace EngineCore
}  // namespace Veltane
