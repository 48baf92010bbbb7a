#include "EngineCore/LowLevel/Video/DVProcessor.h"

namespace Veltane {
namespace EngineCore {

DVProcessor::DVProcessor() : bPaused(false) {}

DVProcessor::~DVProcessor() {}

void DVProcessor::Pause(bool pause) { bPaused = pause; }

// No video is captured in this player yet, so no zone is ever set up.
void DVProcessor::Reset() {}

}  // namespace EngineCore
}  // namespace Veltane
