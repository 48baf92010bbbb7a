#pragma once

namespace Veltane {
namespace EngineCore {

// An audio stream fed and drained by the converter thread. Only its PCM
// buffer type is named so far: the sound device registers such buffers as
// streams it plays.
class SNDStream {
public:
    // A buffer of PCM samples that the sound device plays as a stream.
    struct AudioBuffer;
};

}  // namespace EngineCore
}  // namespace Veltane
